/*
 * Tests finding files by name in a list of archives that the whole process shares. MakeArchive
 * builds an archive byte by byte, correct or with chosen fields made false; the tests write the
 * result to a temporary folder as data01.vxc and so on, and read it back through the two read
 * functions. The first lookup loads the indexes and later ones reuse them, so archives must be on
 * disk before it, and a changed set is seen after ArchiveListReset.
 */
#include "core/archive.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

using namespace vexa;
using vexa::test::TempDir;

namespace {

// One index entry of a hand-made archive.  The fields left unset are computed
// from where the name and data land; set ones are written as they stand, to
// make archives that lie.
struct RawEntry {
    // Not explicit, so a plain entry can be written as {"a.txt", "alpha"}. The setters below
    // return the entry itself, so a false field can be chained onto a constructor call inside a
    // list.
    RawEntry(std::string n, std::string d) : name(std::move(n)), data(std::move(d)) {}
    RawEntry& NoNul() {
        nul = false;
        return *this;
    }
    RawEntry& NameAt(uint32_t v) {
        nameOffset = v;
        return *this;
    }
    RawEntry& NameLength(uint32_t v) {
        nameLength = v;
        return *this;
    }
    RawEntry& DataAt(uint32_t v) {
        dataOffset = v;
        return *this;
    }
    RawEntry& DataSize(uint32_t v) {
        dataSize = v;
        return *this;
    }

    std::string name;
    std::string data;
    bool nul = true;
    // Optional because unset and zero must differ: NameLength(0) asks for a real 0 in the file,
    // while an unset field gets its true value.
    std::optional<uint32_t> nameOffset, nameLength, dataOffset, dataSize;
};

// Kept an aggregate with a default for each field, so a test can name just the ones it changes, as
// in {.indexSlack = 7}.
struct RawLayout {
    bool indexFirst = false;  // index right after the header instead of at the end
    std::optional<uint32_t> indexOffset = std::nullopt, indexSize = std::nullopt;
    size_t indexSlack = 0;  // bytes after the last whole entry, which are ignored
};

void PutU32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Lays out a 24-byte header, the names and data, and an index of 20 bytes per entry, before or
// after them. For a.txt/alpha and b.txt/bravo with the index first, the index fills 24 to 63, a's
// name is at 64 and its data at 70, b's name at 75 and its data at 81, and the file ends at 86.
std::string MakeArchive(const std::vector<RawEntry>& entries, const RawLayout& layout = {}) {
    size_t indexBytes = entries.size() * 20 + layout.indexSlack;
    size_t blobStart = 24 + (layout.indexFirst ? indexBytes : 0);
    std::string blob;
    // Zeroed at full size, so the last four bytes of each entry and the slack stay 0 without being
    // written.
    std::string index(indexBytes, '\0');
    for (size_t i = 0; i < entries.size(); ++i) {
        const RawEntry& e = entries[i];
        uint32_t nameOffset = static_cast<uint32_t>(blobStart + blob.size());
        blob += e.name;
        if (e.nul) blob.push_back('\0');
        uint32_t nameLength = static_cast<uint32_t>(e.name.size() + (e.nul ? 1 : 0));
        uint32_t dataOffset = static_cast<uint32_t>(blobStart + blob.size());
        blob += e.data;
        // An override changes just the number in the index. The bytes stay where they were laid,
        // so the other entries remain correct.
        PutU32(index, i * 20, e.nameOffset.value_or(nameOffset));
        PutU32(index, i * 20 + 4, e.nameLength.value_or(nameLength));
        PutU32(index, i * 20 + 8, e.dataOffset.value_or(dataOffset));
        PutU32(index, i * 20 + 12, e.dataSize.value_or(static_cast<uint32_t>(e.data.size())));
    }
    std::string file(24, '\0');
    uint32_t indexOffset = static_cast<uint32_t>(layout.indexFirst ? 24 : blobStart + blob.size());
    PutU32(file, 16, layout.indexOffset.value_or(indexOffset));
    PutU32(file, 20, layout.indexSize.value_or(static_cast<uint32_t>(indexBytes)));
    if (layout.indexFirst) {
        file += index + blob;
    } else {
        file += blob + index;
    }
    return file;
}

// Each test makes its own archives in its own folder, so the process-wide
// list is named and loaded afresh for it.
class ArchiveTest : public ::testing::Test {
  protected:
    // Without this, indexes loaded from an earlier test's folder would answer the lookups of this
    // one.
    void SetUp() override { ArchiveListReset(); }
    void TearDown() override { ArchiveListReset(); }
    TempDir dir;
};

struct Lookup {
    const char* asked;
    bool found;
    std::string data;
};

}  // namespace

TEST_F(ArchiveTest, LooksNamesUpInListOrderThenIndexOrderIgnoringAsciiCase) {
    dir.Write("data01.vxc", MakeArchive({{"script\\start.vxs", "one"},
                                         {"dup.txt", "first in 01"},
                                         {"DUP.txt", "second in 01"},
                                         {"Empty.bin", ""},
                                         {"lower.txt", "lower"},
                                         // Its data lies past the end, so it is left out and
                                         // the next archive's copy is found.
                                         RawEntry("beyond.bin", "x").DataAt(4000).DataSize(10),
                                         {"\x83\x41.txt", "a-katakana"}}));
    dir.Write(
        "data02.vxc",
        MakeArchive({{"dup.txt", "from 02"}, {"beyond.bin", "good in 02"}, {"\x83\x5C.txt", "so"}},
                    {.indexFirst = true}));
    // data03 and data04 are absent; data05 still counts.
    dir.Write("data05.vxc", MakeArchive({{"only05.txt", "five"}, {"dup.txt", "from 05"}}));

    const Lookup table[] = {
        {"script\\start.vxs", true, "one"},
        {"dup.txt", true, "first in 01"},  // first in the index, first in the list
        {"Dup.TXT", true, "first in 01"},
        {"LOWER.TXT", true, "lower"},
        {"empty.bin", true, ""},
        {"beyond.bin", true, "good in 02"},
        {"\x83\x5C.TXT", true, "so"},  // trail byte 0x5C is not a separator
        {"only05.txt", true, "five"},
        // Only A-Z fold: the trail byte 0x41 of a two-byte character stays.
        {"\x83\x61.txt", false, ""},
        {"script/start.vxs", false, ""},  // names are not altered on the way
        {"missing.txt", false, ""},
        {"", false, ""},
    };
    for (const Lookup& row : table) {
        SCOPED_TRACE(row.asked);
        // Filled beforehand so that a miss can be seen to clear the output and not merely leave it
        // alone.
        std::vector<char> buffer{'s', 't', 'a', 'l', 'e'};
        uint32_t size = 12345;
        ASSERT_EQ(ArchiveReadFile(row.asked, &buffer, &size), row.found);
        std::vector<uint8_t> vec{1, 2, 3};
        ASSERT_EQ(ArchiveReadFileVector(row.asked, vec), row.found);
        // Both outputs may be null, which turns the read into a test for presence.
        EXPECT_EQ(ArchiveReadFile(row.asked, nullptr, nullptr), row.found);
        if (!row.found) {
            EXPECT_TRUE(buffer.empty());
            EXPECT_TRUE(vec.empty());
            continue;
        }
        EXPECT_EQ(size, row.data.size());
        // This form adds a NUL that size does not count, so the empty Empty.bin gives size 0 and a
        // buffer of 1. The vector form adds nothing.
        ASSERT_EQ(buffer.size(), row.data.size() + 1);
        EXPECT_EQ(std::string(buffer.data(), row.data.size()), row.data);
        EXPECT_EQ(buffer.back(), '\0');
        EXPECT_EQ(std::string(vec.begin(), vec.end()), row.data);
    }
    EXPECT_FALSE(ArchiveReadFile(nullptr, nullptr, nullptr));
    std::vector<uint8_t> vec;
    EXPECT_FALSE(ArchiveReadFileVector(nullptr, vec));

    // The bad entry was reported, the good archives were not.
    EXPECT_NE(ArchiveList()[0].damage.find("1 of 7 index entries skipped"), std::string::npos)
        << ArchiveList()[0].damage;
    EXPECT_TRUE(ArchiveList()[1].damage.empty());
    EXPECT_EQ(ArchiveList()[1].entryCount, 3);
    // The second five slots are never named.
    for (size_t i = kArchiveNamedCount; i < kArchiveCount; ++i)
        EXPECT_TRUE(ArchiveList()[i].fileName.empty());
}

// A bad entry is dropped by itself, so a false a.txt does not take b.txt with it. An index that
// does not fit in the file loses both.
TEST_F(ArchiveTest, LyingOrTruncatedArchivesHoldNoBadEntryAndNeverCrash) {
    // 86 bytes, with the index first so that a cut at the end hits data. Cut to 84, b's data (81
    // to 85) is incomplete while a's (70 to 74) is whole; cut to 30, the index, which should reach
    // 64, no longer fits.
    const std::string good =
        MakeArchive({{"a.txt", "alpha"}, {"b.txt", "bravo"}}, {.indexFirst = true});
    struct Case {
        const char* what;
        std::string bytes;
        bool aFound, bFound;
    };
    const Case cases[] = {
        {"empty file", "", false, false},
        {"shorter than the header", std::string(10, 'x'), false, false},
        {"index offset past the end", MakeArchive({{"a.txt", "alpha"}}, {.indexOffset = 9000}),
         false, false},
        {"index size 0xFFFFFFFF", MakeArchive({{"a.txt", "alpha"}}, {.indexSize = 0xFFFFFFFFu}),
         false, false},
        {"index offset 0xFFFFFFFF", MakeArchive({{"a.txt", "alpha"}}, {.indexOffset = 0xFFFFFFFFu}),
         false, false},
        {"data size 0xFFFFFFFF",
         MakeArchive({RawEntry("a.txt", "alpha").DataSize(0xFFFFFFFFu), {"b.txt", "bravo"}}), false,
         true},
        {"data offset 0xFFFFFFFF",
         MakeArchive({RawEntry("a.txt", "alpha").DataAt(0xFFFFFFFFu), {"b.txt", "bravo"}}), false,
         true},
        {"name length 0",
         MakeArchive({RawEntry("a.txt", "alpha").NameLength(0), {"b.txt", "bravo"}}), false, true},
        {"name length 0xFFFFFFFF",
         MakeArchive({RawEntry("a.txt", "alpha").NameLength(0xFFFFFFFFu), {"b.txt", "bravo"}}),
         false, true},
        {"name offset past the end",
         MakeArchive({RawEntry("a.txt", "alpha").NameAt(70000), {"b.txt", "bravo"}}), false, true},
        {"name with no NUL", MakeArchive({RawEntry("a.txt", "alpha").NoNul(), {"b.txt", "bravo"}}),
         false, true},
        // Cut in the middle of b's data: a is whole, b is left out.
        {"truncated in the data", good.substr(0, good.size() - 2), true, false},
        // Cut in the index: the index no longer fits, so nothing is trusted.
        {"truncated in the index", good.substr(0, 30), false, false},
        // A remainder after the last whole entry is ignored, as the format says.
        {"index with slack",
         MakeArchive({{"a.txt", "alpha"}, {"b.txt", "bravo"}}, {.indexSlack = 7}), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case's index would still be in use otherwise, and the new file would not be
        // looked at.
        ArchiveListReset();
        dir.Write("data01.vxc", c.bytes);
        std::vector<char> buffer;
        uint32_t size = 0;
        EXPECT_EQ(ArchiveReadFile("a.txt", &buffer, &size), c.aFound);
        if (c.aFound) {
            // Reading the buffer as a C string relies on the NUL that ArchiveReadFile appends.
            EXPECT_EQ(std::string(buffer.data()), "alpha");
        }
        std::vector<uint8_t> vec;
        EXPECT_EQ(ArchiveReadFileVector("b.txt", vec), c.bFound);
        if (c.bFound) {
            EXPECT_EQ(std::string(vec.begin(), vec.end()), "bravo");
        }
        // Damage is noted exactly when one of the two files is lost, so the ignored slack must
        // leave no note.
        EXPECT_EQ(ArchiveList()[0].damage.empty(), c.aFound && c.bFound) << ArchiveList()[0].damage;
    }
}

TEST_F(ArchiveTest, ReadFailsCleanlyWhenTheArchiveShrankAfterItsIndexWasRead) {
    dir.Write("data01.vxc",
              MakeArchive({{"a.txt", "alpha"}, {"b.txt", "bravo bravo"}}, {.indexFirst = true}));
    ASSERT_TRUE(ArchiveReadFile("a.txt", nullptr, nullptr));  // index now loaded
    std::string bytes = dir.Read("data01.vxc");
    // With the index first, b's data is the end of the file. Cutting 3 of its 11 bytes leaves the
    // loaded index and a's data correct, so the failure can show up only when b is read.
    std::filesystem::resize_file(dir.path() / "data01.vxc", bytes.size() - 3);
    std::vector<char> buffer{'x'};
    uint32_t size = 77;
    EXPECT_FALSE(ArchiveReadFile("b.txt", &buffer, &size));
    EXPECT_TRUE(buffer.empty());
    std::vector<uint8_t> vec{9};
    EXPECT_FALSE(ArchiveReadFileVector("b.txt", vec));
    EXPECT_TRUE(vec.empty());
    // One failed read does not spoil the archive: a.txt lies before the cut and is still served.
    EXPECT_TRUE(ArchiveReadFileVector("a.txt", vec));
}

TEST_F(ArchiveTest, AnArchiveMissingAtItsFirstLookupIsNotSeenUntilTheListIsReset) {
    EXPECT_FALSE(ArchiveReadFile("a.txt", nullptr, nullptr));
    dir.Write("data01.vxc", MakeArchive({{"a.txt", "alpha"}}));
    // The absence found by the first lookup is remembered, so the file written since then goes
    // unnoticed.
    EXPECT_FALSE(ArchiveReadFile("a.txt", nullptr, nullptr));
    ArchiveListReset();
    EXPECT_TRUE(ArchiveReadFile("a.txt", nullptr, nullptr));
}

TEST_F(ArchiveTest, ThreadsRacingToTheFirstLookupAllSeeOneWholeIndex) {
    std::vector<RawEntry> entries;
    for (int i = 0; i < 2000; ++i)
        entries.push_back({"file" + std::to_string(i), "data" + std::to_string(i)});
    dir.Write("data01.vxc", MakeArchive(entries));
    for (int round = 0; round < 5; ++round) {
        // Done while no reader is running. It brings back the unloaded state, so each round races
        // for the first lookup again.
        ArchiveListReset();
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t) {
            threads.emplace_back([&, t] {
                std::vector<uint8_t> out;
                // Thread t starts at t and steps by 97, so the six threads ask for different
                // names: thread 0 takes 0, 97, 194 and so on up to 1940.
                for (int i = t; i < 2000; i += 97) {
                    std::string name = "FILE" + std::to_string(i);
                    if (!ArchiveReadFileVector(name.c_str(), out) ||
                        std::string(out.begin(), out.end()) != "data" + std::to_string(i)) {
                        ++failures;
                    }
                }
            });
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(failures.load(), 0);
        // A second thread loading the index again on top of the first would show here as more than
        // 2000 entries.
        EXPECT_EQ(ArchiveList()[0].entryCount, 2000);
    }
}
