/*
 * Checks that flags, strings, fonts, the protagonist's name and settings survive the trip to
 * System.dat and back, and what is left of them when that file is damaged. Two routes are driven:
 * SystemFileEncode and SystemFileDecode work on bytes in memory and refuse a damaged file
 * outright, while SystemDataFileSave and SystemDataFileLoad work on a file on disk, rescue the
 * blocks that can still be read and tell the player in a message box. Several tests encode one
 * SystemData, patch its bytes with PutU32 and read the result into another. A save does nothing
 * until a load has been tried, so the tests that need a file call the loader first, even in an
 * empty folder.
 */
#include "app/system_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/persistent_file.h"
#include "core/system_data.h"
#include "graphics/font_slot.h"
#include "platform/threads.h"
#include "support/message_box_recorder.h"
#include "support/temp_dir.h"

using namespace vexa;
using vexa::test::MessageBoxRecorder;
using vexa::test::TempDir;

namespace {

// Tests decode into a second instance from here rather than into the one they encoded, so a
// matching value must have come from the bytes or from the defaults.
std::unique_ptr<SystemData> Fresh() {
    auto d = std::make_unique<SystemData>();
    SystemDataInit(*d, nullptr);
    return d;
}

// The copy through memcpy matters because blocks follow texts of any length: with 7 bytes of text
// the table starts at 40123, which is not a multiple of 4. The value is read in the byte order of
// the host, and the caller must keep at + 4 within the string.
uint32_t U32(const std::string& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
// Overwrites four bytes in place and never grows the string, so all other offsets in the file stay
// valid. A test that needs more room appends first and then patches the offset.
void PutU32(std::string& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}

StoredFontRecord Font(int32_t height, const char* face, uint32_t fixedWidth, uint32_t charHeight) {
    StoredFontRecord r;
    r.logFont.height = height;
    r.logFont.width = 7;
    r.logFont.weight = 700;
    r.logFont.italic = 1;
    r.logFont.charSet = 128;
    r.logFont.pitchAndFamily = 0x31;
    // At most 31 bytes are copied into the 32-byte field, so its last byte keeps the value the
    // record started with.
    std::strncpy(r.logFont.faceName.data(), face, 31);
    r.fixedCharacterWidth = fixedWidth;
    r.characterHeight = charHeight;
    return r;
}

// Every stored field set to a value unlike its default.
void FillStoredFields(SystemData& d) {
    // Gives -3, 4, 11 and so on up to 69990. No index gives 0, since 7 * i is never 3, so a flag
    // that was not stored cannot pass for one that was.
    for (int32_t i = 0; i < kGlobalFlagCount; ++i) d.GlobalFlag[i] = i * 7 - 3;
    GlobalStringSet(d, 0, "first");
    // Bytes above 0x7F show that texts are stored as raw bytes, with no conversion on the way.
    GlobalStringSet(d, 17, "\x82\xa0\x82\xa2");  // two-byte text
    GlobalStringSet(d, 18, "");                  // empty: no text, entry (0, 0)
    // Index 9999 is the last one, so its table entry is the last 8 bytes of the 80000-byte table.
    GlobalStringSet(d, 9999, "last");
    ProtagonistNameSet(d, "\x8e\xe5\x90\x6c\x8c\xf6");
    // The setter takes the whole array, so the current records are fetched first and two are
    // changed. Slots 0 and 15 are the two ends of the array.
    auto fonts = SystemFontRecordsGet(d);  // the other slots as they start
    fonts[0] = Font(-24, "\x82\x6c\x82\x72 Gothic", 12, 24);
    fonts[15] = Font(30, "Last Face", 15, 30);
    SystemFontRecordsSet(d, fonts);
    d.fullScreen = true;
    d.textSpeed = 60;
    d.screenEffectSpeed = -1;
    d.storedValue[0] = -12345;
    d.storedValue[1] = 987654;
    d.selectEngineFlag[0] = true;
    d.selectEngineFlag[1] = false;
    d.DefaultKeyinSoundStop = true;
    d.playSeconds = 3600;
    d.savedGraphicsMode = 1;
    d.desktopSizeDisplay = true;
    d.flipDisplay = true;
    d.chosenFullScreenWidth = 1280;
    d.chosenFullScreenHeight = 720;
    d.fullScreenSizeMode = 2;
}

// Compares what FillStoredFields sets, except playSeconds: a save adds the time of the current run
// to it, so the stored number is meant to differ and the tests check it separately.
void ExpectStoredFieldsEqual(const SystemData& a, const SystemData& b) {
    EXPECT_EQ(a.GlobalFlag, b.GlobalFlag);
    for (int32_t i = 0; i < kGlobalStringCount; ++i) {
        SharedText x = GlobalStringGet(a, i), y = GlobalStringGet(b, i);
        // An unset string and an empty one count as equal here, because an empty text is stored as
        // entry (0, 0) and comes back unset.
        const std::string xs = x ? *x : "", ys = y ? *y : "";
        // ASSERT leaves this helper at the first difference, so one shifted table does not print
        // thousands of failures. The calling test itself carries on.
        ASSERT_EQ(xs, ys) << "GlobalString " << i;
    }
    // Only b is checked before it is dereferenced; a must already have a name, as it does after
    // FillStoredFields.
    ASSERT_TRUE(ProtagonistNameGet(b));
    EXPECT_EQ(*ProtagonistNameGet(a), *ProtagonistNameGet(b));
    const auto fa = SystemFontRecordsGet(a), fb = SystemFontRecordsGet(b);
    for (int i = 0; i < kFontRecordCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fa[i].logFont.height, fb[i].logFont.height);
        EXPECT_EQ(fa[i].logFont.width, fb[i].logFont.width);
        EXPECT_EQ(fa[i].logFont.weight, fb[i].logFont.weight);
        EXPECT_EQ(fa[i].logFont.italic, fb[i].logFont.italic);
        EXPECT_EQ(fa[i].logFont.charSet, fb[i].logFont.charSet);
        EXPECT_EQ(fa[i].logFont.pitchAndFamily, fb[i].logFont.pitchAndFamily);
        EXPECT_STREQ(fa[i].logFont.faceName.data(), fb[i].logFont.faceName.data());
        EXPECT_EQ(fa[i].fixedCharacterWidth, fb[i].fixedCharacterWidth);
        EXPECT_EQ(fa[i].characterHeight, fb[i].characterHeight);
    }
    EXPECT_EQ(a.fullScreen, b.fullScreen);
    EXPECT_EQ(a.textSpeed, b.textSpeed);
    EXPECT_EQ(a.screenEffectSpeed, b.screenEffectSpeed);
    EXPECT_EQ(a.storedValue[0], b.storedValue[0]);
    EXPECT_EQ(a.storedValue[1], b.storedValue[1]);
    EXPECT_EQ(a.selectEngineFlag[0], b.selectEngineFlag[0]);
    EXPECT_EQ(a.selectEngineFlag[1], b.selectEngineFlag[1]);
    EXPECT_EQ(a.DefaultKeyinSoundStop, b.DefaultKeyinSoundStop);
    EXPECT_EQ(a.savedGraphicsMode, b.savedGraphicsMode);
    EXPECT_EQ(a.desktopSizeDisplay, b.desktopSizeDisplay);
    EXPECT_EQ(a.flipDisplay, b.flipDisplay);
    EXPECT_EQ(a.chosenFullScreenWidth, b.chosenFullScreenWidth);
    EXPECT_EQ(a.chosenFullScreenHeight, b.chosenFullScreenHeight);
    EXPECT_EQ(a.fullScreenSizeMode, b.fullScreenSizeMode);
}

// A std::string lets the tests cut the file with substr, append to it and compare it with what
// TempDir reads.
std::string Encoded(const SystemData& d) {
    const auto bytes = SystemFileEncode(d);
    return std::string(bytes.begin(), bytes.end());
}

bool Decode(SystemData& d, const std::string& bytes, std::string* why = nullptr) {
    return SystemFileDecode(d, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), why);
}

// Retries of the persistent-file open do not sleep in tests.
struct NoRetryPause {
    // The setter hands back the pause it replaces, so this one line both installs the empty pause
    // and remembers the old one. The destructor puts it back, so that later tests in the same
    // process are not affected.
    FileRetryPause previous = FileOpenRetryPauseSet([](uint32_t) {});
    ~NoRetryPause() { FileOpenRetryPauseSet(previous); }
};

}  // namespace

TEST(SystemFile, EveryStoredFieldSurvivesAWriteAndARead) {
    TempDir dir;
    auto written = Fresh();
    // The return value says whether stored data was read, not whether the structure is usable.
    // This call is needed even though it returns false: without it the save below would report
    // success and create no file.
    EXPECT_FALSE(SystemDataFileLoad(*written));  // no file yet: defaults, loaded
    FillStoredFields(*written);
    // Moving the start back by 5000 ms makes the save count five seconds of play: 3600 + 5 = 3605.
    // The upper bound of 3700 further down leaves room for a slow machine.
    written->playStart = platform::TickCount() - 5000;  // five seconds of this run
    ASSERT_TRUE(SystemDataFileSave(*written));
    EXPECT_TRUE(dir.Exists("System.dat"));
    // A backup exists while a save is under way or after it has failed; a successful save removes
    // it.
    EXPECT_FALSE(dir.Exists("System.dat.bak"));

    auto read = Fresh();
    ASSERT_TRUE(SystemDataFileLoad(*read));
    ExpectStoredFieldsEqual(*written, *read);
    EXPECT_GE(read->playSeconds.load(), 3605u);
    EXPECT_LE(read->playSeconds.load(), 3700u);
    EXPECT_FALSE(GlobalStringGet(*read, 18));  // empty stays unset
    EXPECT_FALSE(GlobalStringGet(*read, 1));
}

TEST(SystemFile, LayoutPutsEveryBlockWhereTheHeaderSays) {
    auto d = Fresh();
    GlobalStringSet(*d, 2, "ab");
    GlobalStringSet(*d, 5, "xyz");
    ProtagonistNameSet(*d, "Hero");
    d->GlobalFlag[0] = 0x11223344;
    d->GlobalFlag[9999] = -1;
    const std::string b = Encoded(*d);

    // A std::string built with an explicit length is needed to compare zero bytes, since a plain
    // literal would end at the first one.
    EXPECT_EQ(std::string(b.data(), 16), std::string(16, '\0'));
    EXPECT_EQ(U32(b, 16), 116u);
    EXPECT_EQ(U32(b, 20), 0u);
    // The header describes a block by an offset and a size in bytes: flags at 24 and 28, fonts at
    // 32 and 36, the name at 68 and 72, the string table at 80 and 84. Offsets count from the
    // start of the file. The 40000 bytes here are 10000 flags of 4 bytes.
    EXPECT_EQ(U32(b, 24), 116u);
    EXPECT_EQ(U32(b, 28), 40000u);
    EXPECT_EQ(U32(b, 116), 0x11223344u);
    // The last flag sits at 116 + 39996 = 40112 and ends at 40116, where the texts begin.
    EXPECT_EQ(U32(b, 116 + 4 * 9999), 0xFFFFFFFFu);
    // Texts in index order right after the flags, each with its NUL.
    const uint32_t texts = 116 + 40000;
    EXPECT_EQ(std::string(b.data() + texts, 7), std::string("ab\0xyz\0", 7));
    // The table follows the texts, so its place depends on their total length: 40116 + 7 = 40123.
    // Its 80000 bytes are 10000 entries of 8 bytes, an offset followed by a length.
    const uint32_t table = U32(b, 80);
    EXPECT_EQ(table, texts + 7);
    EXPECT_EQ(U32(b, 84), 80000u);
    EXPECT_EQ(U32(b, table + 2 * 8), texts);
    // Lengths include the NUL, so "ab" takes 3 bytes and "xyz" starts 3 bytes after it.
    EXPECT_EQ(U32(b, table + 2 * 8 + 4), 3u);
    EXPECT_EQ(U32(b, table + 5 * 8), texts + 3);
    EXPECT_EQ(U32(b, table + 5 * 8 + 4), 4u);
    // An index with no text has offset 0 and length 0, and adds nothing to the text area.
    EXPECT_EQ(U32(b, table + 0 * 8), 0u);
    EXPECT_EQ(U32(b, table + 0 * 8 + 4), 0u);
    const uint32_t fonts = U32(b, 32);
    EXPECT_EQ(fonts, table + 80000);
    EXPECT_EQ(U32(b, 36), 1220u);
    // The font block opens with the size of one record, then the records: 4 + 16 * 76 = 1220
    // bytes.
    EXPECT_EQ(U32(b, fonts), 76u);
    // No font set: every record is zeros.
    EXPECT_EQ(std::string(b.data() + fonts + 4, 1216), std::string(1216, '\0'));
    // The name is the last block, also stored with its NUL. With these texts it starts at 121343,
    // and the file ends 5 bytes later at 121348.
    EXPECT_EQ(U32(b, 68), fonts + 1220);
    EXPECT_EQ(U32(b, 72), 5u);
    EXPECT_EQ(std::string(b.data() + fonts + 1220), "Hero");
    EXPECT_EQ(b.size(), fonts + 1220 + 5u);
    // Defaults of the settings.
    EXPECT_EQ(U32(b, 44), 30u);
    EXPECT_EQ(U32(b, 48), 2u);
}

// A save before any load succeeds without touching the disk, so defaults cannot replace a file
// that has not been read yet.
TEST(SystemFile, WriteBeforeAnyLoadCreatesNothing) {
    TempDir dir;
    auto d = Fresh();
    EXPECT_TRUE(SystemDataFileSave(*d));
    EXPECT_FALSE(dir.Exists("System.dat"));
}

TEST(SystemFile, ShortHeaderLeavesTheLaterFieldsZero) {
    auto d = Fresh();
    d->chosenFullScreenWidth = 800;
    d->chosenFullScreenHeight = 600;
    d->fullScreenSizeMode = 2;
    d->flipDisplay = true;
    d->desktopSizeDisplay = true;
    std::string b = Encoded(*d);
    // Only the header's own size is lowered. The blocks are found through absolute offsets, so the
    // flags at 116 and everything behind them still decode. A field counts if its four bytes lie
    // inside the header: 96 to 99 fit into 100 bytes, while 100, 104, 108 and 112 do not.
    PutU32(b, 16, 100);
    auto r = Fresh();
    // Starts from a value other than 0, so the check at the end shows that decoding clears a field
    // the header lacks instead of leaving it alone.
    r->fullScreenSizeMode = 1;
    ASSERT_TRUE(Decode(*r, b));
    EXPECT_TRUE(r->desktopSizeDisplay);  // offset 96 is inside
    EXPECT_FALSE(r->flipDisplay);        // offset 100 is not
    EXPECT_EQ(r->chosenFullScreenWidth, 0);
    EXPECT_EQ(r->chosenFullScreenHeight, 0);
    EXPECT_EQ(r->fullScreenSizeMode, 0);
}

TEST(SystemFile, OlderFontBlockReplacesTheFirstTenSlotsOnly) {
    auto d = Fresh();
    std::string b = Encoded(*d);
    // Append a 600-byte block: slot 1 named, slot 2 of height 0.
    const uint32_t at = static_cast<uint32_t>(b.size());
    // This form has no leading record size: it is ten records of 60 bytes, with the height at 0
    // and the face name at 28 in each. The reader tells it from the current form by the block size
    // of 600.
    std::string block(600, '\0');
    PutU32(block, 60 * 1, static_cast<uint32_t>(-16));
    std::memcpy(block.data() + 60 * 1 + 28, "Old Face", 8);
    // Appending keeps every existing offset valid; the two header fields are then pointed at the
    // new block, and the font block written by the encoder is simply no longer used.
    b += block;
    PutU32(b, 32, at);
    PutU32(b, 36, 600);

    auto r = Fresh();
    // The slots are filled before decoding to show what the old block leaves alone: slot 2, since
    // its stored record has height 0, and slot 12, which lies past the tenth record. Slot 1 takes
    // the new height and face but keeps its width of 10.
    std::array<StoredFontRecord, kFontRecordCount> before{};
    before[1] = Font(20, "New Face", 10, 20);
    before[2] = Font(21, "Kept Two", 11, 21);
    before[12] = Font(22, "Kept Twelve", 12, 22);
    SystemFontRecordsSet(*r, before);
    ASSERT_TRUE(Decode(*r, b));
    const auto after = SystemFontRecordsGet(*r);
    EXPECT_EQ(after[1].logFont.height, -16);
    EXPECT_STREQ(after[1].logFont.faceName.data(), "Old Face");
    EXPECT_EQ(after[1].fixedCharacterWidth, 10u);  // the bare LOGFONT keeps the sizes
    EXPECT_STREQ(after[2].logFont.faceName.data(), "Kept Two");
    EXPECT_STREQ(after[12].logFont.faceName.data(), "Kept Twelve");
}

// Each row damages one good file in one way and lists what the loader must still deliver. The same
// bytes also go to Decode, which must refuse every file that the loader complains about.
TEST(SystemFile, EachBlockOfADamagedFileIsReadOnItsOwn) {
    auto base = Fresh();
    FillStoredFields(*base);
    const std::string good = Encoded(*base);
    const uint32_t table = U32(good, 80);
    const uint32_t fonts = U32(good, 32);
    // What a font slot starts with: a face loaded from the older block must
    // leave these, not zeros, or its text has no pitch and no line height.
    FontSlot startSlot;
    FontSlotInit(startSlot);

    // AllButFirst is for rows that break table entry 0: that text is lost, while 17 and 9999 must
    // survive.
    enum class Strings { Kept, Default, AllButFirst };
    enum class Fonts { Kept, Default, OlderBlock };
    // One row of the table: how to make the file, then the expected result for every block.
    struct Damage {
        const char* name;
        std::function<std::string()> make;
        bool loaded;
        bool flags;  // kept, else all 0
        Strings strings;
        Fonts fonts;
        bool protagonist;  // the name kept, else none
        bool settings;     // kept, else the defaults
        // Whether the loader puts an exact copy of the bytes into System.dat.damaged.
        bool keptAside;
        // Message boxes shown by the load. A row with 0 is a file without damage, so this also
        // decides whether the strict reader has to accept it.
        size_t boxes;
    };
    // Turns a patch into a maker that works on a fresh copy, so no row sees the changes of
    // another. The change is captured by value because the argument is gone when the maker runs;
    // good is captured by reference and must outlive the table.
    auto with = [&](std::function<void(std::string&)> change) {
        return [&good, change] {
            std::string b = good;
            change(b);
            return b;
        };
    };
    const std::vector<Damage> damages = {
        // Without a header there is nothing to read.
        {"empty", [] { return std::string(); }, false, false, Strings::Default, Fonts::Default,
         false, false, true, 1},
        {"cut inside the header", [&] { return good.substr(0, 19); }, false, false,
         Strings::Default, Fonts::Default, false, false, true, 1},
        {"header size beyond the file",
         [&] {
             auto b = good.substr(0, 116);
             // The header claims 5000 bytes and the file has 116, so not even the settings can be
             // used.
             PutU32(b, 16, 5000);
             return b;
         },
         false, false, Strings::Default, Fonts::Default, false, false, true, 1},
        {"header size too small", with([](std::string& b) { PutU32(b, 16, 3); }), false, false,
         Strings::Default, Fonts::Default, false, false, true, 1},
        // A file cut short keeps the blocks before the cut.
        {"cut inside the flags", [&] { return good.substr(0, 20000); }, true, false,
         Strings::Default, Fonts::Default, false, true, true, 1},
        {"cut inside the table", [&] { return good.substr(0, table + 100); }, true, true,
         Strings::Default, Fonts::Default, false, true, true, 1},
        {"cut inside the fonts", [&] { return good.substr(0, fonts + 50); }, true, true,
         Strings::Kept, Fonts::Default, false, true, true, 1},
        {"cut before the name ends", [&] { return good.substr(0, good.size() - 2); }, true, true,
         Strings::Kept, Fonts::Kept, false, true, true, 1},
        // One bad block costs that block alone.
        {"flag block beyond the end", with([](std::string& b) { PutU32(b, 24, 0xFFFFFFF0u); }),
         true, false, Strings::Kept, Fonts::Kept, true, true, true, 1},
        {"table beyond the end",
         with([&](std::string& b) { PutU32(b, 80, static_cast<uint32_t>(good.size() - 8)); }), true,
         true, Strings::Default, Fonts::Kept, true, true, true, 1},
        {"GlobalString offset past the end",
         with([&](std::string& b) { PutU32(b, table, static_cast<uint32_t>(good.size() + 10)); }),
         true, true, Strings::AllButFirst, Fonts::Kept, true, true, true, 1},
        {"GlobalString length past the end",
         with([&](std::string& b) { PutU32(b, table + 4, 0x7FFFFFFF); }), true, true,
         Strings::AllButFirst, Fonts::Kept, true, true, true, 1},
        {"texts that all point at one long text",
         [&] {
             // Each of the four entries is within bounds by itself. Together they claim about
             // twice the size of good, while the file is only one and a half times that size, and
             // this has to be reported as damage. Entries 100 to 103 are unset in the base, so the
             // strings checked below are not disturbed.
             auto b = good;
             const uint32_t at = static_cast<uint32_t>(b.size());
             b += std::string(good.size() / 2, 't');
             b.push_back('\0');
             for (uint32_t i = 100; i < 104; ++i) {
                 PutU32(b, table + i * 8, at);
                 PutU32(b, table + i * 8 + 4, static_cast<uint32_t>(good.size() / 2 + 1));
             }
             return b;
         },
         true, true, Strings::Kept, Fonts::Kept, true, true, true, 1},
        {"name length that wraps", with([](std::string& b) { PutU32(b, 72, 0xFFFFFFFFu); }), true,
         true, Strings::Kept, Fonts::Kept, false, true, true, 1},
        {"font record size 0", with([&](std::string& b) { PutU32(b, fonts, 0); }), true, true,
         Strings::Kept, Fonts::Default, true, true, true, 1},
        {"font record size smaller than a LOGFONT",
         with([&](std::string& b) { PutU32(b, fonts, 10); }), true, true, Strings::Kept,
         Fonts::Default, true, true, true, 1},
        {"font block beyond the end", with([](std::string& b) { PutU32(b, 36, 0x10000000u); }),
         true, true, Strings::Kept, Fonts::Default, true, true, true, 1},
        {"font record size 0 and a GlobalString offset past the end", with([&](std::string& b) {
             // Two blocks are bad at once, and the player still gets one box, not one for each.
             PutU32(b, fonts, 0);
             PutU32(b, table, static_cast<uint32_t>(good.size() + 10));
         }),
         true, true, Strings::AllButFirst, Fonts::Default, true, true, true, 1},
        // Not damage: the older font block with faces only, slot 0 named.
        {"older 600-byte font block", with([](std::string& b) {
             const uint32_t at = static_cast<uint32_t>(b.size());
             std::string block(600, '\0');
             PutU32(block, 0, static_cast<uint32_t>(-16));
             std::memcpy(block.data() + 28, "Old Face", 8);
             b += block;
             PutU32(b, 32, at);
             PutU32(b, 36, 600);
         }),
         true, true, Strings::Kept, Fonts::OlderBlock, true, true, false, 0},
    };
    const auto startFonts = SystemFontRecordsGet(*Fresh());
    const auto baseFonts = SystemFontRecordsGet(*base);
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        // A new folder for every row, so that System.dat.damaged is free each time and no backup
        // is left over from the row before.
        TempDir dir;
        const std::string bytes = damage.make();
        dir.Write("System.dat", bytes);
        MessageBoxRecorder boxes;
        auto r = Fresh();
        EXPECT_EQ(SystemDataFileLoad(*r), damage.loaded);
        EXPECT_EQ(boxes.count(), damage.boxes);
        EXPECT_EQ(dir.Exists("System.dat.damaged"), damage.keptAside);
        if (damage.keptAside) {
            EXPECT_EQ(dir.Read("System.dat.damaged"), bytes);
        }
        // The strict reader takes whole files only, and changes nothing else.
        auto strict = Fresh();
        EXPECT_EQ(Decode(*strict, bytes), damage.boxes == 0);

        if (damage.flags) {
            EXPECT_EQ(r->GlobalFlag, base->GlobalFlag);
        } else {
            EXPECT_EQ(r->GlobalFlag, Fresh()->GlobalFlag);
        }
        // Index 0 is the one whose entry some rows break, 17 holds the two-byte text and 9999 is
        // the end of the table.
        for (int32_t index : {0, 17, 9999}) {
            SCOPED_TRACE(index);
            const bool kept = damage.strings == Strings::Kept ||
                              (damage.strings == Strings::AllButFirst && index != 0);
            SharedText text = GlobalStringGet(*r, index);
            if (kept) {
                ASSERT_TRUE(text);
                EXPECT_EQ(*text, *GlobalStringGet(*base, index));
            } else {
                // Unset and empty are both accepted as the default, as in ExpectStoredFieldsEqual.
                EXPECT_TRUE(!text || text->empty());
            }
        }
        const auto loaded = SystemFontRecordsGet(*r);
        for (int slot : {0, 15}) {
            SCOPED_TRACE(slot);
            StoredFontRecord want =
                damage.fonts == Fonts::Kept ? baseFonts[slot] : startFonts[slot];
            // The old block changes only the height and face of slot 0, so the other expected
            // values stay those of a fresh SystemData. The sizes are also compared with a newly
            // initialised FontSlot.
            if (damage.fonts == Fonts::OlderBlock && slot == 0) {
                want.logFont.height = -16;
                std::strncpy(want.logFont.faceName.data(), "Old Face", 31);
                EXPECT_EQ(loaded[slot].fixedCharacterWidth,
                          static_cast<uint32_t>(startSlot.fixedWidth));
                EXPECT_EQ(loaded[slot].characterHeight,
                          static_cast<uint32_t>(startSlot.characterHeight));
            }
            EXPECT_EQ(loaded[slot].logFont.height, want.logFont.height);
            EXPECT_STREQ(loaded[slot].logFont.faceName.data(), want.logFont.faceName.data());
            EXPECT_EQ(loaded[slot].fixedCharacterWidth, want.fixedCharacterWidth);
            EXPECT_EQ(loaded[slot].characterHeight, want.characterHeight);
        }
        SharedText name = ProtagonistNameGet(*r);
        if (damage.protagonist) {
            ASSERT_TRUE(name);
            EXPECT_EQ(*name, *ProtagonistNameGet(*base));
        } else {
            EXPECT_TRUE(!name || name->empty());
        }
        // Settings are part of the header and share its fate: a file cut at 20000 bytes loses its
        // flags but keeps textSpeed 60, while one with an unusable header gives 30.
        const auto defaults = Fresh();
        const SystemData& settings = damage.settings ? *base : *defaults;
        EXPECT_EQ(r->textSpeed, settings.textSpeed);
        EXPECT_EQ(r->screenEffectSpeed, settings.screenEffectSpeed);
        EXPECT_EQ(r->fullScreenSizeMode, settings.fullScreenSizeMode);
        EXPECT_EQ(r->chosenFullScreenWidth, settings.chosenFullScreenWidth);

        // What was read is written whole and comes back without a word.
        ASSERT_TRUE(SystemDataFileSave(*r));
        auto again = Fresh();
        EXPECT_EQ(SystemDataFileLoad(*again), true);
        // The recorder has been counting since the first load, so an unchanged number means the
        // second load showed no box.
        EXPECT_EQ(boxes.count(), damage.boxes);
        EXPECT_EQ(again->GlobalFlag, r->GlobalFlag);
        SharedText againName = ProtagonistNameGet(*again);
        EXPECT_EQ(againName && !againName->empty(), damage.protagonist);
    }
}

TEST(SystemFile, StoredTextsWithoutNulAndFaceNamesWithoutNulStayInsideTheirBlocks) {
    auto d = Fresh();
    GlobalStringSet(*d, 0, "abcd");
    std::array<StoredFontRecord, kFontRecordCount> fonts{};
    fonts[0] = Font(12, "x", 1, 2);
    SystemFontRecordsSet(*d, fonts);
    std::string b = Encoded(*d);
    const uint32_t table = U32(b, 80);
    // The stored length wins over the bytes that follow: "abcd" is still in the file, but only two
    // characters may be read.
    PutU32(b, table + 4, 2);  // "ab" without its NUL
    const uint32_t fontsAt = U32(b, 32);
    // Skips the 4-byte record size and the 28 bytes before the face name in record 0. All 32 bytes
    // of the field are filled, and the reader keeps 31 so that the name still ends with a NUL.
    std::memset(b.data() + fontsAt + 4 + 28, 'F', 32);  // face name without NUL
    auto r = Fresh();
    ASSERT_TRUE(Decode(*r, b));
    EXPECT_EQ(*GlobalStringGet(*r, 0), "ab");
    EXPECT_EQ(std::string(SystemFontRecordsGet(*r)[0].logFont.faceName.data()),
              std::string(31, 'F'));
}

TEST(SystemFile, SettingsOutsideTheirRangesFallBackToDefaults) {
    auto d = Fresh();
    std::string b = Encoded(*d);
    PutU32(b, 44, 70000);                       // text speed: over a minute a character
    PutU32(b, 48, 7);                           // screen-effect speed
    PutU32(b, 92, 9);                           // graphics mode
    PutU32(b, 104, static_cast<uint32_t>(-1));  // chosen width
    PutU32(b, 112, 3);                          // size mode
    PutU32(b, 40, 5);                           // full-screen flag: any non-zero is on
    auto r = Fresh();
    // A value out of range does not count as damage: decoding succeeds and that one setting gets
    // its default, while the flag value 5 simply means on.
    ASSERT_TRUE(Decode(*r, b));
    EXPECT_EQ(r->textSpeed, 30);
    EXPECT_EQ(r->screenEffectSpeed, 2);
    EXPECT_EQ(r->savedGraphicsMode, 0);
    EXPECT_EQ(r->chosenFullScreenWidth, 0);
    EXPECT_EQ(r->fullScreenSizeMode, 0);
    EXPECT_TRUE(r->fullScreen);
}

TEST(SystemFile, EverySettingTheEngineItselfCanStoreComesBack) {
    // TextSpeedSet takes any number (below 0 reads as no wait), TransitionMode
    // gives -1..2, the size dialog 0..2: none of them may be lost at the next
    // start.
    struct Setting {
        const char* what;
        std::function<void(SystemData&, int32_t)> set;
        std::function<int32_t(const SystemData&)> get;
        std::vector<int32_t> values;
    };
    const std::vector<Setting> settings = {
        {"text speed",
         [](SystemData& d, int32_t v) { d.textSpeed = v; },
         [](const SystemData& d) { return d.textSpeed.load(); },
         {-1, -1000, 0, 1, 30, 60, 60000}},
        {"screen-effect speed",
         [](SystemData& d, int32_t v) { d.screenEffectSpeed = v; },
         [](const SystemData& d) { return d.screenEffectSpeed.load(); },
         {-1, 0, 1, 2}},
        {"size mode",
         [](SystemData& d, int32_t v) { d.fullScreenSizeMode = v; },
         [](const SystemData& d) { return d.fullScreenSizeMode.load(); },
         {0, 1, 2}},
        {"graphics mode",
         [](SystemData& d, int32_t v) { d.savedGraphicsMode = v; },
         [](const SystemData& d) { return d.savedGraphicsMode.load(); },
         {0, 1}},
    };
    for (const Setting& s : settings) {
        for (int32_t v : s.values) {
            SCOPED_TRACE(std::string(s.what) + " " + std::to_string(v));
            auto d = Fresh();
            s.set(*d, v);
            auto r = Fresh();
            ASSERT_TRUE(Decode(*r, Encoded(*d)));
            // A fresh SystemData already has 30, 2, 0 and 0 in these fields, so the other values
            // are the ones that prove the number was stored. 60000 is accepted here, while the
            // test above has 70000 rejected.
            EXPECT_EQ(s.get(*r), v);
        }
    }
}

TEST(SystemFile, TornMainFileFallsBackToItsBackupAndIsKeptAside) {
    TempDir dir;
    auto written = Fresh();
    SystemDataFileLoad(*written);
    FillStoredFields(*written);
    ASSERT_TRUE(SystemDataFileSave(*written));
    const std::string good = dir.Read("System.dat");
    // A backup from a write that was cut short, and a torn main file.
    dir.Write("System.dat.bak", good);
    // Half of the file ends inside the string table, so the flags alone could be rescued. The
    // loader must prefer the complete backup, which the full comparison below proves.
    const std::string torn = good.substr(0, good.size() / 2);
    dir.Write("System.dat", torn);

    MessageBoxRecorder boxes;
    auto read = Fresh();
    ASSERT_TRUE(SystemDataFileLoad(*read));
    ExpectStoredFieldsEqual(*written, *read);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_NE(boxes.boxes()[0].text.find("System.dat.bak"), std::string::npos);
    EXPECT_EQ(dir.Read("System.dat.damaged"), torn);

    // The next write leaves the good backup alone until it has succeeded.
    ASSERT_TRUE(SystemDataFileSave(*read));
    EXPECT_FALSE(dir.Exists("System.dat.bak"));
    auto check = Fresh();
    ASSERT_TRUE(SystemDataFileLoad(*check));
    ExpectStoredFieldsEqual(*written, *check);
}

TEST(SystemFile, TornFileWithoutBackupGivesDefaultsAndTellsThePlayer) {
    TempDir dir;
    // Read as a header size, these bytes give 0x7F7F7F7F, far beyond the 60 bytes of the file.
    dir.Write("System.dat", std::string(60, '\x7f'));
    MessageBoxRecorder boxes;
    auto d = Fresh();
    // Set beforehand to show that a failed load resets the data to defaults instead of keeping
    // what was there.
    d->GlobalFlag[1] = 5;
    EXPECT_FALSE(SystemDataFileLoad(*d));
    // The load returns false but still counts as done, which is what allows the save below to
    // write a file.
    EXPECT_TRUE(d->systemFileLoaded);
    EXPECT_EQ(d->GlobalFlag[1], 0);
    EXPECT_EQ(d->textSpeed, 30);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_NE(boxes.boxes()[0].text.find("defaults"), std::string::npos);
    EXPECT_EQ(dir.Read("System.dat.damaged"), std::string(60, '\x7f'));
    // Defaults may now be written: the damaged file is safe.
    EXPECT_TRUE(SystemDataFileSave(*d));
    EXPECT_EQ(dir.Read("System.dat.damaged"), std::string(60, '\x7f'));
    auto again = Fresh();
    EXPECT_TRUE(SystemDataFileLoad(*again));
}

TEST(SystemFile, AnEarlierKeptFileIsNeverOverwritten) {
    TempDir dir;
    dir.Write("System.dat.damaged", "kept from an earlier run");
    dir.Write("System.dat", std::string(40, '\x01'));
    MessageBoxRecorder boxes;
    auto d = Fresh();
    EXPECT_FALSE(SystemDataFileLoad(*d));
    ASSERT_EQ(boxes.count(), 1u);
    // With the plain name taken, the loader moves on to a numbered one and names it in the box, so
    // the player can find the right copy.
    EXPECT_NE(boxes.boxes()[0].text.find("System.dat.damaged2"), std::string::npos)
        << boxes.boxes()[0].text;
    EXPECT_EQ(dir.Read("System.dat.damaged"), "kept from an earlier run");
    EXPECT_EQ(dir.Read("System.dat.damaged2"), std::string(40, '\x01'));
}

TEST(SystemFile, FailedWriteLeavesTheOldFileAndItsBackup) {
    TempDir dir;
    // Without this, every retry of the blocked open would wait for real.
    NoRetryPause noPause;
    auto d = Fresh();
    SystemDataFileLoad(*d);
    d->textSpeed = 60;
    ASSERT_TRUE(SystemDataFileSave(*d));
    const std::string old = dir.Read("System.dat");

    // A folder where the new file must be made: the write cannot begin.
    std::filesystem::create_directory(dir.path() / "System.dat.new");
    d->textSpeed = 1;
    {
        MessageBoxRecorder boxes;
        // Cancel ends the attempt, so exactly one box is recorded.
        boxes.Answer(platform::MbResult::Cancel);
        EXPECT_FALSE(SystemDataFileSave(*d));
        ASSERT_EQ(boxes.count(), 1u);
        EXPECT_EQ(boxes.boxes()[0].caption, "File Access Error");
    }
    EXPECT_EQ(dir.Read("System.dat"), old);
    // The backup is made before the new file is opened and stays after the failure, so the old
    // content now exists twice.
    EXPECT_EQ(dir.Read("System.dat.bak"), old);

    // With the quiet flag the failure is silent and still reported.
    d->FileWriteFalseContinue = true;
    {
        MessageBoxRecorder boxes;
        EXPECT_FALSE(SystemDataFileSave(*d));
        EXPECT_EQ(boxes.count(), 0u);
    }
    EXPECT_EQ(dir.Read("System.dat"), old);
    std::filesystem::remove(dir.path() / "System.dat.new");
    EXPECT_TRUE(SystemDataFileSave(*d));
    auto r = Fresh();
    ASSERT_TRUE(SystemDataFileLoad(*r));
    // The value set before the failures was still in memory, and the first save that succeeds
    // stores it.
    EXPECT_EQ(r->textSpeed, 1);
}

TEST(SystemFile, PathFollowsTheSaveFolder) {
    auto d = Fresh();
    EXPECT_EQ(SystemFilePath(*d), "System.dat");
    // The folder is put in front as it is, so it must bring its own trailing separator.
    d->SaveDataDirectory = "save\\";
    EXPECT_EQ(SystemFilePath(*d), "save\\System.dat");
}

TEST(SystemFile, PlayTimeGrowsFromTheSameBaseAtEveryWrite) {
    TempDir dir;
    auto d = Fresh();
    SystemDataFileLoad(*d);
    // The clock stands still between the two writes, so that a stall between
    // them cannot carry the second across one more whole second.
    ScopedTestClock fixed(Clock{[] { return 100000u; }, {}});
    d->playSeconds = 100;
    // With the clock held at 100000, a start of 98000 gives 2 seconds and a stored 102; moving it
    // to 95000 gives 5 seconds and 105. If a save added its result to playSeconds, the second
    // write would give 102 + 5 = 107 and the difference would be 5, not 3.
    d->playStart = ClockNow() - 2000;
    ASSERT_TRUE(SystemDataFileSave(*d));
    const uint32_t first = U32(dir.Read("System.dat"), 88);
    d->playStart = d->playStart - 3000;  // three more seconds of the same run
    ASSERT_TRUE(SystemDataFileSave(*d));
    const uint32_t second = U32(dir.Read("System.dat"), 88);
    EXPECT_GE(first, 102u);
    EXPECT_EQ(second - first, 3u);
    EXPECT_EQ(d->playSeconds, 100u);
}
