#include "script/script_engine.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "core/clock.h"
#include "core/system_data.h"
#include "script/script_frame.h"

namespace vexa {

namespace {
// Constant-initialised: no hook is ever read before it exists.
constinit ScriptHooks gHooks;
}  // namespace

ScriptHooks& ScriptHooksGlobal() {
    return gHooks;
}

namespace subsystem_state_detail {
int SlotTake() {
    static std::atomic<int> next{0};
    const int slot = next.fetch_add(1);
    if (slot >= kSubsystemSlotCapacity) {
        std::fprintf(stderr, "vexa: more subsystem state types than the %d engine slots\n",
                     kSubsystemSlotCapacity);
        std::abort();
    }
    return slot;
}
}  // namespace subsystem_state_detail

ScriptEngine::ScriptEngine() : Flag(kFlagCount, 0), String(kStringCount) {
    ScriptEngineReset(*this);
}

ScriptEngine::~ScriptEngine() {
    while (!frames.empty()) ScriptFramePop(*this, frames.back().get());
}

void ScriptEngineReset(ScriptEngine& engine) {
    if (!engine.pauseEvent) engine.pauseEvent = std::make_unique<platform::Event>(true, true);
    if (ScriptHooksGlobal().historyClear) ScriptHooksGlobal().historyClear(engine);
    engine.selectTransition = {2, -1};
    engine.keyWaitIconOn = 0;
}

SystemData& ScriptEngineSystem(ScriptEngine& engine) {
    return *engine.system;
}

bool ScriptRequestPending(ScriptEngine& engine) {
    return SystemRequestPending(ScriptEngineSystem(engine));
}

// The game thread goes on only after it has taken back its parked mark and
// then seen no hold; the window thread believes it parked only after it has
// set the hold and then seen the mark.  With sequentially consistent atomics
// at least one of the two sees the other's store, so they never both go on.
void ScriptEnginePauseGateSlow(ScriptEngine& engine) {
    for (;;) {
        if (!engine.holdRequested.load()) {
            if (!engine.parked.load()) return;
            engine.parked.store(false);
            if (!engine.holdRequested.load()) return;
        }
        engine.parked.store(true);
        engine.pauseEvent->Wait(platform::kInfinite);
    }
}

void ScriptEngineParkedSet(ScriptEngine& engine) {
    engine.parked.store(true);
}

void ScriptEngineSafeSleep(ScriptEngine& engine, uint32_t milliseconds) {
    engine.parked.store(true);
    platform::SleepMs(milliseconds);
    ScriptEnginePauseGate(engine);
}

bool ScriptEnginePauseAndWait(ScriptEngine& engine, uint32_t timeoutMs) {
    // The event first, so that a game thread that sees the hold blocks.
    engine.pauseEvent->Reset();
    engine.holdRequested.store(true);
    const uint32_t start = ClockNow();
    for (;;) {
        if (engine.parked.load()) return true;
        if (ClockNow() - start >= timeoutMs) return false;
        platform::SleepMs(1);
    }
}

void ScriptEngineResume(ScriptEngine& engine) {
    engine.holdRequested.store(false);
    engine.pauseEvent->Set();
}

int32_t* ScriptGlobalFlagCell(ScriptEngine& engine, int32_t index) {
    return GlobalFlagCell(ScriptEngineSystem(engine), index);
}

std::atomic<uint32_t>& ScriptTteValue() {
    static std::atomic<uint32_t> value{0};
    return value;
}

}  // namespace vexa
