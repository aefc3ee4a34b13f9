// The GPU tiles of a Surface: a grid of 32 x 32 textures holding its picture,
// made when the Surface is first drawn on the GPU and made again whenever its
// pixels, kind or size changed since.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/surface.h"

namespace vexa {

struct SurfaceTiles {
    std::vector<uint32_t> textures;  // row-major, ((w+31)/32) per row
    int32_t columns = 0;
    int32_t rows = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t kind = 0;
    uint32_t changeCount = 0;
};

// Number of tiles a picture of w x h needs.
int32_t SurfaceTileCount(int32_t width, int32_t height);
// The top-down texels 0xAARRGGBB of tile (column, row) of the Surface, by its
// kind: 1 opaque; 2, 4 and 5 with alpha 255 - the alpha plane's level; 3
// transparent where the pixel's colour equals the key (the first pixel in
// memory, low 24 bits, as the software blit compares).  Beyond the picture's
// right and bottom edges the edge texels repeat.
void SurfaceTileTexels(const Surface& s, int32_t column, int32_t row, uint32_t* texels);
// Makes or refreshes the tiles (GPU device current).  Whether it has tiles.
bool SurfaceTilesEnsure(Surface& s);
// Rule transitions: the alpha of every texel of the Surface's tiles becomes
// the lowest byte of `plane`'s pixel at the same place (a plane of the
// Surface's size, bottom-up).  Makes the tiles first when needed.  False,
// nothing changed, without a GPU device or when the plane is not the
// Surface's size.  The colours stay; a later change of the Surface's pixels
// uploads them afresh.
bool SurfaceTilesAlphaSet(Surface& s, const std::vector<uint32_t>& plane);
// Installs the free hook that hands tile textures back to the device.
void SurfaceTilesInstall();
// Drops every Surface's tiles (the device goes away).
void SurfaceTilesDropAll();

}  // namespace vexa
