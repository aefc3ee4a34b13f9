// The compositor: the layer list drawn into one picture, in ascending layer
// number, each visible layer's picture (with transparency, zoom, rotation or
// raster wave), the colour filter of a filter layer applied to what lies
// below it, and each layer's sprites.
//
// Two renderers: software blits into a target Surface within a clip
// rectangle, and the GPU device (graphics/gpu_device.h), which draws texture
// tiles.  All of it runs with the frame lock held: it changes layer fields
// (levels, caches, draw offsets).
#pragma once

#include <cstdint>

#include "core/lock_order.h"
#include "graphics/surface.h"

namespace vexa {

struct GraphicLayer;
struct GraphicLayerList;
struct Sprite;

// Flags of GraphicLayerListDraw.
inline constexpr int32_t kDrawMaskMode = 1;            // cut every picture out of the target
inline constexpr int32_t kDrawSkipParticleLayers = 2;  // pass over the particle layers
inline constexpr int32_t kDrawGpu = 4;                 // the GPU renderer
inline constexpr int32_t kDrawSoftwareAllowed = 8;     // software while the GPU is in use

inline constexpr int32_t kLayerNumberMax = 2147483647;
inline constexpr int32_t kLayerNumberMin = -2147483647 - 1;

// Composes layers zMin..zMax into `target` (software) or onto the GPU's
// frame (kDrawGpu; `target` unused).  True when done or suppressed (SkipNoDraw),
// false when refused: software while the GPU is in use without
// kDrawSoftwareAllowed, an empty clip in software.
bool GraphicLayerListDraw(const FrameLocked& lock, GraphicLayerList& list, Surface& target,
                          const SurfaceRect& clip, int32_t zMax, int32_t zMin, int32_t flags);
// Every layer, flags 0; the Locked form enters the frame lock.
bool GraphicLayerListDrawAll(const FrameLocked& lock, GraphicLayerList& list, Surface& target,
                             const SurfaceRect& clip);
bool GraphicLayerListDrawAllLocked(GraphicLayerList& list, Surface& target,
                                   const SurfaceRect& clip);
// From the highest particle layer down, each drawn alone through its mask.
bool GraphicLayerListDrawParticleLayersMasked(const FrameLocked& lock, GraphicLayerList& list,
                                              Surface& target, const SurfaceRect& clip);
// `GraphicCache`: the layers up to z drawn once into the list's cache picture
// (software only).  True.
bool GraphicLayerListCacheCreate(GraphicLayerList& list, int32_t z, int32_t width, int32_t height);
// Draw-through-mask off and the mask's picture freed (locked).
bool GraphicLayerMaskRelease(GraphicLayer& layer);
bool GraphicLayerListMaskReleaseAll(GraphicLayerList& list);

// Software drawing of one sprite of `layer`, clipped to `clip`.
void GraphicLayerSpriteDraw(GraphicLayer& layer, Sprite& sprite, Surface& target,
                            const SurfaceRect& clip, int32_t flags);

// The level (0 shows fully .. 255 hides) of a transparency 0..1000.
int32_t LayerLevelOf(double transparency);

// The angle (1000 = half a turn) the rotation cache is built for when the
// angle jumps from `cached` to `wanted`: an in-between quarter turn for a
// large jump, else `wanted`.
double RotationBuildAngle(double cached, double wanted);

// Which layers are particle layers (the particle code installs it; none
// until then).
using ParticleLayerQuery = bool (*)(int32_t number);
void CompositorParticleLayerQuerySet(ParticleLayerQuery query);
bool CompositorIsParticleLayer(int32_t number);

}  // namespace vexa
