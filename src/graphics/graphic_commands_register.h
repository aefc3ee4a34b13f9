// The graphics subsystem's install step: binds the graphic, sprite, screen,
// particle, transition and shake commands into the command table.  Once, at
// start-up, before any script runs; false (with `error` saying why) when a
// command cannot be bound.
#pragma once

#include <string>

namespace vexa {

bool GraphicsInstall(std::string* error);

}  // namespace vexa
