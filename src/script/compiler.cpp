#include <string>

#include "script/compiler.h"
#include "script/compiler_records.h"
#include "script/source_checks.h"

namespace vexa {

bool ScriptCompile(const std::string& scriptName, std::string& text, CompiledScript& out) {
    size_t length = SourceLength(text.data(), text.size());
    char* source = text.data();
    // Most scripts pass: one combined scan says so.  Otherwise the checks run
    // one by one, in their order, and show their boxes.
    if (!SourcePassesChecks(source, length) &&
        (!CheckQuotationSymmetry(source, length) || !CheckParenthesisSymmetry(source, length) ||
         !CheckBracketSymmetry(source, length) || !CheckBraceSymmetry(source, length) ||
         !CheckCalculationMethod(source, length) || !CheckDoubleByteSpace(source, length))) {
        return false;
    }
    length = NormaliseSource(source, length);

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
