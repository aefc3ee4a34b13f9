// The script compiler: Shift-JIS source text in, a CompiledScript out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "script/compiled_script.h"

namespace vexa {

// Runs the source checks, normalises `text` in place (comments, line breaks
// and runs of blanks go) and compiles it.  Returns false when a source check
// failed; its box has been shown and `out` is left as it was.  Problems found
// while compiling statements and linking are shown in boxes too, but the
// script still compiles.
bool ScriptCompile(const std::string& scriptName, std::string& text, CompiledScript& out);

struct CompilerState;

// Compiles normalised text (one line, single blanks) into `state`'s code.
void CompileStatements(CompilerState& state, std::string_view text, std::vector<uint32_t>& code);

// Links braces, "else" and labels, then reports labels that are used but
// defined nowhere.
void LinkScript(CompilerState& state, std::vector<uint32_t>& code);

}  // namespace vexa
