// Binds every message command handler into the command table and installs
// the skip test and the mode cancelling into the interpreter.  Called once
// at start-up, before any script runs.
#pragma once

namespace vexa {

void MessageCommandsRegister();

}  // namespace vexa
