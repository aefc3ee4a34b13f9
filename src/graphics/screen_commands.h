// The scene-change commands: DrawStart, Transition, UserTransition, Effect.
// They reach the game window of the engine's run (graphics/layer_list_state.h).
#pragma once

#include <span>

#include "script/command_table.h"

namespace vexa {

std::span<const CommandBinding> ScreenCommands();

}  // namespace vexa
