#include "save/state_image.h"

#include "core/not_built.h"

namespace vexa {

void StateImageWrite(ScriptEngine& engine, std::vector<uint8_t>* file) {
    (void)engine;
    (void)file;
    NotBuiltSkipped("the state image writer");
}

bool StateImageRestore(ScriptEngine& engine, std::span<const uint8_t> file, size_t imageOffset) {
    (void)engine;
    (void)file;
    (void)imageOffset;
    NotBuiltSkipped("the state image reader");
    return false;
}

}  // namespace vexa
