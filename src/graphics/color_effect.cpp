#include "graphics/color_effect.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "core/frame_thread.h"
#include "graphics/blit.h"
#include "graphics/graphic_layer.h"
#include "graphics/image_load.h"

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
    return ForEachPixel(
        s, [&](uint32_t r, uint32_t g, uint32_t b, uint32_t& nr, uint32_t& ng, uint32_t& nb) {
            nr = std::min(r + cr, 255u);
            ng = std::min(g + cg, 255u);
            nb = std::min(b + cb, 255u);
        });
}

bool SurfaceSubColor(Surface& s, uint32_t colorRgb) {
    if (!ColorEffectColorIsSet(colorRgb)) return false;
    const uint32_t cr = colorRgb & 0xFF, cg = (colorRgb >> 8) & 0xFF, cb = (colorRgb >> 16) & 0xFF;
    return ForEachPixel(
        s, [&](uint32_t r, uint32_t g, uint32_t b, uint32_t& nr, uint32_t& ng, uint32_t& nb) {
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

ColorEffectSettings GraphicLayerColorEffects(const GraphicLayer& layer) {
    ColorEffectSettings e;
    e.addColor = layer.addColor;
    e.subColor = layer.subtractColor;
    e.sepia = layer.sepia;
    e.monochrome = layer.monochrome;
    e.negaposi = layer.negaposi;
    return e;
}

bool GraphicLayerAddColorSet(GraphicLayer& layer, uint32_t colorRgb) {
    layer.addColor = colorRgb;
    return GraphicLayerColorEffectApply(layer);
}

bool GraphicLayerSubColorSet(GraphicLayer& layer, uint32_t colorRgb) {
    layer.subtractColor = colorRgb;
    return GraphicLayerColorEffectApply(layer);
}

bool GraphicLayerSepiaSet(GraphicLayer& layer, uint8_t on) {
    layer.sepia = on;
    return GraphicLayerColorEffectApply(layer);
}

bool GraphicLayerMonochromeSet(GraphicLayer& layer, uint8_t on) {
    layer.monochrome = on;
    return GraphicLayerColorEffectApply(layer);
}

bool GraphicLayerNegaposiSet(GraphicLayer& layer, uint8_t on) {
    layer.negaposi = on;
    return GraphicLayerColorEffectApply(layer);
}

bool GraphicLayerColorEffectApply(GraphicLayer& layer) {
    std::string fileName, alphaName;
    ColorEffectSettings effects;
    // The reload is the layer's image load: the fresh picture starts with
    // what a load in place keeps.
    Surface fresh;
    {
        FrameLockGuard lock;
        fileName = layer.image->fileName;
        alphaName = layer.image->alphaFileName;
        effects = GraphicLayerColorEffects(layer);
        if (fileName.empty()) {
            // Nothing to reload from: the effects go on top of what is there.
            SurfaceColorEffectApply(*layer.image, effects);
            layer.Invalidate();
            return true;
        }
        SurfaceLoadKept(*layer.image, fresh);
    }

    const bool loaded = SurfaceLoad(fresh, fileName.c_str());
    if (loaded && !alphaName.empty()) SurfaceAlphaLoad(fresh, alphaName.c_str());
    // The names stand as the loader left them: a picture found nowhere has
    // none, so the animation tick, which reloads pictures that have a name
    // but no pixels, does not try it again every frame (and log it every
    // time).  While the picture's name stands, its mask's name does too, so
    // a later reload still brings back both.
    if (!fresh.fileName.empty() && !alphaName.empty()) {
        SurfaceAlphaFileNameSet(fresh, alphaName.c_str());
    }
    // The kind is the files' again, as after any load: a colour key,
    // additive or subtractive kind the layer commands chose is not kept.
    SurfaceColorEffectApply(fresh, effects);

    FrameLockGuard lock;
    // Another thread may have put a different picture in meanwhile; that one
    // stays.
    if (layer.image->fileName != fileName || layer.image->alphaFileName != alphaName) return true;
    // Taken again: a rule transition may have set it while the file was read.
    fresh.drawMode = layer.image->drawMode;
    SurfaceSwap(*layer.image, fresh);
    // The old picture's planes and GPU tiles go while the lock is still
    // held, as every other release of a layer's picture does.
    SurfaceRelease(fresh);
    layer.Invalidate();
    return true;
}

}  // namespace vexa
