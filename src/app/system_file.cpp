#include "app/system_file.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "core/file_utils.h"
#include "core/persistent_file.h"
#include "core/system_data.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/messagebox.h"
#include "platform/sjis.h"
#include "platform/threads.h"

namespace vexa {

namespace {

// The lock around the system file: the reader and every writer hold it from
// start to end.
platform::CriticalSection& SystemFileLock() {
    static platform::CriticalSection* lock = [] {
        alignas(platform::CriticalSection) static unsigned char
            storage[sizeof(platform::CriticalSection)];
        return ::new (static_cast<void*>(storage)) platform::CriticalSection();
    }();
    return *lock;
}

// A main file that exists but was not read must not be overwritten before it
// has been kept aside as "%s.damaged" (or the next free "%s.damagedN").  Keyed by path so that
// tests with their own SystemData objects stay apart.
std::mutex g_unreadMutex;
std::string g_unreadPath;

constexpr uint32_t kGlobalFlagBytes = kGlobalFlagCount * 4;     // 40000
constexpr uint32_t kGlobalTableBytes = kGlobalStringCount * 8;  // 80000
constexpr uint32_t kLogFontSize = 60;
// A system file beyond this is no system file (10000 texts of 20 KB each).
constexpr int64_t kSystemFileMax = int64_t{256} << 20;

// Settings accepted from the file; anything else falls back to the default.
// A text speed below 0 is what TextSpeedSet stores for "no wait" as readily as
// 0, and every reader takes it so; only a wait of more than a minute per
// character is no setting a game makes.
constexpr int32_t kTextSpeedMax = 60000;
constexpr int32_t kFullScreenSideMax = 16384;

// [offset, offset + length) lies within `size` bytes.
bool Within(uint64_t offset, uint64_t length, size_t size) {
    return offset <= size && length <= size - offset;
}

// The text of a stored block: the bytes before the first NUL.
std::string TextOf(const uint8_t* p, size_t length) {
    size_t n = 0;
    while (n < length && p[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

void EncodeLogFont(uint8_t* p, const StoredLogFont& f) {
    platform::StoreU32Le(p + 0, static_cast<uint32_t>(f.height));
    platform::StoreU32Le(p + 4, static_cast<uint32_t>(f.width));
    platform::StoreU32Le(p + 8, static_cast<uint32_t>(f.escapement));
    platform::StoreU32Le(p + 12, static_cast<uint32_t>(f.orientation));
    platform::StoreU32Le(p + 16, static_cast<uint32_t>(f.weight));
    p[20] = f.italic;
    p[21] = f.underline;
    p[22] = f.strikeOut;
    p[23] = f.charSet;
    p[24] = f.outPrecision;
    p[25] = f.clipPrecision;
    p[26] = f.quality;
    p[27] = f.pitchAndFamily;
    std::memcpy(p + 28, f.faceName.data(), 32);
    p[28 + 31] = 0;
}

StoredLogFont DecodeLogFont(const uint8_t* p) {
    StoredLogFont f;
    f.height = static_cast<int32_t>(platform::LoadU32Le(p + 0));
    f.width = static_cast<int32_t>(platform::LoadU32Le(p + 4));
    f.escapement = static_cast<int32_t>(platform::LoadU32Le(p + 8));
    f.orientation = static_cast<int32_t>(platform::LoadU32Le(p + 12));
    f.weight = static_cast<int32_t>(platform::LoadU32Le(p + 16));
    f.italic = p[20];
    f.underline = p[21];
    f.strikeOut = p[22];
    f.charSet = p[23];
    f.outPrecision = p[24];
    f.clipPrecision = p[25];
    f.quality = p[26];
    f.pitchAndFamily = p[27];
    std::memcpy(f.faceName.data(), p + 28, 32);
    f.faceName[31] = '\0';  // a stored face name may lack its NUL
    return f;
}

// Everything a file holds, checked, before any of it reaches SystemData.
// Each block is read on its own: one that does not lie within the file or
// does not hold together is left at its default and named in `damage`, so
// that one bad block costs nothing of the others.
struct Staged {
    std::array<uint8_t, kSystemFileHeaderSize> header{};
    std::array<uint8_t, kGlobalFlagBytes> flags{};
    bool haveStrings = false;
    std::vector<std::pair<int32_t, std::string>> strings;
    bool haveFonts = false;
    bool oldFonts = false;  // LOGFONTs only, slots 0..9
    std::array<std::optional<StoredFontRecord>, kFontRecordCount> fonts;
    std::optional<std::string> name;
    std::vector<std::string> damage;

    uint32_t At(uint32_t offset) const { return platform::LoadU32Le(header.data() + offset); }
};

std::string Joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) out += (out.empty() ? "" : "; ") + part;
    return out;
}

// False only when the header itself cannot be read (nothing is staged then,
// the reason in `error`); the blocks' faults go to `s.damage`.
bool Parse(const uint8_t* b, size_t size, Staged& s, std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    if (size < 20) return fail("shorter than its header");
    const uint32_t headerSize = platform::LoadU32Le(b + 16);
    if (headerSize < 20) return fail("header size too small");
    if (headerSize > size) return fail("header runs past the end of the file");
    std::memcpy(s.header.data(), b, std::min(headerSize, kSystemFileHeaderSize));
    auto damaged = [&](const char* why) { s.damage.emplace_back(why); };

    // GlobalFlag block.
    const uint32_t flagOffset = s.At(24);
    const uint32_t flagBytes = std::min(s.At(28), kGlobalFlagBytes);
    if (flagBytes && !Within(flagOffset, flagBytes, size)) {
        damaged("GlobalFlag block outside the file");
    } else if (flagBytes) {
        std::memcpy(s.flags.data(), b + flagOffset, flagBytes);
    }

    // GlobalString table and texts: a text outside the file leaves only its
    // own variable empty.
    const uint32_t tableOffset = s.At(80);
    const uint32_t tableBytes = s.At(84);
    if (tableOffset >= 1 && tableBytes >= 1) {
        const uint32_t entries = std::min<uint32_t>(tableBytes / 8, kGlobalStringCount);
        s.haveStrings = true;
        if (!Within(tableOffset, uint64_t{entries} * 8, size)) {
            damaged("GlobalString table outside the file");
        } else {
            // Each text is written once, so together they cannot take more
            // than the file; entries that share one long text would otherwise
            // cost it again for each of the 10000 variables.
            uint64_t textBytes = 0;
            bool outside = false, overlap = false;
            for (uint32_t i = 0; i < entries; ++i) {
                const uint8_t* e = b + tableOffset + i * 8;
                const uint32_t offset = platform::LoadU32Le(e);
                const uint32_t length = platform::LoadU32Le(e + 4);
                if (offset == 0 || length == 0) continue;
                if (!Within(offset, length, size)) {
                    outside = true;
                    continue;
                }
                std::string text = TextOf(b + offset, length);
                if (textBytes + text.size() > size) {
                    overlap = true;
                    continue;
                }
                textBytes += text.size();
                s.strings.emplace_back(static_cast<int32_t>(i), std::move(text));
            }
            if (outside) damaged("GlobalString text outside the file");
            if (overlap) damaged("GlobalString texts overlap one another");
        }
    }

    // Font block.
    const uint32_t fontOffset = s.At(32);
    const uint32_t fontBytes = s.At(36);
    if (fontBytes > 0 && !Within(fontOffset, fontBytes, size)) {
        damaged("font block outside the file");
    } else if (fontBytes == kSystemFileOldFontBlockSize) {
        const uint8_t* block = b + fontOffset;
        s.haveFonts = true;
        s.oldFonts = true;
        for (int i = 0; i < 10; ++i) {
            StoredFontRecord r;
            r.logFont = DecodeLogFont(block + i * kLogFontSize);
            if (r.logFont.height != 0) s.fonts[i] = r;
        }
    } else if (fontBytes > 0 && fontBytes < 4) {
        damaged("font block too small");
    } else if (fontBytes > 0) {
        const uint8_t* block = b + fontOffset;
        const uint32_t recordSize = platform::LoadU32Le(block);
        // A record must at least hold its LOGFONT; a size of 0 would never
        // advance.
        if (recordSize < kLogFontSize) {
            damaged("font record size too small");
        } else {
            s.haveFonts = true;
            uint64_t pos = 4;
            for (int i = 0; i < kFontRecordCount && pos + kLogFontSize <= fontBytes;
                 ++i, pos += recordSize) {
                StoredFontRecord r;
                r.logFont = DecodeLogFont(block + pos);
                if (r.logFont.height == 0) continue;
                if (recordSize >= kLogFontSize + 8 && pos + kLogFontSize + 8 <= fontBytes) {
                    r.fixedCharacterWidth = platform::LoadU32Le(block + pos + kLogFontSize);
                    r.characterHeight = platform::LoadU32Le(block + pos + kLogFontSize + 4);
                } else {
                    r.fixedCharacterWidth = UINT32_MAX;  // keep the slot's own values
                }
                s.fonts[i] = r;
            }
        }
    }

    // Protagonist name.
    const uint32_t nameOffset = s.At(68);
    const uint32_t nameLength = s.At(72);
    if (nameLength > 0 && !Within(nameOffset, nameLength, size)) {
        damaged("protagonist name outside the file");
    } else if (nameLength > 0) {
        s.name = TextOf(b + nameOffset, nameLength);
    }
    return true;
}

int32_t Checked(const char* what, int32_t value, int32_t low, int32_t high, int32_t fallback) {
    if (value >= low && value <= high) return value;
    std::fprintf(stderr, "System.dat: %s %d is outside %d..%d; %d taken\n", what, value, low, high,
                 fallback);
    return fallback;
}

void Apply(SystemData& d, const Staged& s) {
    for (int32_t i = 0; i < kGlobalFlagCount; ++i) {
        std::atomic_ref<int32_t>(d.GlobalFlag[i])
            .store(static_cast<int32_t>(platform::LoadU32Le(s.flags.data() + i * 4)),
                   std::memory_order_relaxed);
    }
    if (s.haveStrings) {
        GlobalStringResetAll(d);
        for (const auto& [index, text] : s.strings) GlobalStringSet(d, index, text);
    }
    if (s.haveFonts) {
        auto records = SystemFontRecordsGet(d);
        for (int i = 0; i < kFontRecordCount; ++i) {
            if (!s.fonts[i]) continue;
            records[i].logFont = s.fonts[i]->logFont;
            if (!s.oldFonts && s.fonts[i]->fixedCharacterWidth != UINT32_MAX) {
                records[i].fixedCharacterWidth = s.fonts[i]->fixedCharacterWidth;
                records[i].characterHeight = s.fonts[i]->characterHeight;
            }
        }
        SystemFontRecordsSet(d, records);
    }
    auto i32 = [&](uint32_t offset) { return static_cast<int32_t>(s.At(offset)); };
    d.fullScreen = s.At(40) != 0;
    d.textSpeed = Checked("text speed", i32(44), INT32_MIN, kTextSpeedMax, 30);
    d.screenEffectSpeed = Checked("screen-effect speed", i32(48), -1, 2, 2);
    d.storedValue[0] = i32(52);
    d.storedValue[1] = i32(56);
    d.selectEngineFlag[0] = s.At(60) != 0;
    d.selectEngineFlag[1] = s.At(64) != 0;
    if (s.name) ProtagonistNameSet(d, *s.name);
    d.DefaultKeyinSoundStop = s.At(76) != 0;
    d.playSeconds = s.At(88);
    d.savedGraphicsMode = Checked("graphics mode", i32(92), 0, 1, 0);
    d.desktopSizeDisplay = s.At(96) != 0;
    d.flipDisplay = s.At(100) != 0;
    int32_t w = i32(104), h = i32(108);
    if (w < 0 || h < 0 || w > kFullScreenSideMax || h > kFullScreenSideMax) {
        std::fprintf(stderr, "System.dat: full-screen size %d x %d is impossible; none taken\n", w,
                     h);
        w = h = 0;
    }
    d.chosenFullScreenWidth = w;
    d.chosenFullScreenHeight = h;
    d.fullScreenSizeMode = Checked("full-screen size mode", i32(112), 0, 2, 0);
}

// The whole file, or nothing.  `exclusive` opens as the persistent files are
// opened (with the retry rule); otherwise a plain shared read without boxes.
bool ReadAll(const std::string& path, bool exclusive, bool quiet, std::vector<uint8_t>& out,
             std::string* why) {
    platform::NativeFile file;
    const bool opened = exclusive ? FileOpenWithRetry(file, path, quiet)
                                  : file.OpenRead(path, platform::Share::Read);
    if (!opened) {
        if (why) *why = "cannot be opened";
        return false;
    }
    const int64_t size = file.Size();
    if (size < 0 || size > kSystemFileMax) {
        if (why) *why = size < 0 ? "size unknown" : "too large to be a system file";
        return false;
    }
    out.resize(static_cast<size_t>(size));
    const int64_t got = out.empty() ? 0 : file.Read(out.data(), out.size());
    if (got != size) {
        if (why) *why = "cannot be read";
        return false;
    }
    return true;
}

bool FileReadsWhole(const std::string& path) {
    std::vector<uint8_t> bytes;
    auto staged = std::make_unique<Staged>();
    return ReadAll(path, false, true, bytes, nullptr) &&
           Parse(bytes.data(), bytes.size(), *staged, nullptr) && staged->damage.empty();
}

// The player is told once: by the box, or, where the game asked for no boxes,
// by the line on standard error.  (A box without a player prints itself.)
void Tell(const SystemData& d, const std::string& text) {
    if (d.FileWriteFalseContinue) {
        std::fprintf(stderr, "%s\n", platform::Cp932ToUtf8(text).c_str());
        return;
    }
    platform::MessageBoxShow(text, "System File Error", platform::MbButtons::Ok,
                             platform::MbIcon::Exclamation);
}

}  // namespace

std::string SystemFilePath(const SystemData& d) {
    return d.SaveDataDirectory.empty() ? std::string(kSystemFileName)
                                       : d.SaveDataDirectory + kSystemFileName;
}

std::vector<uint8_t> SystemFileEncode(const SystemData& d) {
    const auto strings = GlobalStringSnapshot(d);
    const auto fonts = SystemFontRecordsGet(d);
    const SharedText name = ProtagonistNameGet(d);

    std::vector<uint8_t> out(kSystemFileHeaderSize, 0);
    auto here = [&] { return static_cast<uint32_t>(out.size()); };
    uint8_t header[kSystemFileHeaderSize] = {};
    platform::StoreU32Le(header + 16, kSystemFileHeaderSize);

    platform::StoreU32Le(header + 24, here());
    platform::StoreU32Le(header + 28, kGlobalFlagBytes);
    out.resize(out.size() + kGlobalFlagBytes);
    for (int32_t i = 0; i < kGlobalFlagCount; ++i) {
        // The game thread may still run (the shutdown write): read each cell whole.
        const int32_t v = std::atomic_ref<int32_t>(const_cast<int32_t&>(d.GlobalFlag[i]))
                              .load(std::memory_order_relaxed);
        platform::StoreU32Le(out.data() + kSystemFileHeaderSize + i * 4, static_cast<uint32_t>(v));
    }

    std::vector<uint8_t> table(kGlobalTableBytes, 0);
    for (int32_t i = 0; i < kGlobalStringCount; ++i) {
        if (!strings[i] || strings[i]->empty()) continue;
        const std::string& text = *strings[i];
        platform::StoreU32Le(table.data() + i * 8, here());
        platform::StoreU32Le(table.data() + i * 8 + 4, static_cast<uint32_t>(text.size() + 1));
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
    }
    platform::StoreU32Le(header + 80, here());
    platform::StoreU32Le(header + 84, kGlobalTableBytes);
    out.insert(out.end(), table.begin(), table.end());

    platform::StoreU32Le(header + 32, here());
    platform::StoreU32Le(header + 36, kSystemFileFontBlockSize);
    const size_t fontStart = out.size();
    out.resize(out.size() + kSystemFileFontBlockSize, 0);
    platform::StoreU32Le(out.data() + fontStart, kSystemFileFontRecordSize);
    for (int i = 0; i < kFontRecordCount; ++i) {
        if (fonts[i].logFont.height == 0) continue;  // written as zeros
        uint8_t* r = out.data() + fontStart + 4 + i * kSystemFileFontRecordSize;
        EncodeLogFont(r, fonts[i].logFont);
        platform::StoreU32Le(r + kLogFontSize, fonts[i].fixedCharacterWidth);
        platform::StoreU32Le(r + kLogFontSize + 4, fonts[i].characterHeight);
    }

    platform::StoreU32Le(header + 40, d.fullScreen ? 1 : 0);
    platform::StoreU32Le(header + 44, static_cast<uint32_t>(d.textSpeed.load()));
    platform::StoreU32Le(header + 48, static_cast<uint32_t>(d.screenEffectSpeed.load()));
    platform::StoreU32Le(header + 52, static_cast<uint32_t>(d.storedValue[0].load()));
    platform::StoreU32Le(header + 56, static_cast<uint32_t>(d.storedValue[1].load()));
    platform::StoreU32Le(header + 60, d.selectEngineFlag[0] ? 1 : 0);
    platform::StoreU32Le(header + 64, d.selectEngineFlag[1] ? 1 : 0);

    const std::string nameText = name ? *name : std::string();
    platform::StoreU32Le(header + 68, here());
    platform::StoreU32Le(header + 72, static_cast<uint32_t>(nameText.size() + 1));
    out.insert(out.end(), nameText.begin(), nameText.end());
    out.push_back(0);

    platform::StoreU32Le(header + 76, d.DefaultKeyinSoundStop ? 1 : 0);
    platform::StoreU32Le(header + 88, SystemPlaySeconds(d));
    platform::StoreU32Le(header + 92, static_cast<uint32_t>(d.savedGraphicsMode.load()));
    platform::StoreU32Le(header + 96, d.desktopSizeDisplay ? 1 : 0);
    platform::StoreU32Le(header + 100, d.flipDisplay ? 1 : 0);
    platform::StoreU32Le(header + 104, static_cast<uint32_t>(d.chosenFullScreenWidth.load()));
    platform::StoreU32Le(header + 108, static_cast<uint32_t>(d.chosenFullScreenHeight.load()));
    platform::StoreU32Le(header + 112, static_cast<uint32_t>(d.fullScreenSizeMode.load()));
    std::memcpy(out.data(), header, kSystemFileHeaderSize);
    return out;
}

bool SystemFileDecode(SystemData& d, const uint8_t* bytes, size_t size, std::string* error) {
    auto staged = std::make_unique<Staged>();
    if (!Parse(bytes, size, *staged, error)) return false;
    if (!staged->damage.empty()) {
        if (error) *error = Joined(staged->damage);
        return false;
    }
    Apply(d, *staged);
    return true;
}

bool SystemDataFileLoad(SystemData& d) {
    std::lock_guard<platform::CriticalSection> hold(SystemFileLock());
    const std::string path = SystemFilePath(d);
    const std::string bak = path + ".bak";
    const bool quiet = d.FileWriteFalseContinue;
    struct Done {
        SystemData& d;
        ~Done() { d.systemFileLoaded = true; }
    } done{d};

    // A file's staged blocks, or nothing when its header cannot be read.
    auto stage = [&](const std::string& file, bool exclusive,
                     std::string* why) -> std::unique_ptr<Staged> {
        std::vector<uint8_t> bytes;
        auto staged = std::make_unique<Staged>();
        if (!ReadAll(file, exclusive, exclusive ? quiet : true, bytes, why) ||
            !Parse(bytes.data(), bytes.size(), *staged, why)) {
            return nullptr;
        }
        return staged;
    };
    auto whole = [](const std::unique_ptr<Staged>& s) { return s && s->damage.empty(); };
    auto stageBackup = [&](std::string* why) -> std::unique_ptr<Staged> {
        if (!FileExists(bak)) return nullptr;
        return stage(bak, false, why);
    };

    if (!FileExists(path)) {
        // A write cut short by an older program leaves only the backup.
        std::string why;
        if (auto backup = stageBackup(&why)) {
            Apply(d, *backup);
            std::fprintf(
                stderr, "%s: missing; its backup was read%s%s\n",
                platform::Cp932ToUtf8(path).c_str(),
                backup->damage.empty() ? "" : " but for: ", Joined(backup->damage).c_str());
            return true;
        }
        d.GlobalFlag.fill(0);
        return false;
    }

    std::string why;
    std::unique_ptr<Staged> main = stage(path, true, &why);
    if (whole(main)) {
        Apply(d, *main);
        std::lock_guard<std::mutex> unread(g_unreadMutex);
        if (g_unreadPath == path) g_unreadPath.clear();
        return true;
    }
    if (main) why = Joined(main->damage);

    // The main file exists but is not whole: keep it out of harm's way
    // before anything may write over it.
    const std::string kept = FileKeepAside(path, false);
    if (kept.empty()) {
        std::lock_guard<std::mutex> unread(g_unreadMutex);
        g_unreadPath = path;  // the next save tries again before writing
    }
    const std::string keptNote =
        !kept.empty() ? "\nThe damaged file was kept as " + kept + "."
                      : "\nThe damaged file is left in place until it can be kept aside.";
    // A whole backup is the last state that was written completely; failing
    // that, whatever of the main file (or else the backup) reads whole is
    // better than defaults for all of it.
    std::string bakWhy;
    std::unique_ptr<Staged> backup = stageBackup(&bakWhy);
    if (whole(backup)) {
        Apply(d, *backup);
        Tell(d, path + " could not be read (" + why + ").\nThe backup copy " + bak +
                    " was used instead." + keptNote);
        return true;
    }
    if (main) {
        Apply(d, *main);
        Tell(d, path + " could not be read whole (" + why +
                    ").\nWhat could be read was loaded; the rest starts from its defaults." +
                    keptNote);
        return true;
    }
    if (backup) {
        Apply(d, *backup);
        Tell(d, path + " could not be read (" + why + ").\nOf the backup copy " + bak +
                    ", what could be read was loaded; the rest (" + Joined(backup->damage) +
                    ") starts from its defaults." + keptNote);
        return true;
    }
    d.GlobalFlag.fill(0);
    Tell(d, path + " could not be read (" + why +
                ").\nSettings and global variables start from their defaults." + keptNote);
    return false;
}

bool SystemDataFileSave(SystemData& d) {
    if (!d.systemFileLoaded) return true;  // nothing is written before the reader has run
    std::lock_guard<platform::CriticalSection> hold(SystemFileLock());
    const std::string path = SystemFilePath(d);
    const std::string bak = path + ".bak";
    const std::string utf8 = platform::Cp932ToUtf8(path);

    {
        std::lock_guard<std::mutex> unread(g_unreadMutex);
        if (g_unreadPath == path) {
            if (FileExists(path) && FileKeepAside(path, false).empty()) {
                std::fprintf(stderr,
                             "%s: was never read and cannot be kept aside; not overwritten\n",
                             utf8.c_str());
                return false;
            }
            g_unreadPath.clear();
        } else if (FileExists(path) && FileReadsWhole(path)) {
            // Only a whole file becomes the backup: a damaged one must not
            // replace a good backup.
            if (!platform::FileCopy(path, bak, false)) {
                std::fprintf(stderr, "%s: backup copy failed; writing on\n", utf8.c_str());
            }
        }
    }

    const std::vector<uint8_t> bytes = SystemFileEncode(d);
    platform::FileReplacer file;
    if (!FileOpenWithRetry(file, path, d.FileWriteFalseContinue)) return false;
    if (!file.Write(bytes.data(), bytes.size()) || !file.Commit()) {
        file.Abandon();
        std::fprintf(stderr, "%s: could not be written; the previous file is kept\n", utf8.c_str());
        return false;
    }
    platform::FileDelete(bak);
    return true;
}

}  // namespace vexa
