/*
 * Tests the store of byte records, found by name and size, and the Already.dat file it is saved
 * to. Files built by hand or by the store go into a temporary folder, and the tests look at the
 * records, the load state, the message boxes and what is left on disk. The result of a load
 * decides what the next save may do: a file that was read is replaced, while one that was damaged
 * or could not be opened must first be moved to a backup name. The order of load and save
 * therefore matters throughout.
 */
#include "core/already_data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/persistent_file.h"
#include "platform/files.h"
#include "support/message_box_recorder.h"
#include "support/temp_dir.h"

using namespace vexa;
using vexa::test::MessageBoxRecorder;
using vexa::test::TempDir;

namespace {

// Writes v low byte first, so 0x11223344 becomes 44 33 22 11. The string is not grown: at + 4
// bytes must already exist.
void PutU32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The inner cast to uint8_t matters where char is signed: a byte 0x80 would otherwise widen to
// 0xFFFFFF80 and spoil the bytes above it.
uint32_t GetU32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
    return v;
}

struct Rec {
    std::string name;
    std::string data;
};

// A file in the layout the store writes, built here so that tests can damage
// it on purpose.
std::string MakeAlready(const std::vector<Rec>& records) {
    // The length is given because the magic ends in a NUL that a plain conversion would drop. The
    // eight bytes after it are filled in last, once the record count and the index offset are
    // known.
    std::string file("VXALREADY01\0", 12);
    file.append(8, '\0');
    std::string index;
    for (const Rec& r : records) {
        // An entry holds name offset, name length with its NUL, data size and data offset. Each
        // offset is file.size() just before its bytes are appended, so these steps must keep their
        // order. With a.vxs (two data bytes) and b.vxs (three), a's name lands at 20, its data at
        // 26, b's name at 28, its data at 34, and the index at 37.
        std::string entry(16, '\0');
        PutU32(entry, 0, static_cast<uint32_t>(file.size()));
        PutU32(entry, 4, static_cast<uint32_t>(r.name.size() + 1));
        file += r.name;
        file.push_back('\0');
        PutU32(entry, 8, static_cast<uint32_t>(r.data.size()));
        PutU32(entry, 12, static_cast<uint32_t>(file.size()));
        file += r.data;
        index += entry;
    }
    PutU32(file, 12, static_cast<uint32_t>(records.size()));
    PutU32(file, 16, static_cast<uint32_t>(file.size()));
    return file + index;
}

// A file whose `count` entries name the tails of one name of `length` bytes,
// each with one data byte of its own.
std::string TailNames(uint32_t length, uint32_t count) {
    std::string file("VXALREADY01\0", 12);
    file.append(8, '\0');
    const uint32_t nameAt = static_cast<uint32_t>(file.size());
    file += std::string(length, 'n');
    file.push_back('\0');
    const uint32_t dataAt = static_cast<uint32_t>(file.size());
    file += std::string(count, '\1');
    const uint32_t indexAt = static_cast<uint32_t>(file.size());
    for (uint32_t i = 0; i < count; ++i) {
        std::string entry(16, '\0');
        // Entry i starts i bytes further into the shared name and is i bytes shorter, so they end
        // at the same NUL. For length 2000 and count 200 the claimed lengths add up to 2001 + 2000
        // + ... + 1802 = 380300 bytes, in a file of 5421.
        PutU32(entry, 0, nameAt + i);
        PutU32(entry, 4, length + 1 - i);
        PutU32(entry, 8, 1);
        PutU32(entry, 12, dataAt + i);
        file += entry;
    }
    PutU32(file, 12, count);
    PutU32(file, 16, indexAt);
    return file;
}

// Bytes of a literal, NULs included.
template <size_t N>
std::string B(const char (&s)[N]) {
    // N includes the literal's own terminating NUL, so N - 1 keeps what was written: three bytes
    // for "\0\0\1", where a conversion from const char* would give none.
    return std::string(s, N - 1);
}

std::string Bytes(const uint8_t* p, size_t n) {
    return std::string(reinterpret_cast<const char*>(p), n);
}

void Fill(uint8_t* p, const std::string& bytes) {
    std::memcpy(p, bytes.data(), bytes.size());
}

void NoPause(uint32_t) {}

class AlreadyDataTest : public ::testing::Test {
  protected:
    // The setting outlives the test, so the replaced pause is kept for TearDown to put back.
    void SetUp() override { previousPause_ = FileOpenRetryPauseSet(NoPause); }
    void TearDown() override { FileOpenRetryPauseSet(previousPause_); }
    TempDir dir;
    MessageBoxRecorder recorder;

  private:
    FileRetryPause previousPause_ = nullptr;
};

}  // namespace

TEST_F(AlreadyDataTest, RecordsAreFoundByNameIgnoringAsciiCaseTogetherWithTheirSize) {
    AlreadyData store;
    uint8_t* a = AlreadyDataGet(store, "Script\\Start.vxs", 4);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Bytes(a, 4), std::string(4, '\0'));
    a[2] = 1;
    EXPECT_EQ(AlreadyDataGet(store, "SCRIPT\\start.VXS", 4), a);
    uint8_t* other = AlreadyDataGet(store, "script\\start.vxs", 5);  // another size: another record
    EXPECT_NE(other, a);
    EXPECT_EQ(Bytes(other, 5), std::string(5, '\0'));
    // Only A-Z fold: "ア" (83 41) and "ャ" (83 61) are different names.
    EXPECT_NE(AlreadyDataGet(store, "\x83\x41", 1), AlreadyDataGet(store, "\x83\x61", 1));
    // The storage does not move while the store grows.
    for (int i = 0; i < 5000; ++i) AlreadyDataGet(store, "r" + std::to_string(i), 3);
    // The test has held this raw pointer while 5000 more records were added; storage that moved on
    // growth would have left it dangling.
    EXPECT_EQ(AlreadyDataGet(store, "script\\start.vxs", 4), a);
    EXPECT_EQ(a[2], 1);
    EXPECT_NE(AlreadyDataGet(store, "zero", 0), nullptr);
}

TEST_F(AlreadyDataTest, SaveAndLoadRoundTripEveryWrittenRecord) {
    std::string folder = "save\\";
    std::filesystem::create_directory(dir.path() / "save");
    {
        AlreadyData store;
        AlreadyDataSetFolder(store, &folder);
        Fill(AlreadyDataGet(store, "start.vxs", 6), B("\1\0\1\1\0\1"));
        Fill(AlreadyDataGet(store, "start.vxs", 2), "\1\1");  // same name, other size
        Fill(AlreadyDataGet(store, ".SELECT:12", 3), B("\0\0\1"));
        // Both two-byte characters end in 0x5C, the code of a backslash; the name must not be
        // split or altered there.
        Fill(AlreadyDataGet(store, "\x83\x5C\x95\x5C.vxs", 1), "\1");
        // Left out of the file for its size of 0, as the next one is for its empty name. Zero
        // bytes alone are no reason: the untouched record "first" in the threaded test below does
        // get saved.
        AlreadyDataGet(store, "empty-size", 0);  // never written
        AlreadyDataGet(store, "", 4);            // never written
        ASSERT_TRUE(AlreadyDataFileSave(store));
        EXPECT_EQ(AlreadyDataWriteResult(store), 1);
    }
    std::string file = dir.Read("save/Already.dat");
    ASSERT_GE(file.size(), 20u);
    EXPECT_EQ(file.substr(0, 12), std::string("VXALREADY01\0", 12));
    EXPECT_EQ(GetU32(file, 12), 4u);
    EXPECT_EQ(GetU32(file, 16) + 4 * 16, file.size());
    EXPECT_FALSE(dir.Exists("save/Already.dat.new"));

    AlreadyData loaded;
    AlreadyDataSetFolder(loaded, &folder);
    ASSERT_TRUE(AlreadyDataFileLoad(loaded));
    EXPECT_EQ(AlreadyDataLoadStateGet(loaded), AlreadyLoadState::Loaded);
    // Counted before the lookups, since AlreadyDataGet adds a zeroed record for a name it does not
    // find.
    EXPECT_EQ(loaded.records.size(), 4u);
    EXPECT_EQ(Bytes(AlreadyDataGet(loaded, "START.VXS", 6), 6), B("\1\0\1\1\0\1"));
    EXPECT_EQ(Bytes(AlreadyDataGet(loaded, "start.vxs", 2), 2), "\1\1");
    EXPECT_EQ(Bytes(AlreadyDataGet(loaded, ".select:12", 3), 3), B("\0\0\1"));
    EXPECT_EQ(Bytes(AlreadyDataGet(loaded, "\x83\x5C\x95\x5C.vxs", 1), 1), "\1");
    // A second load in the same run reads nothing.
    dir.Write("save/Already.dat", "garbage");
    // Reading the garbage would have given false and a message box, so true with no box shows the
    // file was not opened again.
    EXPECT_TRUE(AlreadyDataFileLoad(loaded));
    EXPECT_EQ(recorder.count(), 0u);
}

TEST_F(AlreadyDataTest, EmptyStoresAndEmptyFiles) {
    AlreadyData store;
    EXPECT_TRUE(AlreadyDataFileSave(store));
    EXPECT_FALSE(dir.Exists("Already.dat"));  // nothing to write: no file
    // False without a box: a missing file is an ordinary first run, told from damage by the load
    // state.
    EXPECT_FALSE(AlreadyDataFileLoad(store));
    EXPECT_EQ(AlreadyDataLoadStateGet(store), AlreadyLoadState::Missing);

    dir.Write("Already.dat", MakeAlready({}));  // a bare header: count 0
    AlreadyData bare;
    EXPECT_TRUE(AlreadyDataFileLoad(bare));
    EXPECT_TRUE(bare.records.empty());
    EXPECT_EQ(AlreadyDataLoadStateGet(bare), AlreadyLoadState::Loaded);

    // Records that are never written leave a file with count 0.
    AlreadyDataGet(bare, "nothing", 0);
    EXPECT_TRUE(AlreadyDataFileSave(bare));
    EXPECT_EQ(dir.Read("Already.dat"), MakeAlready({}));
    EXPECT_EQ(recorder.count(), 0u);
}

// Each case takes one path: the load fails, one box names the backup, the bytes move there
// unchanged, and the records that could be read stay in the store for the next save.
TEST_F(AlreadyDataTest, ADamagedFileIsReportedKeptAsideAndNeverReplacedByAnEmptyStore) {
    const std::string good = MakeAlready({{"a.vxs", "\1\1"}, {"b.vxs", B("\1\0\1")}});
    std::string dataPastEnd = good, nameNoNul = good, hugeData = good, countZero = good;
    // The index starts at 37, so b's entry is at 53 and its data offset field at 65. The whole
    // file has 69 bytes, far short of 5000.
    PutU32(dataPastEnd, GetU32(good, 16) + 16 + 12, 5000);  // b's data offset
    nameNoNul[20 + 5] = 'X';                                // a's NUL
    // a's data starts at 26, and 26 + 0xFFFFFFFF wraps to 25 in 32 bits, so a range check done in
    // uint32_t would accept it.
    PutU32(hugeData, GetU32(good, 16) + 8, 0xFFFFFFFFu);    // a's data size
    // What tells this from a valid empty store is its length: a bare header is 20 bytes, and here
    // the records still follow it.
    PutU32(countZero, 12, 0);                               // header of a torn in-place write
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<Rec> kept;  // what can still be read of it
    };
    const Case cases[] = {
        {"empty file", "", {}},
        {"shorter than the header", good.substr(0, 15), {}},
        {"wrong magic", "VXALREADY02" + good.substr(11), {}},
        {"torn in the index", good.substr(0, good.size() - 5), {{"a.vxs", "\1\1"}}},
        {"index offset past the end",
         [&] {
             std::string s = good;
             PutU32(s, 16, 0xFFFFFFF0u);
             return s;
         }(),
         {}},
        {"data past the end", dataPastEnd, {{"a.vxs", "\1\1"}}},
        {"name without NUL", nameNoNul, {{"b.vxs", B("\1\0\1")}}},
        {"data size 0xFFFFFFFF", hugeData, {{"b.vxs", B("\1\0\1")}}},
        {"count 0 with records after it", countZero, {}},
        // Every entry names a tail of one long name: believed, they would
        // cost the long name again and again.
        {"names that are tails of one long name",
         TailNames(2000, 200),
         {{std::string(2000, 'n'), "\1"}, {std::string(1999, 'n'), "\1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Frees the first backup name. Otherwise this file would go to Already.dat.damaged2 and
        // the checks would read the previous case's bytes.
        std::filesystem::remove(dir.path() / "Already.dat.damaged");
        dir.Write("Already.dat", c.bytes);
        size_t boxesBefore = recorder.count();

        AlreadyData store;
        EXPECT_FALSE(AlreadyDataFileLoad(store));
        EXPECT_EQ(AlreadyDataLoadStateGet(store), AlreadyLoadState::Damaged);
        ASSERT_EQ(recorder.count(), boxesBefore + 1);
        auto box = recorder.boxes().back();
        EXPECT_EQ(box.caption, "AlreadyData Error");
        EXPECT_NE(box.text.find("Already.dat.damaged"), std::string::npos) << box.text;
        // The damaged bytes are safe under the backup name at once.
        EXPECT_EQ(dir.Read("Already.dat.damaged"), c.bytes);
        // Must come before the lookups, which would add a lost record and hide the loss. In the
        // file torn in the index, 64 of 69 bytes remain: 27 from offset 37 on, which is one whole
        // entry and 11 bytes, so a is kept and b is not.
        EXPECT_EQ(store.records.size(), c.kept.size());
        for (const Rec& r : c.kept) {
            EXPECT_EQ(Bytes(AlreadyDataGet(store, r.name, static_cast<uint32_t>(r.data.size())),
                            r.data.size()),
                      r.data);
        }

        // This run's marks are saved beside the kept file, which stays.
        AlreadyDataGet(store, "new.vxs", 1)[0] = 1;
        ASSERT_TRUE(AlreadyDataFileSave(store));
        EXPECT_EQ(dir.Read("Already.dat.damaged"), c.bytes);
        AlreadyData reloaded;
        EXPECT_TRUE(AlreadyDataFileLoad(reloaded));
        EXPECT_EQ(reloaded.records.size(), c.kept.size() + 1);
    }
}

TEST_F(AlreadyDataTest, AnEarlierBackupIsNotOverwrittenAndQuietModeShowsNoBox) {
    dir.Write("Already.dat.damaged", "first damaged file");
    dir.Write("Already.dat", "second damaged file");
    AlreadyData store;
    AlreadyDataSetQuiet(store, true);
    EXPECT_FALSE(AlreadyDataFileLoad(store));
    EXPECT_EQ(recorder.count(), 0u);
    EXPECT_EQ(store.backupPath, "Already.dat.damaged2");
    EXPECT_EQ(dir.Read("Already.dat.damaged"), "first damaged file");
    EXPECT_EQ(dir.Read("Already.dat.damaged2"), "second damaged file");
    EXPECT_FALSE(dir.Exists("Already.dat"));
}

TEST_F(AlreadyDataTest, ADamagedFileThatCannotBeMovedAsideIsNeverOverwritten) {
    // Every name it could be kept under is taken.
    dir.Write("Already.dat.damaged", "kept 1");
    // Together with the plain name, the suffixes 2 to 99 use up the 99 backup names.
    for (int i = 2; i <= 99; ++i) dir.Write("Already.dat.damaged" + std::to_string(i), "kept");
    dir.Write("Already.dat", "VXALREADY01 but torn");
    AlreadyData store;
    EXPECT_FALSE(AlreadyDataFileLoad(store));
    EXPECT_EQ(AlreadyDataLoadStateGet(store), AlreadyLoadState::Damaged);
    ASSERT_EQ(recorder.count(), 1u);
    EXPECT_NE(recorder.boxes()[0].text.find("will not be overwritten"), std::string::npos);
    AlreadyDataGet(store, "new.vxs", 1)[0] = 1;
    // Refused, because writing now would destroy the one copy of the damaged bytes.
    EXPECT_FALSE(AlreadyDataFileSave(store));
    EXPECT_EQ(dir.Read("Already.dat"), "VXALREADY01 but torn");
    EXPECT_EQ(dir.Read("Already.dat.damaged"), "kept 1");
    // Once a name is free again, the next save keeps the file there and writes.
    std::filesystem::remove(dir.path() / "Already.dat.damaged50");
    EXPECT_TRUE(AlreadyDataFileSave(store));
    EXPECT_EQ(dir.Read("Already.dat.damaged50"), "VXALREADY01 but torn");
}

TEST_F(AlreadyDataTest, AFileThatCouldNotBeOpenedIsKeptAsideByTheNextSave) {
    const std::string original = MakeAlready({{"old.vxs", "\1"}});
    dir.Write("Already.dat", original);
    {
        platform::NativeFile holder;  // someone holds it for the whole load
        ASSERT_TRUE(holder.OpenRead("Already.dat", platform::Share::None));
        AlreadyData store;
        // Must be set before the load, because the box is answered while the load is still
        // running.
        recorder.Answer(platform::MbResult::Ignore);
        EXPECT_FALSE(AlreadyDataFileLoad(store));
        EXPECT_EQ(AlreadyDataLoadStateGet(store), AlreadyLoadState::Unreadable);
        ASSERT_EQ(recorder.count(), 1u);
        EXPECT_EQ(recorder.boxes()[0].buttons, platform::MbButtons::AbortRetryIgnore);
        holder.Close();

        AlreadyDataGet(store, "new.vxs", 1)[0] = 1;
        // The store cannot know what an unreadable file holds, so it moves it aside as it does a
        // damaged one. Its records are not merged, hence new.vxs alone after the reload.
        ASSERT_TRUE(AlreadyDataFileSave(store));
        EXPECT_EQ(dir.Read("Already.dat.damaged"), original);
        // Later saves of the same run replace the file they wrote.
        ASSERT_TRUE(AlreadyDataFileSave(store));
        EXPECT_FALSE(dir.Exists("Already.dat.damaged2"));
    }
    AlreadyData reloaded;
    EXPECT_TRUE(AlreadyDataFileLoad(reloaded));
    EXPECT_EQ(reloaded.records.size(), 1u);
    EXPECT_EQ(reloaded.records[0]->name, "new.vxs");
}

TEST_F(AlreadyDataTest, AFailedSaveReturnsFalseAndLeavesTheOldFile) {
    const std::string original = MakeAlready({{"old.vxs", "\1"}});
    dir.Write("Already.dat", original);
    AlreadyData store;
    ASSERT_TRUE(AlreadyDataFileLoad(store));
    AlreadyDataGet(store, "new.vxs", 1)[0] = 1;
    // The new file cannot be made beside the old one.
    std::filesystem::create_directory(dir.path() / "Already.dat.new");
    recorder.Answer(platform::MbResult::Cancel);
    EXPECT_FALSE(AlreadyDataFileSave(store));
    EXPECT_EQ(AlreadyDataWriteResult(store), 0);  // quiet or not, it stays a failure
    // The new contents go to the .new name first, so a failure there has not touched the old file.
    EXPECT_EQ(dir.Read("Already.dat"), original);
    EXPECT_EQ(recorder.boxes()[0].caption, "File Access Error");
    EXPECT_EQ(recorder.boxes()[0].buttons, platform::MbButtons::RetryCancel);
    std::filesystem::remove(dir.path() / "Already.dat.new");
    EXPECT_TRUE(AlreadyDataFileSave(store));
    EXPECT_NE(dir.Read("Already.dat"), original);
    EXPECT_FALSE(dir.Exists("Already.dat.damaged"));  // it was read, so it is replaced
}

TEST_F(AlreadyDataTest, RecordsLinkedWhileSavesRunAreWrittenWholeOrNotAtAll) {
    AlreadyData store;
    ASSERT_FALSE(AlreadyDataFileLoad(store));  // missing: the file will be ours
    AlreadyDataGet(store, "first", 8);
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::thread saver([&] {
        while (!done.load()) {
            if (!AlreadyDataFileSave(store)) ++failures;
        }
    });
    for (int i = 0; i < 3000; ++i) {
        uint8_t* p = AlreadyDataGet(store, "script" + std::to_string(i) + ".vxs", 16);
        // The saver may be reading this same byte, so the mark is stored atomically and not by a
        // plain write.
        std::atomic_ref<uint8_t>(p[i % 16]).store(1, std::memory_order_relaxed);
    }
    done = true;
    saver.join();
    EXPECT_EQ(failures.load(), 0);
    // The last save in the loop may have begun before the final records were added, so one more
    // runs after the join.
    ASSERT_TRUE(AlreadyDataFileSave(store));
    AlreadyData reloaded;
    ASSERT_TRUE(AlreadyDataFileLoad(reloaded));
    EXPECT_EQ(reloaded.records.size(), 3001u);
    // 2999 % 16 is 7, the byte marked for the last script. The 3001 records are the 3000 scripts
    // and "first".
    EXPECT_EQ(AlreadyDataGet(reloaded, "script2999.vxs", 16)[2999 % 16], 1);
}
