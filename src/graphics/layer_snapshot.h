// A plain software pass that draws layers and their sprites into a Surface:
// picture at the layer position with its transparency, then the visible
// sprites in table order.  No zoom, rotation, wave, filters or masks; it
// serves tests and picture dumps, not the game window.
#pragma once

#include "graphics/graphic_layer.h"
#include "graphics/surface.h"

namespace vexa {

// Draws one layer (when visible) into `target`, whose pixel (0, 0) is the
// screen's top-left.  False when the target has no colour plane.
bool LayerSnapshot(const GraphicLayer& layer, Surface& target);
// Draws every layer of the list in number order.
bool LayerListSnapshot(const GraphicLayerList& list, Surface& target);
// Writes the colour plane as an 8-bit RGB PNG file.  False when the Surface
// has no colour plane or the file cannot be written.
bool SurfaceSavePng(const Surface& surface, const char* path);

}  // namespace vexa
