/*
 * Gives script commands their access to the layers and the game window of the running engine,
 * along with presenting, frame waits, input flushing and timed sleeps. A missing list, window,
 * hook or script frame is treated as nothing to do, so commands also work in runs without a
 * window.
 */
#include "graphics/graphic_command_support.h"

#include "core/class_window.h"
#include "core/clock.h"
#include "core/frame_thread.h"
#include "core/system_data.h"
#include "graphics/graphic_layer.h"
#include "graphics/layer_list_state.h"
#include "script/script_engine.h"
#include "script/script_frame.h"

namespace vexa {

GraphicLayer* GraphicCommandLayer(ScriptEngine& engine, int32_t number) {
    GraphicLayerList* list = EngineLayerList(engine);
    return list ? list->Find(number) : nullptr;
}

bool GraphicCommandSkipping(ScriptEngine& engine) {
    // Without a hook the script counts as not skipping.
    auto hook = ScriptHooksGlobal().isSkipping;
    return hook && hook(engine);
}

void GraphicPresentNow(ScriptEngine& engine) {
    classWindow* window = EngineGameWindow(engine);
    if (!window) return;
    if (GraphicCommandSkipping(engine) && ScriptEngineSystem(engine).SkipDrawSmooth.load()) return;
    window->PresentLocked();
}

void GraphicFrameWait(ScriptEngine& engine) {
    classWindow* window = EngineGameWindow(engine);
    if (!window || !window->frame) return;
    FrameThreadWaitFrame(*window->frame, engine.system);
}

void GraphicFrameWaitUnlessFast(ScriptEngine& engine) {
    if (ScriptEngineSystem(engine).screenEffectSpeed.load() != 0) GraphicFrameWait(engine);
}

void GraphicInputFlush(ScriptEngine& engine) {
    classWindow* window = EngineGameWindow(engine);
    if (!window) return;
    // Each counter is marked separately, since a key wait may end on a decide press or on either
    // click.
    for (InputCounter counter : {InputCounter::Decide, InputCounter::Left, InputCounter::Right})
        window->MarkSeen(counter);
}

void GraphicWaitSleep(ScriptEngine& engine, uint32_t ms) {
    // Set before the sleep, so that the whole slice counts as standing still; the pause gate comes
    // after it, before the script goes on.
    engine.parked.store(true);
    ClockSleep(ms);
    ScriptEnginePauseGate(engine);
}

int32_t GraphicFrameSkipSetting(ScriptEngine& engine) {
    ScriptFrame* frame = ScriptEngineTop(engine);
    return frame ? frame->skipMode : 0;
}

}  // namespace vexa
