// The GPU renderer as the compositor sees it: whether it is in use, and the
// draws of one layer's picture and of one sprite onto the frame being built,
// with the filter or rule shader the layer asks for.
#pragma once

#include <cstdint>

#include "core/lock_order.h"

namespace vexa {

struct GraphicLayer;
struct GraphicLayerList;
struct Surface;
struct Sprite;

// True while the GPU device draws the screen.
bool GpuInUse();
// A visible filter layer recolours everything drawn below it, as in
// software (so stacked filters and transparent layers under a filter look
// the same in both renderers).
void GpuFilterLayer(int32_t kind);
// The layer's picture (zoomed and rotated about the points the software
// renderer uses; the rule shaders by its draw mode; additive and subtractive
// kinds blended so) and one sprite (at its place, clipped to its cell).
void GpuLayerDraw(GraphicLayer& layer);
void GpuSpriteDraw(GraphicLayer& layer, Sprite& sprite);
// ReadBackD3D: every layer composed on the GPU and read into `out` (made at
// the screen size).  False when it could not be done; the read-back request
// is cleared either way.
bool GpuReadBack(const FrameLocked& lock, GraphicLayerList& layers, Surface& out);

}  // namespace vexa
