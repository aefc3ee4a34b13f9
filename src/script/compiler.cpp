#include "script/compiler.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "script/compiler_records.h"
#include "script/source_checks.h"

namespace vexa {

bool ScriptCompile(const std::string& scriptName, std::string& text, CompiledScript& out) {
    size_t length = SourceLength(text.data(), text.size());
    char* source = text.data();
    CompilerState state;
    state.scriptName = scriptName;
    // Most scripts pass: one scan says so and normalises them on the way.  It
    // writes aside, so that a failing text is still whole when the checks run
    // one by one, in their order, to show their boxes.  It notes where the
    // lines end, so that a warning can name its line once the source is gone.
    std::unique_ptr<char[]> normalised = std::make_unique_for_overwrite<char[]>(length);
    bool unknownSigns = false;
    // Lines are seldom shorter than 16 bytes, so one reservation mostly
    // holds them all: growing the list as it filled left a heap that the
    // allocator handed back and took again on every compilation.
    state.lineBreaks.reserve(length / 16);
    size_t normalisedLength =
        CheckAndNormaliseSource(source, length, normalised.get(), &unknownSigns, &state.lineBreaks);
    if (normalisedLength == kSourceFails) {
        if (!CheckQuotationSymmetry(source, length) || !CheckParenthesisSymmetry(source, length) ||
            !CheckBracketSymmetry(source, length) || !CheckBraceSymmetry(source, length) ||
            !CheckCalculationMethod(source, length) || !CheckDoubleByteSpace(source, length)) {
            return false;
        }
        state.lineBreaks.clear();
        normalisedLength = NormaliseSourceTo(source, length, normalised.get(), &state.lineBreaks);
        unknownSigns = true;  // rare: let the scan below look
    }
    if (unknownSigns) {
        // The evaluator passes over these signs, so "a != b" compares as
        // "a = b": worth a word to whoever runs the script.
        for (const UnknownSignLine& line : UnknownSignLines(source, length)) {
            std::string signs;
            for (char c : line.signs) signs += std::string(signs.empty() ? "\"" : " \"") + c + '"';
            std::fprintf(stderr, "vexa: %s line %d: %s passed over: no operator of the evaluator\n",
                         scriptName.c_str(), line.line, signs.c_str());
        }
    }
    std::memcpy(source, normalised.get(), normalisedLength);
    std::memset(source + normalisedLength, 0, length - normalisedLength);
    length = normalisedLength;
    normalised.reset();

    state.normalised = std::string_view(source, length);
    CodeBuffer code;
    // Typical scripts need about this much; the vectors grow beyond it.  The
    // code takes a little over a word per four bytes: reserving just a quarter
    // made a typical script copy its whole code once, near the end.
    code.reserve(length / 4 + length / 32);
    state.script.records.reserve(length / 6);
    state.recordMarks.reserve(length / 6);
    state.script.data.reserve(length - length / 4);
    state.names.Reserve(length / 512);
    CompileStatements(state, state.normalised, code);
    // Nested too deeply: the script does not compile.
    if (state.refused) return false;
    LinkScript(state, code);
    state.script.code = std::move(code);
    out = std::move(state.script);
    return true;
}

}  // namespace vexa
