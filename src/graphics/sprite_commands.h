// The sprite, screen and particle commands: image-cell sprites addressed by
// a script id, the freeze of the shown picture before a scene change
// (`DrawStop`), and the snow and cherry-blossom effects.  The transitions
// and shakes that end a scene change have their own commands.
#pragma once

#include <span>

#include "script/command_table.h"

namespace vexa {

class classWindow;
struct GraphicLayerList;
struct ScriptEngine;

std::span<const CommandBinding> SpriteScreenCommands();

// `DrawStop` in GPU mode: asks the frame thread to read the rendered screen
// back and polls every 10 ms until it has, until the picture is held
// already, or until a load, title, quit or stop-now request arrives (a
// device that never renders again must not hold the game thread for good).
// True when the read-back was served.
bool DrawStopReadBackWait(ScriptEngine& engine, GraphicLayerList& list, classWindow* window);

}  // namespace vexa
