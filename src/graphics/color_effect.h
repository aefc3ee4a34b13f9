// Colour effects burnt into a picture: an additive colour, a subtractive
// colour, sepia, monochrome and negative/positive, always applied in that
// order to the colour plane (the alpha plane is never changed).
#pragma once

#include <cstdint>

#include "graphics/surface.h"

namespace vexa {

// The five effect settings a layer carries.  Colours are script colours
// (0x00BBGGRR, red in the lowest byte); 0 and 0xFFFFFFFF mean none.
struct ColorEffectSettings {
    uint32_t addColor = 0;
    uint32_t subColor = 0;
    uint8_t sepia = 0;
    uint8_t monochrome = 0;
    uint8_t negaposi = 0;
};

bool ColorEffectColorIsSet(uint32_t colorRgb);

// Every pixel: each channel plus the colour's, saturated at 255; byte 3
// becomes 0.  Nothing for a colour meaning none or a plane that cannot be
// reached.  True when the plane was changed.
bool SurfaceAddColor(Surface& s, uint32_t colorRgb);
// Every pixel: each channel minus the colour's, floored at 0; byte 3 becomes 0.
bool SurfaceSubColor(Surface& s, uint32_t colorRgb);
// Steps 2 to 6 of an effect change on the picture as it is now: add, subtract,
// then sepia, monochrome and negaposi over the whole picture (the last three
// do nothing while the GPU renderer is in use).
void SurfaceColorEffectApply(Surface& s, const ColorEffectSettings& effects);

// ---- on a layer's picture ----
struct GraphicLayer;

// The layer's five settings.
ColorEffectSettings GraphicLayerColorEffects(const GraphicLayer& layer);
// Each setter stores its value, then re-applies all five effects.  True.
bool GraphicLayerAddColorSet(GraphicLayer& layer, uint32_t colorRgb);
bool GraphicLayerSubColorSet(GraphicLayer& layer, uint32_t colorRgb);
bool GraphicLayerSepiaSet(GraphicLayer& layer, uint8_t on);
bool GraphicLayerMonochromeSet(GraphicLayer& layer, uint8_t on);
bool GraphicLayerNegaposiSet(GraphicLayer& layer, uint8_t on);
// Reloads the picture from its file names (so effects never pile up), applies
// the five effects in order and invalidates the layer.  A picture without a
// file name takes the effects on its current pixels.  The reload keeps a
// colour-key, additive or subtractive kind that the layer's commands gave
// the picture.  Loading and recolouring take no lock of their own: they work
// on a Surface of their own, and only the exchange into the layer's picture,
// the release of the old one and the invalidation are locked.  Called
// without the frame lock (the game thread's setters), a box about a broken
// file therefore never stands while the frame thread waits for the lock; a
// caller that already holds it (the animation tick's reload) keeps it held
// through the load.  True.
bool GraphicLayerColorEffectApply(GraphicLayer& layer);

}  // namespace vexa
