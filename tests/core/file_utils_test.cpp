/*
 * Calls the string, path, time and random helpers and compares their answers with expected values,
 * mostly from tables of cases. The text tests hand over heap copies that end at the terminator, so
 * an overread is caught by a sanitizer. The path tests write into a temporary directory and then
 * ask by relative path, so relative names have to resolve inside it while it lives. Paths are
 * given as Shift-JIS bytes with either separator, while the folders are checked under their UTF-8
 * names.
 */
#include "core/file_utils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/temp_dir.h"

using namespace vexa;
using vexa::test::TempDir;

namespace {

// A heap copy of exactly the text and its NUL, so that the sanitizer sees any
// read past the terminator.
std::unique_ptr<char[]> Exact(const std::string& text) {
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

// "ソ" and "表": two-byte characters whose trail byte is 0x5C, the backslash.
const std::string kSo = "\x83\x5C";
const std::string kHyo = "\x95\x5C";

}  // namespace

TEST(StrFieldGet, SplitsFieldsSteppingOverTwoByteCharacters) {
    struct Case {
        std::string text;
        char separator;
        int n;
        // Bytes of the field plus its NUL, so "three" gives 5 + 1 = 6. An empty field between two
        // separators gives 1, while 0 means there is no such field, which includes an empty text
        // and a text that ends at the separator.
        size_t result;
        std::string field;
    };
    // In the kSo rows the text is the bytes 83 5C 5C 95 5C 78 5C 7A. The second and fifth bytes
    // are trail bytes, so the text splits at the third and seventh. Field 1 is then 95 5C 78, and
    // its result is 3 + 1 = 4.
    const Case cases[] = {
        {"a\tb", '\t', 1, 2, "b"},
        {"a\t\tb", '\t', 1, 1, ""},
        {"a", '\t', 1, 0, ""},
        {"a\tb", '\t', 0, 2, "a"},
        {"", '\t', 0, 0, ""},
        {"a\tb\t", '\t', 2, 0, ""},  // nothing after the last separator
        {"one\ttwo\tthree", '\t', 2, 6, "three"},
        // The trail byte 0x5C never splits when the separator is '\'.
        {kSo + "\\" + kHyo + "x\\z", '\\', 0, 3, kSo},
        {kSo + "\\" + kHyo + "x\\z", '\\', 1, 4, kHyo + "x"},
        {kSo + "\\" + kHyo + "x\\z", '\\', 2, 2, "z"},
        // A lone lead byte before the NUL is one byte; the scan stops there.
        {"ab\x81", '\t', 0, 4, "ab\x81"},
        {"a\t\x81", '\t', 1, 2, "\x81"},
        {"a\x81", '\t', 1, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " field " + std::to_string(c.n));
        auto text = Exact(c.text);
        // A null buffer asks for the size alone; the second call below must report the same
        // number.
        EXPECT_EQ(StrFieldGet(text.get(), nullptr, c.separator, c.n), c.result);
        if (c.result == 0) continue;
        // The buffer has exactly the reported size, so a longer write is a heap overflow the
        // sanitizer reports. The 'x' filling means the NUL has to come from the call itself.
        std::vector<char> buffer(c.result, 'x');
        EXPECT_EQ(StrFieldGet(text.get(), buffer.data(), c.separator, c.n), c.result);
        EXPECT_EQ(std::string(buffer.data()), c.field);
        std::string field;
        EXPECT_TRUE(StrFieldGetString(text.get(), &field, c.separator, c.n));
        EXPECT_EQ(field, c.field);
    }
    EXPECT_EQ(StrFieldGet(nullptr, nullptr, '\t', 0), 0u);
}

TEST(StrChrDbcs, FindsOnlySingleByteCharactersAndStopsAtTheEnd) {
    struct Case {
        std::string text;
        char c;
        long at;  // -1: not found
    };
    // The offsets count bytes, not characters: in kSo + kHyo + "\" the two characters fill bytes 0
    // to 3 and the match is at 4. Searching for NUL after a lone lead byte finds nothing, because
    // the scan has already ended there.
    const Case cases[] = {
        {kSo + "\\x", '\\', 2}, {kSo, '\\', -1},
        {"a/b", '/', 1},        {"abc\x81", 'z', -1},  // lone lead byte last
        {"\x81", '\0', -1},     {kSo + kHyo + "\\", '\\', 4},
    };
    for (const Case& c : cases) {
        auto text = Exact(c.text);
        const char* found = StrChrDbcs(text.get(), c.c);
        EXPECT_EQ(found ? found - text.get() : -1, c.at) << c.text;
    }
    EXPECT_EQ(StrChrDbcs(static_cast<const char*>(nullptr), 'a'), nullptr);
}

TEST(FileExists, MatchesFilesAndWildcardsButNotDirectories) {
    TempDir dir;
    dir.Write("save/slot.txt", "x");
    EXPECT_TRUE(FileExists("save\\slot.txt"));
    EXPECT_TRUE(FileExists("SAVE\\SLOT.TXT"));
    EXPECT_TRUE(FileExists("save\\*.txt"));
    EXPECT_FALSE(FileExists("save\\*.bmp"));
    EXPECT_FALSE(FileExists("save"));
    // The pattern matches the folder "save", so directories have to be passed over in wildcard
    // matches as well as in exact names.
    EXPECT_FALSE(FileExists("sav?"));
    EXPECT_FALSE(FileExists(""));
}

TEST(DirectoryExists, GivesOneAnswerWithAndWithoutTheTrailingSeparator) {
    TempDir dir;
    // Made under its UTF-8 name but asked for below by the Shift-JIS bytes of kSo, so those rows
    // pass only if the path is converted on its way to the file system.
    std::filesystem::create_directories(dir.path() / "save" / "\xE3\x82\xBD");  // ソ in UTF-8
    dir.Write("file.txt", "x");
    struct Case {
        std::string path;
        bool exists;
    };
    const Case cases[] = {
        {"save", true},
        {"save\\", true},
        {"save/", true},
        {"SAVE\\", true},
        {"save\\" + kSo, true},
        {"save\\" + kSo + "\\", true},
        // Byte-wise removal of the trailing '\' would cut "ソ" to its lead byte.
        {"file.txt", false},
        {"file.txt\\", false},
        {"nothere\\", false},
        {"", false},
        {"sa*", true},
    };
    for (const Case& c : cases) EXPECT_EQ(DirectoryExists(c.path), c.exists) << c.path;
    EXPECT_TRUE(DirectoryExists(dir.path().string() + "/"));
    // A lone separator is the root. Stripping it like any trailing separator would leave the empty
    // path, which the table above expects not to exist.
    EXPECT_TRUE(DirectoryExists("\\"));
}

TEST(DirectoryCreatePath, CreatesEveryFolderOfRelativeAbsoluteAndShiftJisPaths) {
    TempDir dir;
    struct Case {
        std::string path;
        std::filesystem::path made;
    };
    // The rows share one directory and run in order: "A\B\d\" ends up in a/b/d because the first
    // row has already made a/b in lower case.
    const Case cases[] = {
        {"a\\b\\c\\", "a/b/c"},  // first component shorter than "X:\"
        {"x\\y", "x/y"},         // the last folder without a separator after it
        {kSo + "\\" + kHyo + "\\", "\xE3\x82\xBD/\xE8\xA1\xA8"},
        {"A\\B\\d\\", "a/b/d"},  // existing folders are matched without regard to case
        {dir.path().string() + "/abs/olute/", "abs/olute"},
        {"one/two\\three/", "one/two/three"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_TRUE(DirectoryCreatePath(c.path));
        EXPECT_TRUE(std::filesystem::is_directory(dir.path() / c.made));
        EXPECT_TRUE(DirectoryCreatePath(c.path));  // again: it exists
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "\xE3\x82"));  // no half character
    dir.Write("plain.txt", "x");
    // A plain file stands where a folder is needed, so nothing can be made beneath it and the call
    // reports failure.
    EXPECT_FALSE(DirectoryCreatePath("plain.txt\\sub\\"));
    EXPECT_FALSE(DirectoryCreatePath(""));
}

TEST(FileGetTimes, ReadsTheTimesOfAFileAndZeroesThemOnFailure) {
    TempDir dir;
    dir.Write("a.txt", "x");
    uint64_t creation = 1, access = 1, write = 1;
    ASSERT_TRUE(FileGetTimes("A.TXT", &creation, &access, &write));
    platform::LocalTime now, written;
    ASSERT_TRUE(platform::LocalTimeNow(&now));
    ASSERT_TRUE(platform::LocalTimeFromFileTime(write, &written));
    // A value in another unit or counted from another epoch would land in a different year, so
    // comparing years is enough here.
    EXPECT_EQ(written.year, now.year);
    EXPECT_NE(creation, 0u);
    EXPECT_NE(access, 0u);
    // Times the caller does not want may be passed as null.
    EXPECT_TRUE(FileGetTimes("a.txt", nullptr, nullptr, &write));

    std::filesystem::create_directory(dir.path() / "folder");
    for (const char* name : {"folder", "missing.txt"}) {
        // Set to nonzero before each name, so the zero sum below shows that this failing call
        // cleared them. The folder exists and still counts as a failure.
        creation = access = write = 1;
        EXPECT_FALSE(FileGetTimes(name, &creation, &access, &write)) << name;
        EXPECT_EQ(creation + access + write, 0u);
    }
}

TEST(RandomRange, ReturnsMaxWithoutDrawingWhenTheRangeIsEmpty) {
    std::srand(42);
    int first = std::rand();
    // Seeding again rewinds the generator. If one of the three calls below drew a number, the last
    // rand() would return a later value than first.
    std::srand(42);
    EXPECT_EQ(RandomRange(5, 5), 5);
    EXPECT_EQ(RandomRange(7, 3), 3);
    // max - min does not fit in an int here, so the empty range has to be recognised without
    // relying on that subtraction.
    EXPECT_EQ(RandomRange(INT_MAX, INT_MIN), INT_MIN);
    EXPECT_EQ(std::rand(), first);
}

TEST(RandomRange, CoversWideRangesEvenlyAndEndsForTheWidest) {
    std::srand(7);
    // The upper half of 0..65535 (bit 15 of a 15-bit draw) must come up.
    int upper = 0;
    for (int i = 0; i < 4000; ++i) {
        int32_t r = RandomRange(0, 65535);
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 65535);
        if (r >= 32768) ++upper;
    }
    // Half of 4000 draws is 2000, with a standard deviation near 32, so these bounds leave about
    // nine deviations on each side.
    EXPECT_GT(upper, 1700);
    EXPECT_LT(upper, 2300);

    // The whole 32-bit range (its size overflows 32 bits) and ranges so wide
    // that a 31-bit threshold goes negative.
    struct Range {
        int32_t min, max;
    };
    const Range ranges[] = {
        {INT_MIN, INT_MAX}, {0, 0x7FFF8000}, {-5, INT_MAX}, {INT_MIN, 0}, {0, INT_MAX}};
    for (const Range& range : ranges) {
        int below = 0;
        // Division truncates toward zero: for INT_MIN..INT_MAX the sum is -1 and the middle 0, so
        // below counts the negative half, about 1000 of 2000 draws.
        int64_t middle = (static_cast<int64_t>(range.min) + range.max) / 2;
        for (int i = 0; i < 2000; ++i) {
            int32_t r = RandomRange(range.min, range.max);
            ASSERT_GE(r, range.min);
            ASSERT_LE(r, range.max);
            if (r < middle) ++below;
        }
        EXPECT_GT(below, 800) << range.min << ".." << range.max;
        EXPECT_LT(below, 1200) << range.min << ".." << range.max;
    }

    // Small ranges: every value about equally often.
    int counts[3] = {};
    // Adding 1 maps -1..1 to the indexes 0..2. Each counter should end near 10000, and the bounds
    // below allow 600 either way.
    for (int i = 0; i < 30000; ++i) ++counts[RandomRange(-1, 1) + 1];
    for (int c : counts) {
        EXPECT_GT(c, 9400);
        EXPECT_LT(c, 10600);
    }
}

TEST(LocalTimeGet, FillsEveryFieldInItsRange) {
    // Apart from the year, each start value lies outside the range checked below, and 0 fails the
    // year check too, so a field left unwritten is noticed.
    int year = 0, month = 0, day = 0, hour = -1, minute = -1, second = -1, ms = -1, weekday = -1;
    ASSERT_TRUE(LocalTimeGet(&year, &month, &day, &hour, &minute, &second, &ms, &weekday));
    EXPECT_GE(year, 2020);
    EXPECT_TRUE(month >= 1 && month <= 12);
    EXPECT_TRUE(day >= 1 && day <= 31);
    EXPECT_TRUE(hour >= 0 && hour <= 23);
    EXPECT_TRUE(minute >= 0 && minute <= 59);
    // 60 is allowed for a leap second.
    EXPECT_TRUE(second >= 0 && second <= 60);
    EXPECT_TRUE(ms >= 0 && ms <= 999);
    EXPECT_TRUE(weekday >= 0 && weekday <= 6);
    EXPECT_TRUE(
        LocalTimeGet(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}
