#include "script/source_checks.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/messagebox.h"
#include "platform/sjis.h"
#include "script/compiler_messages.h"

namespace vexa {

namespace {

using platform::CharLength;
using platform::MbButtons;
using platform::MbIcon;
using platform::MbResult;

// The boxes quote at most this many bytes of the source.
constexpr size_t kExcerptBytes = 511;

bool IsWhite(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Character classes of the checks, looked up rather than searched for: the
// checks run over every byte of every script.
enum : uint8_t {
    kOperator = 1,
    kBadAfterOperator = 2,
    kUnknownOperator = 4,
    kPlainCode = 8,     // nothing any check looks at outside quoted text
    kPlainQuoted = 16,  // nothing any check looks at inside quoted text
    kPlainCopy = 32,    // copied as it stands by the normalisation
};
constexpr bool IsLead(unsigned c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
constexpr std::array<uint8_t, 256> MakeClasses() {
    std::array<uint8_t, 256> classes{};
    for (unsigned c = 1; c < 256; ++c) {
        if (IsLead(c)) continue;
        // Blanks and line ends are plain code: outside quoted text they only
        // end a variable word, as any plain character does.
        bool special = std::string_view("/\"()[]{}+-*=%<>!&|?^FGS").find(static_cast<char>(c)) !=
                       std::string_view::npos;
        if (!special) classes[c] |= kPlainCode;
        if (c != '"' && c != '\n') classes[c] |= kPlainQuoted;
        if (c != '"' && c != '/' && c != '\n' && c != '\r' && c != '\t' && c != ' ')
            classes[c] |= kPlainCopy;
    }
    for (char c : std::string_view("+-*=/%<>")) classes[static_cast<uint8_t>(c)] |= kOperator;
    for (char c : std::string_view("*=/%<>")) classes[static_cast<uint8_t>(c)] |= kBadAfterOperator;
    for (char c : std::string_view("!&|?^")) classes[static_cast<uint8_t>(c)] |= kUnknownOperator;
    return classes;
}
constexpr std::array<uint8_t, 256> kClasses = MakeClasses();
bool Is(char c, uint8_t klass) {
    return (kClasses[static_cast<uint8_t>(c)] & klass) != 0;
}

// Length of the variable word ("GlobalFlag", "Flag", "GlobalString",
// "String", tried in this order) at i, or 0.
size_t VariableWordAt(const char* text, size_t i, size_t n) {
    // Only the words starting with the letter at i can match, and the two
    // "Global" words differ after their common start.
    auto matches = [&](std::string_view word) {
        return i + word.size() <= n && std::memcmp(text + i, word.data(), word.size()) == 0;
    };
    switch (text[i]) {
        case 'G':
            if (matches("GlobalFlag")) return 10;
            return matches("GlobalString") ? 12 : 0;
        case 'F':
            return matches("Flag") ? 4 : 0;
        case 'S':
            return matches("String") ? 6 : 0;
        default:
            return 0;
    }
}

// Whether a "//" comment starts at i.
bool CommentAt(const char* text, size_t i, size_t n) {
    return text[i] == '/' && i + 1 < n && text[i + 1] == '/';
}

// Position of the line feed that ends the comment starting at i (n when the
// text ends first).  The comment is stepped over character by character, so
// a trail byte is never taken for its end.
size_t CommentEnd(const char* text, size_t i, size_t n) {
    while (i < n && text[i] != '\n') i += CharLength(text, i, n);
    return i;
}

// Up to kExcerptBytes bytes from `from`, never cutting a two-byte character.
std::string Excerpt(const char* text, size_t from, size_t n, bool stopAtLineEnd = false) {
    size_t i = from;
    while (i < n) {
        if (stopAtLineEnd && (text[i] == '\r' || text[i] == '\n')) break;
        size_t len = CharLength(text, i, n);
        if (i + len - from > kExcerptBytes) break;
        i += len;
    }
    return std::string(text + from, i - from);
}

enum class At { Code, Quoted, QuoteMark };

// Walks the text outside comments.  visit(i, length, where) sees every
// character that is not part of a comment and returns how many bytes it has
// consumed (at least `length`), or 0 to stop the walk.  A double quote
// toggles the quoted state; with `quoteEndsAtLineEnd` a line end closes it.
template <class Visit>
void WalkSource(const char* text, size_t n, bool quoteEndsAtLineEnd, Visit visit) {
    bool quoted = false;
    size_t i = 0;
    while (i < n) {
        char c = text[i];
        if (!quoted && CommentAt(text, i, n)) {
            i = CommentEnd(text, i, n);
            continue;
        }
        size_t len = CharLength(text, i, n);
        At where = quoted ? At::Quoted : At::Code;
        if (c == '"') {
            quoted = !quoted;
            where = At::QuoteMark;
        } else if (c == '\n' && quoteEndsAtLineEnd) {
            quoted = false;
        }
        size_t used = visit(i, len, where);
        if (used == 0) return;
        i += used;
    }
}

// Position of the next byte that is not white space, passing over comments;
// n when there is none.
size_t NextNonBlank(const char* text, size_t i, size_t n) {
    while (i < n) {
        if (IsWhite(text[i])) {
            ++i;
        } else if (CommentAt(text, i, n)) {
            i = CommentEnd(text, i, n);
        } else {
            break;
        }
    }
    return i;
}

// Checks 2 and 4: a pair of signs that must balance outside quoted text.
// (Quoted signs are left out: the statement compiler does not count them
// either, so a message may hold a lone "(" or "}".)
bool CheckSymmetry(const char* text, size_t length, char open, char close, const char* message) {
    size_t n = SourceLength(text, length);
    int depth = 0;
    int lineFeeds = 0;
    int rememberedLine = 0;
    size_t rememberedPos = 0;
    WalkSource(text, n, false, [&](size_t i, size_t len, At where) -> size_t {
        char c = text[i];
        if (c == '\n') {
            ++lineFeeds;
            if (depth == 0) {
                rememberedLine = lineFeeds;
                rememberedPos = i + 1;
            }
        } else if (where == At::Code) {
            if (c == open) ++depth;
            if (c == close) --depth;
        }
        return len;
    });
    if (depth == 0) return true;
    CompilerBox(
        CompilerFormat(message, depth, rememberedLine, Excerpt(text, rememberedPos, n).c_str()),
        MbButtons::Ok);
    return false;
}

}  // namespace

size_t SourceLength(const char* text, size_t length) {
    const void* nul = std::memchr(text, '\0', length);
    return nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : length;
}

bool CheckQuotationSymmetry(const char* text, size_t length) {
    size_t n = SourceLength(text, length);
    bool ok = true;
    int lineFeeds = 0;
    WalkSource(text, n, false, [&](size_t i, size_t len, At where) -> size_t {
        if (text[i] != '\n') return len;
        ++lineFeeds;
        if (where != At::Quoted) return len;
        ok = false;
        std::string box = CompilerFormat(kMsgQuotation, lineFeeds, Excerpt(text, i + 1, n).c_str());
        return CompilerBox(box, MbButtons::RetryCancel) == MbResult::Cancel ? 0 : len;
    });
    return ok;
}

bool CheckParenthesisSymmetry(const char* text, size_t length) {
    return CheckSymmetry(text, length, '(', ')', kMsgParenthesis);
}

bool CheckBraceSymmetry(const char* text, size_t length) {
    return CheckSymmetry(text, length, '{', '}', kMsgBrace);
}

bool CheckBracketSymmetry(const char* text, size_t length) {
    size_t n = SourceLength(text, length);
    bool ok = true;
    int depth = 0;
    int lineFeeds = 0;
    int rememberedLine = 0;
    size_t rememberedPos = 0;
    bool afterVariableWord = false;
    WalkSource(text, n, false, [&](size_t i, size_t len, At where) -> size_t {
        char c = text[i];
        if (c == '\n') {
            ++lineFeeds;
            if (depth == 0) {
                rememberedLine = lineFeeds;
                rememberedPos = i + 1;
            }
        }
        if (where != At::Code || IsWhite(c)) {
            afterVariableWord = false;
            return len;
        }
        if (c == '[') {
            ++depth;
            if (!afterVariableWord) {
                ok = false;
                CompilerBox(CompilerFormat(kMsgFlagDiscrimination, depth, rememberedLine,
                                           Excerpt(text, rememberedPos, n).c_str()),
                            MbButtons::Ok);
            }
            afterVariableWord = false;
            return len;
        }
        if (c == ']') --depth;
        size_t wordLength = VariableWordAt(text, i, n);
        afterVariableWord = wordLength != 0;
        return wordLength != 0 ? wordLength : len;
    });
    if (depth != 0) {
        ok = false;
        CompilerBox(CompilerFormat(kMsgBracket, depth, rememberedLine,
                                   Excerpt(text, rememberedPos, n).c_str()),
                    MbButtons::Ok);
    }
    return ok;
}

bool CheckCalculationMethod(const char* text, size_t length) {
    size_t n = SourceLength(text, length);
    bool ok = true;
    int lineFeeds = 0;
    WalkSource(text, n, false, [&](size_t i, size_t len, At where) -> size_t {
        char c = text[i];
        if (c == '\n') ++lineFeeds;
        if (where != At::Code || !Is(c, kOperator | kUnknownOperator)) return len;
        size_t next = NextNonBlank(text, i + 1, n);
        char following = next < n ? text[next] : '\0';
        if (Is(c, kOperator)) {
            if (!Is(following, kBadAfterOperator)) return len;
            ok = false;
            std::string box = CompilerFormat(kMsgCalculation, lineFeeds, c, following);
            return CompilerBox(box, MbButtons::RetryCancel) == MbResult::Cancel ? 0 : len;
        }
        // The evaluator knows no "!", "&", "|", "?" or "^": "a != b" would
        // silently become "a = b" and "a && b" just "b", so they are refused
        // here.  A pair such as "!=" or "&&" gives one box.
        ok = false;
        bool pair = Is(following, kOperator | kUnknownOperator);
        std::string box = CompilerFormat(kMsgCalculation, lineFeeds, c, pair ? following : 'X');
        if (!pair) box.erase(box.size() - 2, 1);
        if (CompilerBox(box, MbButtons::RetryCancel) == MbResult::Cancel) return 0;
        if (!pair) return len;
        // Step onto the second sign of the pair, counting the line feeds
        // passed on the way.
        for (size_t k = i + 1; k < next; ++k) {
            if (text[k] == '\n') ++lineFeeds;
        }
        return next + 1 - i;
    });
    return ok;
}

bool CheckDoubleByteSpace(const char* text, size_t length) {
    size_t n = SourceLength(text, length);
    bool ok = true;
    int lineFeeds = 0;
    size_t lineStart = 0;
    WalkSource(text, n, true, [&](size_t i, size_t len, At where) -> size_t {
        if (text[i] == '\n') {
            ++lineFeeds;
            lineStart = i + 1;
            return len;
        }
        if (where != At::Code || len != 2) return len;
        if (static_cast<uint8_t>(text[i]) != 0x81 || static_cast<uint8_t>(text[i + 1]) != 0x40)
            return len;
        ok = false;
        std::string box = CompilerFormat(kMsgDoubleByteSpace, lineFeeds,
                                         Excerpt(text, lineStart, n, true).c_str());
        return CompilerBox(box, MbButtons::RetryCancel) == MbResult::Cancel ? 0 : len;
    });
    return ok;
}

bool SourcePassesChecks(const char* text, size_t length) {
    size_t n = SourceLength(text, length);
    bool quoted = false;
    bool afterVariableWord = false;
    int parentheses = 0, brackets = 0, braces = 0;
    size_t i = 0;
    while (i < n) {
        char c = text[i];
        if (!quoted && CommentAt(text, i, n)) {
            i = CommentEnd(text, i, n);
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
            afterVariableWord = false;
            ++i;
            continue;
        }
        size_t len = CharLength(text, i, n);
        if (quoted) {
            if (c == '\n') return false;  // check 1
            i += len;
            // Quoted text is mostly message text: step over it, pairs and
            // all, until a quote or a line end.
            while (i < n) {
                uint8_t b = static_cast<uint8_t>(text[i]);
                if (Is(text[i], kPlainQuoted)) {
                    ++i;
                } else if (IsLead(b)) {
                    i += i + 1 < n ? 2 : 1;
                } else {
                    break;
                }
            }
            continue;
        }
        if (Is(c, kPlainCode)) {
            afterVariableWord = false;
            ++i;
            while (i < n && Is(text[i], kPlainCode)) ++i;
            continue;
        }
        if (len == 2) {
            if (static_cast<uint8_t>(c) == 0x81 && static_cast<uint8_t>(text[i + 1]) == 0x40)
                return false;  // check 6
            afterVariableWord = false;
            i += 2;
            continue;
        }
        if (c == '[') {
            ++brackets;
            if (!afterVariableWord) return false;  // check 3
        } else if (c == ']') {
            --brackets;
        } else if (c == '(') {
            ++parentheses;
        } else if (c == ')') {
            --parentheses;
        } else if (c == '{') {
            ++braces;
        } else if (c == '}') {
            --braces;
        } else if (Is(c, kUnknownOperator)) {
            return false;  // check 5
        } else if (Is(c, kOperator)) {
            size_t next = NextNonBlank(text, i + 1, n);
            if (next < n && Is(text[next], kBadAfterOperator)) return false;  // check 5
        } else if (size_t wordLength = VariableWordAt(text, i, n)) {
            afterVariableWord = true;
            i += wordLength;
            continue;
        }
        afterVariableWord = false;
        ++i;
    }
    return parentheses == 0 && brackets == 0 && braces == 0;
}

size_t NormaliseSource(char* text, size_t length) {
    size_t n = SourceLength(text, length);
    size_t out = 0;
    bool quoted = false;
    bool blank = false;  // a run of blanks is waiting to be written as one
    size_t i = 0;
    while (i < n) {
        char c = text[i];
        if (!quoted && CommentAt(text, i, n)) {
            i = CommentEnd(text, i, n);
            continue;
        }
        size_t len = CharLength(text, i, n);
        if (!quoted && len == 1 && IsWhite(c)) {
            // Line ends and indentation come in runs; a run is one blank.
            blank = true;
            ++i;
            while (i < n && IsWhite(text[i])) ++i;
            continue;
        }
        if (blank) {
            text[out++] = ' ';
            blank = false;
        }
        if (c == '"') quoted = !quoted;
        for (size_t k = 0; k < len; ++k) text[out++] = text[i + k];
        i += len;
        // Copy on while nothing needs the full step: plain characters, pairs,
        // anything but a quote inside quoted text, and a lone blank before a
        // plain character (it stays one blank).
        const uint8_t copied = quoted ? kPlainQuoted : kPlainCopy;
        while (i < n) {
            char b = text[i];
            if (Is(b, copied)) {
                text[out++] = text[i++];
            } else if (IsLead(static_cast<uint8_t>(b))) {
                if (i + 1 >= n) break;
                text[out++] = text[i++];
                text[out++] = text[i++];
            } else if (!quoted && b == ' ' && i + 1 < n && Is(text[i + 1], kPlainCopy)) {
                text[out++] = ' ';
                text[out++] = text[i + 1];
                i += 2;
            } else {
                break;
            }
        }
    }
    if (blank) text[out++] = ' ';
    std::memset(text + out, 0, n - out);
    return out;
}

size_t StripCommentsAndNewlines(char* text, size_t length) {
    size_t n = SourceLength(text, length);
    size_t out = 0;
    bool quoted = false;
    size_t i = 0;
    while (i < n) {
        char c = text[i];
        if (!quoted && CommentAt(text, i, n)) {
            i = CommentEnd(text, i, n);
            continue;
        }
        size_t len = CharLength(text, i, n);
        if (c == '"') quoted = !quoted;
        if (!quoted && len == 1 && (c == '\n' || c == '\r' || c == '\t')) {
            text[out++] = ' ';
        } else {
            for (size_t k = 0; k < len; ++k) text[out++] = text[i + k];
        }
        i += len;
    }
    std::memset(text + out, 0, n - out);
    return out;
}

size_t CollapseSpaces(char* text, size_t length) {
    size_t n = SourceLength(text, length);
    size_t out = 0;
    bool quoted = false;
    size_t i = 0;
    while (i < n) {
        char c = text[i];
        size_t len = CharLength(text, i, n);
        if (c == '"') quoted = !quoted;
        if (!quoted && c == ' ' && i + 1 < n && text[i + 1] == ' ') {
            ++i;
            continue;
        }
        for (size_t k = 0; k < len; ++k) text[out++] = text[i + k];
        i += len;
    }
    std::memset(text + out, 0, n - out);
    return out;
}

}  // namespace vexa
