// Key waits: the script stops until the player clicks, turns the wheel or
// presses a key, and meanwhile offers hiding the text window, switching the
// skip, automatic and already-read-skip modes, the history and the
// right-click sub-menu script.  Built on classSelecter.
#pragma once

#include <cstdint>
#include <span>

#include "script/command_table.h"

namespace vexa {

struct ScriptEngine;

void KeyWaitExecute(ScriptEngine& engine);
void KeyVoiceWaitExecute(ScriptEngine& engine);
// Hides the default text-window group until a click, a WindowErase key or a
// right click (or a request).
void TextWindowHideUntilInput(ScriptEngine& engine);
// Waits `ms` for a click on the game screen; the focus goes when the pointer
// leaves it.  Ends early on a request (load, title, quit).
void ScreenClickWait(ScriptEngine& engine, uint32_t ms);

// Where the key-wait icon of a layer goes for its position mode (0 to 4; any
// other mode is placed as mode 0).
void KeyWaitIconPosition(int32_t mode, int32_t x, int32_t y, int32_t left, int32_t top,
                         int32_t right, int32_t bottom, int32_t penX, int32_t penY, int32_t* outX,
                         int32_t* outY);

// The key-wait commands, for the message install.
std::span<const CommandBinding> KeyWaitCommands();

}  // namespace vexa
