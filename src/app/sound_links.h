// Wires the sound subsystem to the parts above it: the key waits' voice cut,
// the input wait's button sounds, and what a played voice needs of the
// modes, the game window and the history.
#pragma once

#include <string>

namespace vexa {

// An install step of start-up (after the sound and message installs).
bool SoundLinksInstall(std::string* error);

}  // namespace vexa
