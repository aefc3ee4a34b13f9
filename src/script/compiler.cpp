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
    // one by one, in their order, to show their boxes.
    std::unique_ptr<char[]> normalised = std::make_unique_for_overwrite<char[]>(length);
    size_t normalisedLength = CheckAndNormaliseSource(source, length, normalised.get());
    if (normalisedLength == kSourceFails) {
        if (!CheckQuotationSymmetry(source, length) || !CheckParenthesisSymmetry(source, length) ||
            !CheckBracketSymmetry(source, length) || !CheckBraceSymmetry(source, length) ||
            !CheckCalculationMethod(source, length) || !CheckDoubleByteSpace(source, length)) {
            return false;
        }
        length = NormaliseSource(source, length);
    } else {
        std::memcpy(source, normalised.get(), normalisedLength);
        std::memset(source + normalisedLength, 0, length - normalisedLength);
        length = normalisedLength;
    }
    normalised.reset();

    CompilerState state;
    state.scriptName = scriptName;
    CodeBuffer code;
    // Typical scripts need about this much; the vectors grow beyond it.  The
    // code takes a little over a word per four bytes: reserving just a quarter
    // made a typical script copy its whole code once, near the end.
    code.reserve(length / 4 + length / 32);
    state.script.records.reserve(length / 6);
    state.recordMarks.reserve(length / 6);
    state.script.data.reserve(length - length / 4);
    state.names.Reserve(length / 512);
    CompileStatements(state, std::string_view(source, length), code);
    LinkScript(state, code);
    state.script.code = std::move(code);
    out = std::move(state.script);
    return true;
}

}  // namespace vexa
