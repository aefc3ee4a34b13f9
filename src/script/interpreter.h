// The interpreter: the run loop over the call stack and the executor that runs
// the top frame statement by statement.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "script/command_table.h"

namespace vexa {

struct ScriptEngine;
struct ScriptFrame;

// Runs until the call stack is empty or a request ends it.  False when the
// stop-now flag ended it; true otherwise (stack empty, or back to the title).
bool ScriptRun(ScriptEngine& engine);

// Runs statements of the top frame.  True when that frame reached its end or
// pushed a frame above itself; false when a request is set after a statement.
bool ScriptExecute(ScriptEngine& engine);

// What a compiled record designates, for the selection engine, which reads
// operands of statements it does not run.  Indexes out of range show their
// box and give kind kNone; an unset String or GlobalString slot gives kNone
// (nothing is created).  `text` stays valid while the operand lives and the
// variable is not changed.
struct ScriptOperand {
    ScriptArgumentKind kind = ScriptArgumentKind::kNone;
    int32_t integer = 0;
    const char* text = nullptr;
    std::shared_ptr<const std::string> hold;  // keeps a global text alive
};
ScriptOperand ScriptOperandResolve(ScriptEngine& engine, ScriptFrame& frame, uint32_t recordIndex);

// Which variable a record's name designates.
enum class ScriptVariable {
    kNone,
    kFlag,
    kGlobalFlag,
    kString,
    kGlobalString,
    kProtagonist,
    kTempGlobal,
    kGeneral
};
ScriptVariable ScriptVariableOf(const char* name);

}  // namespace vexa
