#include "script/source_checks.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
    kUnknownSign = 4,
};
constexpr std::array<uint8_t, 256> MakeClasses() {
    std::array<uint8_t, 256> classes{};
    for (char c : std::string_view("+-*=/%<>")) classes[static_cast<uint8_t>(c)] |= kOperator;
    for (char c : std::string_view("*=/%<>")) classes[static_cast<uint8_t>(c)] |= kBadAfterOperator;
    for (char c : std::string_view("!&|?^")) classes[static_cast<uint8_t>(c)] |= kUnknownSign;
    return classes;
}
constexpr std::array<uint8_t, 256> kClasses = MakeClasses();
bool Is(char c, uint8_t klass) {
    return (kClasses[static_cast<uint8_t>(c)] & klass) != 0;
}

// Length of the variable word ("GlobalFlag", "Flag", "GlobalString",
// "String", tried in this order) at i, or 0.
[[gnu::always_inline]] inline size_t VariableWordAt(const char* text, size_t i, size_t n) {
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

// What a byte outside quoted text means to the combined scan below.
enum CodeClass : uint8_t {
    kCodePlain,  // copied; nothing is checked
    kCodeWhite,
    kCodeQuote,
    kCodeSlash,     // an operator, or the start of a comment
    kCodeSign,      // "+" or "-": an operator that may follow another
    kCodeOperator,  // refused right after another operator
    kCodeUnknown,   // a sign the evaluator does not know: passed, but worth a warning
    kCodeOpenParenthesis,
    kCodeCloseParenthesis,
    kCodeOpenBracket,
    kCodeCloseBracket,
    kCodeOpenBrace,
    kCodeCloseBrace,
    kCodeWordStart,  // may start "Flag", "GlobalFlag", "String" or "GlobalString"
    kCodeLead,
};
constexpr std::array<CodeClass, 256> MakeCodeClasses() {
    std::array<CodeClass, 256> classes{};
    for (unsigned c = 0; c < 256; ++c) {
        if (platform::IsLeadByte(static_cast<uint8_t>(c))) classes[c] = kCodeLead;
    }
    auto set = [&](std::string_view bytes, CodeClass klass) {
        for (char c : bytes) classes[static_cast<uint8_t>(c)] = klass;
    };
    set(" \n\r\t", kCodeWhite);
    set("\"", kCodeQuote);
    set("/", kCodeSlash);
    set("+-", kCodeSign);
    set("*=%<>", kCodeOperator);
    set("!&|?^", kCodeUnknown);
    set("(", kCodeOpenParenthesis);
    set(")", kCodeCloseParenthesis);
    set("[", kCodeOpenBracket);
    set("]", kCodeCloseBracket);
    set("{", kCodeOpenBrace);
    set("}", kCodeCloseBrace);
    set("FGS", kCodeWordStart);
    return classes;
}
constexpr std::array<CodeClass, 256> kCodeClasses = MakeCodeClasses();

CodeClass CodeClassOf(char c) {
    return kCodeClasses[static_cast<uint8_t>(c)];
}

// Position of the first byte at or after i that is `a` or `b`, n when none.
// Quoted text and comments are long runs that only their end matters in, so
// they are searched sixteen bytes at a time; with `out` the bytes passed are
// copied there too (a whole block at a time, so `out` must have room up to
// the same distance from its start as text + n has from text).
size_t FindEither(const char* text, size_t i, size_t n, char a, char b, char* out) {
    const size_t from = i;
#ifdef __SSE2__
    const __m128i wantedA = _mm_set1_epi8(a);
    const __m128i wantedB = _mm_set1_epi8(b);
    for (; i + 16 <= n; i += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        if (out) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (i - from)), block);
        int found = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(block, wantedA), _mm_cmpeq_epi8(block, wantedB)));
        if (found != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(found)));
    }
#endif
    for (; i < n && text[i] != a && text[i] != b; ++i) {
        if (out) out[i - from] = text[i];
    }
    return i;
}

}  // namespace

// `a` and `b` are no lead bytes, so the byte found is a trail byte exactly
// when an odd number of lead bytes stand right before it: each pair of them
// is one character, and an odd one out takes the byte found as its trail.
size_t FindCharacter(const char* text, size_t i, size_t n, char a, char b, char* out) {
    const size_t from = i;
    for (;;) {
        size_t found = FindEither(text, i, n, a, b, out ? out + (i - from) : nullptr);
        if (found == n) return n;
        size_t leads = found;
        while (leads > i && platform::IsLeadByte(static_cast<uint8_t>(text[leads - 1]))) --leads;
        if ((found - leads) % 2 == 0) return found;
        if (out) out[found - from] = text[found];
        i = found + 1;
    }
}

namespace {

// No position at all, for the positions the scan below remembers.
constexpr size_t kNowhere = static_cast<size_t>(-1);

// The six checks and both normalisers in one walk over the first n bytes
// (no NUL among them), for the common case of a script that passes.  Writes
// the normalised text to `out` (room for n bytes; it never gets longer) and
// returns its length; with kCheck it returns kSourceFails as soon as a check would
// fail.  Without kCheck a line end inside quoted text does not end it, as in
// the normalisers.
// With `breaks` the output position of each line feed's blank is noted (see
// CheckAndNormaliseSource).
template <bool kCheck>
size_t CheckAndNormalise(const char* text, size_t n, char* out, bool* unknownSigns,
                         std::vector<uint32_t>* breaks) {
    size_t i = 0;
    size_t o = 0;
    // The checks that look at a neighbour compare positions rather than keep
    // flags that every other byte would have to clear:
    size_t wordEnd = kNowhere;      // input position after the last variable word
    size_t operatorEnd = kNowhere;  // output position after the last operator
    size_t blankEnd = kNowhere;     // output position after the last blank
    int parentheses = 0, brackets = 0, braces = 0;
    while (i < n) {
        char c = text[i];
        if (CodeClassOf(c) == kCodeWhite) {
            // A run of blanks and line ends, comments in it included, is
            // one blank: only the first of the run writes one.  An operator
            // with only such a run before the next sign is still right
            // before it.  Blanks and names are most of the code, and tested
            // for before the switch: the jump through its table is what
            // costs most here, the more so the harder it is to predict.
            if (o != blankEnd) {
                out[o++] = ' ';
                blankEnd = o;
                if (operatorEnd == o - 1) operatorEnd = o;
            }
            // The run's one blank is at o - 1; each line feed in the run
            // ends a line there.
            if (breaks) {
                do {
                    if (text[i] == '\n') breaks->push_back(static_cast<uint32_t>(o - 1));
                    ++i;
                } while (i < n && CodeClassOf(text[i]) == kCodeWhite);
            } else {
                do ++i;
                while (i < n && CodeClassOf(text[i]) == kCodeWhite);
            }
            if (i == n) break;
            c = text[i];
        }
        if (CodeClassOf(c) == kCodePlain) {
            // Names and numbers: copy the whole run.
            do {
                out[o++] = c;
                if (++i == n) break;
                c = text[i];
            } while (CodeClassOf(c) == kCodePlain);
            continue;
        }
        switch (CodeClassOf(c)) {
            case kCodeQuote: {
                out[o++] = '"';
                size_t end = FindCharacter(text, i + 1, n, '"', kCheck ? '\n' : '"', out + o);
                o += end - (i + 1);
                i = end;
                if (i == n) continue;
                if (kCheck && text[i] == '\n')
                    return kSourceFails;  // a line end inside quoted text
                out[o++] = '"';
                ++i;
                continue;
            }
            case kCodeSlash:
                if (i + 1 < n && text[i + 1] == '/') {
                    i = FindCharacter(text, i + 2, n, '\n', '\n', nullptr);
                    continue;
                }
                [[fallthrough]];
            case kCodeOperator:
                if (kCheck && o == operatorEnd) return kSourceFails;
                [[fallthrough]];
            case kCodeSign:
                out[o++] = c;
                operatorEnd = o;
                ++i;
                continue;
            case kCodeWhite:  // dealt with above
            case kCodePlain:
                break;
            default:  // the table holds no other class: no range check before the jump
                __builtin_unreachable();
            case kCodeUnknown:
                if (kCheck) *unknownSigns = true;
                break;
            case kCodeOpenParenthesis:
                ++parentheses;
                break;
            case kCodeCloseParenthesis:
                --parentheses;
                break;
            case kCodeOpenBracket:
                if (kCheck && i != wordEnd) return kSourceFails;  // no variable word right before
                ++brackets;
                break;
            case kCodeCloseBracket:
                --brackets;
                break;
            case kCodeOpenBrace:
                ++braces;
                break;
            case kCodeCloseBrace:
                --braces;
                break;
            case kCodeWordStart:
                if (size_t length = VariableWordAt(text, i, n)) {
                    // The words are 4 to 12 bytes: two fixed-size copies that
                    // may overlap are cheaper than a call.
                    size_t half = length < 8 ? 4 : 8;
                    std::memcpy(out + o, text + i, half);
                    std::memcpy(out + o + length - 4, text + i + length - 4, 4);
                    o += length;
                    i += length;
                    wordEnd = i;
                    continue;
                }
                break;
            case kCodeLead:
                if (i + 1 == n) break;  // a lead byte with nothing after it
                if (kCheck && static_cast<uint8_t>(c) == 0x81 && text[i + 1] == 0x40)
                    return kSourceFails;  // a full-width space
                out[o++] = c;
                out[o++] = text[i + 1];
                i += 2;
                continue;
        }
        // A sign that is copied as it stands.
        out[o++] = c;
        ++i;
    }
    if (kCheck && (parentheses != 0 || brackets != 0 || braces != 0)) return kSourceFails;
    return o;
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
        if (where != At::Code || !Is(c, kOperator)) return len;
        size_t next = NextNonBlank(text, i + 1, n);
        char following = next < n ? text[next] : '\0';
        if (!Is(following, kBadAfterOperator)) return len;
        ok = false;
        std::string box = CompilerFormat(kMsgCalculation, lineFeeds, c, following);
        return CompilerBox(box, MbButtons::RetryCancel) == MbResult::Cancel ? 0 : len;
    });
    return ok;
}

std::vector<UnknownSignLine> UnknownSignLines(const char* text, size_t length) {
    size_t n = SourceLength(text, length);
    std::vector<UnknownSignLine> lines;
    int line = 1;
    WalkSource(text, n, false, [&](size_t i, size_t len, At where) -> size_t {
        char c = text[i];
        if (c == '\n') ++line;
        if (where != At::Code || !Is(c, kUnknownSign)) return len;
        if (lines.empty() || lines.back().line != line) lines.push_back({line, {}});
        std::string& signs = lines.back().signs;
        if (signs.find(c) == std::string::npos) signs += c;
        return len;
    });
    return lines;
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

size_t CheckAndNormaliseSource(const char* text, size_t length, char* out, bool* unknownSigns,
                               std::vector<uint32_t>* lineBreaks) {
    bool unknown = false;
    size_t result = CheckAndNormalise<true>(text, length, out, &unknown, lineBreaks);
    if (unknownSigns) *unknownSigns = unknown;
    return result;
}

size_t NormaliseSourceTo(const char* text, size_t length, char* out,
                         std::vector<uint32_t>* lineBreaks) {
    return CheckAndNormalise<false>(text, SourceLength(text, length), out, nullptr, lineBreaks);
}

size_t NormaliseSource(char* text, size_t length) {
    size_t n = SourceLength(text, length);
    // The scan copies whole blocks and runs with memcpy, which may not meet
    // text it has still to read: it writes aside.
    std::unique_ptr<char[]> normalised = std::make_unique_for_overwrite<char[]>(n);
    size_t out = CheckAndNormalise<false>(text, n, normalised.get(), nullptr, nullptr);
    std::memcpy(text, normalised.get(), out);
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
