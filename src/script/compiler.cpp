#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "script/compiler.h"
#include "script/compiler_records.h"
#include "script/source_checks.h"

namespace vexa {

bool ScriptCompile(const std::string& scriptName, std::string& text, CompiledScript& out) {
    size_t length = SourceLength(text.data(), text.size());
    char* source = text.data();
    // Most scripts pass: one scan says so and normalises them on the way.  It
    // writes aside, so that a failing text is still whole when the checks run
    // one by one, in their order, to show their boxes, and so that the
    // warnings below can still name the source lines.
    std::unique_ptr<char[]> normalised = std::make_unique_for_overwrite<char[]>(length);
    bool unknownSigns = false;
    size_t normalisedLength = CheckAndNormaliseSource(source, length, normalised.get(), &unknownSigns);
    if (normalisedLength == kSourceFails) {
        if (!CheckQuotationSymmetry(source, length) || !CheckParenthesisSymmetry(source, length) ||
            !CheckBracketSymmetry(source, length) || !CheckBraceSymmetry(source, length) ||
            !CheckCalculationMethod(source, length) || !CheckDoubleByteSpace(source, length)) {
            return false;
        }
        normalisedLength = NormaliseSourceTo(source, length, normalised.get());
        unknownSigns = true;  // rare: let the scan below look
    }
    if (unknownSigns) {
        // The evaluator passes over these signs, so "a != b" compares as
        // "a = b": worth a word to whoever runs the script.
        for (const UnknownSignLine& line : UnknownSignLines(source, length)) {
            std::string signs;
            for (char c : line.signs) signs += std::string(signs.empty() ? "\"" : " \"") + c + '"';
            std::fprintf(stderr,
                         "vexa: %s line %d: %s passed over: no operator of the evaluator\n",
                         scriptName.c_str(), line.line, signs.c_str());
        }
    }

    CompilerState state;
    state.scriptName = scriptName;
    state.source = std::string_view(source, length);
    state.normalised = std::string_view(normalised.get(), normalisedLength);
    CodeBuffer code;
    // Typical scripts need about this much; the vectors grow beyond it.  The
    // code takes a little over a word per four bytes: reserving just a quarter
    // made a typical script copy its whole code once, near the end.
    code.reserve(normalisedLength / 4 + normalisedLength / 32);
    state.script.records.reserve(normalisedLength / 6);
    state.recordMarks.reserve(normalisedLength / 6);
    state.script.data.reserve(normalisedLength - normalisedLength / 4);
    state.names.Reserve(normalisedLength / 512);
    CompileStatements(state, state.normalised, code);
    if (!state.refused) LinkScript(state, code);
    // The text is handed back normalised, as the checks and the compiler saw
    // it (not before: a warning reads the source for its line).
    std::memcpy(source, normalised.get(), normalisedLength);
    std::memset(source + normalisedLength, 0, length - normalisedLength);
    if (state.refused) return false;
    state.script.code = std::move(code);
    out = std::move(state.script);
    return true;
}

}  // namespace vexa
