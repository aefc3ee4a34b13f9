/*
 * Cuts a Surface's bottom-up planes into 32 x 32 GPU textures and keeps them in step with its
 * pixels. SurfaceTilesEnsure compares the size, kind and changeCount noted in the tiles with the
 * Surface's own, and on a difference has SurfaceTileTexels build each tile for upload.
 * SurfaceTilesAlphaSet starts from tiles refreshed that way and uploads them once more with alpha
 * taken from another plane. Textures go back to the device when the Surface's tile pointer is
 * reset, through the hook SurfaceTilesInstall sets, so that hook has to be in place before tiles
 * are dropped.
 */
#include "graphics/surface_tiles.h"

#include <algorithm>
#include <array>
#include <memory>

#include "core/frame_thread.h"
#include "graphics/gpu_device.h"
#include "platform/gpu_gl.h"

namespace vexa {

namespace {

void TilesFree(SurfaceTiles* tiles) {
    if (!tiles) return;
    // Made by SurfaceTilesEnsure; the Surface's deleter hands them here.
    std::unique_ptr<SurfaceTiles> owned(tiles);
    for (uint32_t t : owned->textures) platform::GpuTextureRelease(t);
}

// Kinds 2, 4 and 5 need both planes because SurfaceTileTexels indexes the alpha plane unchecked
// for them. Empty and filter kinds fall to the default and get no tiles.
bool Drawable(const Surface& s) {
    switch (s.kind) {
        case kSurfaceColor:
        case kSurfaceColorKey:
            return SurfaceHasColor(s);
        case kSurfaceAlpha:
        case kSurfaceAdditive:
        case kSurfaceSubtractive:
            return SurfaceHasColor(s) && SurfaceHasAlpha(s);
        default:
            return false;
    }
}

}  // namespace

int32_t SurfaceTileCount(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    // Rounds up on both axes: 33 x 32 pixels need 2 * 1 = 2 tiles.
    return ((width + 31) / 32) * ((height + 31) / 32);
}

void SurfaceTileTexels(const Surface& s, int32_t column, int32_t row, uint32_t* texels) {
    const uint32_t key = s.color.empty() ? 0 : (s.color[0] & 0x00FFFFFFu);
    for (int32_t r = 0; r < 32; ++r) {
        // Texels beyond the picture's right and bottom edges repeat the edge,
        // so that smooth filtering of a zoomed or rotated picture does not
        // fade its border into transparency; no quad ever shows them.
        const int32_t py = std::min(row * 32 + r, s.height - 1);
        for (int32_t c = 0; c < 32; ++c) {
            const int32_t px = std::min(column * 32 + c, s.width - 1);
            uint32_t texel = 0;
            // After clamping, a coordinate lies before the tile's origin only when the whole tile
            // is outside the picture; those texels stay 0. With width 40, column 2 starts at 64
            // but px is 39.
            if (px >= column * 32 && py >= row * 32) {
                const size_t at =
                    static_cast<size_t>(s.height - 1 - py) * static_cast<size_t>(s.width) +
                    static_cast<size_t>(px);
                const uint32_t pixel = s.color[at] & 0x00FFFFFFu;
                switch (s.kind) {
                    case kSurfaceAlpha:
                    case kSurfaceAdditive:
                    case kSurfaceSubtractive:
                        // The plane stores transparency and the texture opacity, hence the
                        // inversion: level 0 gives 255, level 200 gives 55. Only the blue byte of
                        // the grey level is read.
                        texel = pixel | ((255u - (s.alpha[at] & 0xFFu)) << 24);
                        break;
                    case kSurfaceColorKey:
                        texel = pixel == key ? 0 : (pixel | 0xFF000000u);
                        break;
                    default:
                        texel = pixel | 0xFF000000u;
                        break;
                }
            }
            texels[r * 32 + c] = texel;
        }
    }
}

bool SurfaceTilesEnsure(Surface& s) {
    if (!Drawable(s)) return false;
    const int32_t count = SurfaceTileCount(s.width, s.height);
    if (count == 0) return false;
    SurfaceTiles* tiles = s.tiles.get();
    const bool fresh = !tiles || tiles->width != s.width || tiles->height != s.height ||
                       static_cast<int32_t>(tiles->textures.size()) != count;
    // Kind is compared as well as changeCount, since it is a plain field that can be set without
    // SurfaceTouch and it decides the texel alpha.
    if (!fresh && tiles->kind == s.kind && tiles->changeCount == s.changeCount) return true;
    if (fresh) {
        // The old textures are freed before the new set is made; release() then passes the new
        // struct to the pointer whose deleter is the free hook.
        s.tiles.reset();
        s.tiles.reset(std::make_unique<SurfaceTiles>().release());
        tiles = s.tiles.get();
        tiles->width = s.width;
        tiles->height = s.height;
        tiles->columns = (s.width + 31) / 32;
        tiles->rows = (s.height + 31) / 32;
        // Handle 0 means no texture yet, so the upload loop below makes one there and updates the
        // others in place.
        tiles->textures.assign(static_cast<size_t>(count), 0);
    }
    std::array<uint32_t, 32 * 32> texels;
    for (int32_t i = 0; i < count; ++i) {
        SurfaceTileTexels(s, i % tiles->columns, i / tiles->columns, texels.data());
        uint32_t& t = tiles->textures[static_cast<size_t>(i)];
        if (t)
            platform::GpuTextureUpdate(t, texels.data());
        else
            t = platform::GpuTextureMake(texels.data());
    }
    tiles->kind = s.kind;
    tiles->changeCount = s.changeCount;
    return true;
}

bool SurfaceTilesAlphaSet(Surface& s, const std::vector<uint32_t>& plane) {
    if (s.width <= 0 || s.height <= 0 ||
        plane.size() != static_cast<size_t>(s.width) * static_cast<size_t>(s.height))
        return false;
    // The frame lock is held for the whole span between GpuBegin and GpuEnd.
    FrameLockGuard hold;
    if (!GpuInUse() || !platform::GpuBegin()) return false;
    bool ok = SurfaceTilesEnsure(s);
    if (ok) {
        SurfaceTiles& tiles = *s.tiles;
        std::array<uint32_t, 32 * 32> texels;
        for (int32_t i = 0; i < static_cast<int32_t>(tiles.textures.size()); ++i) {
            const int32_t column = i % tiles.columns, row = i / tiles.columns;
            SurfaceTileTexels(s, column, row, texels.data());
            for (int32_t r = 0; r < 32; ++r) {
                const int32_t py = std::min(row * 32 + r, s.height - 1);
                for (int32_t c = 0; c < 32; ++c) {
                    const int32_t px = std::min(column * 32 + c, s.width - 1);
                    const uint32_t a = plane[static_cast<size_t>(s.height - 1 - py) *
                                                 static_cast<size_t>(s.width) +
                                             static_cast<size_t>(px)] &
                                       0xFFu;
                    uint32_t& t = texels[static_cast<size_t>(r * 32 + c)];
                    // The plane's byte is used as opacity directly, not inverted as in
                    // SurfaceTileTexels. changeCount is left alone, so the next SurfaceTilesEnsure
                    // finds the tiles current and this alpha lasts until the pixels, kind or size
                    // change.
                    t = (t & 0x00FFFFFFu) | (a << 24);
                }
            }
            platform::GpuTextureUpdate(tiles.textures[static_cast<size_t>(i)], texels.data());
        }
    }
    platform::GpuEnd();
    return ok;
}

void SurfaceTilesInstall() {
    SurfaceTilesSetFreeHook(TilesFree);
}

void SurfaceTilesDropAll() {
    // A null tile pointer counts as fresh in SurfaceTilesEnsure, so the next draw builds the
    // textures anew.
    SurfaceListForEach([](Surface& s) { s.tiles.reset(); });
}

}  // namespace vexa
