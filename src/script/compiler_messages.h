// Texts of the compiler's message boxes (CP932).  Authors know these boxes by
// their exact wording, so the texts stay byte for byte.
#pragma once

#include <cstdio>
#include <string>

#include "platform/messagebox.h"

namespace vexa {

// Shows a compiler message box (stop icon) and returns the answer.
platform::MbResult CompilerBox(const std::string& text,
                               platform::MbButtons buttons = platform::MbButtons::Ok);

// A box text from one of the formats below.
template <class... Args>
std::string CompilerFormat(const char* format, Args... args) {
    std::string out(512, '\0');
    int size = std::snprintf(out.data(), out.size(), format, args...);
    if (size < 0) return std::string();
    if (static_cast<size_t>(size) >= out.size()) {
        out.assign(static_cast<size_t>(size) + 1, '\0');
        std::snprintf(out.data(), out.size(), format, args...);
    }
    out.resize(static_cast<size_t>(size));
    return out;
}

inline constexpr const char kCompilerErrorCaption[] = "Vexa Compiler Error";

inline constexpr const char kMsgQuotation[] =
    "Quotation Symmetry Error\x81i\x83N\x83H\x81[\x83"
    "e\x81[\x83V\x83\x87\x83\x93\x91\xCE\x89\x9E\x83G\x83\x89\x81[\x81j\nLine:  "
    "[%12d]\nString:[%s]";
// The balance boxes end alike: how far the count is off, and the line where
// the text last stood balanced.
#define VEXA_SYMMETRY_TAIL                                   \
    "\nSymmetry Difference Count:[%12d]\nLine:             " \
    "        [%12d]\nString:                   [%s]"
// "Parenthesis Symmetry Error (<pair> mismatch)".
#define VEXA_SYMMETRY_BOX(pair)                            \
    "Parenthesis Symmetry Error\x81i\x8A\x87\x8C\xCA" pair \
    "\x91\xCE\x89\x9E\x83G\x83\x89\x81[\x81j" VEXA_SYMMETRY_TAIL

inline constexpr const char kMsgParenthesis[] = VEXA_SYMMETRY_BOX("()");
inline constexpr const char kMsgFlagDiscrimination[] =
    "Flag Discrimination search Error\x81iFlag\x8E\xAF\x95\xCA\x8Eq\x83G\x83\x89\x81[ "
    "[]"
    "\x82\xCC\x91O\x82\xC9\"Flag\"\"GlobalFlag\"\x93\x99\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8"
    "\x82\xDC\x82\xB9\x82\xF1\x81j" VEXA_SYMMETRY_TAIL;
inline constexpr const char kMsgBracket[] = VEXA_SYMMETRY_BOX("[]");
inline constexpr const char kMsgBrace[] = VEXA_SYMMETRY_BOX("{}");

#undef VEXA_SYMMETRY_BOX
#undef VEXA_SYMMETRY_TAIL
inline constexpr const char kMsgCalculation[] =
    "Calculation Method Error\x81i\x8Cv\x8EZ\x8BL\x8D\x86\x83G\x83\x89\x81[\x81j\nLine:  "
    "[%12d]\nString:[%c%c]";
inline constexpr const char kMsgDoubleByteSpace[] =
    "Double-byte Space Character "
    "Error\x81i\x91S\x8Ap\x83X\x83y\x81[\x83X\x83G\x83\x89\x81[\x81j\nLine:  [%12d]\nString:[%s]";
inline constexpr const char kMsgCommandNotFound[] =
    "Command not found (\x88\xF8\x90\x94\x83G\x83\x8A\x83"
    "A\x82\xC9\x91\xCE\x82\xB7\x82\xE9\x96\xBD\x97\xDF\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82"
    "\xDC\x82\xB9\x82\xF1) \n\nBeforeString:[%s]\nAfter String:[%128.128s]";
inline constexpr const char kMsgCommandParameter[] =
    "Command Parameter not found "
    "(\x96\xBD\x97\xDF\x82\xC9\x91\xCE\x82\xB7\x82\xE9\x88\xF8\x90\x94\x83G\x83\x8A\x83"
    "A\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1) \n\nString:[%s]";
inline constexpr const char kMsgIfBrace[] = "\x8A\x87\x8C\xCA\x91\xCE\x89\x9E\x83G\x83\x89\x81[";
inline constexpr const char kMsgLabelRepetition[] =
    "LABEL repetition (\x93\xAF\x88\xEA\x83\x89\x83x\x83\x8B\x82\xAA\x8F"
    "d\x95\xA1\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB7) \n\nString:[%s]";
inline constexpr const char kMsgLabelNotFound[] =
    "LABEL not found "
    "(\x91\xCE\x89\x9E\x83\x89\x83x\x83\x8B\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9"
    "\x82\xF1) \n\nString:[%s]";

}  // namespace vexa
