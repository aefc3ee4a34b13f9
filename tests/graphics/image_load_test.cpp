/*
 * Exercises loading pictures by name, from the disk and from archives, and what happens when a
 * file is missing or does not decode. The fixture gives each test a temporary directory, a fresh
 * archive list and an abort handler that counts its calls; a test writes small generated files
 * there, loads them and inspects the Surface, error.log and the message boxes. Boxes are answered
 * from a queue of prepared replies or by a handler that repairs the file. Since the archive list,
 * the handlers and the font Surfaces live outside the fixture, tests must restore or release what
 * they change.
 */
#include "graphics/image_load.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/archive.h"
#include "graphics/frame_lock_probe.h"
#include "graphics/image_fixtures.h"
#include "support/message_box_recorder.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

using platform::MbResult;

std::string Bytes(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

// Code 3e9 belongs to the box of a colour picture; the alpha image's box carries 3ea instead,
// which tells the two loads apart.
const char kDecodeText[] =
    "filename:bad.bmp\nerrorcode:3e9\n\nerrorcomment: graphic format decode error(data broken or "
    "file read error)";

class ImageLoadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ArchiveListReset();
        // The handler that was installed is kept so that TearDown can put it back, even after a
        // test has replaced this one with a null handler.
        previousAbort_ = ImageSetAbortHandler([] { ++aborts; });
        aborts = 0;
    }
    void TearDown() override {
        ImageSetAbortHandler(previousAbort_);
        ArchiveListReset();
    }
    // Static because the handler is a lambda without captures and can only reach static storage.
    // It therefore outlives each fixture object, and SetUp has to zero it.
    static int aborts;
    test::TempDir dir_;
    ImageAbortHandler previousAbort_ = nullptr;
};
int ImageLoadTest::aborts = 0;

size_t CountCaption(const test::MessageBoxRecorder& boxes, const std::string& caption) {
    size_t n = 0;
    for (const auto& b : boxes.boxes()) n += b.caption == caption;
    return n;
}

TEST_F(ImageLoadTest, LoadsFromDiskAndRecordsTheName) {
    dir_.Write("pic/a.bmp", Bytes(test::MakeBmp24(1, 1, {0x00123456})));
    Surface s;
    ASSERT_TRUE(SurfaceLoad(s, "PIC\\A.BMP"));  // found without regard to case, '\' separators
    EXPECT_EQ(s.kind, kSurfaceColor);
    EXPECT_EQ(s.color[0], 0x00123456u);
    // The name is stored exactly as it was asked for, not as the disk spells it (pic/a.bmp).
    EXPECT_EQ(s.fileName, "PIC\\A.BMP");
    EXPECT_FALSE(dir_.Exists("error.log"));
}

TEST_F(ImageLoadTest, MissingFilesAreLoggedWithoutADecodeBox) {
    test::MessageBoxRecorder boxes;
    Surface s;
    EXPECT_FALSE(SurfaceLoad(s, "nothing.png"));
    EXPECT_FALSE(SurfaceAlphaLoad(s, "nomask.bmp"));
    EXPECT_FALSE(SurfaceAlphaLoad(s, ""));  // no name: nothing at all
    // The two loads differ only in the prefix of their line, and the lines follow the order of the
    // calls. The empty name adds no third line.
    EXPECT_EQ(dir_.Read("error.log"),
              "Graphic Access Error[nothing.png]\nAlphaGraphic Access Error[nomask.bmp]\n");
    EXPECT_EQ(CountCaption(boxes, "File Access Error"), 0u);
}

TEST_F(ImageLoadTest, DecodeFailureRetriesSilentlyThenAsksOnce) {
    // The file exists, so this takes the decode-failure path, which asks the user, instead of the
    // missing-file path, which writes to error.log.
    dir_.Write("bad.bmp", "BM this is not a picture");
    test::MessageBoxRecorder boxes;
    boxes.Answer(MbResult::Ignore);
    Surface s;
    EXPECT_FALSE(SurfaceLoad(s, "bad.bmp"));
    // Two failures give one box: the first failed attempt is repeated without asking, the second
    // asks, and Ignore ends the load.
    ASSERT_EQ(boxes.count(), 1u);
    const auto box = boxes.boxes()[0];
    EXPECT_EQ(box.caption, "File Access Error");
    EXPECT_EQ(box.text, kDecodeText);
    EXPECT_EQ(box.buttons, platform::MbButtons::AbortRetryIgnore);
    EXPECT_EQ(box.icon, platform::MbIcon::Stop);
    EXPECT_EQ(s.kind, kSurfaceEmpty);
    EXPECT_EQ(s.fileName, "bad.bmp");  // kept for a later reload
    EXPECT_FALSE(dir_.Exists("error.log"));

    // Retry asks again after every failure; the next load starts with its
    // silent attempt again.
    boxes.Answer(MbResult::Retry);
    boxes.Answer(MbResult::Retry);
    boxes.Answer(MbResult::Ignore);
    EXPECT_FALSE(SurfaceLoad(s, "bad.bmp"));
    // The count runs on from the first load: one box there, then Retry, Retry and Ignore here, so
    // 1 + 3 = 4.
    EXPECT_EQ(boxes.count(), 4u);
    // Neither Retry nor Ignore reaches the abort handler.
    EXPECT_EQ(aborts, 0);
}

TEST_F(ImageLoadTest, AbortAsksForAnOrderlyStop) {
    dir_.Write("bad.bmp", "BM broken");
    test::MessageBoxRecorder boxes;
    boxes.Answer(MbResult::Abort);
    Surface s;
    EXPECT_FALSE(SurfaceLoad(s, "bad.bmp"));
    EXPECT_EQ(aborts, 1);

    // Without a handler (start-up installs the program's; see
    // tests/app/runtime_test.cpp) Abort gives the load up and nothing else.
    ImageSetAbortHandler(nullptr);
    boxes.Answer(MbResult::Abort);
    EXPECT_FALSE(SurfaceLoad(s, "bad.bmp"));
    // Still 1, from the first load: the counting handler was taken out before the second Abort.
    EXPECT_EQ(aborts, 1);
}

// Answers a decode box by mending the file first, as a player would after
// putting the right file in place.
class MendingHandler : public platform::MessageBoxHandler {
  public:
    // Installs itself at once and remembers the handler it displaces. The destructor puts that one
    // back, so nested handlers must be destroyed in reverse order. The directory is held by
    // reference and must outlive this object.
    MendingHandler(test::TempDir& dir, std::string name, std::string bytes)
        : dir_(dir), name_(std::move(name)), bytes_(std::move(bytes)) {
        previous_ = platform::MessageBoxSetHandler(this);
    }
    ~MendingHandler() override { platform::MessageBoxSetHandler(previous_); }
    // The file is rewritten before Retry is returned, so the next attempt already reads the new
    // bytes. Bytes that did not decode would bring the load back here after each attempt.
    MbResult Show(const platform::MessageBoxRequest& request) override {
        texts.push_back(request.text);
        dir_.Write(name_, bytes_);
        return MbResult::Retry;
    }
    std::vector<std::string> texts;

  private:
    test::TempDir& dir_;
    std::string name_, bytes_;
    platform::MessageBoxHandler* previous_;
};

TEST_F(ImageLoadTest, RetryInTheAlphaBoxReloadsTheAlphaImage) {
    dir_.Write("pic.bmp", Bytes(test::MakeBmp24(2, 1, {0x00FFFFFF, 0x00FFFFFF})));
    dir_.Write("pic_m.bmp", "BM broken");
    Surface s;
    ASSERT_TRUE(SurfaceLoad(s, "pic.bmp"));
    // Installed only after the colour picture has loaded, so the texts it collects come from the
    // alpha load alone.
    MendingHandler handler(dir_, "pic_m.bmp", Bytes(test::MakeBmp24(2, 1, {0x00FFFFFF, 0})));
    ASSERT_TRUE(SurfaceAlphaLoad(s, "pic_m.bmp"));
    ASSERT_EQ(handler.texts.size(), 1u);
    EXPECT_NE(handler.texts[0].find("errorcode:3ea"), std::string::npos);
    EXPECT_EQ(s.kind, kSurfaceAlpha);
    // The words come from the mended file, white then black, and are stored without inversion.
    EXPECT_EQ(s.alpha, (std::vector<uint32_t>{0x00FFFFFF, 0}));
    EXPECT_EQ(s.fileName, "pic.bmp");
    EXPECT_EQ(s.alphaFileName, "pic_m.bmp");
}

TEST_F(ImageLoadTest, ContainerAsAlphaImageKeepsTheColourName) {
    dir_.Write("pic.bmp", Bytes(test::MakeBmp24(1, 1, {0x00FFFFFF})));
    // This container carries a colour image as well as an alpha image, so loading it as an alpha
    // image replaces both planes: the white pixel of pic.bmp becomes 0x00010203. Only the recorded
    // colour name stays that of the first load.
    dir_.Write("pack.vxg", Bytes(test::MakeVxg(test::MakeBmp24(1, 1, {0x00010203}),
                                               test::MakeBmp24(1, 1, {0x00808080}), {})));
    Surface s;
    ASSERT_TRUE(SurfaceLoad(s, "pic.bmp"));
    ASSERT_TRUE(SurfaceAlphaLoad(s, "pack.vxg"));
    EXPECT_EQ(s.color[0], 0x00010203u);
    EXPECT_EQ(s.alpha[0], 0x00808080u);
    EXPECT_EQ(s.fileName, "pic.bmp");
    EXPECT_EQ(s.alphaFileName, "pack.vxg");
}

TEST_F(ImageLoadTest, ArchivesComeBeforeTheDisk) {
    dir_.Write("a.bmp", Bytes(test::MakeBmp24(1, 1, {0x00000001})));
    // One archive holding "A.BMP" with another picture.
    const std::vector<uint8_t> data = test::MakeBmp24(1, 1, {0x00000002});
    const std::string name = "A.BMP";
    // A 24-byte header, left zero until the end because the position of the index is known only
    // once the name and data are in place.
    std::vector<uint8_t> arc(24, 0);
    // The name takes 5 characters and a terminating zero, so the data starts at 24 + 6 = 30.
    const uint32_t nameAt = 24, dataAt = nameAt + static_cast<uint32_t>(name.size() + 1);
    arc.insert(arc.end(), name.begin(), name.end());
    arc.push_back(0);
    arc.insert(arc.end(), data.begin(), data.end());
    const uint32_t indexAt = static_cast<uint32_t>(arc.size());
    // One index entry: offset and length of the name (terminator counted), then offset and length
    // of the data. The last four bytes stay zero.
    std::vector<uint8_t> entry(20, 0);
    test::Put32(entry, 0, nameAt);
    test::Put32(entry, 4, static_cast<uint32_t>(name.size() + 1));
    test::Put32(entry, 8, dataAt);
    test::Put32(entry, 12, static_cast<uint32_t>(data.size()));
    arc.insert(arc.end(), entry.begin(), entry.end());
    test::Put32(arc, 16, indexAt);
    test::Put32(arc, 20, 20);
    dir_.Write("data01.vxc", Bytes(arc));
    // The reset in SetUp ran before this archive existed, so the list is reset again now that the
    // file is there.
    ArchiveListReset();
    Surface s;
    ASSERT_TRUE(SurfaceLoad(s, "a.bmp"));
    // The archive's pixel is 2 and the disk's is 1, so the value shows which source won. The entry
    // is also found although its case differs from the request.
    EXPECT_EQ(s.color[0], 0x00000002u);
}

TEST_F(ImageLoadTest, SystemGraphicComesFromSystemVxgWithItsCells) {
    const FrameRecord icon{0, 0, 1, 1, 100, 0, 0, 0};
    dir_.Write("system.vxg", Bytes(test::MakeVxg(test::MakeBmp24(1, 1, {0x00FFFFFF}), {},
                                                 test::FrameBytes({icon}))));
    ASSERT_TRUE(SystemGraphicLoad());
    EXPECT_EQ(SystemGraphicSurface().kind, kSurfaceColor);
    EXPECT_EQ(SystemGraphicSurface().cells.CharacterCount(), 1);
    EXPECT_TRUE(GraphicFontSurfaceLoad("system.vxg"));
    EXPECT_FALSE(OriginalFontSurfaceLoad("missing.vxg"));  // the load's own result
    // These Surfaces are reached through global accessors and outlive the test, so they are
    // emptied here for the tests that follow.
    SurfaceRelease(SystemGraphicSurface());
    SurfaceRelease(GraphicFontSurface());
}

// Sprites draw from the font pictures while the frame thread composes, so a
// new picture is read aside: while the box about a broken file is up, the
// frame lock is free and the picture shown is still the old one, whole.
// Afterwards the Surface is what a load in place leaves, cells included.
TEST_F(ImageLoadTest, FontPicturesStayWholeWhileANewOneIsRead) {
    // One record with an extent makes one character, even with a duration of 0.
    const FrameRecord glyph{0, 0, 1, 1, 0, 0, 0, 0};
    dir_.Write("font.vxg", Bytes(test::MakeVxg(test::MakeBmp24(2, 1, {0x00102030, 0x00405060}), {},
                                               test::FrameBytes({glyph}))));
    dir_.Write("bad.bmp", "BM broken");
    // Both fonts must keep the same promise, so each is paired with its loader and run through the
    // same steps.
    const std::pair<Surface*, bool (*)(const char*)> fonts[] = {
        {&GraphicFontSurface(), &GraphicFontSurfaceLoad},
        {&OriginalFontSurface(), &OriginalFontSurfaceLoad}};
    for (const auto& [surface, load] : fonts) {
        ASSERT_TRUE(load("font.vxg"));
        ASSERT_EQ(surface->kind, kSurfaceColor);
        test::LockProbingBoxes boxes;
        std::vector<int32_t> kindShown;
        std::vector<uint32_t> colourShown;
        // The pointer is captured under a new name because a structured binding cannot portably be
        // captured directly before C++20.
        boxes.whileShown = [&, s = surface] {
            kindShown.push_back(s->kind);
            // Checks for a colour plane before indexing it; an emptied Surface records 0, which
            // then fails the comparison below.
            colourShown.push_back(SurfaceHasColor(*s) ? s->color[0] : 0u);
        };
        boxes.Answer(MbResult::Ignore);
        EXPECT_FALSE(load("bad.bmp"));
        ASSERT_EQ(boxes.lockFree.size(), 1u);
        EXPECT_TRUE(boxes.lockFree[0]);
        EXPECT_EQ(kindShown[0], kSurfaceColor);
        EXPECT_EQ(colourShown[0], 0x00102030u);
        // The old picture goes only once the load has finally failed; the failed file's name takes
        // the place of the old one.
        EXPECT_EQ(surface->kind, kSurfaceEmpty);
        EXPECT_EQ(surface->fileName, "bad.bmp");
        EXPECT_EQ(surface->cells.CharacterCount(), 1) << "a failed load keeps the cell table";
        SurfaceRelease(*surface);
    }
}

}  // namespace
}  // namespace vexa
