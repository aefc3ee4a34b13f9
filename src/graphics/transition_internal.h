// What the transition types share: the running transition's pictures and
// settings, the stepping rules, copying and blending within the rectangle,
// and the GPU mask layer.  Private to the transition files.
#pragma once

#include <cstdint>
#include <vector>

#include "core/class_window.h"
#include "core/clock.h"
#include "graphics/surface.h"

namespace vexa {

struct GraphicLayer;
struct GraphicLayerList;
class LayerPicture;
struct SystemData;

struct TransitionContext {
    classWindow* window = nullptr;
    LayerPicture* picture = nullptr;
    GraphicLayerList* list = nullptr;
    const SystemData* system = nullptr;
    Surface* shown = nullptr;     // the old picture, overwritten step by step
    Surface* composed = nullptr;  // the new picture
    int32_t width = 0;            // the game screen
    int32_t height = 0;
    SurfaceRect rect;  // inside the screen, never empty
    bool gpu = false;
    int32_t waitType = 0;  // TransitionWaitType
    int32_t speed = 0;     // screen-effect speed
    uint32_t start = 0;    // the clock when the type began
};

inline int32_t RectWidth(const TransitionContext& c) {
    return c.rect.right - c.rect.left;
}
inline int32_t RectHeight(const TransitionContext& c) {
    return c.rect.bottom - c.rect.top;
}
inline bool StepTimed(const TransitionContext& c) {
    return c.waitType < 2;
}

// Picture row y (top = 0) of a Surface of the screen's size.
inline uint32_t* RowOf(Surface& s, int32_t y) {
    return s.color.data() + static_cast<size_t>(s.height - 1 - y) * static_cast<size_t>(s.width);
}
inline const uint32_t* RowOf(const Surface& s, int32_t y) {
    return s.color.data() + static_cast<size_t>(s.height - 1 - y) * static_cast<size_t>(s.width);
}

// Milliseconds since the type began.
uint32_t TransitionElapsed(const TransitionContext& c);
// Due time i * total / steps, without overflow for any script duration.
uint32_t TransitionDue(int64_t i, int64_t total, int64_t steps);
// Sleeps until `due` ms after the start, when that is still ahead.
void TransitionSleepUntil(const TransitionContext& c, uint32_t due);

// The end conditions after a step: stop-now, the player's skip, and (in
// software) the present-held flag cleared by someone else.
bool TransitionShouldEnd(const TransitionContext& c);
// Shows the shown picture in the window (software only).
void TransitionPresent(const TransitionContext& c);
// Composes the new picture again when particles fall.
void TransitionParticleRecompose(const TransitionContext& c);

// Copies `r` (cut at the transition rectangle) from the new picture into
// the shown one.
void TransitionCopyNew(const TransitionContext& c, SurfaceRect r);
// Copies `r` of `from` into `to` (both screen-size), cut at the transition
// rectangle, from `from`'s pixels at (r.left - dx, r.top - dy): the source
// moved by (dx, dy).  Source pixels outside the transition rectangle are not
// read: that part stays as it was.
void TransitionCopyMoved(const TransitionContext& c, Surface& to, const Surface& from,
                         SurfaceRect r, int32_t dx, int32_t dy);
// A copy of the shown picture (the old one).  False when it cannot be made.
bool TransitionOldCopy(const TransitionContext& c, Surface& old);

// The step engine of the geometric types: `steps` steps, each drawn by
// draw(i); step-timed: each lasts `stepMs`; time-scheduled: step i is due at
// due(i).  After the last step the shown picture is presented once more.
template <class Draw, class Due>
void TransitionSteps(TransitionContext& c, int64_t steps, uint32_t stepMs, Draw draw, Due due);

// --- GPU mask layer ---
// Finds or makes the mask layer, puts the last read-back picture on it
// (with `rule`, screen-size and bottom-up, as the rule map when not null, and
// `drawMode`), makes it visible and lets the frame thread draw.  Null when it
// cannot be made.
GraphicLayer* TransitionMaskBegin(TransitionContext& c, const std::vector<uint8_t>* rule,
                                  int32_t drawMode);
void TransitionMaskTransparency(TransitionContext& c, GraphicLayer* mask, double transparency);
void TransitionMaskMove(TransitionContext& c, GraphicLayer* mask, int32_t x, int32_t y);
void TransitionMaskEnd(TransitionContext& c);
// GPU paths stop on stop-now and skip only.
bool TransitionGpuShouldEnd(const TransitionContext& c);
// Step-timed GPU wait: sleeps what is left of `stepMs` since `noted`.
void TransitionSleepRest(uint32_t noted, uint32_t stepMs);

// The types.
bool TransitionDither(TransitionContext& c, int32_t duration);
bool TransitionFade(TransitionContext& c, int32_t duration);
bool TransitionFadeTimed(TransitionContext& c, int32_t duration);
bool RuleTransition(TransitionContext& c, int32_t type, const Surface& rule, int32_t duration);
bool TransitionWipe(TransitionContext& c, int32_t type, int32_t duration);
bool TransitionBlind(TransitionContext& c, int32_t type, int32_t duration);
bool TransitionComb(TransitionContext& c, int32_t type, int32_t duration);
bool TransitionSoftWipe(TransitionContext& c, int32_t type, int32_t duration);
bool TransitionTiles(TransitionContext& c, int32_t type, int32_t duration);
bool TransitionQuarters(TransitionContext& c, int32_t type, int32_t duration);
bool TransitionHalves(TransitionContext& c, int32_t type, int32_t duration);
bool TransitionSlide(TransitionContext& c, int32_t type, int32_t duration);

// ---- template body ----
template <class Draw, class Due>
void TransitionSteps(TransitionContext& c, int64_t steps, uint32_t stepMs, Draw draw, Due due) {
    for (int64_t i = 0; i < steps; ++i) {
        if (StepTimed(c)) {
            const uint32_t noted = ClockNow();
            draw(i);
            TransitionPresent(c);
            TransitionSleepRest(noted, stepMs);
        } else {
            draw(i);
            const uint32_t at = due(i);
            if (at > TransitionElapsed(c)) {
                TransitionPresent(c);
                TransitionSleepUntil(c, at);
            }
        }
        if (TransitionShouldEnd(c)) return;
    }
    TransitionPresent(c);
}

}  // namespace vexa
