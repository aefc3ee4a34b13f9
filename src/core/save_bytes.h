// Reading and appending the little-endian words of the state image.  Every
// read is checked against the bytes there are: a save file comes from disk
// and may be cut short or damaged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/bytes.h"

namespace vexa {

inline void SaveAppendU32(std::vector<uint8_t>& file, uint32_t v) {
    uint8_t b[4];
    platform::StoreU32Le(b, v);
    file.insert(file.end(), b, b + 4);
}

inline void SaveAppendBytes(std::vector<uint8_t>& file, const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    file.insert(file.end(), b, b + n);
}

// A text and its NUL.
inline void SaveAppendText(std::vector<uint8_t>& file, const std::string& text) {
    SaveAppendBytes(file, text.data(), text.size());
    file.push_back(0);
}

inline void SavePutU32(std::vector<uint8_t>& file, size_t at, uint32_t v) {
    platform::StoreU32Le(file.data() + at, v);
}

// Whether `size` bytes at `at` lie inside `file`.
inline bool SaveInside(std::span<const uint8_t> file, uint64_t at, uint64_t size) {
    return at <= file.size() && size <= file.size() - at;
}

inline bool SaveReadU32(std::span<const uint8_t> file, uint64_t at, uint32_t* v) {
    if (!SaveInside(file, at, 4)) return false;
    *v = platform::LoadU32Le(file.data() + at);
    return true;
}

// The text stored as `length` bytes (its NUL counted) at `at`: what comes
// before the first NUL.  False when the bytes are not all inside the file.
inline bool SaveReadText(std::span<const uint8_t> file, uint64_t at, uint64_t length,
                         std::string* text) {
    if (!SaveInside(file, at, length)) return false;
    const char* p = reinterpret_cast<const char*>(file.data() + at);
    const void* nul = std::memchr(p, 0, length);
    text->assign(p, nul ? static_cast<const char*>(nul) - p : length);
    return true;
}

}  // namespace vexa
