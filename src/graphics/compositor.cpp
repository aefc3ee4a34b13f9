#include "graphics/compositor.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <vector>

#include "core/frame_thread.h"
#include "core/system_data.h"
#include "graphics/blit.h"
#include "graphics/gpu_device.h"
#include "graphics/graphic_layer.h"
#include "graphics/image_load.h"
#include "graphics/sprite.h"

namespace vexa {

namespace {

std::atomic<ParticleLayerQuery> g_particleQuery{nullptr};

constexpr double kPi = 3.141592653589793;

bool RectEmpty(const SurfaceRect& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

int32_t Trunc(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

bool IsFilterKind(int32_t kind) {
    return kind > 10000;
}

// The rectangle `r` of a picture at (x, y), clipped: darkening in mask mode,
// else blitted, from `grey`, the picture's one-byte alpha copy
// (SurfaceGreyAlphaFor), when there is one.
void DrawRect(Surface& target, int32_t x, int32_t y, const Surface& picture, const SurfaceRect& r,
              const SurfaceRect& clip, int32_t level, bool mask, const uint8_t* grey) {
    if (mask)
        SurfaceMaskComposeClipped(target, x, y, picture, r.left, r.top, r.right, r.bottom, clip,
                                  level);
    else if (grey != nullptr && level == 0)
        SurfaceBlitGreyClipped(target, x, y, picture, grey, r.left, r.top, r.right, r.bottom, clip);
    else
        SurfaceBlitClipped(target, x, y, picture, r.left, r.top, r.right, r.bottom, clip, level);
}

void DrawWhole(Surface& target, int32_t x, int32_t y, const Surface& picture,
               const SurfaceRect& clip, int32_t level, bool mask, const uint8_t* grey = nullptr) {
    DrawRect(target, x, y, picture, SurfaceRect{0, 0, picture.width, picture.height}, clip, level,
             mask, grey);
}

// A picture shown whole at level 0 is drawn with the one-byte copy of its
// alpha plane once it has been drawn unchanged before: layers are drawn
// frame after frame, and the copy leaves a quarter of the alpha bytes to
// read.  Asked once per draw.
const uint8_t* GreyAlphaForDraw(Surface& picture, int32_t level, bool mask) {
    return mask || level != 0 ? nullptr : SurfaceGreyAlphaFor(picture);
}

// A zoom cache size must be drawable: a negative, not-a-number or enormous
// factor (scripts give them) draws nothing rather than allocating gigabytes.
bool CacheSizeOk(double w, double h) {
    if (!std::isfinite(w) || !std::isfinite(h)) return false;
    if (w < 1.0 || h < 1.0 || w > kSurfaceMaxSide || h > kSurfaceMaxSide) return false;
    return w * h <= static_cast<double>(kSurfaceMaxPixels);
}

// The colour plane of `source` stretched into `cache`, and its alpha plane
// too for the kinds that have one.
bool ZoomCacheBuild(GraphicLayer& layer, Surface& source) {
    double cw = std::trunc(source.width * layer.zoomX);
    double ch = std::trunc(source.height * layer.zoomY);
    if (!CacheSizeOk(cw, ch)) return false;
    Surface& cache = layer.zoomCache;
    int32_t w = static_cast<int32_t>(cw), h = static_cast<int32_t>(ch);
    if (cache.width != w || cache.height != h || !SurfaceHasColor(cache)) {
        if (!SurfaceCreate(cache, w, h, 32)) return false;
    }
    // The stretch takes plain pictures only: the kind is switched for it.
    const int32_t kind = source.kind;
    source.kind = kSurfaceColor;
    cache.kind = kSurfaceColor;
    SurfaceStretchBlit(cache, 0, 0, w, h, source, 0, 0, source.width, source.height);
    const bool withAlpha =
        (kind == kSurfaceAlpha || kind == kSurfaceAdditive || kind == kSurfaceSubtractive) &&
        SurfaceHasAlpha(source);
    if (withAlpha && SurfaceAlphaCreate(cache)) {
        SurfacePlaneSwap(source);
        SurfacePlaneSwap(cache);
        SurfaceStretchBlit(cache, 0, 0, w, h, source, 0, 0, source.width, source.height);
        SurfacePlaneSwap(source);
        SurfacePlaneSwap(cache);
    }
    source.kind = kind;
    cache.kind = withAlpha ? kind : (kind == kSurfaceColorKey ? kSurfaceColorKey : kSurfaceColor);
    SurfaceTouch(cache);
    return true;
}

// Nearest-neighbour rotation into a square cache of side trunc(Dg).  The
// cache keeps what the source shows as transparent: the colour key of a kind
// 3 source becomes transparent alpha, additive and subtractive pictures stay
// additive and subtractive.
bool RotationCacheBuild(GraphicLayer& layer, const Surface& source, double theta) {
    const int32_t w = source.width, h = source.height;
    if (w <= 0 || h <= 0 || !SurfaceHasColor(source)) return false;
    const double dg = std::sqrt(static_cast<double>(w) * w + static_cast<double>(h) * h) + 1.0;
    const int32_t d = static_cast<int32_t>(dg);
    if (!CacheSizeOk(d, d)) return false;
    Surface& cache = layer.rotationCache;
    if (cache.width != d || cache.height != d || !SurfaceHasColor(cache)) {
        if (!SurfaceCreate(cache, d, d, 32)) return false;
    }
    if (!SurfaceHasAlpha(cache) && !SurfaceAlphaCreate(cache)) return false;
    const int32_t kind = source.kind;
    const bool sourceAlpha =
        (kind == kSurfaceAlpha || kind == kSurfaceAdditive || kind == kSurfaceSubtractive) &&
        SurfaceHasAlpha(source);
    const uint32_t key = source.color.empty() ? 0 : (source.color[0] & 0x00FFFFFFu);
    const double s = std::sin(theta), c = std::cos(theta);
    const double hh = dg / 2.0;
    const double ox = (dg - w) / 2.0, oy = (dg - h) / 2.0;
    for (int32_t yy = 0; yy < d; ++yy) {
        for (int32_t xx = 0; xx < d; ++xx) {
            const int32_t sx = static_cast<int32_t>(c * (xx - hh) - s * (yy - hh) + hh - ox);
            const int32_t sy = static_cast<int32_t>(s * (xx - hh) + c * (yy - hh) + hh - oy);
            const size_t at =
                static_cast<size_t>(yy) * static_cast<size_t>(d) + static_cast<size_t>(xx);
            if (sx >= 0 && sx < w && sy >= 0 && sy < h) {
                const size_t from =
                    static_cast<size_t>(sy) * static_cast<size_t>(w) + static_cast<size_t>(sx);
                const uint32_t pixel = source.color[from];
                cache.color[at] = pixel;
                if (sourceAlpha)
                    cache.alpha[at] = source.alpha[from];
                else if (kind == kSurfaceColorKey)
                    cache.alpha[at] = (pixel & 0x00FFFFFFu) == key ? 0x00FFFFFFu : 0;
                else
                    cache.alpha[at] = 0;
            } else {
                cache.alpha[at] = 0x00FFFFFFu;
            }
        }
    }
    cache.kind = (kind == kSurfaceAdditive || kind == kSurfaceSubtractive) ? kind : kSurfaceAlpha;
    SurfaceTouch(cache);
    return true;
}

bool CachesCurrent(const GraphicLayer& l) {
    return l.cachedZoomOn == l.zoomOn && l.cachedZoomX == l.zoomX && l.cachedZoomY == l.zoomY &&
           l.cachedZoomCenterX == l.zoomCenterX && l.cachedZoomCenterY == l.zoomCenterY &&
           l.cachedAngle == l.angle && l.cachedRotationCenterX == l.rotationCenterX &&
           l.cachedRotationCenterY == l.rotationCenterY;
}

void PictureDraw(GraphicLayer& layer, Surface& target, const SurfaceRect& clip, int32_t flags) {
    Surface& picture = *layer.image;
    const bool mask = (flags & kDrawMaskMode) != 0;
    layer.level = LayerLevelOf(layer.transparency);
    if (layer.level >= 255) return;
    const bool zoomed = layer.zoomOn && (layer.zoomX != 1.0 || layer.zoomY != 1.0);
    const bool rotated = layer.angle != 0.0;
    const int32_t px = Trunc(layer.x), py = Trunc(layer.y);
    if (!zoomed && !rotated) {
        if (!mask && layer.waveOn &&
            GraphicLayerListSettings(layer.owner).screenEffectSpeed.load() > 0 &&
            picture.height > 0) {
            double amplitude = layer.waveAmplitude;
            if (layer.waveRampLeft != 0.0) amplitude -= layer.waveRampRate * layer.waveRampLeft;
            const double phase = std::trunc(layer.wavePhase);
            for (int32_t r = 0; r < picture.height; ++r) {
                const int32_t dx = Trunc(amplitude * std::sin((phase + r) * layer.waveCycles *
                                                              3.141592 / picture.height));
                SurfaceBlitClipped(target, px + dx, py + r, picture, 0, r, picture.width, r + 1,
                                   clip, layer.level);
            }
            return;
        }
        DrawWhole(target, px, py, picture, clip, layer.level, mask,
                  GreyAlphaForDraw(picture, layer.level, mask));
        return;
    }

    const bool current = CachesCurrent(layer);
    layer.drawOffsetX = 0.0;
    layer.drawOffsetY = 0.0;
    Surface* drawn = &picture;
    if (zoomed) {
        if (!current && !ZoomCacheBuild(layer, picture)) return;
        if (!SurfaceHasColor(layer.zoomCache)) return;
        drawn = &layer.zoomCache;
        layer.drawOffsetX += layer.zoomCenterX * (layer.zoomX - 1.0);
        layer.drawOffsetY += layer.zoomCenterY * (layer.zoomY - 1.0);
    }
    double builtAngle = layer.angle;
    if (rotated) {
        const Surface& source = *drawn;
        const int32_t w = source.width, h = source.height;
        const double dg = std::sqrt(static_cast<double>(w) * w + static_cast<double>(h) * h) + 1.0;
        const int32_t d = static_cast<int32_t>(dg);
        if (!current) {
            builtAngle = RotationBuildAngle(layer.cachedAngle, layer.angle);
            if (!RotationCacheBuild(layer, source, builtAngle / 1000.0 * kPi)) return;
        } else {
            builtAngle = layer.cachedAngle;
        }
        const double theta = builtAngle / 1000.0 * kPi;
        const double s = std::sin(theta), c = std::cos(theta);
        const double fx = zoomed ? layer.zoomX : 1.0, fy = zoomed ? layer.zoomY : 1.0;
        const double X = layer.rotationCenterX * fx, Y = layer.rotationCenterY * fy;
        const double hh = dg / 2.0;
        const int32_t dx0 = (d - w) / 2, dy0 = (d - h) / 2;
        const double P = dx0 + X - hh, Q = dy0 + Y - hh;
        const double U = hh + P * c - Q * s, V = hh + Q * c + P * s;
        layer.drawOffsetX += Trunc(U) - X;
        layer.drawOffsetY += Trunc(V) - Y;
        drawn = &layer.rotationCache;
        if (!SurfaceHasColor(*drawn)) return;
    }
    layer.cachedZoomOn = layer.zoomOn;
    layer.cachedZoomX = layer.zoomX;
    layer.cachedZoomY = layer.zoomY;
    layer.cachedZoomCenterX = layer.zoomCenterX;
    layer.cachedZoomCenterY = layer.zoomCenterY;
    layer.cachedAngle = rotated ? builtAngle : layer.angle;
    layer.cachedRotationCenterX = layer.rotationCenterX;
    layer.cachedRotationCenterY = layer.rotationCenterY;
    DrawWhole(target, Trunc(layer.x - layer.drawOffsetX), Trunc(layer.y - layer.drawOffsetY),
              *drawn, clip, layer.level, mask, GreyAlphaForDraw(*drawn, layer.level, mask));
}

void FilterApply(int32_t kind, Surface& target, const SurfaceRect& clip) {
    switch (kind) {
        case kSurfaceFilterSepia:
            SurfaceSepia(target, clip);
            break;
        case kSurfaceFilterMonochrome:
            SurfaceMonochrome(target, clip);
            break;
        case kSurfaceFilterNegaposi:
            SurfaceNegaposi(target, clip);
            break;
        default:
            break;
    }
}

// Pictures drawn straight, at their place and whole, touch each target pixel
// once per layer with a result that depends on that pixel alone.  Several of
// them in a row are drawn band by band, all layers of a band before the next
// band: the target's band then stays in the cache across the layers instead
// of going out to memory and back once per layer, and every pixel still sees
// the layers in their order.
constexpr int32_t kBandBytes = 256 * 1024;
constexpr int kBandLayersMax = 16;

bool PictureDrawnStraight(const GraphicLayer& layer, const Surface& target) {
    const Surface& picture = *layer.image;
    if (IsFilterKind(picture.kind) || &picture == &target) return false;
    if (layer.zoomOn && (layer.zoomX != 1.0 || layer.zoomY != 1.0)) return false;
    if (layer.angle != 0.0) return false;
    return !(layer.waveOn && GraphicLayerListSettings(layer.owner).screenEffectSpeed.load() > 0 &&
             picture.height > 0);
}

bool SpriteToDraw(const Sprite* sprite) {
    return sprite && sprite->visible && (sprite->surface || sprite->kind == kSpriteOriginalFont);
}

bool SpritesToDraw(const GraphicLayer& layer) {
    for (int32_t i = 0; i < layer.spriteCount && i < kSpriteTableSize; ++i)
        if (SpriteToDraw(layer.sprites[static_cast<size_t>(i)].get())) return true;
    return false;
}

// Where a sprite's top left corner lands on the target.
void SpritePlace(const GraphicLayer& layer, const Sprite& sprite, int32_t& x, int32_t& y) {
    x = Trunc(static_cast<float>(layer.x - layer.originX + sprite.x));
    y = Trunc(static_cast<float>(layer.y - layer.originY + sprite.y));
}

// Whether the layer's sprites are blended through its mask, which clips them
// in its own way.
bool SpritesThroughMask(const GraphicLayer& layer) {
    return layer.drawThroughMask == 1 && SurfaceHasColor(layer.mask);
}

// A sprite to draw band by band, with the rows of the target it may touch.
struct BandSprite {
    Sprite* sprite;
    int32_t top, bottom;
};

// The sprites of `layer` to draw band by band, into `out`; false (and `out`
// empty) when they may not be: each must draw within its own rectangle and
// the band, pixel by pixel, as it would whole.  Not those drawn through the
// layer's mask, which clip in their own way, nor a layer with a sprite of
// the original font, which paints the shared font picture before each draw.
bool BandSpritesOf(const GraphicLayer& layer, std::vector<BandSprite>& out) {
    out.clear();
    if (SpritesThroughMask(layer)) return false;
    for (int32_t i = 0; i < layer.spriteCount && i < kSpriteTableSize; ++i) {
        Sprite* sprite = layer.sprites[static_cast<size_t>(i)].get();
        if (!SpriteToDraw(sprite)) continue;
        if (sprite->kind == kSpriteOriginalFont) {
            out.clear();
            return false;
        }
        int32_t x, y;
        SpritePlace(layer, *sprite, x, y);
        const int64_t rows = int64_t{sprite->source.bottom} - sprite->source.top;
        if (rows <= 0) continue;  // draws nothing
        const int64_t end = std::min<int64_t>(int64_t{y} + rows, INT_MAX);
        out.push_back(BandSprite{sprite, y, static_cast<int32_t>(end)});
    }
    return true;
}

// Draws the run of straight pictures that starts at `first` (layers that
// draw nothing, hidden or skipped, may lie among them) band by band, and
// returns its last picture's layer: only that one may have sprites.  They
// are drawn in each band after its pictures where BandSpritesOf allows
// (`spritesDrawn`), so that glyphs over a scene find the band's pixels in
// the cache; otherwise the caller draws them.  Null (nothing drawn) when the
// run is shorter than two pictures.
GraphicLayer* StraightRunDraw(GraphicLayer* first, Surface& target, const SurfaceRect& clip,
                              int32_t zMax, int32_t flags, bool& spritesDrawn) {
    spritesDrawn = false;
    std::array<GraphicLayer*, kBandLayersMax> run;
    size_t count = 0;
    for (GraphicLayer* layer = first; layer && layer->number <= zMax; layer = layer->next) {
        const bool skipped =
            (flags & kDrawSkipParticleLayers) && CompositorIsParticleLayer(layer->number);
        if (skipped || !layer->visible) continue;
        if (count == run.size() || !PictureDrawnStraight(*layer, target)) break;
        run[count++] = layer;
        if (SpritesToDraw(*layer)) break;
    }
    if (count < 2) return nullptr;
    std::array<const uint8_t*, kBandLayersMax> grey{};
    for (size_t k = 0; k < count; ++k) {
        run[k]->level = LayerLevelOf(run[k]->transparency);
        grey[k] = GreyAlphaForDraw(*run[k]->image, run[k]->level, false);
    }
    GraphicLayer& last = *run[count - 1];
    thread_local std::vector<BandSprite> sprites;
    spritesDrawn = BandSpritesOf(last, sprites);
    const int32_t top = std::max(clip.top, 0), bottom = std::min(clip.bottom, target.height);
    const int32_t rows = std::max(1, kBandBytes / (4 * std::max(target.width, 1)));
    // From the bottom band up: rows lie bottom first in memory, so every
    // plane is then one rising stream of addresses, as within a band.
    for (int32_t y = bottom; y > top; y -= std::min(rows, y - top)) {
        const SurfaceRect band{clip.left, y - std::min(rows, y - top), clip.right, y};
        for (size_t k = 0; k < count; ++k) {
            const GraphicLayer& layer = *run[k];
            if (layer.level >= 255) continue;
            DrawWhole(target, Trunc(layer.x), Trunc(layer.y), *layer.image, band, layer.level,
                      false, grey[k]);
        }
        for (const BandSprite& s : sprites)
            if (s.top < band.bottom && s.bottom > band.top)
                GraphicLayerSpriteDraw(last, *s.sprite, target, band, flags);
    }
    return &last;
}

}  // namespace

int32_t LayerLevelOf(double transparency) {
    if (!(transparency > 0.0)) return 0;
    if (transparency >= 1000.0) return 255;
    return static_cast<int32_t>(transparency * 0.255);
}

double RotationBuildAngle(double cached, double wanted) {
    if (std::fabs(wanted - cached) <= 500.0) return wanted;
    const int32_t a = Trunc(cached), b = Trunc(wanted);
    const int32_t ra = std::abs(a % 500), rb = std::abs(b % 500);
    const auto quarter = [](int32_t r) { return r >= 200 && r <= 300; };
    const auto whole = [](int32_t r) { return r <= 50 || r >= 450; };
    const int32_t base = (b / 500) * 500;
    double built = wanted;
    // One in-between picture on the way, on whichever side the angle travels
    // from; a falling angle gets the mirror of the rising rule.
    const bool rising = b > a;
    if (quarter(ra) && quarter(rb))
        built = rising ? base : base + 500;
    else if (whole(ra) && whole(rb))
        built = rising ? base - 250 : base + 250;
    else
        return wanted;
    const double lo = std::min(cached, wanted), hi = std::max(cached, wanted);
    return built > lo && built < hi ? built : wanted;
}

void CompositorParticleLayerQuerySet(ParticleLayerQuery query) {
    g_particleQuery = query;
}

bool CompositorIsParticleLayer(int32_t number) {
    ParticleLayerQuery q = g_particleQuery.load();
    return q && q(number);
}

void GraphicLayerSpriteDraw(GraphicLayer& layer, Sprite& sprite, Surface& target,
                            const SurfaceRect& clip, int32_t flags) {
    Surface* source = sprite.surface;
    if (sprite.kind == kSpriteOriginalFont) {
        source = &OriginalFontSurface();
        uint32_t color = sprite.color;
        if (color > 0xFFFFFFu)
            color = static_cast<uint32_t>(GlobalFlagGet(GraphicLayerListSettings(layer.owner),
                                                        static_cast<int32_t>(color & 0xFFFFFFu)));
        SurfaceFillRect(*source, sprite.source, color);
    }
    if (!source) return;
    int32_t level = layer.transparency <= 0.0      ? 0
                    : layer.transparency >= 1000.0 ? 255
                                                   : layer.level;
    if (layer.SpriteWithoutGraphicAttribute == 1) level = 0;
    int32_t sx, sy;
    SpritePlace(layer, sprite, sx, sy);
    const SurfaceRect& r = sprite.source;
    if (SpritesThroughMask(layer)) {
        // The blend takes no clip: sprites outside the clip are cut by
        // drawing only the part of the source that lands inside it.
        SurfaceRect src = r;
        int32_t dx = sx, dy = sy;
        if (dx < clip.left) {
            src.left += clip.left - dx;
            dx = clip.left;
        }
        if (dy < clip.top) {
            src.top += clip.top - dy;
            dy = clip.top;
        }
        src.right = std::min(src.right, src.left + (clip.right - dx));
        src.bottom = std::min(src.bottom, src.top + (clip.bottom - dy));
        if (src.right > src.left && src.bottom > src.top)
            SurfaceBlendBlt(target, dx, dy, *source, src.left, src.top, src.right, src.bottom,
                            level, layer.mask);
        return;
    }
    // Clipped to the dirty rectangle: outside it the composed picture is
    // already right, and blending there again would pile the sprite up.
    const bool mask = (flags & kDrawMaskMode) != 0;
    DrawRect(target, sx, sy, *source, r, clip, level, mask, GreyAlphaForDraw(*source, level, mask));
}

bool GraphicLayerListDraw(const FrameLocked&, GraphicLayerList& list, Surface& target,
                          const SurfaceRect& clip, int32_t zMax, int32_t zMin, int32_t flags) {
    const bool gpu = (flags & kDrawGpu) != 0;
    if (GpuInUse() && !gpu && !(flags & kDrawSoftwareAllowed)) return false;
    if (GraphicLayerListSettings(&list).skipNoDraw.load()) return true;
    if (!gpu && RectEmpty(clip)) return false;
    if (gpu && !GpuInUse()) return false;

    GraphicLayer* layer = list.first;
    while (layer && layer->number < zMin) layer = layer->next;

    // The cache stands for the layers up to its number.  It is used only when
    // the whole bottom of the stack is drawn normally: a draw of one layer or
    // of a mask must not have the cache's colours poured over it.
    const bool mask = (flags & kDrawMaskMode) != 0;
    if (!gpu && !mask && list.cache && SurfaceHasColor(*list.cache) && list.first &&
        zMin <= list.first->number && zMax >= list.cacheNumber) {
        SurfaceBlitClipped(target, 0, 0, *list.cache, 0, 0, list.cache->width, list.cache->height,
                           clip, 0);
        while (layer && layer->number <= list.cacheNumber) layer = layer->next;
        if (!layer) return true;
    }

    for (; layer && layer->number <= zMax; layer = layer->next) {
        if ((flags & kDrawSkipParticleLayers) && CompositorIsParticleLayer(layer->number)) continue;
        Surface& picture = *layer->image;
        if (gpu) {
            if (!layer->visible) continue;
            if (IsFilterKind(picture.kind))
                GpuFilterLayer(picture.kind);
            else
                GpuLayerDraw(*layer);
            for (int32_t i = 0; i < layer->spriteCount && i < kSpriteTableSize; ++i) {
                Sprite* sprite = layer->sprites[static_cast<size_t>(i)].get();
                if (SpriteToDraw(sprite)) GpuSpriteDraw(*layer, *sprite);
            }
            continue;
        }
        if (!layer->visible) continue;
        if (!mask) {
            bool spritesDrawn = false;
            if (GraphicLayer* last =
                    StraightRunDraw(layer, target, clip, zMax, flags, spritesDrawn)) {
                layer = last;
                for (int32_t i = 0; !spritesDrawn && i < layer->spriteCount && i < kSpriteTableSize;
                     ++i) {
                    Sprite* sprite = layer->sprites[static_cast<size_t>(i)].get();
                    if (SpriteToDraw(sprite))
                        GraphicLayerSpriteDraw(*layer, *sprite, target, clip, flags);
                }
                continue;
            }
        }
        if (IsFilterKind(picture.kind))
            FilterApply(picture.kind, target, clip);
        else
            PictureDraw(*layer, target, clip, flags);
        for (int32_t i = 0; i < layer->spriteCount && i < kSpriteTableSize; ++i) {
            Sprite* sprite = layer->sprites[static_cast<size_t>(i)].get();
            if (SpriteToDraw(sprite)) GraphicLayerSpriteDraw(*layer, *sprite, target, clip, flags);
        }
    }
    return true;
}

bool GraphicLayerListDrawAll(const FrameLocked& lock, GraphicLayerList& list, Surface& target,
                             const SurfaceRect& clip) {
    return GraphicLayerListDraw(lock, list, target, clip, kLayerNumberMax, kLayerNumberMin, 0);
}

bool GraphicLayerListDrawAllLocked(GraphicLayerList& list, Surface& target,
                                   const SurfaceRect& clip) {
    FrameLockGuard hold;
    return GraphicLayerListDrawAll(hold.token(), list, target, clip);
}

bool GraphicLayerListDrawParticleLayersMasked(const FrameLocked& lock, GraphicLayerList& list,
                                              Surface& target, const SurfaceRect& clip) {
    for (GraphicLayer* layer = list.last; layer; layer = layer->previous) {
        if (!layer->visible || !CompositorIsParticleLayer(layer->number)) continue;
        layer->drawThroughMask = 1;
        GraphicLayerListDraw(lock, list, target, clip, layer->number, layer->number, 0);
        layer->drawThroughMask = 0;
    }
    return true;
}

bool GraphicLayerListCacheCreate(GraphicLayerList& list, int32_t z, int32_t width, int32_t height) {
    if (GpuInUse()) return true;
    FrameLockGuard hold;
    list.cache.reset();
    list.cacheNumber = 0;
    auto cache = std::make_unique<Surface>();
    if (!SurfaceCreate(*cache, width, height, 32)) return true;
    SurfaceRect all{kLayerNumberMin, kLayerNumberMin, kLayerNumberMax, kLayerNumberMax};
    GraphicLayerListDraw(hold.token(), list, *cache, all, z, kLayerNumberMin, 0);
    list.cache = std::move(cache);
    list.cacheNumber = z;
    return true;
}

bool GraphicLayerMaskRelease(GraphicLayer& layer) {
    FrameLockGuard hold;
    layer.drawThroughMask = 0;
    if (SurfaceHasColor(layer.mask)) SurfaceRelease(layer.mask);
    return true;
}

bool GraphicLayerListMaskReleaseAll(GraphicLayerList& list) {
    FrameLockGuard hold;
    for (GraphicLayer* layer = list.first; layer; layer = layer->next)
        GraphicLayerMaskRelease(*layer);
    return true;
}

}  // namespace vexa
