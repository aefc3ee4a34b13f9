// Skip, automatic and already-read-skip modes: whether the script skips now,
// how fresh input cancels the modes before each statement, and the commands
// that set and query the modes and their speeds.
//
// The mode flags live in SystemData as atomics: the game thread and the
// window thread (popup menu, Skip keys) both write them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "script/command_table.h"

namespace vexa {

struct ScriptEngine;
struct SystemData;

// True when the running frame allows skipping and skip mode is on, or
// already-read skip is on for a read statement, or a decide press or left
// click is unconsumed, or a KeyInSkip key is held in the foreground window,
// or SkipNoDraw is on.
bool IsSkipping(ScriptEngine& engine);

// Before every statement: fresh input switches modes off (decide / left click
// by the cancel-by-decide flags, WindowErase / right click all of them), the
// WindowErase presses and right clicks are consumed, ModeExclusive keeps one
// mode, and the mode icons follow.
void ModeInputCancel(ScriptEngine& engine);

// Consumes the pending decide, WindowErase, left and right presses.
void ModeInputConsumeAll();

// Synchronises the mode icons with the three mode flags.
void ModeIconsSyncNow(ScriptEngine& engine);

// The automatic-mode delay in ms for a key wait: the accumulated character
// wait plus the automatic speed, with negative parts taken as 0 and the sum
// kept within 0..24 hours, so that no setting makes a wait endless.
uint32_t AutoModeDelay(const SystemData& data);

// Installs IsSkipping, ModeInputCancel and the after-wait input rule into the
// interpreter's hooks.
void ModesInstall();
// The mode commands, for the message install.
std::span<const CommandBinding> ModeCommands();

}  // namespace vexa
