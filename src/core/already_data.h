// The already-read store: named, zero-filled byte records that outlive the run
// in "Already.dat".  The script loader keeps one read byte per code word of
// each script under the script's name; the selection engine keeps its
// already-chosen flags.  The store knows nothing of what the bytes mean.
//
// A record is found by its name, without regard to ASCII case, together with
// its size: the same name with another size is another record.  Records are
// only added during a run, never moved or removed (until AlreadyDataClear),
// so the pointer AlreadyDataGet hands out stays valid while the store lives.
// A save may run on the window thread while the game thread sets bytes; the
// save reads each byte as a relaxed std::atomic_ref<uint8_t>, so a writer
// that stores through std::atomic_ref too is free of data races.
//
// File layout (u32 little-endian, offsets absolute):
//   0   12 bytes   "VXALREADY01" and a NUL
//   12  u32        record count (index entries)
//   16  u32        index offset
//   20  ...        per record: its name and a NUL, then its data
//   index          count x 16 bytes: name offset, name length (NUL included),
//                  data size, data offset
//
// Saving writes a new file beside the old one and renames it over the old
// only when everything was written and flushed: a failed save returns false
// and leaves the old file as it was.
//
// A file that exists but could not be read whole and sound (open failure,
// short, wrong magic, entries outside the file) is never replaced by what
// this run knows: before the next save replaces it, it is moved aside to
// "Already.dat.damaged" (or "Already.dat.damaged2" ... when that name is
// taken; an earlier kept file is never overwritten), and a save that cannot
// move it writes nothing and returns false.  A damaged file is moved aside at
// once by the load, which tells the player where it went (an "AlreadyData
// Error" box, unless the quiet flag is set) and returns false;
// AlreadyDataLoadStateGet tells the caller what happened.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace vexa {

inline constexpr char kAlreadyFileName[] = "Already.dat";
inline constexpr char kAlreadyMagic[] = "VXALREADY01";  // 11 characters and the NUL
inline constexpr size_t kAlreadyHeaderSize = 20;
inline constexpr size_t kAlreadyIndexEntrySize = 16;

struct AlreadyRecord {
    std::string name;  // CP932, as first given
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> data;  // exactly `size` bytes, zero-filled when made
};

enum class AlreadyLoadState {
    NotLoaded,   // no load has run
    Missing,     // there was no file: the store started empty
    Loaded,      // read whole and sound
    Unreadable,  // the file exists but could not be opened (quiet flag, or Ignore)
    Damaged,     // short, wrong magic, or entries outside the file
};

struct AlreadyData {
    AlreadyData() = default;
    AlreadyData(const AlreadyData&) = delete;
    AlreadyData& operator=(const AlreadyData&) = delete;

    // Records in order of creation.  Linking happens under `listLock`; the
    // records themselves never move.
    std::mutex listLock;
    std::vector<std::unique_ptr<AlreadyRecord>> records;
    std::unordered_map<std::string, AlreadyRecord*> byKey;  // folded name + size

    std::atomic<bool> quiet{false};                   // FileWriteFalseContinue
    std::atomic<const std::string*> folder{nullptr};  // SaveDataDirectory, not owned

    // Held by a load or a save for its whole run.
    std::mutex fileLock;
    AlreadyLoadState loadState = AlreadyLoadState::NotLoaded;
    // The path whose file holds nothing that this store has not read (it was
    // missing, loaded whole, moved aside or written by this store); empty
    // when none.  A save moves any other existing file aside first.
    std::string trustedPath;
    std::string lastDamage;  // what the load found wrong, for the caller
    std::string backupPath;  // where a damaged or unread file was moved
};

// The data of the record (name, size), made zero-filled when new.  Never
// fails; the storage never moves or dies while the store lives.  Safe from any
// thread, also while a save runs.
uint8_t* AlreadyDataGet(AlreadyData& store, const std::string& name, uint32_t size);

// Reads "Already.dat" unless the store already holds a record (then true).
// False when there is no file, when it cannot be opened, and when it is
// damaged (what could be read of a damaged file is kept).
bool AlreadyDataFileLoad(AlreadyData& store);

// Writes "Already.dat".  An empty store writes nothing and returns true.
bool AlreadyDataFileSave(AlreadyData& store);

// Frees every record (after a save that is running has ended).  Pointers
// handed out by AlreadyDataGet die with them.
void AlreadyDataClear(AlreadyData& store);

void AlreadyDataSetQuiet(AlreadyData& store, bool quiet);
// The save folder (with its trailing separator), or null for the current
// folder.  Not owned: it must outlive the store's use.
void AlreadyDataSetFolder(AlreadyData& store, const std::string* folder);

// The file's path as the store builds it: the folder followed by "Already.dat".
std::string AlreadyDataPath(const AlreadyData& store);

AlreadyLoadState AlreadyDataLoadStateGet(AlreadyData& store);

// The result of the script command AlreadyDataWrite: 1 when the file was
// written (or there was nothing to write), 0 when the save failed.  Runs on
// the window thread: the command sends private message 0x800E there, and
// the window thread's handler calls this.
int32_t AlreadyDataWriteResult(AlreadyData& store);

}  // namespace vexa
