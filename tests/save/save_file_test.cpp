// The save file's layout as the writer builds it, the History block, writes
// that fail, and files the reader must refuse.
#include "save/save_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/class_window.h"
#include "graphics/display_device.h"
#include "graphics/layer_list_state.h"
#include "graphics/surface.h"
#include "save/save_fixture.h"
#include "save/save_history.h"

namespace vexa::test {
namespace {

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class SaveFileTest : public SaveTest {};

TEST_F(SaveFileTest, WriterLaysOutCommentIndexCaptionAndThumbnailFromTheShownPicture) {
    // The engine is handed a pointer to this local window, so the pointer is taken back below
    // before the window goes out of scope.
    classWindow window;
    window.title = "Caption";
    auto picture = std::make_unique<LayerPicture>(64, 48);
    // One colour over the whole picture, so scaling it to the thumbnail can't change the pixel
    // values checked later.
    SurfaceFill(picture->shown, 0x004080FFu);  // red FF, green 80, blue 40 (script order)
    window.picture = std::move(picture);
    EngineGameWindowSet(*engine, &window);
    engine->indexText = std::make_unique<std::string>("Chapter 2");
    system->SelectPointSaveDataEnable = false;

    // Longer than the 255 bytes a stored comment can have, so the cut is tested together with the
    // layout.
    const std::string comment(300, 'c');
    ASSERT_TRUE(SaveDataWriteSlotComment(7, *engine, comment.c_str()));
    EngineGameWindowSet(*engine, nullptr);
    const std::vector<uint8_t> b = ReadFile("savedata.007");
    ASSERT_GT(b.size(), kSaveHeaderSize);

    EXPECT_EQ(0, std::memcmp(b.data(), "Vexa  \0\0", 8));
    // The header is 72 bytes, and the first part starts right behind it. Most of its later fields
    // are pairs of an offset and a size, four bytes each.
    EXPECT_EQ(72u, U32(b, 8));
    EXPECT_EQ(0u, U32(b, 12));
    // Each part follows the one before it.
    EXPECT_EQ(72u, U32(b, 16));
    EXPECT_EQ(256u, U32(b, 20));  // cut to 255 bytes and its NUL
    EXPECT_EQ(std::string(255, 'c'), TextAt(b, 16));
    // With these texts the index starts at 72 + 256 = 328, the caption at 328 + 10 = 338 and the
    // thumbnail at 338 + 8 = 346. The text sizes include the closing NUL.
    EXPECT_EQ(72u + 256u, U32(b, 24));
    EXPECT_EQ(10u, U32(b, 28));
    EXPECT_EQ("Chapter 2", TextAt(b, 24));
    EXPECT_EQ(U32(b, 24) + 10u, U32(b, 64));
    EXPECT_EQ(8u, U32(b, 68));
    EXPECT_EQ("Caption", TextAt(b, 64));

    const uint32_t thumbAt = U32(b, 48), thumbSize = U32(b, 52);
    EXPECT_EQ(U32(b, 64) + 8u, thumbAt);
    // A row of 80 pixels takes 240 bytes, already a multiple of four, so the bitmap needs no
    // padding. The 54 bytes in front are its two headers.
    ASSERT_EQ(54u + 80u * 60u * 3u, thumbSize);  // 80 x 60, 24 bits, rows of 240 bytes
    EXPECT_EQ('B', b[thumbAt]);
    EXPECT_EQ('M', b[thumbAt + 1]);
    EXPECT_EQ(24u, b[thumbAt + 28]);
    const size_t pixel = thumbAt + 54;
    // A 24-bit bitmap stores blue, green, red, so the script colour 0x4080FF appears as 40, 80,
    // FF.
    EXPECT_EQ(0x40, b[pixel]);
    EXPECT_EQ(0x80, b[pixel + 1]);
    EXPECT_EQ(0xFF, b[pixel + 2]);

    // The state image follows the thumbnail, and the history block follows the state image. With
    // no extra block the history block ends the file.
    EXPECT_EQ(thumbAt + thumbSize, U32(b, 32));
    EXPECT_EQ(U32(b, 32) + U32(b, 36), U32(b, 40));
    EXPECT_EQ(b.size(), U32(b, 40) + U32(b, 44));
    EXPECT_EQ(0u, U32(b, 56));  // select-point saves off: no extra block
    EXPECT_EQ(0u, U32(b, 60));
}

TEST_F(SaveFileTest, NoIndexTextAndNoCommentAreStoredAsThePartSays) {
    ASSERT_TRUE(SaveDataWriteSlot(1, *engine));
    const std::vector<uint8_t> b = ReadFile("savedata.001");
    EXPECT_EQ(1u, U32(b, 20));  // a lone NUL
    EXPECT_EQ(0u, b[U32(b, 16)]);
    // A missing index text has offset 0 and size 0, unlike a missing comment, which still takes
    // one byte for its NUL.
    EXPECT_EQ(0u, U32(b, 24));
    EXPECT_EQ(0u, U32(b, 28));
}

TEST_F(SaveFileTest, ExtraBlockCopiesSlotZeroExceptIntoSlotZeroItself) {
    system->SelectPointSaveDataEnable = true;
    // Not a valid save on purpose: the block has to be a plain byte copy of whatever slot 0 holds.
    const std::vector<uint8_t> select = Bytes("select point bytes");
    WriteFile("savedata.000", select);

    ASSERT_TRUE(SaveDataWriteSlot(4, *engine));
    const std::vector<uint8_t> b = ReadFile("savedata.004");
    ASSERT_EQ(select.size(), U32(b, 60));
    EXPECT_EQ(b.size(), U32(b, 56) + U32(b, 60));
    EXPECT_TRUE(std::equal(select.begin(), select.end(), b.begin() + U32(b, 56)));

    ASSERT_TRUE(SaveDataWriteSlot(0, *engine));
    const std::vector<uint8_t> zero = ReadFile("savedata.000");
    // Slot 0 gets a block position but a size of 0. Otherwise every save into it would carry the
    // previous one along and the file would keep growing.
    EXPECT_NE(0u, U32(zero, 56));
    EXPECT_EQ(0u, U32(zero, 60));
}

TEST_F(SaveFileTest, SlotNamesUseTheSaveFolderAndAtLeastThreeDigits) {
    EXPECT_EQ("savedata.000", SaveDataFileName(*system, 0));
    EXPECT_EQ("savedata.1234", SaveDataFileName(*system, 1234));
    // The folder is put in front of the name as it is, so it has to bring its own separator.
    system->SaveDataDirectory = "save\\";
    EXPECT_EQ("save\\savedata.042", SaveDataFileName(*system, 42));
    EXPECT_EQ("save\\savedata.---", SaveFolderFileName(*system, kSaveTemporaryName));
}

TEST_F(SaveFileTest, AFailedWriteLeavesTheOldFileAndSaysSo) {
    const std::vector<uint8_t> old = Bytes("the old save");
    WriteFile("savedata.005", old);
    // The new file cannot be made beside it.
    std::filesystem::create_directory(dir.path() / "savedata.005.new");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SaveDataWriteSlot(5, *engine));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("savedata.005 could not be written")) << err;
    EXPECT_EQ(old, ReadFile("savedata.005"));
}

SaveHistoryRecord Record(uint32_t count, uint8_t fill, const std::string& voice) {
    // Builds a record whose item bytes match its count, as the block writer needs: two items of 28
    // bytes give 56.
    SaveHistoryRecord r;
    r.itemCount = count;
    r.items.assign(count * kHistoryItemBytes, fill);
    r.voice = voice;
    return r;
}

TEST(SaveHistoryBlock, RecordsRoundTripWithTheirLayout) {
    std::vector<uint8_t> block;
    SaveHistoryBlockAppend({Record(2, 0xAB, "v01"), Record(0, 0, "")}, &block);
    // 4 + 56 + 4 + 4 ("v01" and NUL), then 4 + 0 + 4.
    ASSERT_EQ(68u + 8u, block.size());
    EXPECT_EQ(2u, block[0]);
    // The voice length follows the count and the items, at 4 + 56 = 60, and includes the NUL.
    EXPECT_EQ(4u, block[60]);
    EXPECT_EQ('v', block[64]);
    EXPECT_EQ(0u, block[67]);

    std::vector<SaveHistoryRecord> back;
    ASSERT_TRUE(SaveHistoryBlockParse(block, &back));
    ASSERT_EQ(2u, back.size());
    EXPECT_EQ(2u, back[0].itemCount);
    EXPECT_EQ(std::vector<uint8_t>(56, 0xAB), back[0].items);
    EXPECT_EQ("v01", back[0].voice);
    EXPECT_EQ(0u, back[1].itemCount);
    EXPECT_TRUE(back[1].voice.empty());
}

TEST(SaveHistoryBlock, BlocksThatLieAboutTheirSizesAreRefused) {
    std::vector<uint8_t> good;
    // This block has 4 + 28 + 4 + 6 = 42 bytes. The cases cut it at 20, in the middle of the item,
    // and at 32, just before the voice length, or change one of its sizes.
    SaveHistoryBlockAppend({Record(1, 1, "voice")}, &good);
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
    };
    std::vector<Case> cases;
    cases.push_back({"cut inside the count", {1, 0}});
    cases.push_back(
        {"cut inside the items", std::vector<uint8_t>(good.begin(), good.begin() + 20)});
    cases.push_back(
        {"cut before the voice length", std::vector<uint8_t>(good.begin(), good.begin() + 4 + 28)});
    std::vector<uint8_t> hugeCount = good;
    // 0xFFFFFFFF items of 28 bytes ask for far more than the block holds, so the count has to be
    // checked before it is used.
    hugeCount[0] = hugeCount[1] = hugeCount[2] = hugeCount[3] = 0xFF;
    cases.push_back({"an item count past the end", hugeCount});
    std::vector<uint8_t> longVoice = good;
    // Byte 32 is the low byte of the voice length. It now claims 200 bytes where 6 are left.
    longVoice[32] = 200;
    cases.push_back({"a voice length past the end", longVoice});
    for (const Case& c : cases) {
        std::vector<SaveHistoryRecord> out;
        EXPECT_FALSE(SaveHistoryBlockParse(c.block, &out)) << c.what;
    }
}

TEST_F(SaveFileTest, TheHistoryRingIsSavedFromStartToWriteIndex) {
    // The link is shared by the whole program, so the old one is kept and put back for the tests
    // that follow.
    SaveHistoryLink previous = SaveHistoryLinkGlobal();
    SaveHistoryLinkGlobal().entries = [](ScriptEngine&) {
        return std::vector<SaveHistoryRecord>{Record(1, 7, "a"), Record(3, 9, "")};
    };
    // The setting is on for slot 2 and off for slot 3, with the same records on offer, so the
    // difference in the files comes from the setting alone.
    system->SaveDataIntoHistoryData = true;
    ASSERT_TRUE(SaveDataWriteSlot(2, *engine));
    system->SaveDataIntoHistoryData = false;
    ASSERT_TRUE(SaveDataWriteSlot(3, *engine));
    SaveHistoryLinkGlobal() = previous;

    std::vector<uint8_t> b = ReadFile("savedata.002");
    std::vector<SaveHistoryRecord> back;
    ASSERT_TRUE(
        SaveHistoryBlockParse(std::span<const uint8_t>(b).subspan(U32(b, 40), U32(b, 44)), &back));
    ASSERT_EQ(2u, back.size());
    EXPECT_EQ("a", back[0].voice);
    EXPECT_EQ(3u, back[1].itemCount);
    EXPECT_EQ(0u, U32(ReadFile("savedata.003"), 44));
}

// The append hook below captures nothing, so the records it receives go into this static list. The
// list outlives a test and is cleared before use.
std::vector<SaveHistoryRecord>& Appended() {
    static std::vector<SaveHistoryRecord> records;
    return records;
}

TEST_F(SaveFileTest, ALoadRestoresTheStateIndexCaptionHistoryAndSelectPoint) {
    SaveHistoryLink previous = SaveHistoryLinkGlobal();
    SaveHistoryLinkGlobal().entries = [](ScriptEngine&) {
        return std::vector<SaveHistoryRecord>{Record(2, 5, "voice"), Record(1, 6, "")};
    };
    SaveHistoryLinkGlobal().append = [](ScriptEngine&, SaveHistoryRecord&& r) {
        Appended().push_back(std::move(r));
    };
    Appended().clear();
    classWindow window;
    window.title = "Saved caption";
    EngineGameWindowSet(*engine, &window);
    system->SaveDataIntoHistoryData = true;
    system->SelectPointSaveDataEnable = true;
    const std::vector<uint8_t> select = Bytes("the select point then");
    WriteFile("savedata.000", select);
    // From here to the save the state is set up that slot 11 must bring back. Slot 12 differs by
    // having no index text.
    engine->Flag[5] = 42;
    engine->indexText = std::make_unique<std::string>("Chapter 3");
    system->skipMode = true;
    ASSERT_TRUE(SaveDataWriteSlot(11, *engine));
    engine->indexText.reset();
    ASSERT_TRUE(SaveDataWriteSlot(12, *engine));

    // Flag, caption and slot 0 are changed after saving, so that the values checked below can come
    // from the file alone.
    engine->Flag[5] = 0;
    window.title = "Now";
    WriteFile("savedata.000", Bytes("a later select point"));
    system->autoMode = true;
    ASSERT_TRUE(SaveDataLoadSlot(11, *engine));
    EXPECT_EQ(42, engine->Flag[5]);
    ASSERT_TRUE(engine->indexText);
    EXPECT_EQ("Chapter 3", *engine->indexText);
    EXPECT_EQ("Saved caption", window.title);
    // Checked before slot 12 is loaded, because that save was written with history too.
    ASSERT_EQ(2u, Appended().size());
    EXPECT_EQ("voice", Appended()[0].voice);
    EXPECT_EQ(std::vector<uint8_t>(56, 5), Appended()[0].items);
    EXPECT_EQ(1u, Appended()[1].itemCount);
    // The loaded save's select point is the current one again.
    EXPECT_EQ(select, ReadFile("savedata.000"));
    EXPECT_TRUE(system->skipMode.load());
    // The automatic mode was switched on after the save and must be off after the load, while the
    // skip mode saved as on is on.
    EXPECT_FALSE(system->autoMode.load());

    // A save without index text clears the one the game has.
    ASSERT_TRUE(SaveDataLoadSlot(12, *engine));
    EXPECT_FALSE(engine->indexText);
    EngineGameWindowSet(*engine, nullptr);
    SaveHistoryLinkGlobal() = previous;
    system->skipMode = false;
}

// Files the reader must refuse whole: nothing of the game changes.
TEST_F(SaveFileTest, DamagedFilesAreRefusedAndChangeNothing) {
    // Both settings are on so that the file is written with the history and the extra block
    // enabled, whose sizes are damaged below.
    system->SelectPointSaveDataEnable = true;
    system->SaveDataIntoHistoryData = true;
    ASSERT_TRUE(SaveDataWriteSlot(9, *engine));
    const std::vector<uint8_t> good = ReadFile("savedata.009");
    struct Case {
        const char* what;
        size_t field;  // 0: cut the file instead
        uint32_t value;
    };
    // The fields are byte positions in the header. The offset 0xFFFFFFF0 matters because a 32-bit
    // sum can wrap: adding 0x20 gives 0x10, which would look as if it lay inside the file.
    const Case cases[] = {
        {"exactly the header", 0, 72},
        {"a state image past the end", 36, 0x7FFFFFFF},
        {"a state image offset past the end", 32, 0xFFFFFFF0},
        {"a history block past the end", 44, 0x10000},
        {"an extra block past the end", 60, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        if (c.field == 0)
            bad.resize(c.value);
        else
            SetU32(bad, c.field, c.value);
        WriteFile("savedata.009", bad);
        // Written anew in each round, so a load that restored the select point before it refused
        // the file would be noticed.
        const std::vector<uint8_t> select = Bytes("slot zero stays");
        WriteFile("savedata.000", select);
        engine->indexText = std::make_unique<std::string>("before");
        // Switched on again for each case, because the refused load before it has switched it off.
        system->autoMode = true;

        testing::internal::CaptureStderr();
        EXPECT_FALSE(SaveDataLoadSlot(9, *engine)) << c.what;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, err.find("savedata.009 is")) << c.what << ": " << err;
        ASSERT_TRUE(engine->indexText) << c.what;
        EXPECT_EQ("before", *engine->indexText) << c.what;
        EXPECT_EQ(select, ReadFile("savedata.000")) << c.what;
        // The modes go off before the file is read, as for any load.
        EXPECT_FALSE(system->autoMode.load()) << c.what;
    }
}

TEST_F(SaveFileTest, AMissingFileIsNotLoaded) {
    engine->indexText = std::make_unique<std::string>("before");
    EXPECT_FALSE(SaveDataLoadSlot(12, *engine));
    // The index text must survive, although loading a real save without one clears it.
    EXPECT_EQ("before", *engine->indexText);
}

}  // namespace
}  // namespace vexa::test
