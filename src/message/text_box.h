// The text-input box: one line the player types into (a name), placed over
// the game window by a script and read back by it.  At most one exists per
// engine; a new one replaces the old.
//
// The box itself is a platform edit box over the game window.  With no
// window, or under VEXA_NONINTERACTIVE=1, it is a box that only holds its
// text, so a script that asks for a name runs on without waiting for anyone.
#pragma once

#include <memory>
#include <span>

#include "platform/edit_box.h"
#include "script/command_table.h"

namespace vexa {

struct ScriptEngine;

// Makes the box for TextBoxSet; tests put their own.  Null: the default.
using TextBoxMaker = std::unique_ptr<platform::EditBox> (*)(ScriptEngine& engine,
                                                            const platform::EditBoxDesc& desc);
TextBoxMaker TextBoxMakerSet(TextBoxMaker maker);

// The box of the engine, null when none.
platform::EditBox* TextBoxOf(ScriptEngine& engine);

std::span<const CommandBinding> TextBoxCommands();

}  // namespace vexa
