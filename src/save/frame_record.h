// The record of one script frame inside the state image: the script's name,
// the compiled script itself (unless the game saves without scripts), the
// temporaries and where the frame stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "script/compiled_script.h"
#include "script/script_frame.h"
#include "script/value.h"

namespace vexa {

struct SystemData;

inline constexpr uint32_t kScriptFrameSaveRecordSize = 80;

// The record's 20 words, by byte offset / 4.
struct ScriptFrameSaveRecord {
    uint32_t words[kScriptFrameSaveRecordSize / 4] = {};
    uint32_t At(size_t byteOffset) const { return words[byteOffset / 4]; }
};

// Appends the record and its data to `file` (positions absolute in it).
// False only for a null file.
bool ScriptFrameSaveDataWrite(const ScriptFrame& frame, bool withoutScriptData,
                              std::vector<uint8_t>* file);

// A frame record read and checked, not yet put into a frame.
struct ScriptFrameSaved {
    ScriptFrameSaveRecord record;
    std::string name;
    // The stored compiled script, already checked as safe to run; empty when
    // the frame is to be loaded again by name.
    std::optional<CompiledScript> script;
    std::vector<Value> temps;  // the stored table, one per stored slot
    uint64_t next = 0;         // where the next record begins
};

// Reads the record at `at`; false when any of it lies outside `file` or the
// stored script is not safe to run.
bool ScriptFrameSaveDataParse(std::span<const uint8_t> file, uint64_t at, bool withoutScriptData,
                              ScriptFrameSaved* out);

// Fills an empty, freshly pushed frame from a parsed record: the stored
// script, or the script loaded again by name (then pc moves to a statement
// start), and the temporaries and positions.
void ScriptFrameSaveDataRead(SystemData& system, ScriptFrame& frame, const ScriptFrameSaved& saved);

}  // namespace vexa
