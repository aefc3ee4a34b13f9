// The game's archives ("data01.vxc" to "data05.vxc"), searched in that order
// before the disk.  Names are looked up without regard to ASCII case.
//
// Layout of an archive (u32 little-endian, offsets from the start of the file):
//   0  16 bytes  not read
//   16 u32       index offset
//   20 u32       index size in bytes (entries of 20 bytes; a remainder is ignored)
// Index entry: name offset, name length (NUL included), data offset, data
// size, 4 bytes not read.  The data is stored as it is.
//
// Every offset and size is checked against the real size of the file: an
// entry whose name or data lies outside it is left out of the index (with a
// line on standard error naming the archive), an index that does not fit
// leaves the archive empty, and a read that comes up short fails instead of
// handing back bytes that were never read.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace vexa {

inline constexpr size_t kArchiveHeaderSize = 24;
inline constexpr size_t kArchiveIndexEntrySize = 20;
// Ten slots in search order; the first five get the game's archive names.
inline constexpr size_t kArchiveCount = 10;
inline constexpr size_t kArchiveNamedCount = 5;

// One index entry in memory.
struct ArchiveEntry {
    uint32_t dataOffset = 0;
    uint32_t dataSize = 0;
    std::string name;  // CP932, the text before the first NUL of the stored name
};

// The reader of one archive file.  The index is read once, at the first
// lookup, under `loadLock` so that the window thread and the game thread
// never load it twice at the same time; afterwards it is only read, and each
// read opens its own file handle.
struct Archive {
    std::string fileName;  // CP932; empty = the slot is not in use
    std::atomic<bool> indexLoaded{false};
    int32_t entryCount = 0;
    std::vector<ArchiveEntry> entries;
    // Folded name -> position of the first entry with that name.
    std::unordered_map<std::string, size_t> firstByName;
    // What was wrong with the file at the last index load; empty when nothing.
    std::string damage;
    std::mutex loadLock;

    // Reads the index (normally through Read/ReadVector, which do it once).
    void LoadIndex();
    // The archive's part of ArchiveReadFile: with `buffer`, the data and one
    // NUL after it; with none, presence only (the file is still opened once).
    bool Read(const char* name, std::vector<char>* buffer, uint32_t* size);
    // `out` holds exactly the data.
    bool ReadVector(const char* name, std::vector<uint8_t>& out);
    // Drops the index and the name: the slot is unused until named again.
    void Reset();

    // The entry the engine would read for `name`, or null (loads the index).
    const ArchiveEntry* Find(const char* name);

  private:
    void EnsureIndex();
};

// The ten archives in search order.  Process-wide, built empty on first use
// and never destroyed.
std::array<Archive, kArchiveCount>& ArchiveList();

// Names the first five archives, once (later calls do nothing until
// ArchiveListReset).
void ArchiveNamesInit();

// Resets all ten archives and forgets that they were named, so that the next
// lookup names them and reads their indexes again.  For tests and tools that
// change the current folder; not safe while another thread looks names up.
void ArchiveListReset();

// Looks `name` up in the archives.  With `buffer`, it receives the data and one
// NUL after it (size + 1 bytes) and `size` the data size; with a null
// `buffer`, only presence is reported.  False when no archive holds the name.
bool ArchiveReadFile(const char* name, std::vector<char>* buffer, uint32_t* size);

// The same search; `out` holds exactly the data.
bool ArchiveReadFileVector(const char* name, std::vector<uint8_t>& out);

}  // namespace vexa
