#include "graphics/color_effect.h"

#include <algorithm>

#include "graphics/blit.h"

namespace vexa {

namespace {

// Walks the colour plane through its lock descriptor; false when the plane
// cannot be reached.
template <class Fn>
bool ForEachPixel(Surface& s, Fn fn) {
    if (!SurfaceHasColor(s)) return false;
    SurfaceLockDesc desc;
    SurfaceLockBegin(desc, s.color.data());
    if (desc.pixels == nullptr) return false;
    const size_t count = s.color.size();
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = desc.pixels[i];
        const uint32_t b = p & desc.blueMask;
        const uint32_t g = (p & desc.greenMask) >> 8;
        const uint32_t r = (p & desc.redMask) >> 16;
        uint32_t nr, ng, nb;
        fn(r, g, b, nr, ng, nb);
        desc.pixels[i] = (nr << 16) | (ng << 8) | nb;
    }
    SurfaceTouch(s);
    return true;
}

}  // namespace

bool ColorEffectColorIsSet(uint32_t colorRgb) {
    return colorRgb != 0 && colorRgb != 0xFFFFFFFFu;
}

bool SurfaceAddColor(Surface& s, uint32_t colorRgb) {
    if (!ColorEffectColorIsSet(colorRgb)) return false;
    // Script colours hold red in the lowest byte.
    const uint32_t cr = colorRgb & 0xFF, cg = (colorRgb >> 8) & 0xFF, cb = (colorRgb >> 16) & 0xFF;
    return ForEachPixel(s, [&](uint32_t r, uint32_t g, uint32_t b, uint32_t& nr, uint32_t& ng,
                               uint32_t& nb) {
        nr = std::min(r + cr, 255u);
        ng = std::min(g + cg, 255u);
        nb = std::min(b + cb, 255u);
    });
}

bool SurfaceSubColor(Surface& s, uint32_t colorRgb) {
    if (!ColorEffectColorIsSet(colorRgb)) return false;
    const uint32_t cr = colorRgb & 0xFF, cg = (colorRgb >> 8) & 0xFF, cb = (colorRgb >> 16) & 0xFF;
    return ForEachPixel(s, [&](uint32_t r, uint32_t g, uint32_t b, uint32_t& nr, uint32_t& ng,
                               uint32_t& nb) {
        nr = r > cr ? r - cr : 0;
        ng = g > cg ? g - cg : 0;
        nb = b > cb ? b - cb : 0;
    });
}

void SurfaceColorEffectApply(Surface& s, const ColorEffectSettings& effects) {
    SurfaceAddColor(s, effects.addColor);
    SurfaceSubColor(s, effects.subColor);
    const SurfaceRect whole{0, 0, s.width, s.height};
    if (effects.sepia != 0) SurfaceSepia(s, whole);
    if (effects.monochrome != 0) SurfaceMonochrome(s, whole);
    if (effects.negaposi != 0) SurfaceNegaposi(s, whole);
}

}  // namespace vexa
