// Choices: `Select` and `MouseSelect` scan the block that follows them into
// the items of a classSelecter, sprites on graphic layers and timed
// interrupts, wait for the player while running the interrupt bodies, and go
// on in the body of the chosen case (or past the block when nothing was
// chosen).  The already-chosen flags of a choice live in the read-flag store
// under ".SELECTCOUNT:%d" (a u32 byte count) and ".SELECT:%d" (one byte per
// choice id).
//
// Everything here runs on the game thread; the window thread reaches the
// selecter only through its hook while it waits.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "script/command_table.h"

namespace vexa {

struct ScriptEngine;
struct Value;

// A count record above this is taken as damaged: no block of a script holds
// that many choices, and the flags record it asks for would be made with
// that many bytes.
inline constexpr uint32_t kSelectAlreadyCountLimit = 65536;

// Whether choice `choice` of the choice with SelectID `selectId` was chosen
// before.  Makes the count record (4 zero bytes) when it is missing.
bool SelectAlreadyCheck(int32_t selectId, int32_t choice);
// Marks choice `choice` of `count` choices; grows the flags record as needed.
// Always false, as the original's was.
bool SelectAlreadySet(int32_t selectId, int32_t count, int32_t choice, uint8_t value);

// The engine behind `Select` and `MouseSelect`: the selection mode of the
// engine (1 or 2) says which.  The result is id + 1 of the chosen case, or 0.
std::unique_ptr<Value> SelectExecute(ScriptEngine& engine, int count, ScriptArguments& arguments);

// Calls into parts built elsewhere; each says once that it is not built yet
// while its hook (MessageHooks) is unset, and then does what a player would
// expect of a choice without it.
// The transition that shows the choices: without it they appear at once.
void SelectTransitionRun(ScriptEngine& engine, int32_t type, int32_t duration);
// Save slot 0, the choice point that later saves embed: without it nothing is written.
void SelectSaveSlotZeroWrite(ScriptEngine& engine);

// The selection commands, for the message install.
std::span<const CommandBinding> SelectionCommands();

}  // namespace vexa
