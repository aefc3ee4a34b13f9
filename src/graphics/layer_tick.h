// The layer animation tick: once per frame, under the frame lock, the frame
// thread moves what moves by itself (layer motions, fades, timed zooms and
// rotations, raster waves, snow and cherry-blossom particles, sprite frames)
// and leaves what must be drawn again in the list's dirty rectangle.
#pragma once

#include <cstdint>

namespace vexa {

struct GraphicLayerList;
struct ScriptEngine;

// Advances every animation of `list` by `elapsedMs`.  True when a layer
// moved to another whole pixel or reached its bounds, a particle moved or a
// sprite showed another frame; fades, zooms, rotations and waves only dirty
// the screen.  The caller holds the frame lock (it is taken again here).
bool GraphicLayerListAnimate(GraphicLayerList& list, uint32_t elapsedMs);

// Before each statement: the speed factor of the engine's layer list becomes
// 1.0, or the skip scroll speed while skipping.  The tick reads the factor
// under the frame lock, so a change is made under it (and only a change, so
// a statement that changes nothing takes no lock).
void GraphicLayerSpeedSet(ScriptEngine& engine, bool skipScroll);

}  // namespace vexa
