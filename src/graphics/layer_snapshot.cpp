// Layer snapshots and PNG dumps.

#include "graphics/layer_snapshot.h"

#include <png.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "core/frame_thread.h"
#include "graphics/blit.h"

namespace vexa {

namespace {

// Maps transparency 0..1000 to a blend level 0..255 with the fraction dropped: 500 gives 127 and
// 999 gives 254. Only 1000 and above reach 255, the level at which LayerSnapshot leaves the
// picture out.
int32_t Level(const GraphicLayer& layer) {
    if (layer.transparency <= 0) return 0;
    if (layer.transparency >= 1000) return 255;
    return static_cast<int32_t>(layer.transparency * 0.255);
}

}  // namespace

bool LayerSnapshot(const GraphicLayer& layer, Surface& target) {
    if (!SurfaceHasColor(target)) return false;
    FrameLockGuard lock;
    // A hidden layer counts as success; false is kept for a target without a colour plane.
    if (!layer.visible) return true;
    const int32_t level = Level(layer);
    const Surface& picture = *layer.image;
    if (picture.kind < 10000 && level < 255)
        SurfaceBlit(target, LayerCoordinateTruncate(layer.x), LayerCoordinateTruncate(layer.y),
                    picture, 0, 0, picture.width, picture.height, level);
    // Sprites get their own level: with SpriteWithoutGraphicAttribute set they draw at 0 even when
    // the layer's picture has faded out.
    const int32_t spriteLevel = layer.SpriteWithoutGraphicAttribute ? 0 : level;
    for (int32_t i = 0; i < layer.spriteCount && i < kSpriteTableSize; ++i) {
        const Sprite* s = layer.sprites[i].get();
        if (!s || !s->visible || !s->surface) continue;
        int32_t dx = 0, dy = 0;
        LayerSpriteDrawPosition(layer, *s, dx, dy);
        SurfaceBlit(target, dx, dy, *s->surface, s->source.left, s->source.top, s->source.right,
                    s->source.bottom, spriteLevel);
    }
    return true;
}

bool LayerListSnapshot(const GraphicLayerList& list, Surface& target) {
    if (!SurfaceHasColor(target)) return false;
    FrameLockGuard lock;
    // LayerSnapshot takes the frame lock again inside this one, so the lock must allow nesting on
    // one thread. The outer hold keeps the list steady between layers.
    for (const GraphicLayer* l = list.first; l; l = l->next) LayerSnapshot(*l, target);
    return true;
}

bool SurfaceSavePng(const Surface& surface, const char* path) {
    if (!SurfaceHasColor(surface) || !path) return false;
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info;
    // Built before setjmp, since a libpng error jumps back there and must not leap over a
    // destructor.
    std::vector<uint8_t> row(static_cast<size_t>(surface.width) * 3);
    if (ok && setjmp(png_jmpbuf(png)))
        ok = false;
    else if (ok) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(surface.width),
                     static_cast<png_uint_32>(surface.height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int32_t y = 0; y < surface.height; ++y) {
            // Picture row y is memory row height - 1 - y.
            const uint32_t* p =
                &surface.color[static_cast<size_t>(surface.height - 1 - y) * surface.width];
            for (int32_t x = 0; x < surface.width; ++x) {
                // The pixel is read as 0xRRGGBB and its top byte ignored: 0x00112233 is written as
                // 11 22 33.
                row[3 * x] = static_cast<uint8_t>(p[x] >> 16);
                row[3 * x + 1] = static_cast<uint8_t>(p[x] >> 8);
                row[3 * x + 2] = static_cast<uint8_t>(p[x]);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // fclose comes first so that the file is closed even after a libpng error; a failed final
    // flush also gives false.
    return std::fclose(file) == 0 && ok;
}

}  // namespace vexa
