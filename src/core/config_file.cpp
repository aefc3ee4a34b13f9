#include "core/config_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/file_reader.h"
#include "core/file_utils.h"
#include "core/system_data.h"
#include "platform/cursor.h"
#include "platform/files.h"
#include "platform/messagebox.h"
#include "platform/sjis.h"

namespace vexa {

namespace {

using Values = std::vector<std::string>;

bool IsSeparator(char c) {
    return c == ' ' || c == ',' || c == '\t';
}

// Length of the character at text[i]: a lead byte counts alone before a line
// end, a NUL or the end of the text, so a line never swallows its CR or LF.
size_t CharAt(std::string_view text, size_t i) {
    const size_t n = platform::CharLength(text, i);
    if (n == 2 && (text[i + 1] == '\r' || text[i + 1] == '\n')) return 1;
    return n;
}

// strtol with base 0 as a 32-bit long reads it: values beyond the range of
// i32 stop at its ends, a word that is no number gives 0.
int32_t Number(const std::string& word) {
    errno = 0;
    const long long v = std::strtoll(word.c_str(), nullptr, 0);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

void SetNumber(std::atomic<int32_t>& field, const Values& v) {
    if (!v.empty()) field = Number(v[0]);
}
void SetFlag(std::atomic<bool>& field, const Values& v) {
    field = !v.empty() && Number(v[0]) != 0;
}
void SetFlagKeep(std::atomic<bool>& field, const Values& v) {
    if (!v.empty()) field = Number(v[0]) != 0;
}
void AppendList(std::vector<int32_t>& list, const Values& v) {
    for (const auto& w : v) list.push_back(Number(w));
}

std::string Format1(const char* format, const std::string& arg) {
    const int n = std::snprintf(nullptr, 0, format, arg.c_str());
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::snprintf(out.data(), out.size() + 1, format, arg.c_str());
    return out;
}

// True when the text ends in the first byte of a two-byte character with
// nothing after it.
bool EndsInHalfACharacter(std::string_view text) {
    size_t i = 0, last = 0;
    while (i < text.size()) {
        last = i;
        i += platform::CharLength(text, i);
    }
    return !text.empty() && platform::IsLeadByte(static_cast<uint8_t>(text[last])) &&
           last + 1 == text.size();
}

void ApplySaveDataDirectory(SystemData& d, const Values& v) {
    if (v.empty()) return;
    std::string folder = v[0];
    // A separator added after half a character would pair with it into one
    // two-byte character, and every file would be written under a mangled name.
    if (EndsInHalfACharacter(folder)) {
        std::fprintf(stderr,
                     "default.ini: SaveDataDirectory ends in half a two-byte character and was "
                     "not taken\n");
        return;
    }
    if (!EndsWithSeparator(folder)) folder += '\\';
    if (folder.size() > kPathCapacity) {
        std::fprintf(stderr,
                     "default.ini: SaveDataDirectory is longer than %zu bytes and was not taken\n",
                     kPathCapacity);
        return;
    }
    d.SaveDataDirectory = folder;
    if (DirectoryExists(folder)) return;
    // "%sが存在しません。フォルダを作成しますか？" / "確認"
    const platform::MbResult answer = platform::MessageBoxShow(
        Format1("%s\x82\xaa\x91\xb6\x8d\xdd\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81\x42"
                "\x83\x74\x83\x48\x83\x8b\x83\x5f\x82\xf0\x8d\xec\x90\xac\x82\xb5\x82\xdc"
                "\x82\xb7\x82\xa9\x81\x48",
                folder),
        "\x8a\x6d\x94\x46", platform::MbButtons::OkCancel, platform::MbIcon::Information);
    if (answer != platform::MbResult::Ok) return;
    if (!DirectoryCreatePath(folder)) {
        platform::MessageBoxShow(Format1("Directory Create Error [%s]", folder), "Error",
                                 platform::MbButtons::Ok, platform::MbIcon::Stop);
    }
}

void ApplyCursor(SystemData& d, bool select, const Values& v) {
    if (v.empty()) return;
    const std::string& name = v[0];
    if (name.size() > kPathCapacity) {
        std::fprintf(stderr, "default.ini: %s name is longer than %zu bytes and was not taken\n",
                     select ? "SelectCursor" : "NomalCursor", kPathCapacity);
        return;
    }
    CursorConfiguredNameSet(d, select, name);
    auto cursor = CursorLoadFromArchive(name.c_str());
    if (cursor) {
        CursorSet(d, select, std::move(cursor));
        CursorNameInUseSet(d, select, name);
    }
}

void ApplyWindowSize(SystemData& d, const Values& v) {
    if (v.size() < 2) return;
    const int32_t w = Number(v[0]);
    const int32_t h = Number(v[1]);
    // A size of 0 or below would divide by zero where the picture is scaled,
    // and a huge one asks for surfaces no machine can hold.
    if (w < 1 || h < 1 || w > kGameSizeMax || h > kGameSizeMax) {
        std::fprintf(stderr, "default.ini: WindowSize %d %d is outside 1..%d; %d x %d kept\n", w, h,
                     kGameSizeMax, d.gameWidth.load(), d.gameHeight.load());
        return;
    }
    d.gameWidth = w;
    d.gameHeight = h;
    d.windowClientWidth = w;
    d.windowClientHeight = h;
}

void ApplyKey(SystemData& d, const std::string& key, const Values& v) {
    struct Entry {
        const char* key;
        void (*apply)(SystemData&, const Values&);
    };
    static const Entry kKeys[] = {
        {"WindowSize", ApplyWindowSize},
        {"NomalCursor", [](SystemData& s, const Values& x) { ApplyCursor(s, false, x); }},
        {"SelectCursor", [](SystemData& s, const Values& x) { ApplyCursor(s, true, x); }},
        {"SaveDataIndexCommentStartLength",
         [](SystemData& s, const Values& x) { SetNumber(s.SaveDataIndexCommentStartLength, x); }},
        {"TransitionWaitType",
         [](SystemData& s, const Values& x) { SetNumber(s.TransitionWaitType, x); }},
        {"SelectPointSaveDataEnable",
         [](SystemData& s, const Values& x) { SetFlag(s.SelectPointSaveDataEnable, x); }},
        {"SaveDataIntoSelectPointData",
         [](SystemData& s, const Values& x) { SetFlag(s.SelectPointSaveDataEnable, x); }},
        {"SaveDataIntoHistoryData",
         [](SystemData& s, const Values& x) { SetFlag(s.SaveDataIntoHistoryData, x); }},
        {"SaveDataDirectory", ApplySaveDataDirectory},
        {"FileWriteFalseContinue",
         [](SystemData& s, const Values& x) { SetFlag(s.FileWriteFalseContinue, x); }},
        {"HistoryStringVisibleCompleteOnly",
         [](SystemData& s, const Values& x) { SetFlag(s.HistoryStringVisibleCompleteOnly, x); }},
        {"HistoryRowsMargin",
         [](SystemData& s, const Values& x) { SetNumber(s.HistoryRowsMargin, x); }},
        {"HistoryLineMargin",
         [](SystemData& s, const Values& x) { SetNumber(s.HistoryLineMargin, x); }},
        {"HistorySoundIconPositionType",
         [](SystemData& s, const Values& x) { SetNumber(s.HistorySoundIconPositionType, x); }},
        {"HistorySoundIconPositionSet",
         [](SystemData& s, const Values& x) {
             if (x.size() < 2) return;
             s.HistorySoundIconPositionX = Number(x[0]);
             s.HistorySoundIconPositionY = Number(x[1]);
         }},
        {"HistoryFontEffectSet",
         [](SystemData& s, const Values& x) { SetNumber(s.HistoryFontEffectSet, x); }},
        {"PopmenuDisableHistoryMode",
         [](SystemData& s, const Values& x) { SetFlag(s.PopmenuDisableHistoryMode, x); }},
        {"PopmenuDisableViewMode",
         [](SystemData& s, const Values& x) { SetFlag(s.PopmenuDisableViewMode, x); }},
        {"SkipDrawSmooth", [](SystemData& s, const Values& x) { SetFlag(s.SkipDrawSmooth, x); }},
        {"SelectIDAutoSet", [](SystemData& s, const Values& x) { SetFlag(s.SelectIDAutoSet, x); }},
        {"SoundVolumeType", [](SystemData& s, const Values& x) { SetFlag(s.SoundVolumeType, x); }},
        {"FontShadowThickSize",
         [](SystemData& s, const Values& x) { SetNumber(s.FontShadowThickSize, x); }},
        {"FontBorderThickSize",
         [](SystemData& s, const Values& x) { SetNumber(s.FontBorderThickSize, x); }},
        {"SaveDataIntoKeyWaitIconNumber",
         [](SystemData& s, const Values& x) { SetFlag(s.SaveDataIntoKeyWaitIconNumber, x); }},
        {"SaveDataIntoMouseCursor",
         [](SystemData& s, const Values& x) { SetFlag(s.SaveDataIntoMouseCursor, x); }},
        {"SaveDataWithoutScriptData",
         [](SystemData& s, const Values& x) { SetFlag(s.SaveDataWithoutScriptData, x); }},
        {"SaveDataWithoutGraphicTransmittance",
         [](SystemData& s, const Values& x) {
             AppendList(s.SaveDataWithoutGraphicTransmittance, x);
         }},
        {"SaveDataWithoutGraphicLayer",
         [](SystemData& s, const Values& x) { AppendList(s.SaveDataWithoutGraphicLayer, x); }},
        {"SaveDataWithoutGraphicFile",
         [](SystemData& s, const Values& x) { AppendList(s.SaveDataWithoutGraphicFile, x); }},
        {"SpriteWithoutGraphicAttribute",
         [](SystemData& s, const Values& x) { AppendList(s.SpriteWithoutGraphicAttribute, x); }},
        {"SkipScrollSpeed",
         [](SystemData& s, const Values& x) {
             if (!x.empty() && Number(x[0]) > 0) s.SkipScrollSpeed = Number(x[0]);
         }},
        {"LineHeadManageCharacter",
         [](SystemData& s, const Values& x) {
             if (!x.empty()) LineHeadManageCharacterSet(s, x[0]);
         }},
        {"ModeExclusive", [](SystemData& s, const Values& x) { SetFlagKeep(s.ModeExclusive, x); }},
        {"SelectIsCenterIndicateOn",
         [](SystemData& s, const Values& x) { SetFlagKeep(s.SelectIsCenterIndicateOn, x); }},
        // Accepted, no lasting effect: the window-size-variable flag is set on at
        // start-up after the configuration is read.
        {"DebugMode_SaveDataWithoutScriptData", [](SystemData&, const Values&) {}},
        {"WindowSizeVariable", [](SystemData&, const Values&) {}},
    };
    for (const Entry& e : kKeys) {
        if (key == e.key) {
            e.apply(d, v);
            return;
        }
    }
}

// One line, its comment already cut: words, key, values.
void ApplyLine(SystemData& d, std::string_view line) {
    // Split into words at the separators; '=' ends the key word and stands as
    // a word of its own so that "Key=1" and "Key = 1" read alike.
    std::string key;
    Values values;
    bool haveKey = false;
    bool haveEquals = false;
    bool wordsAfterKey = false;  // a second word before the equals sign
    size_t i = 0;
    while (i < line.size()) {
        if (IsSeparator(line[i])) {
            ++i;
            continue;
        }
        if (line[i] == '=' && !haveEquals) {
            if (!haveKey) return;  // the line starts with the equals sign
            haveEquals = true;
            ++i;
            continue;
        }
        // A word: up to a separator (or '=' while the key is being read).
        std::string word;
        while (i < line.size() && !IsSeparator(line[i])) {
            if (!haveKey && line[i] == '=') break;
            const size_t n = CharAt(line, i);
            if (n == 0) break;
            word.append(line.substr(i, n));
            i += n;
        }
        if (!haveKey) {
            key = std::move(word);
            haveKey = true;
        } else if (!haveEquals) {
            wordsAfterKey = true;
        } else if (static_cast<int>(values.size()) < kConfigMaxValues) {
            values.push_back(std::move(word));
        }
    }
    if (!haveKey || wordsAfterKey) return;
    ApplyKey(d, key, values);
}

}  // namespace

void SystemDataApplyConfig(SystemData& d, std::string_view text) {
    const size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    size_t i = 0;
    while (i < text.size()) {
        // One line: up to the first CR or LF, which is consumed; the LF of a
        // CR LF pair is then an empty line and passed over.
        std::string line;
        bool cut = false;  // the rest of the line is a comment or beyond the limit
        while (i < text.size() && text[i] != '\r' && text[i] != '\n') {
            const size_t n = CharAt(text, i);
            if (!cut && n == 1 && text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/') {
                cut = true;
            }
            if (!cut && line.size() + n > kConfigLineCapacity) cut = true;
            if (!cut) line.append(text.substr(i, n));
            i += n;
        }
        if (i < text.size()) ++i;  // the CR or LF
        if (!line.empty()) ApplyLine(d, line);
    }
}

bool SystemDataLoadConfig(SystemData& d) {
    std::vector<char> bytes;
    uint32_t size = 0;
    std::string text;
    if (ArchiveReadFile(kConfigFileName, &bytes, &size)) {
        text.assign(bytes.data(), std::min<size_t>(size, bytes.size()));
    } else {
        FileReader file;
        if (!file.Open(kConfigFileName, false)) return false;
        const int64_t length = file.GetSize();
        if (length < 0 || length > 0x7FFFFFFF) return false;
        text.resize(static_cast<size_t>(length));
        const uint32_t got =
            text.empty() ? 0 : file.Read(text.data(), static_cast<uint32_t>(text.size()));
        text.resize(got);
    }
    SystemDataApplyConfig(d, text);
    return true;
}

bool SystemData::LoadConfig() {
    return SystemDataLoadConfig(*this);
}

std::shared_ptr<const platform::Cursor> CursorLoadFromArchive(const char* name) {
    if (!name || !*name) return nullptr;
    std::vector<uint8_t> bytes;
    if (!ArchiveReadFileVector(name, bytes)) {
        FileReader file;
        if (!file.Open(name, false)) return nullptr;
        const int64_t length = file.GetSize();
        // No cursor file comes near this; a larger one is not read at all.
        constexpr int64_t kCursorFileMax = 64 << 20;
        if (length <= 0 || length > kCursorFileMax) {
            std::fprintf(stderr, "cursor %s: %s\n", platform::Cp932ToUtf8(name).c_str(),
                         length <= 0 ? "empty file" : "file too large for a cursor");
            return nullptr;
        }
        bytes.resize(static_cast<size_t>(length));
        bytes.resize(file.Read(bytes.data(), static_cast<uint32_t>(bytes.size())));
    }
    auto cursor = std::make_shared<platform::Cursor>();
    std::string why;
    if (!platform::CursorParse(bytes.data(), bytes.size(), *cursor, &why)) {
        std::fprintf(stderr, "cursor %s: %s; the cursor in use stays\n",
                     platform::Cp932ToUtf8(name).c_str(), why.c_str());
        return nullptr;
    }
    return cursor;
}

void CursorReload(SystemData& d) {
    for (bool select : {false, true}) {
        std::string name = CursorNameInUse(d, select);
        if (name.empty()) {
            std::lock_guard<std::mutex> hold(d.cursors.lock);
            name = select ? d.cursors.SelectCursor : d.cursors.NomalCursor;
        }
        if (name.empty()) continue;
        // Read and parse outside the lock; only the exchange holds it.
        auto cursor = CursorLoadFromArchive(name.c_str());
        if (cursor) CursorSet(d, select, std::move(cursor));
    }
}

}  // namespace vexa
