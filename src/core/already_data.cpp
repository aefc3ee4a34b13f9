#include "core/already_data.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/file_utils.h"
#include "core/persistent_file.h"
#include "platform/bytes.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/messagebox.h"
#include "platform/sjis.h"

namespace vexa {

namespace {

void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    platform::StoreU32Le(b, v);
    out.insert(out.end(), b, b + 4);
}

std::string RecordKey(const std::string& name, uint32_t size) {
    std::string key = platform::FoldAsciiCase(name);
    key.push_back('\0');
    uint8_t b[4];
    platform::StoreU32Le(b, size);
    key.append(reinterpret_cast<const char*>(b), 4);
    return key;
}

std::string Shown(const std::string& cp932) {
    return platform::Cp932ToUtf8(cp932);
}

// The system's text for the last error without its line end, to sit inside
// a sentence.
std::string LastErrorText() {
    std::string text = platform::ErrorText(platform::LastErrorGet());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

void ReportDamage(AlreadyData& store, const std::string& path, bool quiet) {
    std::string where;
    if (!store.backupPath.empty()) {
        where = "The file has been kept as " + store.backupPath + ".";
    } else {
        where = "The file could not be moved aside (" + LastErrorText() +
                ") and will not be overwritten; read marks are not saved this time.";
    }
    std::fprintf(stderr, "vexa: %s is damaged (%s). %s\n", Shown(path).c_str(),
                 store.lastDamage.c_str(), Shown(where).c_str());
    if (quiet) return;
    std::string text = "filename:" + path + "\n\nThe file is damaged (" + store.lastDamage +
                       ").\nRead marks start from what could be read.\n" + where + "\n";
    platform::MessageBoxShow(text, "AlreadyData Error", platform::MbButtons::Ok,
                             platform::MbIcon::Exclamation);
}

// Reads what the file holds into the store; returns the first problem found,
// or empty when the file was sound.
std::string Parse(AlreadyData& store, const std::vector<uint8_t>& bytes) {
    const uint64_t size = bytes.size();
    if (size < kAlreadyHeaderSize) {
        return "shorter than its header: " + std::to_string(size) + " bytes";
    }
    if (std::memcmp(bytes.data(), kAlreadyMagic, 11) != 0)
        return "it does not begin with VXALREADY01";
    const uint64_t count = platform::LoadU32Le(bytes.data() + 12);
    const uint64_t indexOffset = platform::LoadU32Le(bytes.data() + 16);
    if (count == 0) {
        // A writer that cuts the file short and rewrites it in place leaves
        // this header (count 0) in front of records it never indexed; only a
        // bare header is an empty store.
        if (size > kAlreadyHeaderSize) {
            return "its header counts no records but " + std::to_string(size - kAlreadyHeaderSize) +
                   " more bytes follow it";
        }
        return std::string();
    }

    std::string problem;
    auto note = [&](std::string what) {
        if (problem.empty()) problem = std::move(what);
    };
    uint64_t inside = indexOffset <= size ? (size - indexOffset) / kAlreadyIndexEntrySize : 0;
    uint64_t usable = count < inside ? count : inside;
    if (usable < count) {
        note("its index of " + std::to_string(count) + " entries at " +
             std::to_string(indexOffset) + " has only " + std::to_string(usable) +
             " inside the file");
    }
    uint64_t claimed = 0;  // name and data bytes taken by the records read so far
    for (uint64_t i = 0; i < usable; ++i) {
        const uint8_t* e = bytes.data() + indexOffset + i * kAlreadyIndexEntrySize;
        uint64_t nameOffset = platform::LoadU32Le(e);
        uint64_t nameLength = platform::LoadU32Le(e + 4);
        uint64_t dataSize = platform::LoadU32Le(e + 8);
        uint64_t dataOffset = platform::LoadU32Le(e + 12);
        // Entries that were never filled in carry zeros; they are passed over.
        if (nameOffset == 0 || dataSize == 0) continue;
        std::string entry = "entry " + std::to_string(i);
        if (nameLength == 0 || nameOffset > size || nameLength > size - nameOffset) {
            note(entry + ": its name lies outside the file");
            continue;
        }
        const char* name = reinterpret_cast<const char*>(bytes.data() + nameOffset);
        const void* nul = std::memchr(name, '\0', static_cast<size_t>(nameLength));
        if (!nul || nul == name) {
            note(entry + (nul ? ": its name is empty" : ": its name has no NUL within its length"));
            continue;
        }
        if (dataOffset > size || dataSize > size - dataOffset) {
            note(entry + ": its data lies outside the file");
            continue;
        }
        // Records never share bytes in a file the store wrote, so together
        // their names and data cannot take more than the file: entries that
        // would are not believed, and what the load allocates stays bounded
        // by the file (names that are tails of one long name would otherwise
        // each cost its whole length).
        const uint64_t taken =
            static_cast<uint64_t>(static_cast<const char*>(nul) - name) + 1 + dataSize;
        if (taken > size - claimed) {
            note(entry + ": its name or data overlaps other records");
            continue;
        }
        claimed += taken;
        uint8_t* data = AlreadyDataGet(store, std::string(name, static_cast<const char*>(nul)),
                                       static_cast<uint32_t>(dataSize));
        std::memcpy(data, bytes.data() + dataOffset, static_cast<size_t>(dataSize));
    }
    return problem;
}

bool ReadWhole(platform::NativeFile& file, std::vector<uint8_t>& bytes) {
    int64_t size = file.Size();
    if (size < 0) return false;
    bytes.clear();
    bytes.reserve(static_cast<size_t>(size));
    uint8_t chunk[64 * 1024];
    for (;;) {
        int64_t got = file.Read(chunk, sizeof chunk);
        if (got < 0) return false;
        if (got == 0) return true;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
}

}  // namespace

uint8_t* AlreadyDataGet(AlreadyData& store, const std::string& name, uint32_t size) {
    std::string key = RecordKey(name, size);
    std::lock_guard<std::mutex> lock(store.listLock);
    auto it = store.byKey.find(key);
    if (it != store.byKey.end()) return it->second->data.get();
    auto record = std::make_unique<AlreadyRecord>();
    record->name = name;
    record->size = size;
    record->data = std::make_unique<uint8_t[]>(size);  // value-initialised: zeros
    AlreadyRecord* raw = record.get();
    store.records.push_back(std::move(record));
    store.byKey.emplace(std::move(key), raw);
    return raw->data.get();
}

bool AlreadyDataFileLoad(AlreadyData& store) {
    {
        std::lock_guard<std::mutex> lock(store.listLock);
        if (!store.records.empty()) return true;
    }
    std::lock_guard<std::mutex> fileLock(store.fileLock);
    const std::string path = AlreadyDataPath(store);
    const bool quiet = store.quiet.load();
    store.lastDamage.clear();
    store.backupPath.clear();

    if (!FileExists(path)) {
        store.loadState = AlreadyLoadState::Missing;
        store.trustedPath = path;
        return false;
    }
    std::vector<uint8_t> bytes;
    {
        platform::NativeFile file;
        if (!FileOpenWithRetry(file, path, quiet) || !ReadWhole(file, bytes)) {
            // Not read, so not ours to overwrite: the next save moves it aside.
            store.loadState = AlreadyLoadState::Unreadable;
            store.trustedPath.clear();
            std::fprintf(stderr,
                         "vexa: %s could not be read; it will be kept aside at the next save\n",
                         Shown(path).c_str());
            return false;
        }
    }
    std::string problem = Parse(store, bytes);
    if (problem.empty()) {
        store.loadState = AlreadyLoadState::Loaded;
        store.trustedPath = path;
        return true;
    }
    store.loadState = AlreadyLoadState::Damaged;
    store.lastDamage = problem;
    store.backupPath = FileKeepAside(path, true);
    if (store.backupPath.empty()) {
        store.trustedPath.clear();
    } else {
        store.trustedPath = path;
    }
    ReportDamage(store, path, quiet);
    return false;
}

bool AlreadyDataFileSave(AlreadyData& store) {
    std::lock_guard<std::mutex> fileLock(store.fileLock);
    std::vector<AlreadyRecord*> records;
    {
        // One snapshot of the list: a record linked after it waits for the
        // next save, and every record in it is complete.  The records stay
        // alive while the file lock is held (AlreadyDataClear takes it too).
        std::lock_guard<std::mutex> lock(store.listLock);
        records.reserve(store.records.size());
        for (const auto& r : store.records) records.push_back(r.get());
    }
    if (records.empty()) return true;

    const std::string path = AlreadyDataPath(store);
    const bool quiet = store.quiet.load();

    std::vector<uint8_t> image(kAlreadyHeaderSize, 0);
    std::vector<uint8_t> index;
    uint32_t count = 0;
    const uint64_t kLimit = 0xFFFFFFFFull;
    for (const AlreadyRecord* r : records) {
        if (r->name.empty() || r->size == 0) continue;
        uint64_t nameOffset = image.size();
        uint64_t nameLength = r->name.size() + 1;
        uint64_t dataOffset = nameOffset + nameLength;
        if (dataOffset + r->size + (count + 1) * uint64_t{kAlreadyIndexEntrySize} > kLimit) {
            std::fprintf(stderr, "vexa: %s: the read marks do not fit in 4 GiB; not saved\n",
                         Shown(path).c_str());
            return false;
        }
        image.insert(image.end(), r->name.begin(), r->name.end());
        image.push_back(0);
        // The game thread sets read bytes while a save runs; reading them as
        // relaxed atomics keeps that sound for writers that store through
        // std::atomic_ref as well (a byte caught mid-run is saved next time).
        size_t at = image.size();
        image.resize(at + r->size);
        for (uint32_t i = 0; i < r->size; ++i) {
            image[at + i] = std::atomic_ref<uint8_t>(r->data[i]).load(std::memory_order_relaxed);
        }
        AppendU32(index, static_cast<uint32_t>(nameOffset));
        AppendU32(index, static_cast<uint32_t>(nameLength));
        AppendU32(index, r->size);
        AppendU32(index, static_cast<uint32_t>(dataOffset));
        ++count;
    }
    const uint32_t indexOffset = static_cast<uint32_t>(image.size());
    image.insert(image.end(), index.begin(), index.end());
    std::memcpy(image.data(), kAlreadyMagic, 12);
    platform::StoreU32Le(image.data() + 12, count);
    platform::StoreU32Le(image.data() + 16, indexOffset);

    // A file this store has not read is kept, not replaced.
    if (store.trustedPath != path && platform::PathResolve(path)) {
        std::string backup = FileKeepAside(path, true);
        if (backup.empty()) {
            std::fprintf(stderr,
                         "vexa: %s was not read and cannot be moved aside (%s); not saved\n",
                         Shown(path).c_str(), Shown(LastErrorText()).c_str());
            return false;
        }
        store.backupPath = backup;
        std::fprintf(stderr, "vexa: %s was not read at start-up; kept as %s\n", Shown(path).c_str(),
                     Shown(backup).c_str());
    }
    store.trustedPath = path;  // whatever is there now is nothing this store has not seen

    platform::FileReplacer file;
    if (!FileOpenWithRetry(file, path, quiet)) return false;
    if (!file.Write(image.data(), image.size()) || !file.Commit()) {
        std::fprintf(stderr, "vexa: %s could not be written (%s); the old file is kept\n",
                     Shown(path).c_str(), Shown(LastErrorText()).c_str());
        return false;
    }
    return true;
}

void AlreadyDataClear(AlreadyData& store) {
    std::lock_guard<std::mutex> fileLock(store.fileLock);  // never under a running save
    std::lock_guard<std::mutex> lock(store.listLock);
    store.byKey.clear();
    store.records.clear();
}

void AlreadyDataSetQuiet(AlreadyData& store, bool quiet) {
    store.quiet.store(quiet);
}

void AlreadyDataSetFolder(AlreadyData& store, const std::string* folder) {
    store.folder.store(folder);
}

std::string AlreadyDataPath(const AlreadyData& store) {
    const std::string* folder = store.folder.load();
    return folder ? *folder + kAlreadyFileName : std::string(kAlreadyFileName);
}

AlreadyLoadState AlreadyDataLoadStateGet(AlreadyData& store) {
    std::lock_guard<std::mutex> lock(store.fileLock);
    return store.loadState;
}

int32_t AlreadyDataWriteResult(AlreadyData& store) {
    return AlreadyDataFileSave(store) ? 1 : 0;
}

}  // namespace vexa
