// The state image: the running engine inside a save file.  The save-file
// writer appends it to the bytes of the file it is building; the reader hands
// the whole file back once it is in memory.  Every position stored in the
// image is absolute in the file, so the writer needs the whole file buffer and
// the reader needs the file's start, not just the image's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "script/script_engine.h"

namespace vexa {

inline constexpr uint32_t kStateImageHeaderSize = 348;

// The 87 little-endian words at the start of the image.  Kept by the engine
// (StateImageStateOf) between saves: the last header written or read.
struct StateImageHeader {
    std::array<uint32_t, kStateImageHeaderSize / 4> words{};

    uint32_t At(size_t byteOffset) const { return words[byteOffset / 4]; }
    void Set(size_t byteOffset, uint32_t value) { words[byteOffset / 4] = value; }
};

struct StateImageState : SubsystemState {
    StateImageHeader header;
};

inline StateImageState& StateImageStateOf(ScriptEngine& engine) {
    return engine.State<StateImageState>();
}

// Appends the engine's state image at the end of `file` (the save file as it
// is being built; its size is the current file position).  A null `file`
// writes nothing.  Takes the frame lock while it records the layers and the
// sound lock while it records the sounds, so neither may be held by the
// caller.
void StateImageWrite(ScriptEngine& engine, std::vector<uint8_t>* file);

// Rebuilds the engine from the state image that starts at `imageOffset` in
// `file` (the whole save file in memory).  The whole image is checked before
// anything changes: when a size, offset or count points outside `file`, the
// engine is left as it was and the result is false.  True once restored.
// Runs on the game thread between statements; takes the sound and frame
// locks itself.
bool StateImageRestore(ScriptEngine& engine, std::span<const uint8_t> file, size_t imageOffset);

}  // namespace vexa
