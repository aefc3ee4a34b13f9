/*
 * Draws layer pictures and sprites as quads cut from 32x32 texture tiles, and carries the GPU
 * device from opening to release. A frame starts in GpuFramePresent, which calls GpuReadBack: this
 * opens a GPU frame, has the layer list draw itself in GPU mode, and reads the pixels into a
 * surface that the window then shows. Drawing and dropping textures happen between GpuBegin and
 * GpuEnd. One flag says whether the GPU is in use, and it changes only under the frame lock, so
 * the renderer does not switch halfway through a frame.
 */
#include "graphics/gpu_device.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/class_window.h"
#include "core/frame_thread.h"
#include "core/system_data.h"
#include "graphics/blit.h"
#include "graphics/compositor.h"
#include "graphics/display_device.h"
#include "graphics/gpu_frame.h"
#include "graphics/graphic_layer.h"
#include "graphics/image_load.h"
#include "graphics/sprite.h"
#include "graphics/surface_tiles.h"
#include "platform/gpu_gl.h"
#include "platform/window.h"

namespace vexa {

namespace {

// Atomic because GpuInUse reads it without requiring the frame lock.
std::atomic<bool> g_inUse{false};
constexpr double kPi = 3.141592653589793;

// Turns a transparency of 0 (opaque) to 1000 (invisible) into an alpha byte over white, dropping
// the fraction: 500 gives 255 - 127.5, so alpha 127 and 0x7FFFFFFF. Values outside the range are
// held at its ends.
uint32_t Diffuse(double transparency) {
    const double t = std::clamp(transparency, 0.0, 1000.0);
    return (static_cast<uint32_t>(255.0 - t * 0.255) << 24) | 0x00FFFFFFu;
}

// Kinds other than additive and subtractive blend by alpha, the colour-keyed one included.
platform::GpuBlend BlendOf(const Surface& s) {
    if (s.kind == kSurfaceAdditive) return platform::GpuBlend::Add;
    if (s.kind == kSurfaceSubtractive) return platform::GpuBlend::Subtract;
    return platform::GpuBlend::Alpha;
}

platform::GpuShader ShaderOf(const Surface& s) {
    if (s.drawMode == kSurfaceDrawRuleThreshold) return platform::GpuShader::RuleThreshold;
    if (s.drawMode == kSurfaceDrawRuleSoft) return platform::GpuShader::RuleSoft;
    return platform::GpuShader::Normal;
}

// Draws the part of every tile inside `source` (picture coordinates) with
// the source's top-left at (x, y).
void TilesDraw(Surface& s, float x, float y, const SurfaceRect& source, uint32_t diffuse,
               bool linear, const platform::GpuWorld& world) {
    // Must come first, since the tiles are dereferenced right after it. A surface whose tiles
    // cannot be made draws nothing.
    if (!SurfaceTilesEnsure(s)) return;
    const SurfaceTiles& tiles = *s.tiles;
    const platform::GpuShader shader = ShaderOf(s);
    const platform::GpuBlend blend = BlendOf(s);
    for (int32_t i = 0; i < static_cast<int32_t>(tiles.textures.size()); ++i) {
        // Tiles run row by row: with 20 columns, tile 45 is column 5 of row 2 and starts at (160,
        // 64).
        const int32_t tx = (i % tiles.columns) * 32, ty = (i / tiles.columns) * 32;
        const int32_t left = std::max(tx, source.left), top = std::max(ty, source.top);
        const int32_t right = std::min(tx + 32, source.right),
                      bottom = std::min(ty + 32, source.bottom);
        // The tile lies wholly outside the source rectangle.
        if (right <= left || bottom <= top) continue;
        const float qx = x + static_cast<float>(left - source.left);
        const float qy = y + static_cast<float>(top - source.top);
        const float qw = static_cast<float>(right - left), qh = static_cast<float>(bottom - top);
        // Texture coordinates are fractions of the 32-pixel tile: a source starting at 40 cuts the
        // tile at 32 by 8 pixels, so u0 is 0.25.
        const float u0 = static_cast<float>(left - tx) / 32.0f,
                    v0 = static_cast<float>(top - ty) / 32.0f;
        const float u1 = static_cast<float>(right - tx) / 32.0f,
                    v1 = static_cast<float>(bottom - ty) / 32.0f;
        // Corner order is top-left, top-right, bottom-left, bottom-right.
        const platform::GpuVertex quad[4] = {{qx, qy, u0, v0},
                                             {qx + qw, qy, u1, v0},
                                             {qx, qy + qh, u0, v1},
                                             {qx + qw, qy + qh, u1, v1}};
        platform::GpuQuad(tiles.textures[static_cast<size_t>(i)], quad, world, diffuse, linear,
                          shader, blend);
    }
}

// p' = C + M (p - C): composes `then` after `first`.
platform::GpuWorld Compose(const platform::GpuWorld& first, const platform::GpuWorld& then) {
    // The layout is x' = m[0]x + m[2]y + m[4] and y' = m[1]x + m[3]y + m[5], so the offset of
    // `first` also passes through the matrix of `then`.
    platform::GpuWorld r;
    const float* a = first.m;
    const float* b = then.m;
    r.m[0] = b[0] * a[0] + b[2] * a[1];
    r.m[1] = b[1] * a[0] + b[3] * a[1];
    r.m[2] = b[0] * a[2] + b[2] * a[3];
    r.m[3] = b[1] * a[2] + b[3] * a[3];
    r.m[4] = b[0] * a[4] + b[2] * a[5] + b[4];
    r.m[5] = b[1] * a[4] + b[3] * a[5] + b[5];
    return r;
}

// Builds a transform that leaves (cx, cy) where it is: the offset is the centre less its image.
// Doubling about x = 100 gives the offset 100 - 200 = -100, so 100 stays at 100 and 110 goes to
// 120.
platform::GpuWorld About(float cx, float cy, float a, float b, float c, float d) {
    platform::GpuWorld w;
    w.m[0] = a;
    w.m[1] = b;
    w.m[2] = c;
    w.m[3] = d;
    w.m[4] = cx - (a * cx + c * cy);
    w.m[5] = cy - (b * cx + d * cy);
    return w;
}

}  // namespace

bool GpuInUse() {
    return g_inUse.load();
}

void GpuLayerShaderSelect(GraphicLayer&) {}
void GpuShaderClear() {}

void GpuFilterLayer(int32_t kind) {
    switch (kind) {
        case kSurfaceFilterSepia:
            platform::GpuFilterApply(platform::GpuFilter::Sepia);
            break;
        case kSurfaceFilterMonochrome:
            platform::GpuFilterApply(platform::GpuFilter::Monochrome);
            break;
        case kSurfaceFilterNegaposi:
            platform::GpuFilterApply(platform::GpuFilter::Negative);
            break;
        // Any other kind leaves the frame as drawn so far.
        default:
            break;
    }
}

void GpuLayerDraw(GraphicLayer& layer) {
    Surface& picture = *layer.image;
    if (layer.transparency >= 1000.0) return;
    // Zoom and rotation about the same points as the software renderer: the
    // zoom centre is a point of the picture, the rotation centre one of the
    // zoomed picture; the picture itself is placed without the origin.
    const float x = static_cast<float>(static_cast<int32_t>(layer.x));
    // Both coordinates lose their fraction toward zero (10.7 gives 10, -10.7 gives -10), so an
    // unzoomed picture starts on a whole pixel.
    const float y = static_cast<float>(static_cast<int32_t>(layer.y));
    // Zoom switched on with both factors at 1.0 counts as no zoom, which keeps the sampling sharp.
    const bool zoomed = layer.zoomOn && (layer.zoomX != 1.0 || layer.zoomY != 1.0);
    const bool rotated = layer.angle != 0.0;
    // A zero, negative, infinite or NaN factor draws nothing.
    if (zoomed && !(std::isfinite(layer.zoomX) && std::isfinite(layer.zoomY) && layer.zoomX > 0 &&
                    layer.zoomY > 0))
        return;
    platform::GpuWorld world;
    const float fx = zoomed ? static_cast<float>(layer.zoomX) : 1.0f;
    const float fy = zoomed ? static_cast<float>(layer.zoomY) : 1.0f;
    if (zoomed) world = About(x + layer.zoomCenterX, y + layer.zoomCenterY, fx, 0, 0, fy);
    if (rotated) {
        // 1000 units are a half turn, so an angle of 500 is 90 degrees.
        const float theta = static_cast<float>(layer.angle / 1000.0 * kPi);
        const float s = std::sin(theta), c = std::cos(theta);
        // Zooming moves the picture's left edge by -zoomCenterX * (fx - 1) and scales the distance
        // to the rotation centre. With x = 100, both centres at 50 and fx = 2, cx is 100 - 50 +
        // 100 = 150, the same point the zoom holds still.
        const float cx = x - layer.zoomCenterX * (fx - 1.0f) + layer.rotationCenterX * fx;
        const float cy = y - layer.zoomCenterY * (fy - 1.0f) + layer.rotationCenterY * fy;
        // Zoom goes first, because (cx, cy) is a point of the zoomed picture.
        world = Compose(world, About(cx, cy, c, s, -s, c));
    }
    // Whole quarter turns (multiples of 500) map pixels onto pixels and need no smoothing, while
    // an angle of 750 does. The fraction of the angle is ignored for this choice.
    const int32_t turn = static_cast<int32_t>(layer.angle);
    const bool linear = zoomed || turn % 500 != 0 || layer.motionMode != 0 ||
                        (GraphicLayerListSettings(layer.owner).fullScreen &&
                         DisplayStateGlobal().desktopSizeDisplay);
    TilesDraw(picture, x, y, SurfaceRect{0, 0, picture.width, picture.height},
              Diffuse(layer.transparency), linear, world);
}

void GpuSpriteDraw(GraphicLayer& layer, Sprite& sprite) {
    Surface* source = sprite.surface;
    if (sprite.kind == kSpriteOriginalFont) {
        // Sprites of this kind share one font surface, so the cell is filled with this sprite's
        // colour just before it is drawn.
        source = &OriginalFontSurface();
        uint32_t color = sprite.color;
        // Above 0xFFFFFF the low 24 bits number a global flag that holds the colour: 0x01000005
        // reads flag 5.
        if (color > 0xFFFFFFu)
            color = static_cast<uint32_t>(GlobalFlagGet(GraphicLayerListSettings(layer.owner),
                                                        static_cast<int32_t>(color & 0xFFFFFFu)));
        SurfaceFillRect(*source, sprite.source, color);
    }
    if (!source) return;
    // With the attribute set, the sprites stay opaque while their layer fades.
    const double t = layer.SpriteWithoutGraphicAttribute == 1 ? 0.0 : layer.transparency;
    // Sprites stand at their place as in software: not zoomed or rotated.
    const float x = static_cast<float>(
        static_cast<int32_t>(static_cast<float>(layer.x - layer.originX + sprite.x)));
    // Going through float first rounds away tiny errors: 84.9999999999 becomes 85 before the
    // fraction is dropped, not 84.
    const float y = static_cast<float>(
        static_cast<int32_t>(static_cast<float>(layer.y - layer.originY + sprite.y)));
    TilesDraw(*source, x, y, sprite.source, Diffuse(t), false, platform::GpuWorld{});
}

bool GpuDeviceCreate(classWindow&, int32_t width, int32_t height, std::string* why) {
    SurfaceTilesInstall();
    // Opened without the frame lock (it waits for the window thread); the
    // renderer switches over under the lock, between two frames.
    if (!platform::GpuOpen(width, height, why)) return false;
    // The flag and the filter mode change under one hold of the lock, so no frame sees one without
    // the other.
    FrameLockGuard hold;
    g_inUse = true;
    SurfaceFiltersSetGpuMode(false);  // filters run as frame passes, not in place
    return true;
}

void GpuDeviceRelease() {
    {
        FrameLockGuard hold;
        // A second release, or one without a device, ends here and closes nothing.
        if (!g_inUse.exchange(false)) return;
        // The tile textures are dropped while the device is still open, so this comes before
        // GpuClose.
        if (platform::GpuBegin()) {
            SurfaceTilesDropAll();
            platform::GpuEnd();
        }
    }
    // Closing waits for the window thread: not under the frame lock.
    platform::GpuClose();
}

bool GpuReadBack(const FrameLocked& lock, GraphicLayerList& layers, Surface& out) {
    if (!GpuInUse() || !platform::GpuBegin()) return false;
    // From here on each step runs only if those before it succeeded, but control always reaches
    // the GpuEnd that pairs with GpuBegin.
    bool ok =
        platform::GpuFrameStart(layers.viewOffset[0], layers.viewOffset[1], layers.viewOffset[2]);
    if (ok)
        ok = GraphicLayerListDraw(lock, layers, out, SurfaceRect{}, kLayerNumberMax,
                                  kLayerNumberMin, kDrawGpu);
    // The surface is remade only when its size or colour plane does not fit, so a caller passing
    // the same one each frame reuses its memory. It must fit before GpuFrameRead writes into it.
    if (ok && (out.width != layers.ScreenWidth() || out.height != layers.ScreenHeight() ||
               !SurfaceHasColor(out)))
        ok = SurfaceCreate(out, layers.ScreenWidth(), layers.ScreenHeight(), 32);
    if (ok) ok = platform::GpuFrameRead(out.color.data());
    if (ok) SurfaceTouch(out);
    platform::GpuEnd();
    layers.readBackRequest = 0;
    return ok;
}

bool GpuFramePresent(const FrameLocked& lock, classWindow& window, GraphicLayerList& layers,
                     Surface& readBack) {
    // After a failed read-back nothing is handed to the window.
    if (!GpuReadBack(lock, layers, readBack)) return false;
    int32_t x, y, w, h;
    window.DrawRect(&x, &y, &w, &h);
    return platform::WindowPresent(window.handle.load(), readBack.color.data(), readBack.width,
                                   readBack.height, x, y, w, h);
}

}  // namespace vexa
