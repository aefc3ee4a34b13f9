// Shift-JIS (code page 932) helpers.  Inside the engine all text stays CP932
// bytes; conversion to UTF-8 happens only at this layer's boundary (window
// titles, menus, fonts, file names).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexa::platform {

// True for the first byte of a two-byte CP932 character.  Fixed to code page
// 932 whatever the machine's locale, so a game reads the same everywhere.
constexpr bool IsLeadByte(uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Length of the character that starts at text[i] inside a text of size n:
// 2 for a lead byte with a trail byte after it, else 1.  A lead byte that is
// the last byte (or stands before a NUL) counts as one byte, so a scan never
// steps over the terminator.
inline size_t CharLength(const char* text, size_t i, size_t n) {
    if (i >= n) return 0;
    if (IsLeadByte(static_cast<uint8_t>(text[i])) && i + 1 < n && text[i + 1] != '\0') return 2;
    return 1;
}
inline size_t CharLength(std::string_view text, size_t i) {
    return CharLength(text.data(), i, text.size());
}

// Same for a NUL-terminated text.
inline size_t CharLength(const char* text) {
    if (text[0] == '\0') return 0;
    if (IsLeadByte(static_cast<uint8_t>(text[0])) && text[1] != '\0') return 2;
    return 1;
}

// Conversions through iconv.  Bytes that do not convert become U+FFFD in
// UTF-8 and '?' in CP932; a conversion never fails as a whole.
std::string Cp932ToUtf8(std::string_view cp932);
std::string Utf8ToCp932(std::string_view utf8);

// ASCII-only case folding (A-Z), stepping over two-byte characters so that a
// trail byte in 0x41..0x5A is never folded.
std::string FoldAsciiCase(std::string_view cp932);
// Case-insensitive compare of two CP932 texts under the same rule.
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace vexa::platform
