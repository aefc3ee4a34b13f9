/*
 * Converts text between CP932 and UTF-8, and folds or compares CP932 text without regard to ASCII
 * case. Both conversions return pure ASCII as it is and send the rest through Convert, with their
 * own code page names and replacement text. The case functions do without iconv and walk the bytes
 * by CharLength, which keeps them on character boundaries.
 */
#include "platform/sjis.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>

namespace vexa::platform {

namespace {

// iconv descriptors are not thread-safe; each conversion opens its own, which
// is cheap next to what callers do with the text (window titles, file names).
std::string Convert(const char* to, const char* from, std::string_view in, std::string_view bad) {
    iconv_t cd = iconv_open(to, from);
    // With no such converter on the system, the input comes back unconverted.
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
    std::string out;
    out.reserve(in.size() * 3 / 2 + 4);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buffer[1024];
    while (srcLeft > 0) {
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer, dst - buffer);
        if (r == static_cast<size_t>(-1)) {
            // A full buffer is no error: iconv has moved src and srcLeft past what it converted,
            // so the next turn resumes there.
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL (truncated sequence at the end): replace one byte and go on.
            out.append(bad);
            ++src;
            --srcLeft;
        }
    }
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer, dst - buffer);
    iconv_close(cd);
    return out;
}

bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view cp932) {
    if (IsAscii(cp932)) return std::string(cp932);
    return Convert("UTF-8", "CP932", cp932, "\xEF\xBF\xBD");
}

std::string Utf8ToCp932(std::string_view utf8) {
    if (IsAscii(utf8)) return std::string(utf8);
    return Convert("CP932", "UTF-8", utf8, "?");
}

std::string FoldAsciiCase(std::string_view cp932) {
    std::string out(cp932);
    for (size_t i = 0; i < out.size();) {
        size_t len = CharLength(out, i);
        // In the pair 83 41 the 41 is a trail byte, not 'A'; len is 2, so it stays.
        if (len == 1 && out[i] >= 'A' && out[i] <= 'Z')
            out[i] = static_cast<char>(out[i] - 'A' + 'a');
        i += len;
    }
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size();) {
        size_t len = CharLength(a, i);
        // Only a is measured. b stays in step because any difference beyond ASCII case ends the
        // compare, and equal sizes keep b[i + 1] in range.
        if (len == 2) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
        } else {
            char x = a[i], y = b[i];
            if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
            if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
            if (x != y) return false;
        }
        i += len;
    }
    return true;
}

}  // namespace vexa::platform
