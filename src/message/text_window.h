// Text windows: which layers serve as the current text window, the name
// window and the history window, the group the page feed records and hiding
// hides, their rectangles, fonts and colours, the process-wide text defaults,
// `RGB` and `StrIn`.
//
// The current text window is kept by number and looked up at each use, so a
// layer deleted with GraphicDelete is simply missing afterwards.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "script/command_table.h"

namespace vexa {

struct ScriptEngine;
struct GraphicLayer;

// Nothing (false) without a layer list.  Otherwise the current text window
// number := number, and the layer one-string output writes into becomes that
// layer when it exists (true); else the previous one stays (false).
bool TextWindowSelect(ScriptEngine& engine, int32_t number);
// Name window number := number when a layer list exists.
void NameWindowSelect(ScriptEngine& engine, int32_t number);

// The text of a layer as StrIn reads it back ("" for a missing layer).
std::string TextWindowRead(ScriptEngine& engine, int32_t number);

// The text-window, colour and font commands, for the message install.
std::span<const CommandBinding> TextWindowCommands();

}  // namespace vexa
