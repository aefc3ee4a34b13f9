// The checks that run over raw script source before it compiles, and the two
// passes that flatten it into one line of single-blank-separated text.
//
// Every function takes the text and its length; a NUL byte ends the text
// earlier.  Each scan steps over a two-byte character as one unit that
// matches nothing, so a trail byte is never taken for a sign.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vexa {

// Each check shows its message box(es) under "Vexa Compiler Error" and
// returns false when the text fails it.
bool CheckQuotationSymmetry(const char* text, size_t length);
bool CheckParenthesisSymmetry(const char* text, size_t length);
bool CheckBracketSymmetry(const char* text, size_t length);
bool CheckBraceSymmetry(const char* text, size_t length);
bool CheckCalculationMethod(const char* text, size_t length);
bool CheckDoubleByteSpace(const char* text, size_t length);

// Rewrite the text in place; the bytes after the new end (up to the old
// end) become NUL.  Both return the new length.
size_t StripCommentsAndNewlines(char* text, size_t length);
size_t CollapseSpaces(char* text, size_t length);

// Returned by CheckAndNormaliseSource for a text that fails a check.
inline constexpr size_t kSourceFails = static_cast<size_t>(-1);

// The six checks and both normalisers in one pass, for the common case of a
// script that passes: returns kSourceFails (and shows no box) exactly when
// one of the six checks would fail, and otherwise writes what
// StripCommentsAndNewlines and then CollapseSpaces would make of the text to
// `out` and returns its length.  Unlike the others it takes `length` as
// SourceLength gives it (no NUL in the text; the caller has measured it
// already, and the scan would otherwise pass over the text once more just
// to find that out).  `out` needs room for `length` bytes; the text itself
// is left as it was.
// `unknownSigns` (when given) is set when the text holds one of "!", "&",
// "|", "?" and "^" outside quoted text and comments: they pass the checks,
// but the evaluator passes over them, which the compiler warns about.
// `lineBreaks` (when given) receives, for every line feed of the text (none
// is left inside quoted text once the checks pass), the position in the
// normalised text of the blank it became part of: a position p of the
// normalised text lies on line 1 + (the number of entries below p).
size_t CheckAndNormaliseSource(const char* text, size_t length, char* out,
                               bool* unknownSigns = nullptr,
                               std::vector<uint32_t>* lineBreaks = nullptr);

// StripCommentsAndNewlines and then CollapseSpaces in one pass.
size_t NormaliseSource(char* text, size_t length);
// The same, written to `out` (room for the text's length) instead of in
// place, noting the line feeds as CheckAndNormaliseSource does; the text is
// left as it was.
size_t NormaliseSourceTo(const char* text, size_t length, char* out,
                         std::vector<uint32_t>* lineBreaks = nullptr);

// The lines (1-based) that hold "!", "&", "|", "?" or "^" outside quoted text
// and comments, each with those signs in the order first met on it.
struct UnknownSignLine {
    int line;
    std::string signs;
};
std::vector<UnknownSignLine> UnknownSignLines(const char* text, size_t length);

// Position of the first byte at or after i, up to n, that is `a` or `b` and a
// character of its own, never the trail byte of a pair (n when there is
// none); i must start a character, and neither byte may be a lead byte.
// Long runs are searched sixteen bytes at a time.  With `out` the bytes
// passed are copied there as well, whole blocks at a time: `out` needs room
// up to the same distance from its start as text + n has from text + i.
size_t FindCharacter(const char* text, size_t i, size_t n, char a, char b, char* out);

// Length of the text up to its first NUL (at most `length`).
size_t SourceLength(const char* text, size_t length);

}  // namespace vexa
