// What the graphic, sprite and particle commands share: the layer list and
// the game window of the engine's run, the immediate present, the frame
// wait, the input flush and the polling sleep of their waits.
#pragma once

#include <cstdint>

namespace vexa {

struct GraphicLayer;
struct GraphicLayerList;
struct ScriptEngine;

// The layer with that number in the engine's list, or null (no list, or no
// such layer).
GraphicLayer* GraphicCommandLayer(ScriptEngine& engine, int32_t number);

// Whether the running script skips now.
bool GraphicCommandSkipping(ScriptEngine& engine);

// The game window presents the layers now, unless the script skips with
// `SkipDrawSmooth` set.
void GraphicPresentNow(ScriptEngine& engine);

// Returns once the frame thread has shown a frame begun after the call (or
// on a request; at once without a window or a running frame thread).
void GraphicFrameWait(ScriptEngine& engine);
// Each unless the screen-effect speed is 0.
void GraphicFrameWaitUnlessFast(ScriptEngine& engine);

// The decide presses and the left and right clicks made so far count as
// seen, so that those made during a wait do not end the next key wait.
void GraphicInputFlush(ScriptEngine& engine);

// One slice of a waiting command: the engine's clock sleeps `ms` while the
// game thread counts as standing still (the window thread may save meanwhile).
void GraphicWaitSleep(ScriptEngine& engine, uint32_t ms);

// The skip setting of the running script frame (0 without one).
int32_t GraphicFrameSkipSetting(ScriptEngine& engine);

}  // namespace vexa
