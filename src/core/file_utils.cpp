#include "core/file_utils.h"

#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/sjis.h"

namespace vexa {

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// The text up to its first NUL, if it holds one.
std::string_view UpToNul(std::string_view text) {
    size_t nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

bool EnsureDirectory(std::string_view path) {
    // Checked again after a failed create: another process may have made it.
    return DirectoryExists(path) || platform::DirectoryCreate(path) || DirectoryExists(path);
}

}  // namespace

bool EndsWithSeparator(std::string_view text) {
    size_t i = 0;
    bool last = false;
    while (i < text.size()) {
        size_t len = platform::CharLength(text, i);
        last = len == 1 && IsSeparator(text[i]);
        i += len;
    }
    return last;
}

bool FileExists(std::string_view name) {
    name = UpToNul(name);
    if (name.empty()) return false;
    for (const auto& found : platform::FindFiles(name)) {
        if (!found.directory) return true;
    }
    return false;
}

bool DirectoryExists(std::string_view path) {
    path = UpToNul(path);
    std::string_view stripped = EndsWithSeparator(path) ? path.substr(0, path.size() - 1) : path;
    if (stripped.empty()) return !path.empty() && platform::PathIsDirectory(path);  // the root
    for (const auto& found : platform::FindFiles(stripped)) {
        if (found.directory) return true;
    }
    return false;
}

bool DirectoryCreatePath(std::string_view path) {
    path = UpToNul(path);
    if (path.empty()) return false;
    if (DirectoryExists(path)) return true;
    if (platform::DirectoryCreate(path)) return true;

    // Every prefix that ends in a separator, from the first component on, so
    // that relative paths with short first names ("a\b\") work as well as
    // absolute ones; prefixes that are only separators (the root) are passed.
    bool sawName = false;
    size_t i = 0;
    while (i < path.size()) {
        size_t len = platform::CharLength(path, i);
        if (len == 1 && IsSeparator(path[i])) {
            if (sawName && !EnsureDirectory(path.substr(0, i + 1))) return false;
        } else {
            sawName = true;
        }
        i += len;
    }
    // A last folder without a separator after it is made too, so that success
    // means the path exists.
    return EnsureDirectory(path);
}

bool FileGetTimes(std::string_view name, uint64_t* creation, uint64_t* lastAccess,
                  uint64_t* lastWrite) {
    name = UpToNul(name);
    // Opened first, as a reader would: a directory or a file held exclusively
    // has no times to give.
    platform::NativeFile file;
    if (!file.OpenRead(name, platform::Share::Read)) {
        for (uint64_t* out : {creation, lastAccess, lastWrite}) {
            if (out) *out = 0;
        }
        return false;
    }
    return platform::FileTimesGet(name, creation, lastAccess, lastWrite);
}

const char* StrChrDbcs(const char* text, char c) {
    if (!text) return nullptr;
    while (*text != '\0') {
        size_t len = platform::CharLength(text);
        if (len == 1 && *text == c) return text;
        text += len;
    }
    return nullptr;
}

char* StrChrDbcs(char* text, char c) {
    return const_cast<char*>(StrChrDbcs(static_cast<const char*>(text), c));
}

size_t StrFieldGet(const char* text, char* buffer, char separator, int n) {
    if (!text) return 0;
    size_t size = std::strlen(text);
    size_t i = 0;
    for (int skipped = 0; skipped < n && i < size; ++skipped) {
        while (i < size) {
            size_t len = platform::CharLength(text, i, size);
            i += len;
            if (len == 1 && text[i - 1] == separator) break;
        }
    }
    if (i >= size) return 0;
    size_t end = i;
    while (end < size) {
        size_t len = platform::CharLength(text, end, size);
        if (len == 1 && text[end] == separator) break;
        end += len;
    }
    size_t length = end - i;
    if (buffer) {
        std::memcpy(buffer, text + i, length);
        buffer[length] = '\0';
    }
    return length + 1;
}

bool StrFieldGetString(const char* text, std::string* field, char separator, int n) {
    size_t size = StrFieldGet(text, nullptr, separator, n);
    if (size == 0) {
        if (field) field->clear();
        return false;
    }
    if (field) {
        field->assign(size, '\0');
        StrFieldGet(text, field->data(), separator, n);
        field->resize(size - 1);
    }
    return true;
}

namespace {

// 32 uniform bits from a generator that promises only 15 per call (RAND_MAX
// may be 32767): 15 + 15 + 2 bits.  The low bits of each call are uniform as
// long as RAND_MAX + 1 is a power of two, which it is on every runtime we
// build with.
uint64_t Draw32() {
    uint64_t high = static_cast<uint64_t>(std::rand() & 0x7FFF);
    uint64_t middle = static_cast<uint64_t>(std::rand() & 0x7FFF);
    uint64_t low = static_cast<uint64_t>(std::rand() & 0x3);
    return high << 17 | middle << 2 | low;
}

}  // namespace

int32_t RandomRange(int32_t min, int32_t max) {
    if (max <= min) return max;
    // In 64 bits the size of the range cannot overflow (INT_MIN..INT_MAX is
    // 2^32 values), and the rejection bound keeps every value equally likely.
    const uint64_t n = static_cast<uint64_t>(static_cast<int64_t>(max) - min) + 1;
    const uint64_t space = uint64_t{1} << 32;
    const uint64_t limit = space - space % n;  // more than half of the space
    uint64_t r;
    do {
        r = Draw32();
    } while (r >= limit);
    return static_cast<int32_t>(static_cast<int64_t>(min) + static_cast<int64_t>(r % n));
}

bool LocalTimeGet(int* year, int* month, int* day, int* hour, int* minute, int* second,
                  int* millisecond, int* weekday) {
    platform::LocalTime now;
    if (!platform::LocalTimeNow(&now)) return false;
    if (year) *year = now.year;
    if (month) *month = now.month;
    if (day) *day = now.day;
    if (hour) *hour = now.hour;
    if (minute) *minute = now.minute;
    if (second) *second = now.second;
    if (millisecond) *millisecond = now.millisecond;
    if (weekday) *weekday = now.weekday;
    return true;
}

}  // namespace vexa
