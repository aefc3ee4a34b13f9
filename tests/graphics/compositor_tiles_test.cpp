// The GPU tiles' texels, computed without a device: tile counts and
// positions, opaque, alpha and colour-key pictures, and the edges beyond the
// picture.
#include <gtest/gtest.h>

#include <array>

#include "graphics/surface_tiles.h"

namespace vexa {
namespace {

void Make(Surface& s, int32_t w, int32_t h, int32_t kind, uint32_t pixel) {
    ASSERT_TRUE(SurfaceCreate(s, w, h, 32));
    for (auto& p : s.color) p = pixel;
    if (kind == kSurfaceAlpha || kind == kSurfaceAdditive || kind == kSurfaceSubtractive) {
        ASSERT_TRUE(SurfaceAlphaCreate(s));
    }
    s.kind = kind;
}

// Picture (x, y), y from the top, in the bottom-up plane.
uint32_t& Pixel(std::vector<uint32_t>& plane, const Surface& s, int32_t x, int32_t y) {
    return plane[static_cast<size_t>(s.height - 1 - y) * static_cast<size_t>(s.width) +
                 static_cast<size_t>(x)];
}

TEST(SurfaceTilesTest, CountsAndEdgesOfThePicture) {
    EXPECT_EQ(SurfaceTileCount(33, 1), 2);
    EXPECT_EQ(SurfaceTileCount(64, 64), 4);
    EXPECT_EQ(SurfaceTileCount(640, 480), 20 * 15);
    EXPECT_EQ(SurfaceTileCount(0, 10), 0);

    Surface s;
    Make(s, 33, 1, kSurfaceColor, 0x123456);
    std::array<uint32_t, 1024> texels{};
    Pixel(s.color, s, 31, 0) = 0x654321;
    SurfaceTileTexels(s, 1, 0, texels.data());
    // The picture's one column in this tile, repeated over the rest of the
    // tile, which no quad shows, so that smooth filtering keeps the edge.
    for (size_t i = 0; i < texels.size(); ++i) ASSERT_EQ(texels[i], 0xFF123456u) << i;
    SurfaceTileTexels(s, 0, 0, texels.data());
    EXPECT_EQ(texels[31], 0xFF654321u);
    EXPECT_EQ(texels[5 * 32 + 31], 0xFF654321u) << "the bottom edge repeats downwards";
}

TEST(SurfaceTilesTest, TexelRowsRunTopDownFromTheTilesCorner) {
    Surface s;
    Make(s, 64, 64, kSurfaceColor, 0);
    Pixel(s.color, s, 32, 0) = 0x0000AA;   // tile 1's corner
    Pixel(s.color, s, 0, 32) = 0x00BB00;   // tile 2's corner
    Pixel(s.color, s, 35, 40) = 0xCC0000;  // tile 3, texel (3, 8)
    std::array<uint32_t, 1024> texels{};
    SurfaceTileTexels(s, 1, 0, texels.data());
    EXPECT_EQ(texels[0], 0xFF0000AAu);
    SurfaceTileTexels(s, 0, 1, texels.data());
    EXPECT_EQ(texels[0], 0xFF00BB00u);
    SurfaceTileTexels(s, 1, 1, texels.data());
    EXPECT_EQ(texels[8 * 32 + 3], 0xFFCC0000u);
}

TEST(SurfaceTilesTest, AlphaPlaneAndColourKeyGiveTheTexelAlpha) {
    Surface a;
    Make(a, 2, 1, kSurfaceAlpha, 0x102030);
    Pixel(a.alpha, a, 0, 0) = 0xFFFFFF;  // white: does not show
    Pixel(a.alpha, a, 1, 0) = 0x000000;  // black: shows fully
    std::array<uint32_t, 1024> texels{};
    SurfaceTileTexels(a, 0, 0, texels.data());
    EXPECT_EQ(texels[0], 0x00102030u);
    EXPECT_EQ(texels[1], 0xFF102030u);

    // The key is the first pixel in memory (bottom-left), compared on the
    // colour bits only, as the software colour-key blit does.
    Surface k;
    Make(k, 3, 2, kSurfaceColorKey, 0x00FF00);
    Pixel(k.color, k, 0, 1) = 0xFF00FF;    // bottom-left: the key
    Pixel(k.color, k, 1, 0) = 0x7FFF00FF;  // the key with a stray top byte
    Pixel(k.color, k, 2, 0) = 0xFF00FE;    // not the key
    SurfaceTileTexels(k, 0, 0, texels.data());
    EXPECT_EQ(texels[32 + 0], 0u);
    EXPECT_EQ(texels[1], 0u);
    EXPECT_EQ(texels[2], 0xFFFF00FEu);
    EXPECT_EQ(texels[0], 0xFF00FF00u);
}

TEST(SurfaceTilesTest, PicturesThatCannotBeDrawnGetNoTiles) {
    Surface s;
    Make(s, 8, 8, kSurfaceColor, 0);
    s.kind = kSurfaceEmpty;
    EXPECT_FALSE(SurfaceTilesEnsure(s));
    s.kind = kSurfaceAlpha;  // no alpha plane
    EXPECT_FALSE(SurfaceTilesEnsure(s));
    s.kind = kSurfaceFilterMonochrome;
    EXPECT_FALSE(SurfaceTilesEnsure(s));
    EXPECT_EQ(s.tiles, nullptr);
}

}  // namespace
}  // namespace vexa
