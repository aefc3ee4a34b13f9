// Whole-slot operations and the slot commands.
#include "save/save_slots.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "graphics/image_load.h"
#include "graphics/surface.h"
#include "save/save_file.h"
#include "save/save_fixture.h"

namespace vexa::test {
namespace {

// Runs slot saves, comment and thumbnail changes, copies, deletes and load requests on real files
// in the scratch folder, then checks the bytes or the SaveDataInfo read back. Script commands go
// through Call, which finds the handler by name in the slot and file command tables and runs it on
// the fixture's engine; Result unwraps an integer answer. The arguments point into cells_ and
// texts_, so those members keep the storage alive during the handler, and the next Call replaces
// it.
class SaveSlotsTest : public SaveTest {
  protected:
    // Calls a slot command's handler with integer and text arguments.
    std::unique_ptr<Value> Call(const char* name, std::vector<int32_t> ints,
                                std::vector<std::string> texts = {}) {
        ScriptArguments args;
        int n = 0;
        // The whole vector is copied before an address is taken, because growing it later could
        // move the cells the arguments point to.
        cells_ = ints;
        for (size_t i = 0; i < cells_.size(); ++i, ++n) {
            args.items[n].kind = ScriptArgumentKind::kInteger;
            args.items[n].cell = &cells_[i];
        }
        texts_ = texts;
        // n runs on from the first loop, so texts follow the integers: {8} and {"red.bmp"} give an
        // integer at 0, a text at 1 and a count of 2.
        for (size_t i = 0; i < texts_.size(); ++i, ++n) {
            args.items[n].kind = ScriptArgumentKind::kText;
            args.items[n].text = texts_[i].c_str();
        }
        for (auto table : {SaveSlotCommands(), SaveFileCommands()})
            for (const CommandBinding& b : table)
                if (std::string(b.name) == name) return b.handler(*engine, n, args);
        // An unknown name fails the test but does not stop it, so the caller has to expect a null
        // value as well.
        ADD_FAILURE() << "no command " << name;
        return nullptr;
    }
    int32_t Result(std::unique_ptr<Value> v) {
        EXPECT_TRUE(v && v->kind == kValueInteger);
        // The expectation above does not end the function, so a null value gives -1 instead of
        // being read.
        return v ? v->integer : -1;
    }

    std::vector<int32_t> cells_;
    std::vector<std::string> texts_;
};

TEST_F(SaveSlotsTest, InfoReadGivesCommentIndexOrCaptionAndThumbnailCutToTheBuffers) {
    engine->indexText = std::make_unique<std::string>("Index text");
    ASSERT_TRUE(SaveDataWriteSlotComment(3, *engine, "A comment"));
    // Only slot 3 is written with an index text; slot 4 is written without one, for the empty
    // result further down.
    engine->indexText.reset();
    ASSERT_TRUE(SaveDataWriteSlotComment(4, *engine, "Other"));

    SaveDataInfo info;
    ASSERT_TRUE(SaveDataFileInfoRead("savedata.003", 256, 256, &info));
    EXPECT_EQ("A comment", info.comment);
    EXPECT_EQ("Index text", info.text);  // the index text wins over the caption
    EXPECT_NE(0u, info.lastWrite);
    const std::vector<uint8_t> file = ReadFile("savedata.003");
    // The header words at 48 and 52 are the thumbnail's file position and its length.
    ASSERT_EQ(U32(file, 52), info.thumbnail.size());
    EXPECT_TRUE(
        std::equal(info.thumbnail.begin(), info.thumbnail.end(), file.begin() + U32(file, 48)));

    // The limits include the NUL: 4 leaves three characters of the comment and 6 leaves five of
    // the index text.
    ASSERT_TRUE(SaveDataFileInfoRead("savedata.003", 4, 6, &info));
    EXPECT_EQ("A c", info.comment);
    EXPECT_EQ("Index", info.text);
    std::string text;
    ASSERT_TRUE(SaveDataInfoGet(*system, 4, 256, nullptr, 256, &text));
    EXPECT_EQ("", text);  // no index text, and the caption is empty here

    EXPECT_FALSE(SaveDataFileInfoRead("savedata.099", 256, 256, &info));
    // info still held "A c" from the read before, so a failed read has to empty it.
    EXPECT_TRUE(info.comment.empty());
}

TEST_F(SaveSlotsTest, InfoReadOfALyingHeaderStaysInsideTheFile) {
    std::vector<uint8_t> b(100, 0);
    std::memcpy(b.data(), "Vexa  \0\0", 8);
    SetU32(b, 8, 72);
    SetU32(b, 16, 95);  // comment runs past the end without a NUL
    // The word at 20 is the comment's length. It claims 5000 bytes, but only the five from 95 to
    // 99 exist, and the read stops there.
    SetU32(b, 20, 5000);
    b[95] = 'x', b[96] = 'y', b[97] = 'z', b[98] = 'w', b[99] = 'v';
    SetU32(b, 48, 90);  // thumbnail past the end
    SetU32(b, 52, 5000);
    WriteFile("savedata.010", b);
    SaveDataInfo info;
    ASSERT_TRUE(SaveDataFileInfoRead("savedata.010", 256, 256, &info));
    EXPECT_EQ("xyzwv", info.comment);
    // Unlike the comment, a thumbnail that does not fit is dropped whole: 90 + 5000 lies far
    // beyond the 100 bytes of the file.
    EXPECT_TRUE(info.thumbnail.empty());
}

TEST_F(SaveSlotsTest, CommentChangesAppendAndTheLastOneIsShown) {
    ASSERT_TRUE(SaveDataWriteSlotComment(2, *engine, "first"));
    const size_t before = ReadFile("savedata.002").size();
    const char* comments[] = {"one", "two", "three", "four", "five"};
    size_t added = 0;
    for (const char* c : comments) {
        Call("SaveDataCommentChange", {2}, {c});
        // Each change adds its text and a NUL at the end of the file and leaves the older ones in
        // place: 4 + 4 + 6 + 5 + 5 makes 24 bytes in all.
        added += std::strlen(c) + 1;
    }
    const std::vector<uint8_t> b = ReadFile("savedata.002");
    EXPECT_EQ(before + added, b.size());
    std::string comment;
    ASSERT_TRUE(SaveDataCommentGet(*system, 2, 256, &comment));
    EXPECT_EQ("five", comment);
    // The length counts the NUL, so "five" gives 5.
    EXPECT_EQ(5u, U32(b, 20));
}

TEST_F(SaveSlotsTest, CommentChangeLeavesAFileWithoutTheMagicAndAMissingFileAlone) {
    std::vector<uint8_t> b(120, 0);
    std::memcpy(b.data(), "Vexa! \0\0", 8);
    WriteFile("savedata.006", b);
    EXPECT_FALSE(SaveDataSlotCommentChange(*system, 6, "new"));
    EXPECT_EQ(b, ReadFile("savedata.006"));

    // A missing slot is not waited for: nothing could make it appear.
    uint32_t slept = 0;
    // The test clock adds up requested sleeps instead of waiting, so a single retry would leave
    // slept above zero.
    ScopedTestClock clock(Clock{nullptr, [&slept](uint32_t ms) { slept += ms; }});
    EXPECT_FALSE(SaveDataSlotCommentChange(*system, 60, "new"));
    EXPECT_EQ(0u, slept);
    EXPECT_FALSE(dir.Exists("savedata.060"));
}

TEST_F(SaveSlotsTest, ThumbnailChangeStretchesTheGraphicAndAMissingGraphicChangesNothing) {
    ASSERT_TRUE(SaveDataWriteSlot(8, *engine));
    Surface red;
    ASSERT_TRUE(SurfaceCreate(red, 4, 4, 32));
    SurfaceFill(red, 0x000000FFu);  // red in the lowest byte
    std::vector<uint8_t> bmp;
    ASSERT_TRUE(SurfaceSaveBmp(red, bmp));
    WriteFile("red.bmp", bmp);

    const std::vector<uint8_t> before = ReadFile("savedata.008");
    Call("SaveDataThumbnailChange", {8}, {"missing.bmp"});
    EXPECT_EQ(before, ReadFile("savedata.008"));

    Call("SaveDataThumbnailChange", {8}, {"red.bmp"});
    const std::vector<uint8_t> b = ReadFile("savedata.008");
    // The new thumbnail goes to the end of the file, so its position is the old file size.
    EXPECT_EQ(before.size(), U32(b, 48));
    // The 4 by 4 picture is stretched to 80 by 60 at three bytes a pixel: 14400 bytes after the 54
    // bytes of BMP headers, 14454 together.
    EXPECT_EQ(54u + 80u * 60u * 3u, U32(b, 52));
    EXPECT_EQ(0xFF, b[U32(b, 48) + 54 + 2]);  // red, as blue-green-red bytes
    EXPECT_EQ(0x00, b[U32(b, 48) + 54]);
}

TEST_F(SaveSlotsTest, CheckDeleteAndCopyForms) {
    ASSERT_TRUE(SaveDataWriteSlotComment(0, *engine, "zero"));
    EXPECT_EQ(1, Result(Call("SaveDataCheck", {})));  // slot 0 when omitted
    EXPECT_EQ(0, Result(Call("SaveDataCheck", {3})));

    WriteFile("savedata.004", Bytes("slot four"));
    // A copy without a source must not empty or delete its target.
    Call("SaveDataCopy", {3, 4});  // no slot 3: slot 4 stays
    EXPECT_EQ(Bytes("slot four"), ReadFile("savedata.004"));
    Call("SaveDataCopy", {0});  // too few arguments
    EXPECT_EQ(Bytes("slot four"), ReadFile("savedata.004"));
    Call("SaveDataCopy", {0, 4});
    EXPECT_EQ(ReadFile("savedata.000"), ReadFile("savedata.004"));

    Call("SaveDataDelete", {4});
    EXPECT_FALSE(dir.Exists("savedata.004"));
    // Without an argument the delete takes slot 0, as the check does.
    Call("SaveDataDelete", {});
    EXPECT_FALSE(dir.Exists("savedata.000"));
}

TEST_F(SaveSlotsTest, SaveAndIndexForms) {
    Call("Index", {}, {"Scene"});
    Call("SaveDataSave", {});  // slot 0, empty comment
    Call("SaveDataSave", {5}, {"five"});
    SaveDataInfo info;
    ASSERT_TRUE(SaveDataFileInfoRead("savedata.000", 256, 256, &info));
    EXPECT_EQ("", info.comment);
    EXPECT_EQ("Scene", info.text);
    ASSERT_TRUE(SaveDataFileInfoRead("savedata.005", 256, 256, &info));
    EXPECT_EQ("five", info.comment);
    // Index without a text drops the string altogether, so the pointer is null and not an empty
    // text.
    Call("Index", {});
    EXPECT_FALSE(engine->indexText);
}

TEST_F(SaveSlotsTest, SaveDuringAChoiceCopiesTheTemporaryStateAndRenamesIt) {
    ASSERT_TRUE(SaveDataWriteNamed(kSaveTemporaryName, *engine, nullptr));
    // With selectionMode at 1, SaveDataSave copies the temporary file, so that file has to be
    // written beforehand.
    engine->selectionMode = 1;
    Call("SaveDataSave", {6}, {"at the choice"});
    engine->selectionMode = 0;
    std::vector<uint8_t> temp = ReadFile("savedata.---");
    std::vector<uint8_t> slot = ReadFile("savedata.006");
    ASSERT_GT(slot.size(), temp.size());
    // The first 72 bytes are left out because the header's comment words change with the new
    // comment. The rest matches the temporary file, and the comment follows behind it, which is
    // why the slot is longer.
    EXPECT_TRUE(std::equal(temp.begin() + 72, temp.end(), slot.begin() + 72));
    std::string comment;
    ASSERT_TRUE(SaveDataCommentGet(*system, 6, 256, &comment));
    EXPECT_EQ("at the choice", comment);
}

TEST_F(SaveSlotsTest, AMenuSaveDuringAChoiceCopiesSlotZeroNotTheTemporaryState) {
    ASSERT_TRUE(SaveDataWriteSlotComment(0, *engine, "select point"));
    // This file is a decoy: if the menu save took the temporary state, its text would turn up in
    // slot 9.
    WriteFile("savedata.---", Bytes("not this one"));
    engine->selectionMode = 2;
    ASSERT_TRUE(SaveDataSaveFromMenu(*engine, 9, "Caption of the game"));
    engine->selectionMode = 0;
    const std::vector<uint8_t> zero = ReadFile("savedata.000");
    const std::vector<uint8_t> nine = ReadFile("savedata.009");
    ASSERT_GT(nine.size(), zero.size());
    EXPECT_TRUE(std::equal(zero.begin() + 72, zero.end(), nine.begin() + 72));
    std::string comment;
    ASSERT_TRUE(SaveDataCommentGet(*system, 9, 256, &comment));
    EXPECT_EQ("Caption of the game", comment);

    // Outside a choice the current state is written, its comment cut to 255.
    ASSERT_TRUE(SaveDataSaveFromMenu(*engine, 10, std::string(400, 'x')));
    // The read limit of 1024 is far above 255, so the cut seen here comes from the save and not
    // from the read.
    ASSERT_TRUE(SaveDataCommentGet(*system, 10, 1024, &comment));
    EXPECT_EQ(std::string(255, 'x'), comment);
}

TEST_F(SaveSlotsTest, LoadRequestsOnlyAnExistingSlot) {
    // Neither a negative slot number nor a slot without a file may raise the request.
    Call("SaveDataLoad", {-1});
    Call("SaveDataLoad", {7});
    EXPECT_FALSE(system->loadRequest.load());
    ASSERT_TRUE(SaveDataWriteSlot(7, *engine));
    Call("SaveDataLoad", {7});
    // The command only leaves a request in system, a flag and the slot number.
    EXPECT_TRUE(system->loadRequest.load());
    EXPECT_EQ(7, system->loadSlot.load());
    system->loadRequest = false;
}

}  // namespace
}  // namespace vexa::test
