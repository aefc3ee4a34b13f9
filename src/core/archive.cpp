/*
 * Turns a file name into bytes from the first archive that can deliver them. A lookup names the
 * archive slots once, then asks each slot in order; the first question to a slot reads its index
 * into `entries` and `firstByName`, and later ones only consult these. Each read opens its own
 * file handle and checks the entry against the file's present size, so lookups share the index but
 * no file position. Bad index entries are dropped one by one with a single summary, while a bad
 * header or index leaves the slot empty.
 */
#include "core/archive.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/file_reader.h"
#include "platform/bytes.h"
#include "platform/sjis.h"

namespace vexa {

namespace {

// Serves the names of an index from one window of the file, since a packed
// archive keeps its names side by side: thousands of names then cost a few
// reads instead of one each.
class NameReader {
  public:
    // `fileSize` must be the size of the open file: At subtracts offsets from it to cut the last
    // window short.
    NameReader(FileReader& file, uint64_t fileSize) : file_(file), fileSize_(fileSize) {}

    // The `length` bytes at `offset`, which the caller has checked lie inside
    // the file; null when the file gives fewer.
    const char* At(uint64_t offset, uint32_t length) {
        // A name longer than the window gets its own buffer and leaves the window as it was.
        // Either way the pointer lasts only until the next call of At, which may refill the buffer
        // it points into.
        if (length > kWindow) {
            scratch_.assign(length, 0);
            return Fill(offset, scratch_, length) ? scratch_.data() : nullptr;
        }
        // With a window starting at 1000, a 12-byte name at 1000 is followed by one at 1012 that
        // needs no read. A name before the window's start, or one that crosses its end, moves the
        // window to that name's offset.
        if (windowValid_ && offset >= windowStart_ &&
            offset + length <= windowStart_ + window_.size()) {
            return window_.data() + (offset - windowStart_);
        }
        uint64_t want = fileSize_ - offset < kWindow ? fileSize_ - offset : kWindow;
        window_.assign(static_cast<size_t>(want), 0);
        // A short read marks the window invalid, so its zero-filled rest cannot be served as a
        // name by a later call.
        windowValid_ = Fill(offset, window_, static_cast<uint32_t>(want));
        windowStart_ = offset;
        if (!windowValid_ || window_.size() < length) return nullptr;
        return window_.data();
    }

  private:
    static constexpr uint32_t kWindow = 64 * 1024;

    // Succeeds only when all `length` bytes arrive; `into` must already have that size.
    bool Fill(uint64_t offset, std::vector<char>& into, uint32_t length) {
        if (!file_.Seek(static_cast<int64_t>(offset), platform::SeekOrigin::Begin)) return false;
        return file_.Read(into.data(), length) == length;
    }

    FileReader& file_;
    uint64_t fileSize_;
    std::vector<char> window_;
    std::vector<char> scratch_;
    uint64_t windowStart_ = 0;
    bool windowValid_ = false;
};

void ReportDamage(const std::string& archive, const std::string& what) {
    std::string shown = platform::Cp932ToUtf8(archive);
    std::fprintf(stderr, "vexa: archive %s: %s\n", shown.c_str(), what.c_str());
}

// Text beyond 255 characters is cut off by vsnprintf. The attribute lets the compiler check the
// arguments against the format, which is why callers pass U64 for %llu.
__attribute__((format(printf, 1, 2))) std::string Describe(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// printf-friendly: the sizes below go into diagnostics as %llu.
using U64 = unsigned long long;

std::mutex g_namesLock;
std::atomic<bool> g_named{false};

}  // namespace

// EnsureIndex calls this with `loadLock` held, and the function takes no lock itself. Everything
// from an earlier load is cleared first, so each early return leaves an empty archive rather than
// a mixture.
void Archive::LoadIndex() {
    entries.clear();
    firstByName.clear();
    entryCount = 0;
    damage.clear();
    if (fileName.empty()) return;

    FileReader file;
    if (!file.Open(fileName.c_str(), false)) return;  // missing: no entries, no message
    int64_t sizeReported = file.GetSize();
    if (sizeReported < 0) {
        damage = "its size cannot be read";
        ReportDamage(fileName, damage);
        return;
    }
    U64 fileSize = static_cast<U64>(sizeReported);

    unsigned char header[kArchiveHeaderSize];
    if (fileSize < kArchiveHeaderSize || !file.Seek(0, platform::SeekOrigin::Begin) ||
        file.Read(header, sizeof header) != sizeof header) {
        damage = Describe("shorter than its %llu-byte header (%llu bytes); ignored",
                          static_cast<U64>(kArchiveHeaderSize), fileSize);
        ReportDamage(fileName, damage);
        return;
    }
    U64 indexOffset = platform::LoadU32Le(header + 16);
    U64 indexSize = platform::LoadU32Le(header + 20);
    // Whole entries only: an index size of 50 gives a count of 2 and 40 bytes to read, and the
    // last 10 bytes are ignored.
    U64 count = indexSize / kArchiveIndexEntrySize;
    U64 indexBytes = count * kArchiveIndexEntrySize;
    // The offset is tested first because the unsigned subtraction would wrap to a huge number if
    // `indexOffset` were larger than `fileSize`. The same order is kept for names and data below.
    if (indexOffset > fileSize || indexBytes > fileSize - indexOffset) {
        damage = Describe(
            "index at %llu with %llu bytes lies beyond the end of the file (%llu "
            "bytes); ignored",
            indexOffset, indexSize, fileSize);
        ReportDamage(fileName, damage);
        return;
    }
    if (count == 0) return;

    // The index fits in the file, so its size is bounded by the file's.
    std::vector<unsigned char> index(static_cast<size_t>(indexBytes));
    if (!file.Seek(static_cast<int64_t>(indexOffset), platform::SeekOrigin::Begin) ||
        file.Read(index.data(), static_cast<uint32_t>(indexBytes)) != indexBytes) {
        damage = "the index cannot be read whole; ignored";
        ReportDamage(fileName, damage);
        return;
    }

    NameReader names(file, fileSize);
    U64 nameBytes = 0;
    U64 skipped = 0;
    std::string firstProblem;
    // Counts every skipped entry but keeps only the first reason, so a badly damaged index prints
    // one line instead of thousands.
    auto skip = [&](std::string why) {
        if (skipped++ == 0) firstProblem = std::move(why);
    };
    entries.reserve(static_cast<size_t>(count));
    for (U64 i = 0; i < count; ++i) {
        const unsigned char* e = index.data() + i * kArchiveIndexEntrySize;
        U64 nameOffset = platform::LoadU32Le(e);
        U64 nameLength = platform::LoadU32Le(e + 4);
        U64 dataOffset = platform::LoadU32Le(e + 8);
        U64 dataSize = platform::LoadU32Le(e + 12);
        if (nameLength == 0) {
            skip(Describe("entry %llu has a name length of 0", i));
            continue;
        }
        if (nameOffset > fileSize || nameLength > fileSize - nameOffset) {
            skip(Describe("entry %llu: name at %llu+%llu lies beyond the end (%llu bytes)", i,
                          nameOffset, nameLength, fileSize));
            continue;
        }
        if (dataOffset > fileSize || dataSize > fileSize - dataOffset) {
            skip(Describe("entry %llu: data at %llu+%llu lies beyond the end (%llu bytes)", i,
                          dataOffset, dataSize, fileSize));
            continue;
        }
        const char* stored = names.At(nameOffset, static_cast<uint32_t>(nameLength));
        if (!stored) {
            skip(Describe("entry %llu: the name cannot be read", i));
            continue;
        }
        const void* nul = std::memchr(stored, '\0', static_cast<size_t>(nameLength));
        if (!nul) {
            skip(Describe("entry %llu: the name has no NUL within its %llu bytes", i, nameLength));
            continue;
        }
        // Names are stored one after another, so together they cannot take
        // more than the file: this keeps the index in memory bounded by it.
        U64 kept = static_cast<U64>(static_cast<const char*>(nul) - stored);
        // `nameBytes` never exceeds `fileSize`, so the subtraction cannot wrap. In a 100-byte file
        // with 90 name bytes kept, a further name of 12 bytes is skipped while one of 10 still
        // fits.
        if (kept > fileSize - nameBytes) {
            skip(Describe("entry %llu: its name overlaps the names of other entries", i));
            continue;
        }
        nameBytes += kept;
        ArchiveEntry entry;
        entry.dataOffset = static_cast<uint32_t>(dataOffset);
        entry.dataSize = static_cast<uint32_t>(dataSize);
        entry.name.assign(stored, static_cast<const char*>(nul));
        // emplace leaves an existing key alone, so of two entries with the same folded name the
        // earlier one wins. The value is the position the entry takes in the push_back that
        // follows, so the two lines must stay in this order.
        firstByName.emplace(platform::FoldAsciiCase(entry.name), entries.size());
        entries.push_back(std::move(entry));
    }
    entryCount = static_cast<int32_t>(entries.size());
    if (skipped > 0) {
        damage = Describe("%llu of %llu index entries skipped", skipped, count) +
                 " (first: " + firstProblem + ")";
        ReportDamage(fileName, damage);
    }
}

// The acquire load pairs with the release store at the end: a thread that sees true also sees the
// finished index and may read it without the lock. The second test, under the lock, stops a thread
// that waited there from loading again.
void Archive::EnsureIndex() {
    if (indexLoaded.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(loadLock);
    if (indexLoaded.load(std::memory_order_relaxed)) return;
    LoadIndex();
    // Set after the first attempt whatever came of it: an archive missing now
    // is not looked for again during the run.
    indexLoaded.store(true, std::memory_order_release);
}

// The pointer refers into `entries` and dies when the archive is reset or its index is loaded
// again.
const ArchiveEntry* Archive::Find(const char* name) {
    if (!name) return nullptr;
    EnsureIndex();
    if (entries.empty()) return nullptr;
    auto it = firstByName.find(platform::FoldAsciiCase(name));
    return it == firstByName.end() ? nullptr : &entries[it->second];
}

namespace {

// Opens the archive and checks that the entry still lies inside the file (it
// may have been replaced since its index was read).
bool OpenForEntry(const Archive& archive, const ArchiveEntry& entry, FileReader& file) {
    if (!file.Open(archive.fileName.c_str(), false)) return false;
    int64_t size = file.GetSize();
    // The sum is made in 64 bits: offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 in 32 bits
    // and pass the test.
    if (size < 0 ||
        static_cast<uint64_t>(entry.dataOffset) + entry.dataSize > static_cast<uint64_t>(size)) {
        ReportDamage(archive.fileName, "the data of " + platform::Cp932ToUtf8(entry.name) +
                                           " lies beyond the end of the file; it has changed since "
                                           "its index was read");
        return false;
    }
    return true;
}

bool ReadEntry(const Archive& archive, const ArchiveEntry& entry, FileReader& file, void* into) {
    // An empty entry succeeds without touching the file or `into`, which may be null here, as the
    // data pointer of an empty vector can be.
    if (entry.dataSize == 0) return true;
    if (file.Seek(entry.dataOffset, platform::SeekOrigin::Begin) &&
        file.Read(into, entry.dataSize) == entry.dataSize) {
        return true;
    }
    ReportDamage(archive.fileName,
                 "the data of " + platform::Cp932ToUtf8(entry.name) + " cannot be read whole");
    return false;
}

}  // namespace

// `size` is written only when a buffer was given and the read succeeded. A failure while reading
// empties the buffer, so the caller never sees half the data; a failure before that leaves it
// alone, which is why ArchiveReadFile clears it first.
bool Archive::Read(const char* name, std::vector<char>* buffer, uint32_t* size) {
    const ArchiveEntry* entry = Find(name);
    if (!entry) return false;
    FileReader file;
    if (!OpenForEntry(*this, *entry, file)) return false;
    if (buffer) {
        // size_t arithmetic: a data size of 0xFFFFFFFF cannot wrap to 0 here.
        buffer->assign(static_cast<size_t>(entry->dataSize) + 1, '\0');
        if (!ReadEntry(*this, *entry, file, buffer->data())) {
            buffer->clear();
            return false;
        }
        if (size) *size = entry->dataSize;
    }
    return true;
}

bool Archive::ReadVector(const char* name, std::vector<uint8_t>& out) {
    const ArchiveEntry* entry = Find(name);
    if (!entry) return false;
    FileReader file;
    if (!OpenForEntry(*this, *entry, file)) return false;
    out.assign(entry->dataSize, 0);
    if (!ReadEntry(*this, *entry, file, out.data())) {
        out.clear();
        return false;
    }
    return true;
}

// `indexLoaded` is cleared last, when the old index is gone, so the next lookup takes the slow
// path through `loadLock`.
void Archive::Reset() {
    std::lock_guard<std::mutex> lock(loadLock);
    fileName.clear();
    entries.clear();
    entries.shrink_to_fit();
    firstByName.clear();
    entryCount = 0;
    damage.clear();
    indexLoaded.store(false, std::memory_order_release);
}

std::array<Archive, kArchiveCount>& ArchiveList() {
    // Built on first use and never destroyed: a thread that outlived its
    // timed-out stop may still be inside a lookup while the process exits.
    using List = std::array<Archive, kArchiveCount>;
    static List* list = [] {
        alignas(List) static unsigned char storage[sizeof(List)];
        return ::new (static_cast<void*>(storage)) List();
    }();
    return *list;
}

void ArchiveNamesInit() {
    if (g_named.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(g_namesLock);
    if (g_named.load(std::memory_order_relaxed)) return;
    auto& list = ArchiveList();
    for (size_t i = 0; i < kArchiveNamedCount; ++i) {
        char name[16];
        // Slot 0 becomes "data01.vxc" and slot 4 "data05.vxc". The remaining slots keep an empty
        // name, for which LoadIndex returns at once with no entries.
        std::snprintf(name, sizeof name, "data%02zu.vxc", i + 1);
        // Waits for an index load that is running on this slot before changing the name it reads.
        // The order is `g_namesLock` first, then a slot's `loadLock`, as in ArchiveListReset.
        std::lock_guard<std::mutex> slot(list[i].loadLock);
        list[i].fileName = name;
        // A lookup made before the slot had its name found nothing; the
        // named archive still gets its one load.
        list[i].indexLoaded.store(false, std::memory_order_release);
    }
    g_named.store(true, std::memory_order_release);
}

void ArchiveListReset() {
    std::lock_guard<std::mutex> lock(g_namesLock);
    for (Archive& archive : ArchiveList()) archive.Reset();
    g_named.store(false, std::memory_order_release);
}

bool ArchiveReadFile(const char* name, std::vector<char>* buffer, uint32_t* size) {
    ArchiveNamesInit();
    if (buffer) buffer->clear();
    if (!name) return false;
    // An archive that lists the name but cannot deliver its data counts as a miss, and the search
    // goes on to the next one.
    for (Archive& archive : ArchiveList()) {
        if (archive.Read(name, buffer, size)) return true;
    }
    return false;
}

bool ArchiveReadFileVector(const char* name, std::vector<uint8_t>& out) {
    ArchiveNamesInit();
    // Cleared before the search, so `out` is empty on every false return.
    out.clear();
    if (!name) return false;
    for (Archive& archive : ArchiveList()) {
        if (archive.ReadVector(name, out)) return true;
    }
    return false;
}

}  // namespace vexa
