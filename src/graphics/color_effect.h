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

}  // namespace vexa
