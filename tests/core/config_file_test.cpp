/*
 * Feeds configuration text to the settings object and checks which fields change, which keep their
 * defaults and which dialog boxes appear. Two helpers prepare the object: one gives it its
 * defaults, the other also parses a text into it, so a value that is still the default shows a
 * line was ignored. Further tests load the same text from a folder or an archive, follow cursor
 * files and a save folder named in it, and cover the defaults, key lists and global texts. Tests
 * that touch files create a TempDir first, and box answers are queued before the text that asks
 * the question is applied.
 */
#include "core/config_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/archive.h"
#include "core/system_data.h"
#include "platform/cursor.h"
#include "support/archive_bytes.h"
#include "support/message_box_recorder.h"
#include "support/temp_dir.h"

using namespace vexa;
using vexa::test::ArchiveBytes;
using vexa::test::MessageBoxRecorder;
using vexa::test::TempDir;

namespace {

// The caller owns the object. It has been through SystemDataInit, so its fields hold the defaults
// that the checks compare with, such as a 640 x 480 window.
std::unique_ptr<SystemData> Fresh() {
    auto d = std::make_unique<SystemData>();
    SystemDataInit(*d, nullptr);
    return d;
}

// Parses the text over a fresh set of defaults and drops the parser's result. Box answers and
// files must be in place before the call, because questions and cursor loads happen while the text
// is applied.
std::unique_ptr<SystemData> Applied(const std::string& text) {
    auto d = Fresh();
    SystemDataApplyConfig(*d, text);
    return d;
}

// Returns a copy, so the string stays usable whatever later happens to the stored text. The
// getter's result is dereferenced unchecked, which relies on SystemDataInit having set a default.
std::string LineHead(const SystemData& d) {
    return *LineHeadManageCharacterGet(d);
}

// A 2 x 2 cursor file with one 32-bit image and the hot spot at (1, 0).
std::string TinyCursorFile() {
    // The sizes add up by hand: 6 bytes of directory, 16 of entry, then 40 of header, 16 of colour
    // and 8 of mask. A change to the picture must be carried into the size and offset fields.
    std::string f;
    // Low byte first, as the format wants, and by shifting, so the host's byte order has no part
    // in it: 0x0102 is stored as 02 01.
    auto u16 = [&](uint16_t v) { f.push_back(char(v & 0xFF)), f.push_back(char(v >> 8)); };
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) f.push_back(char((v >> (8 * i)) & 0xFF));
    };
    u16(0), u16(2), u16(1);                    // directory: cursor, one image
    // The length is given because the literal holds zero bytes, and a plain C string would end at
    // the first of them.
    f += std::string("\x02\x02\x00\x00", 4);   // 2 x 2
    // A cursor's directory entry keeps the hot spot in the two words where an icon keeps planes
    // and bit count.
    u16(1), u16(0);                            // hot spot
    // Size is the 40-byte header, 2 x 2 pixels of 4 bytes and two mask rows of 4 bytes, 64 in all.
    // The offset is the 6-byte directory plus the 16-byte entry, 22.
    u32(40 + 16 + 8), u32(22);                 // size, offset
    // The header's height counts the colour rows and the mask rows together, so a picture 2 high
    // is written as 4.
    u32(40), u32(2), u32(4), u16(1), u16(32);  // header: 2 wide, 2 x 2 high, 32 bits
    // The line above wrote 16 bytes of the header; these six zeros are the other 24 that make it
    // 40.
    u32(0), u32(0), u32(0), u32(0), u32(0), u32(0);
    for (int i = 0; i < 4; ++i) u32(0xFF112233);  // colour rows
    // Mask rows hold one bit a pixel but are padded to four bytes, so two pixels still take a full
    // 32-bit value.
    for (int i = 0; i < 2; ++i) u32(0);           // mask rows
    return f;
}

}  // namespace

// The text is a std::string and not a char pointer, because one case carries a NUL in its middle
// and others are built from long runs of blanks.
struct ConfigCase {
    const char* name;
    std::string text;
    std::function<void(const SystemData&)> check;
};

// Most checks pair a value that must change with one that must not. Where a line is to be refused,
// the expected number is the default, so changing a default in SystemDataInit means changing it
// here too.
TEST(ConfigFile, LinesSetTheirFields) {
    const std::vector<ConfigCase> cases = {
        {"comments and empty lines only", "// nothing\r\n\r\n   \n//WindowSize=800 600\n",
         [](const SystemData& d) {
             // 640, 30 and 1 are the defaults. The WindowSize behind the slashes must not count,
             // or the width would be 800.
             EXPECT_EQ(d.gameWidth, 640);
             EXPECT_EQ(d.HistoryRowsMargin, 30);
             EXPECT_EQ(d.SkipScrollSpeed, 1);
         }},
        {"window size without blanks", "WindowSize=800,600",
         [](const SystemData& d) {
             // A comma separates values as a blank does, and the one line sets both the game size
             // and the window's client size.
             EXPECT_EQ(d.gameWidth, 800);
             EXPECT_EQ(d.gameHeight, 600);
             EXPECT_EQ(d.windowClientWidth, 800);
             EXPECT_EQ(d.windowClientHeight, 600);
         }},
        {"window size with one value", "WindowSize = 800",
         [](const SystemData& d) {
             // The pair is taken whole or not at all: the 800 is valid by itself but is dropped
             // because no height follows.
             EXPECT_EQ(d.gameWidth, 640);
             EXPECT_EQ(d.gameHeight, 480);
         }},
        {"two words before the equals sign", "Window Size = 800 600",
         [](const SystemData& d) { EXPECT_EQ(d.gameWidth, 640); }},
        {"key case matters", "windowsize = 800 600",
         [](const SystemData& d) { EXPECT_EQ(d.gameWidth, 640); }},
        {"window size of zero is refused", "WindowSize = 0 0",
         [](const SystemData& d) {
             // The refusal covers the client size as well as the game size, so the two cannot
             // drift apart.
             EXPECT_EQ(d.gameWidth, 640);
             EXPECT_EQ(d.windowClientHeight, 480);
         }},
        {"negative window size is refused", "WindowSize = -5 480",
         [](const SystemData& d) { EXPECT_EQ(d.gameWidth, 640); }},
        {"huge window size is refused", "WindowSize = 100000 600",
         [](const SystemData& d) {
             // The height of 600 would be accepted in another pair, yet it is dropped along with
             // the width of 100000.
             EXPECT_EQ(d.gameWidth, 640);
             EXPECT_EQ(d.gameHeight, 480);
         }},
        {"hexadecimal number", "HistoryRowsMargin = 0x20",
         [](const SystemData& d) { EXPECT_EQ(d.HistoryRowsMargin, 32); }},
        {"octal number", "HistoryRowsMargin = 010",
         [](const SystemData& d) { EXPECT_EQ(d.HistoryRowsMargin, 8); }},
        {"word that is no number", "HistoryRowsMargin = abc",
         [](const SystemData& d) { EXPECT_EQ(d.HistoryRowsMargin, 0); }},
        {"text after the digits", "HistoryLineMargin = 12px",
         [](const SystemData& d) { EXPECT_EQ(d.HistoryLineMargin, 12); }},
        {"number beyond 32 bits",
         "HistoryRowsMargin = 99999999999\nHistoryLineMargin = -99999999999",
         [](const SystemData& d) {
             // Numbers too large for the field stop at its limits instead of wrapping round to
             // some unrelated value.
             EXPECT_EQ(d.HistoryRowsMargin, INT32_MAX);
             EXPECT_EQ(d.HistoryLineMargin, INT32_MIN);
         }},
        {"number without a value stays",
         "HistoryRowsMargin =", [](const SystemData& d) { EXPECT_EQ(d.HistoryRowsMargin, 30); }},
        {"flag alone turns off", "FileWriteFalseContinue = 1\nFileWriteFalseContinue\n",
         [](const SystemData& d) { EXPECT_FALSE(d.FileWriteFalseContinue); }},
        {"flag with a value", "FileWriteFalseContinue = 2\nSaveDataIntoHistoryData = 0",
         [](const SystemData& d) {
             // A flag is on for a value other than zero, so 2 counts as true. Without a value this
             // same key turns off, as the case above shows.
             EXPECT_TRUE(d.FileWriteFalseContinue);
             EXPECT_FALSE(d.SaveDataIntoHistoryData);
         }},
        {"kept flag alone stays", "ModeExclusive = 1\nModeExclusive\nSelectIsCenterIndicateOn\n",
         [](const SystemData& d) {
             // These keys treat a missing value differently from FileWriteFalseContinue: they keep
             // what they had. ModeExclusive keeps the 1 from the line before, and
             // SelectIsCenterIndicateOn keeps its default of true.
             EXPECT_TRUE(d.ModeExclusive);
             EXPECT_TRUE(d.SelectIsCenterIndicateOn);
         }},
        {"kept flag with zero", "SelectIsCenterIndicateOn = 0",
         [](const SystemData& d) { EXPECT_FALSE(d.SelectIsCenterIndicateOn); }},
        {"skip scroll speed of zero stays", "SkipScrollSpeed = 0",
         [](const SystemData& d) { EXPECT_EQ(d.SkipScrollSpeed, 1); }},
        {"skip scroll speed above zero", "SkipScrollSpeed = 5",
         [](const SystemData& d) { EXPECT_EQ(d.SkipScrollSpeed, 5); }},
        {"lists append across lines",
         "SaveDataWithoutGraphicLayer = 1 2\nSaveDataWithoutGraphicLayer = 3\n",
         [](const SystemData& d) {
             // A repeated key adds to the list rather than starting it again, so 1 2 followed by 3
             // gives three entries.
             EXPECT_EQ(d.SaveDataWithoutGraphicLayer, (std::vector<int32_t>{1, 2, 3}));
         }},
        {"at most sixteen values",
         "SpriteWithoutGraphicAttribute = 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18",
         [](const SystemData& d) {
             // The size is asserted first because back() on an empty vector is undefined. A last
             // entry of 16 shows that 17 and 18 were dropped, not the first two values.
             ASSERT_EQ(d.SpriteWithoutGraphicAttribute.size(), 16u);
             EXPECT_EQ(d.SpriteWithoutGraphicAttribute.back(), 16);
         }},
        {"other lists",
         "SaveDataWithoutGraphicTransmittance = 4\nSaveDataWithoutGraphicFile = 0x10,7",
         [](const SystemData& d) {
             // List entries follow the same number rules as single values, so 0x10 is stored as
             // 16, and a comma may stand between them.
             EXPECT_EQ(d.SaveDataWithoutGraphicTransmittance, (std::vector<int32_t>{4}));
             EXPECT_EQ(d.SaveDataWithoutGraphicFile, (std::vector<int32_t>{16, 7}));
         }},
        {"comment after the value", "HistoryLineMargin = 7 // = 9\nHistoryRowsMargin = 5//6",
         [](const SystemData& d) {
             // The comment is cut off before the value is read, with or without a blank in front
             // of it, so neither the 9 nor the 6 reaches a field.
             EXPECT_EQ(d.HistoryLineMargin, 7);
             EXPECT_EQ(d.HistoryRowsMargin, 5);
         }},
        {"line that starts with the equals sign", "= HistoryLineMargin 4",
         [](const SystemData& d) { EXPECT_EQ(d.HistoryLineMargin, 0); }},
        {"unknown keys are passed over", "NoSuchKey = 1\nHistoryLineMargin = 2",
         [](const SystemData& d) { EXPECT_EQ(d.HistoryLineMargin, 2); }},
        {"select point alias", "SaveDataIntoSelectPointData = 1",
         [](const SystemData& d) { EXPECT_TRUE(d.SelectPointSaveDataEnable); }},
        {"icon position needs two values",
         "HistorySoundIconPositionSet = 3\nHistorySoundIconPositionType = 4",
         [](const SystemData& d) {
             // One value out of two leaves X at its default of 0, and the line after it is still
             // read.
             EXPECT_EQ(d.HistorySoundIconPositionX, 0);
             EXPECT_EQ(d.HistorySoundIconPositionType, 4);
         }},
        {"icon position", "HistorySoundIconPositionSet = 3, 4",
         [](const SystemData& d) {
             EXPECT_EQ(d.HistorySoundIconPositionX, 3);
             EXPECT_EQ(d.HistorySoundIconPositionY, 4);
         }},
        {"the remaining numbers and flags",
         "SaveDataIndexCommentStartLength=3\nTransitionWaitType=1\nHistoryFontEffectSet=2\n"
         "FontShadowThickSize=4\nFontBorderThickSize=5\nPopmenuDisableHistoryMode=1\n"
         "PopmenuDisableViewMode=1\nSkipDrawSmooth=1\nSelectIDAutoSet=1\nSoundVolumeType=1\n"
         "SaveDataIntoKeyWaitIconNumber=1\nSaveDataIntoMouseCursor=1\nSaveDataWithoutScriptData=1\n"
         "HistoryStringVisibleCompleteOnly=1\nWindowSizeVariable=1\nDebugMode_"
         "SaveDataWithoutScriptData=1\n",
         [](const SystemData& d) {
             EXPECT_EQ(d.SaveDataIndexCommentStartLength, 3);
             EXPECT_EQ(d.TransitionWaitType, 1);
             EXPECT_EQ(d.HistoryFontEffectSet, 2);
             EXPECT_EQ(d.FontShadowThickSize, 4);
             EXPECT_EQ(d.FontBorderThickSize, 5);
             EXPECT_TRUE(d.PopmenuDisableHistoryMode && d.PopmenuDisableViewMode &&
                         d.SkipDrawSmooth && d.SelectIDAutoSet && d.SoundVolumeType &&
                         d.SaveDataIntoKeyWaitIconNumber && d.SaveDataIntoMouseCursor &&
                         d.SaveDataWithoutScriptData && d.HistoryStringVisibleCompleteOnly);
             // WindowSizeVariable=1 is in the text, but this field stays false after parsing.
             EXPECT_FALSE(d.windowSizeVariable);
         }},
        {"line-head characters", "LineHeadManageCharacter = \x81\x41\x81\x42",
         [](const SystemData& d) { EXPECT_EQ(LineHead(d), "\x81\x41\x81\x42"); }},
        {"line ending in a two-byte character",
         "LineHeadManageCharacter = \x81\x41\r\nHistoryLineMargin = 3\r\n",
         [](const SystemData& d) {
             // The carriage return and line feed are not part of the value, and the character
             // before them does not hide the line end from the parser.
             EXPECT_EQ(LineHead(d), "\x81\x41");
             EXPECT_EQ(d.HistoryLineMargin, 3);
         }},
        {"lone lead byte before the line end",
         "LineHeadManageCharacter = \x82\nHistoryLineMargin = 3",
         [](const SystemData& d) {
             // 0x82 normally claims the next byte as its second half. Here that byte is the
             // newline, and swallowing it would join the two lines and lose the margin of 3.
             EXPECT_EQ(LineHead(d), "\x82");
             EXPECT_EQ(d.HistoryLineMargin, 3);
         }},
        {"lone lead byte at the end of the file",
         "HistoryLineMargin = 3\nLineHeadManageCharacter = \x82",
         [](const SystemData& d) {
             // No second half follows at the end of the text, so the lone byte is kept as it is
             // and reading stops there.
             EXPECT_EQ(LineHead(d), "\x82");
             EXPECT_EQ(d.HistoryLineMargin, 3);
         }},
        {"two-byte character with a slash trail byte is no comment",
         "LineHeadManageCharacter = \x81\x2f\x2f",
         [](const SystemData& d) { EXPECT_EQ(LineHead(d), "\x81//"); }},
        {"a NUL ends the text", std::string("HistoryLineMargin = 5\n\0HistoryRowsMargin = 1\n", 45),
         [](const SystemData& d) {
             // The length of 45 is 22 bytes of the first line, the NUL and 22 of the second;
             // without it the string would end at the NUL before the parser saw it. The 30 is the
             // default, so the second line was not read.
             EXPECT_EQ(d.HistoryLineMargin, 5);
             EXPECT_EQ(d.HistoryRowsMargin, 30);
         }},
        {"carriage returns alone end lines", "HistoryLineMargin = 5\rHistoryRowsMargin = 6\r",
         [](const SystemData& d) {
             EXPECT_EQ(d.HistoryLineMargin, 5);
             EXPECT_EQ(d.HistoryRowsMargin, 6);
         }},
        {"a line is cut after 1023 bytes",
         "HistoryLineMargin =" + std::string(1100, ' ') +
             "9\nHistoryRowsMargin = " + std::string(1000, ' ') + "6\n",
         [](const SystemData& d) {
             EXPECT_EQ(d.HistoryLineMargin, 0);
             EXPECT_EQ(d.HistoryRowsMargin, 6);
         }},
    };
    // A new object for each case keeps one case's lines out of the next. The trace adds the case
    // name to a failure, which would otherwise point at a lambda without saying which text was
    // parsed.
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = Applied(c.text);
        c.check(*d);
    }
}

// The result tells whether a file was found, not whether it changed something: a file holding just
// a comment gives true and leaves the width at 640.
TEST(ConfigFile, LoadConfigReportsWhetherTheFileWasFound) {
    TempDir dir;
    auto d = Fresh();
    EXPECT_FALSE(SystemDataLoadConfig(*d));
    EXPECT_EQ(d->gameWidth, 640);
    dir.Write("default.ini", "// only a comment\r\n");
    EXPECT_TRUE(d->LoadConfig());
    EXPECT_EQ(d->gameWidth, 640);
    dir.Write("default.ini", "WindowSize = 1024 768\r\n");
    EXPECT_TRUE(d->LoadConfig());
    EXPECT_EQ(d->gameWidth, 1024);
    EXPECT_EQ(d->gameHeight, 768);
}

// The archive list is shared state that outlives a test, so it is reset at the start and again at
// the end, keeping data01.vxc away from tests that read from disk.
TEST(ConfigFile, TheArchivesComeBeforeTheDiskForTheFileAndItsCursors) {
    TempDir dir;
    ArchiveListReset();
    // The entry is stored in capitals, while the file on disk is lower case, so finding it also
    // shows that archive names match without regard to case.
    dir.Write("data01.vxc",
              ArchiveBytes(
                  {{"DEFAULT.INI", "WindowSize = 800 600\r\nNomalCursor = cursor\\arrow.cur\r\n"},
                   {"cursor\\arrow.cur", TinyCursorFile()}}));
    dir.Write("default.ini", "WindowSize = 1024 768\r\n");
    auto d = Fresh();
    EXPECT_TRUE(SystemDataLoadConfig(*d));
    // The two copies name different sizes to show which was read: 800 is the archive's, 1024 the
    // disk's.
    EXPECT_EQ(d->gameWidth, 800);
    EXPECT_EQ(d->gameHeight, 600);
    const CursorPair pair = SystemCursorsGet(*d);
    // The cursor exists nowhere but in the archive, so having one at all shows that the lookup
    // went there. It is asserted because the next line goes through the pointer.
    ASSERT_TRUE(pair.normal);
    EXPECT_EQ(pair.normal->frames[0].hotX, 1);
    EXPECT_EQ(CursorNameInUse(*d, false), "cursor\\arrow.cur");
    ArchiveListReset();
}

// The blocks share one folder and depend on their order: the second expects the folder that the
// first one created.
TEST(ConfigFile, SaveDataDirectoryAsksBeforeCreatingAMissingFolder) {
    TempDir dir;
    {
        MessageBoxRecorder boxes;
        // The answer is queued before the text is applied, since the question is asked in the
        // middle of parsing.
        boxes.Answer(platform::MbResult::Ok);
        auto d = Applied("SaveDataDirectory = save\\slots");
        // The stored name ends in a separator even though the text had none, so a file name can be
        // put straight after it.
        EXPECT_EQ(d->SaveDataDirectory, "save\\slots\\");
        ASSERT_EQ(boxes.count(), 1u);
        const auto box = boxes.boxes()[0];
        EXPECT_EQ(box.caption, "\x8a\x6d\x94\x46");
        EXPECT_EQ(box.text,
                  "save\\slots\\\x82\xaa\x91\xb6\x8d\xdd\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81\x42"
                  "\x83\x74\x83\x48\x83\x8b\x83\x5f\x82\xf0\x8d\xec\x90\xac\x82\xb5\x82\xdc\x82"
                  "\xb7\x82\xa9\x81\x48");
        EXPECT_EQ(box.buttons, platform::MbButtons::OkCancel);
        // Neither level existed before, so agreeing once creates save and then slots inside it.
        EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "save" / "slots"));
    }
    {
        // An existing folder is taken without a question.
        MessageBoxRecorder boxes;
        auto d = Applied("SaveDataDirectory = save\\slots\\");
        EXPECT_EQ(d->SaveDataDirectory, "save\\slots\\");
        EXPECT_EQ(boxes.count(), 0u);
    }
    {
        MessageBoxRecorder boxes;
        boxes.Answer(platform::MbResult::Cancel);
        auto d = Applied("SaveDataDirectory = other");
        // Cancelling stops the creation but not the setting: the name is stored although the
        // folder does not exist.
        EXPECT_EQ(d->SaveDataDirectory, "other\\");
        EXPECT_EQ(boxes.count(), 1u);
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "other"));
    }
    {
        // A file where the folder must go: the creation fails and says so.
        dir.Write("blocked", "x");
        MessageBoxRecorder boxes;
        boxes.Answer(platform::MbResult::Ok);
        auto d = Applied("SaveDataDirectory = blocked\\inner");
        // Two boxes: the question, answered with Ok, and then the report that the creation failed.
        ASSERT_EQ(boxes.count(), 2u);
        EXPECT_EQ(boxes.boxes()[1].caption, "Error");
        EXPECT_EQ(boxes.boxes()[1].text, "Directory Create Error [blocked\\inner\\]");
        EXPECT_EQ(d->SaveDataDirectory, "blocked\\inner\\");
    }
}

TEST(ConfigFile, SaveDataDirectoryEndingInATrailByte0x5cStillGetsItsSeparator) {
    TempDir dir;
    MessageBoxRecorder boxes;
    boxes.Answer(platform::MbResult::Cancel);
    // "ソ" is 0x83 0x5C: its trail byte is no separator.
    auto d = Applied("SaveDataDirectory = \x83\x5c");
    // Testing the last byte alone would take 0x5C for a backslash and add nothing. The parser has
    // to walk the characters from the start to know that it is a second half.
    EXPECT_EQ(d->SaveDataDirectory, "\x83\x5c\\");
    // A folder given with '/' already ends in a separator.
    boxes.Answer(platform::MbResult::Cancel);
    EXPECT_EQ(Applied("SaveDataDirectory = save/")->SaveDataDirectory, "save/");
    // Half a character at the end would swallow the added separator.
    EXPECT_EQ(Applied("SaveDataDirectory = save\x83")->SaveDataDirectory, "");
    // However the first two bytes are paired, 0xF8 is left as a first half with nothing after it,
    // so the name is refused and the setting stays empty.
    EXPECT_EQ(Applied("SaveDataDirectory = \xff\x01\xf8")->SaveDataDirectory, "");
}

TEST(ConfigFile, OverLongNamesAreRefusedRatherThanCut) {
    TempDir dir;
    MessageBoxRecorder boxes;
    const std::string longName(300, 'a');
    auto d = Applied("SaveDataDirectory = " + longName + "\nNomalCursor = " + longName + ".cur\n");
    EXPECT_EQ(d->SaveDataDirectory, "");
    // The name is refused before the folder is looked for, so no question is asked about it.
    EXPECT_EQ(boxes.count(), 0u);
    // The configured cursor names are read under this lock. It is held to the end of the test, so
    // code added below must not take it again.
    std::lock_guard<std::mutex> hold(d->cursors.lock);
    EXPECT_EQ(d->cursors.NomalCursor, "");
}

TEST(ConfigFile, CursorKeysLoadTheCursorOrKeepTheOldOne) {
    TempDir dir;
    dir.Write("arrow.cur", TinyCursorFile());
    // The length keeps the zero bytes. The first six form a valid directory for one cursor, so the
    // file passes as a cursor at first and fails on what follows.
    dir.Write("broken.cur", std::string("\0\0\2\0\1\0garbage", 13));
    auto d = Applied("NomalCursor = arrow.cur\nSelectCursor = broken.cur\n");
    const CursorPair pair = SystemCursorsGet(*d);
    ASSERT_TRUE(pair.normal);
    ASSERT_EQ(pair.normal->frames.size(), 1u);
    EXPECT_EQ(pair.normal->frames[0].width, 2);
    EXPECT_EQ(pair.normal->frames[0].hotX, 1);
    EXPECT_EQ(CursorNameInUse(*d, false), "arrow.cur");
    EXPECT_FALSE(pair.select);
    // The name in use and the configured name are kept apart: the failed load leaves the first
    // empty, while SelectCursor below still remembers broken.cur for a later reload.
    EXPECT_EQ(CursorNameInUse(*d, true), "");
    {
        // The inner block lets go of the lock before the cursor functions below are called.
        std::lock_guard<std::mutex> hold(d->cursors.lock);
        EXPECT_EQ(d->cursors.SelectCursor, "broken.cur");
    }

    // Reload takes the configured name when none is in use.
    dir.Write("broken.cur", TinyCursorFile());
    const uint32_t before = SystemCursorsGet(*d).generation;
    CursorReload(*d);
    const CursorPair again = SystemCursorsGet(*d);
    EXPECT_TRUE(again.select);
    // The generation changes when a cursor is replaced, so a holder of an older pair can tell that
    // it is out of date.
    EXPECT_NE(again.generation, before);
    // A cursor file that has gone leaves the cursor in place.
    std::filesystem::remove(dir.path() / "arrow.cur");
    CursorReload(*d);
    // Compares the pointers, not the pictures: the very same cursor must still be in place after
    // the failed reload.
    EXPECT_EQ(SystemCursorsGet(*d).normal, again.normal);
}

TEST(SystemDataDefaults, InitGivesEveryDefaultAgain) {
    auto d = Applied(
        "WindowSize = 800 600\nHistoryRowsMargin = 1\nModeExclusive = 1\n"
        "SaveDataWithoutGraphicLayer = 5\nLineHeadManageCharacter = x\n");
    // These fields are set directly because the second init must also clear state that the text
    // above does not touch.
    d->textSpeed = 0;
    d->loadRequest = true;
    d->GlobalFlag[10] = 3;
    GlobalStringSet(*d, 10, "text");
    KeyListClear(d->Decide);
    SystemDataInit(*d, nullptr);

    EXPECT_EQ(d->gameWidth, 640);
    EXPECT_EQ(d->windowClientHeight, 480);
    EXPECT_EQ(d->HistoryRowsMargin, 30);
    EXPECT_FALSE(d->ModeExclusive);
    EXPECT_TRUE(d->SaveDataWithoutGraphicLayer.empty());
    EXPECT_EQ(d->textSpeed, 30);
    EXPECT_EQ(d->autoSpeed, 1000);
    EXPECT_EQ(d->screenEffectSpeed, 2);
    EXPECT_FALSE(d->loadRequest);
    EXPECT_EQ(d->GlobalFlag[10], 0);
    // A cleared text reads as no text at all, not as an empty string.
    EXPECT_FALSE(GlobalStringGet(*d, 10));
    EXPECT_EQ(LineHead(*d),
              "\x81\x41\x81\x42\x81\x76\x81\x78\x81\x6e\x81\x7a\x81\x6a\x81\x49\x81\x48"
              "\x81\x40\x82\xc1\x83\x62\x83\x40\x83\x42\x83\x44\x83\x46\x83\x48");
    EXPECT_TRUE(d->SaveDataIntoHistoryData);
    EXPECT_TRUE(d->SelectIsCenterIndicateOn);
    EXPECT_TRUE(d->AutoModeCancelLKey && d->AlreadySkipModeCancelLKey && d->SkipModeCancelLKey);
    EXPECT_EQ(d->TextAlreadyColor, -1);
    EXPECT_EQ(d->HistoryFontEffectSet, -1);
    EXPECT_EQ(d->HistorySoundIconPositionType, 9);
    EXPECT_EQ(d->DefaultFontEffect, 2);
    const int32_t selects[kSelectSettingCount] = {0x030303, 0xFFFFFF, -1, -1, 0, 0,
                                                  0,        0,        0,  0,  0, 30};
    // The index is added to the message because a failure would otherwise not say which of the
    // settings differs.
    for (int i = 0; i < kSelectSettingCount; ++i) EXPECT_EQ(d->selectSettings[i], selects[i]) << i;

    EXPECT_TRUE(d->KeyInSkip.Contains(vk::kControl));
    EXPECT_TRUE(d->Decide.Contains(vk::kReturn));
    EXPECT_TRUE(d->WindowErase.Contains(vk::kSpace));
    EXPECT_TRUE(d->HistoryMode.Contains(vk::kLeft) && d->HistoryMode.Contains(vk::kPrior));
    EXPECT_TRUE(d->SelectPrev.Contains(vk::kUp));
    EXPECT_TRUE(d->SelectNext.Contains(vk::kDown));
    EXPECT_EQ(KeyListCount(d->Skip), 0);
    EXPECT_EQ(KeyListCount(d->AutoMode), 0);
    EXPECT_EQ(d->historyViewerKeys[3], static_cast<int32_t>(vk::kNext));
}

TEST(SystemDataDefaults, KeyListsLookOnlyAtTheirCountAndNeverMatchZero) {
    KeyList list;
    KeyListSet2(list, 0, 0x41);
    // The zero takes up a cell and is counted, although Contains will not match it.
    EXPECT_EQ(KeyListCount(list), 2);
    EXPECT_FALSE(list.Contains(0));
    EXPECT_TRUE(list.Contains(0x41));
    list.codes[2] = 0x42;  // beyond the count
    EXPECT_FALSE(list.Contains(0x42));
    for (uint32_t i = 0; i < 20; ++i) KeyListAppend(list, 0x50 + i);
    EXPECT_EQ(KeyListCount(list), KeyList::kCapacity);
    // Two cells were taken, so the appends fill cells 2 to 15 with 0x50 to 0x5D and overwrite the
    // stray 0x42. The fifteenth code, 0x5E, finds the list full and is dropped.
    EXPECT_TRUE(list.Contains(0x50 + 13));
    EXPECT_FALSE(list.Contains(0x50 + 14));
    list.count = 1000;  // a wild count is held to the cells
    EXPECT_EQ(KeyListCount(list), KeyList::kCapacity);
    // Cell 16 is the first one past the end and reads as 0, the code that Contains never matches,
    // even with the count at 1000.
    EXPECT_EQ(KeyListAt(list, 16), 0u);
}

TEST(SystemDataDefaults, GlobalTextsAreCStringsAndOutOfRangeIndexesStoreNothing) {
    auto d = Fresh();
    // The length of 5 carries the NUL into the call, and the store then cuts the text there,
    // leaving ab. Index 9999 is the last valid one.
    EXPECT_TRUE(GlobalStringSet(*d, 9999, std::string("ab\0cd", 5)));
    EXPECT_EQ(*GlobalStringGet(*d, 9999), "ab");
    EXPECT_FALSE(GlobalStringSet(*d, 10000, "x"));
    EXPECT_FALSE(GlobalStringSet(*d, -1, "x"));
    EXPECT_FALSE(GlobalStringGet(*d, 10000));
    // A reader keeps its text while a writer replaces it.
    SharedText held = GlobalStringGet(*d, 9999);
    GlobalStringSet(*d, 9999, "new");
    // Setting a text puts a new one in its place and does not write into the old, which lives on
    // as long as a reader holds it.
    EXPECT_EQ(*held, "ab");
    EXPECT_EQ(*GlobalStringGet(*d, 9999), "new");
    EXPECT_FALSE(GlobalFlagSet(*d, 10000, 1));
    EXPECT_EQ(GlobalFlagCell(*d, -1), nullptr);
    // The cell is a pointer into the flags themselves, so the write below is seen by
    // GlobalFlagGet. Out of range it is null and must be checked first.
    ASSERT_NE(GlobalFlagCell(*d, 5), nullptr);
    *GlobalFlagCell(*d, 5) = 9;
    EXPECT_EQ(GlobalFlagGet(*d, 5), 9);
}
