// The message subsystem's install step: binds every message command into the
// command table and installs the skip test, the mode cancelling and the
// layer-list test into the interpreter.  Once, at start-up, before any
// script runs; false (with `error` saying why) when a command cannot be bound.
#pragma once

#include <string>

namespace vexa {

bool MessageInstall(std::string* error);

}  // namespace vexa
