// Screen transitions and shakes: the old picture (what the player sees) is
// replaced step by step by the new one (what the layers describe now), or
// the whole picture is shaken by a few pixels.
//
// Software mode writes the new pixels into the window's shown picture and
// shows it after each step, while the present-held flag keeps the frame
// thread from showing anything in between.  GPU mode puts the old picture on
// the mask layer above everything and lets it give way, while the frame
// thread draws every change.
//
// Everything here runs on the game thread.  Waits go through the engine's
// clock (core/clock.h), so tests drive them with a test clock.
#pragma once

#include <cstdint>
#include <functional>

#include "core/class_window.h"
#include "graphics/surface.h"

namespace vexa {

// Runs transition `type` (1..32) over `rect` (null: the whole screen) for
// `duration` ms (negative: the type's default), as the `Transition` command
// does: the new picture is composed, replaces the old one step by step, and
// the next frame shows the whole new picture.  False when no transition ran
// (no layer list, effects off, a type outside 1..32, an empty rectangle).
// This is the entry for every caller: commands, the run loop after a load,
// and the choices.
bool TransitionRun(classWindow& window, int32_t type, int32_t duration, const SurfaceRect* rect);
// The rule-image transitions: type 1 hard threshold, type 2 soft edge.  The
// rule picture's (R+G+B)/3 in software, its blue byte on the GPU, orders the
// pixels: bright ones change first.  Pixels the rule picture does not cover
// change last.
bool UserTransitionRun(classWindow& window, int32_t type, const Surface& rule, int32_t duration,
                       const SurfaceRect* rect);
// Screen shake `type` (1..6), `duration` ms per step (negative: default),
// `amplitude` pixels.  True when a shake ran.
bool EffectRun(classWindow& window, int32_t type, int32_t duration, int32_t amplitude);

// Installs the three above as the window's transitions and shakes.
void TransitionsInstall();

// The default duration of `type` for a negative one, under `waitType`
// (TransitionWaitType).
int32_t TransitionDefaultDuration(int32_t type, int32_t waitType);

// The step-timed crossfade's number of levels and level time for the speed
// and the (speed-divided) duration.
struct CrossfadeSteps {
    int32_t levels;
    uint32_t stepMs;
};
CrossfadeSteps CrossfadeStepsFor(int32_t speed, int32_t duration);

// One row of the blend that the crossfade, the soft rule and the soft wipes
// share: every colour byte of dst := a + (b - a) * weight / 256, taken to the
// next lower integer, byte 3 := 0; weight 0..256.  The Simd form is used
// where the blits use SSE2; both give the same bytes.
void TransitionBlendRow(uint32_t* dst, const uint32_t* a, const uint32_t* b, int32_t count,
                        int32_t weight);
void TransitionBlendRowScalar(uint32_t* dst, const uint32_t* a, const uint32_t* b, int32_t count,
                              int32_t weight);
void TransitionBlendRowSimd(uint32_t* dst, const uint32_t* a, const uint32_t* b, int32_t count,
                            int32_t weight);
// The same with a weight (0..256) for each pixel.
void TransitionBlendRowWeighted(uint32_t* dst, const uint32_t* a, const uint32_t* b,
                                const int16_t* weights, int32_t count);

// Whether a particle effect falls now, so that transitions compose the new
// picture again at every step; installed by the particle code.
using TransitionParticleQuery = bool (*)();
void TransitionParticleQuerySet(TransitionParticleQuery query);

// Test aid: called with the shown picture every time a software transition
// or shake shows it (empty: none).
void TransitionPresentObserverSet(std::function<void(const Surface& shown)> observer);

}  // namespace vexa
