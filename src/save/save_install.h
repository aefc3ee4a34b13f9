// The save subsystem's install step: binds the slot commands, and gives the
// run loop its load and the choices and key waits their saves.  Once, at
// start-up, before any script runs.
#pragma once

#include <string>

namespace vexa {

bool SaveInstall(std::string* error);

}  // namespace vexa
