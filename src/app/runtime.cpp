/*
 * Builds the single Runtime, points its engine and window at its own settings, and offers plain
 * functions that reach it without a parameter.
 */
#include "app/runtime.h"

#include <new>

namespace vexa {

Runtime::Runtime() : frame(FrameThreadGlobal()) {
    engine.system = &system;
    window.system = &system;
    window.frame = &frame;
    gameThread.name = "game thread";
}

Runtime& RuntimeGet() {
    static Runtime* runtime = [] {
        // Placement into static storage registers no destructor for exit, and the static pointer's
        // initialiser runs once even if threads race to the first call.
        alignas(Runtime) static unsigned char storage[sizeof(Runtime)];
        return ::new (static_cast<void*>(storage)) Runtime();
    }();
    return *runtime;
}

uint8_t* RuntimeReadFlags(const std::string& name, uint32_t size) {
    return AlreadyDataGet(RuntimeGet().already, name, size);
}

void RuntimeImageAbort() {
    SystemData& data = RuntimeGet().system;
    data.quitRequest = true;
    data.stopNow = true;
}

}  // namespace vexa
