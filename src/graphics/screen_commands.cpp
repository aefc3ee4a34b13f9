// The screen commands that change scenes: DrawStart, Transition,
// UserTransition and Effect.
#include "graphics/screen_commands.h"

#include "core/class_window.h"
#include "core/frame_thread.h"
#include "core/system_data.h"
#include "graphics/image_load.h"
#include "graphics/layer_list_state.h"
#include "graphics/surface.h"
#include "script/script_engine.h"
#include "script/script_frame.h"

namespace vexa {

namespace {

// With no hook installed nothing counts as skipping, so transitions run in full.
bool Skipping(ScriptEngine& engine) {
    auto hook = ScriptHooksGlobal().isSkipping;
    return hook && hook(engine);
}

void FrameWait(ScriptEngine& engine, classWindow& window) {
    if (window.frame) FrameThreadWaitFrame(*window.frame, &ScriptEngineSystem(engine));
}

// After a load whose slot was saved with the picture held, the first
// redraw is a dither over the whole screen whatever the script asks.
bool RedrawAfterLoad(ScriptEngine& engine, classWindow& window) {
    if (!engine.noRedrawAfterLoad) return false;
    // Cleared before the transition runs, so the override serves one redraw only. The caller
    // returns on true, which drops the script's own type, time and rectangle.
    engine.noRedrawAfterLoad = 0;
    window.Transition(1, -1, nullptr);
    return true;
}

// Copies the top script frame's skip mode to the window; with no frame on the stack the effect may
// not be skipped. It must run before the transition starts, and CommandEffect leaves the last
// value in place.
void EffectSkipAllowedSet(ScriptEngine& engine, classWindow& window) {
    ScriptFrame* top = ScriptEngineTop(engine);
    window.effectSkipAllowed = top && top->skipMode != 0;
}

std::unique_ptr<Value> CommandDrawStart(ScriptEngine& engine, int, ScriptArguments&) {
    classWindow* window = EngineGameWindow(engine);
    if (!window) return nullptr;
    if (RedrawAfterLoad(engine, *window)) return nullptr;
    // The hold is lifted before the wait, so the frame waited for can already show the new
    // picture.
    window->PresentHeldSet(false);
    FrameWait(engine, *window);
    return nullptr;
}

std::unique_ptr<Value> CommandTransition(ScriptEngine& engine, int count,
                                         ScriptArguments& arguments) {
    classWindow* window = EngineGameWindow(engine);
    if (!window) return nullptr;
    if (RedrawAfterLoad(engine, *window)) return nullptr;
    // Accepts a type, a type and time, or both plus four rectangle values. Any other count returns
    // with the hold untouched, but the after-load redraw above has already had its turn.
    if (count != 1 && count != 2 && count != 6) return nullptr;
    if (Skipping(engine)) {
        window->PresentHeldSet(false);
        // Under SkipDrawSmooth the script runs on without waiting for a frame.
        if (!ScriptEngineSystem(engine).SkipDrawSmooth.load()) FrameWait(engine, *window);
        return nullptr;
    }
    EffectSkipAllowedSet(engine, *window);
    const int32_t type = ArgumentInteger(arguments, count, 0);
    const int32_t ms = count >= 2 ? ArgumentInteger(arguments, count, 1) : -1;
    // The whole game screen unless the script gives six arguments; then arguments 2 to 5 replace
    // all four values, unchecked here.
    int32_t rect[4] = {0, 0, window->gameWidth.load(), window->gameHeight.load()};
    if (count == 6)
        for (int i = 0; i < 4; ++i) rect[i] = ArgumentInteger(arguments, count, 2 + i);
    window->Transition(type, ms, rect);
    return nullptr;
}

std::unique_ptr<Value> CommandUserTransition(ScriptEngine& engine, int count,
                                             ScriptArguments& arguments) {
    classWindow* window = EngineGameWindow(engine);
    if (!window) return nullptr;
    // Tested before the argument count, unlike in CommandTransition, so while skipping even a call
    // with a wrong count shows the picture. It also comes before the rule file is loaded, which
    // saves that work.
    if (Skipping(engine)) {
        window->PresentHeldSet(false);
        FrameWait(engine, *window);
        return nullptr;
    }
    if (count != 2 && count != 3 && count != 7) return nullptr;
    // A rule file that does not load leaves the picture empty; the
    // transition still runs and the uncovered pixels change last.
    Surface rule;
    SurfaceLoad(rule, ArgumentText(arguments, count, 1));
    EffectSkipAllowedSet(engine, *window);
    const int32_t type = ArgumentInteger(arguments, count, 0);
    // An omitted time is 1000 here, where Transition passes -1.
    const int32_t ms = count >= 3 ? ArgumentInteger(arguments, count, 2) : 1000;
    int32_t rect[4] = {0, 0, window->gameWidth.load(), window->gameHeight.load()};
    if (count == 7)
        for (int i = 0; i < 4; ++i) rect[i] = ArgumentInteger(arguments, count, 3 + i);
    window->UserTransition(type, rule, ms, rect);
    return nullptr;
}

// Neither skipping nor the after-load flag is looked at here. Effect with type 3 alone passes time
// -1 and amplitude 5; EffectRun turns a negative time into 100 ms a step for types 1 to 4 and 50
// ms for 5 and 6, or no step time when TransitionWaitType is 1.
std::unique_ptr<Value> CommandEffect(ScriptEngine& engine, int count, ScriptArguments& arguments) {
    classWindow* window = EngineGameWindow(engine);
    if (!window || count < 1 || count > 3) return nullptr;
    const int32_t type = ArgumentInteger(arguments, count, 0);
    const int32_t ms = count >= 2 ? ArgumentInteger(arguments, count, 1) : -1;
    const int32_t amplitude = count >= 3 ? ArgumentInteger(arguments, count, 2) : 5;
    window->Effect(type, ms, amplitude);
    return nullptr;
}

constexpr CommandBinding kScreenCommands[] = {
    {"DrawStart", &CommandDrawStart},
    {"Transition", &CommandTransition},
    {"UserTransition", &CommandUserTransition},
    {"Effect", &CommandEffect},
};

}  // namespace

// The span points into a constant array with static lifetime, so callers may keep it.
std::span<const CommandBinding> ScreenCommands() {
    return kScreenCommands;
}

}  // namespace vexa
