// The GPU renderer as the compositor sees it: whether it is in use, and the
// draws of one layer's picture and of one sprite onto the frame being built,
// with the filter or rule shader the layer asks for.
#pragma once

#include <cstdint>

namespace vexa {

struct GraphicLayer;
struct Sprite;

// True while the GPU device draws the screen.
bool GpuInUse();
// Chooses the shader for a layer and its sprites: the filter of the nearest
// visible filter layer above it, or the rule shader its picture's draw mode
// names.
void GpuLayerShaderSelect(GraphicLayer& layer);
void GpuShaderClear();
void GpuLayerDraw(GraphicLayer& layer);
void GpuSpriteDraw(GraphicLayer& layer, Sprite& sprite);

}  // namespace vexa
