// Loading a script into a frame: a compiled image ("VXS") or Shift-JIS
// source text (through the optional converter and the compiler).  Everything
// a compiled form says about itself is checked before any of it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "script/compiled_script.h"

namespace vexa {

struct ScriptEngine;
struct ScriptFrame;
struct SystemData;

// The fixed byte every data-area byte of a scrambled image is XORed with.
inline constexpr uint8_t kImageScrambleKey = 0x5A;

// Checks that a compiled script can run without reading or writing outside
// itself: every code word that names a record names one, every command
// statement's arguments lie inside the code, every name and text ends inside
// the data area, every cell lies inside it, every temporary slot exists and
// every word cell that becomes a position (labels, braces) is the start of a
// statement, the end of the code or negative (unknown).  It also takes back
// what a previous run left in the records: command positions (aux of type 0)
// and the temporaries' assigned types (11 and 12 become 10).  False, with the
// reason in `why`, when the script is unsafe.
bool ScriptCompiledValidate(CompiledScript& script, std::string* why);

// Reads a compiled image (it begins with "VXS") and validates it.
bool ScriptImageRead(const uint8_t* bytes, size_t size, CompiledScript& out, std::string* why);

// Puts a compiled script into an empty frame after validating it: name,
// temporaries and read flags.  False (the frame stays empty) when unsafe.
bool ScriptFrameInstall(ScriptFrame& frame, const std::string& name, CompiledScript script);

// Loads the named script into an empty frame, read under the settings
// `system`.  1 when loaded, 0 when not.
uint8_t ScriptLoad(SystemData& system, ScriptFrame& frame, const std::string& name);

// Pushes a frame and loads the named script into it.  A frame that could not
// be loaded has no code and ends at once.  Always true.
bool ScriptCallFile(ScriptEngine& engine, const std::string& name);

// Where frames get their read flags: one byte per code word for a script
// name, kept for the life of the process.  Start-up installs the read-flag
// store's; tests put their own.  Null: frames get none.
using ScriptReadFlagsProvider = uint8_t* (*)(const std::string& name, uint32_t size);
void ScriptReadFlagsProviderSet(ScriptReadFlagsProvider provider);
// The provider in force (null: none): the selection engine keeps its
// already-chosen flags in the same store.
ScriptReadFlagsProvider ScriptReadFlagsProviderGet();

}  // namespace vexa
