/*
 * Checks the software blitter's pixel results: kinds, levels, colour keys, masks, weight planes,
 * clipping, cached grey alpha, filters and stretching. The table tests hold results worked out by
 * hand and run on each CPU path the machine offers, while the random tests take the scalar path as
 * reference and demand identical words from the vector paths. Surfaces are stored bottom-up, so
 * the first word in memory is the bottom-left pixel, whereas coordinates passed to the calls count
 * from the top. The chosen path and the filters' GPU mode are state shared by the whole process,
 * so a test that changes one puts it back at its end. The grey alpha tests also depend on call
 * order, because a copy appears only on the second ask for an unchanged plane.
 */
#include "graphics/blit.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "graphics/image_fixtures.h"
#include "graphics/image_load.h"

namespace vexa {
namespace {

using test::PixelAt;

// Runs the body once per built-in path and restores the default.
template <class Fn>
void ForEachPath(Fn fn) {
    // The path is process-wide, so the one in force is kept here. A failed ASSERT inside the body
    // returns from the body alone, so the loop still reaches the restore below.
    const BlitPath saved = BlitPathGet();
    for (BlitPath path : {BlitPath::Scalar, BlitPath::Sse2, BlitPath::Avx2}) {
        // Setting a path that cannot be used here returns false and that path is skipped, so the
        // same test runs on machines without AVX2.
        if (!BlitPathSet(path)) continue;
        // The label is attached to failures inside this iteration only; without it a wrong pixel
        // would not tell which path drew it.
        SCOPED_TRACE(path == BlitPath::Scalar ? "scalar"
                     : path == BlitPath::Sse2 ? "sse2"
                                              : "avx2");
        fn();
    }
    BlitPathSet(saved);
}

// A row of `n` equal pixels (n = 5 covers a four-pixel block and a tail).
void MakeRow(Surface& s, int32_t kind, uint32_t colour, uint32_t alpha, int n = 5) {
    // Creating replaces whatever the Surface held, so callers may reuse one Surface for several
    // rows.
    ASSERT_TRUE(SurfaceCreate(s, n, 1, 32));
    std::fill(s.color.begin(), s.color.end(), colour);
    if (kind == kSurfaceAlpha || kind == kSurfaceAdditive || kind == kSurfaceSubtractive) {
        // Only the kinds that read an alpha plane get one. For the other kinds the alpha argument
        // is ignored.
        ASSERT_TRUE(SurfaceAlphaCreate(s));
        std::fill(s.alpha.begin(), s.alpha.end(), alpha);
    }
    // The kind is set last because a newly created Surface starts as kSurfaceColor.
    s.kind = kind;
}

// The tables' rows: an eight-pixel block, a four-pixel block and a tail, so
// every path's loops and its scalar finish are met.
constexpr int kTableRow = 13;

// One line of the blend table: a row filled with one source value is drawn over a row filled with
// one destination value, and each resulting pixel must equal the expected word.
struct BlitCase {
    const char* what;
    int32_t kind;
    // For level L from 1 to 255 the destination weighs L - 1 and the source 256 - (L - 1); the
    // products are summed before the shift by 8. At level 255 a red of 0xC0 over 0x40 gives (192 *
    // 254 + 64 * 2) >> 8 = 191, or 0xBF. Shifting each product on its own would give 190. Level 0
    // and below copies, 256 and above draws nothing.
    int32_t level;
    // Destination, source and alpha words. Alpha is the weight of the destination, so black means
    // opaque: grey 0x80 over white with a black source gives (255 * 128) >> 8 = 127, or 0x7F.
    // Alpha 0x00FFFFFF is a shortcut that leaves the pixel alone; with byte 3 set the shortcut is
    // missed and the weight 255 yields (255 * 255) >> 8 = 254, or 0xFE.
    uint32_t d, s, a;
    // For grey alpha, kind 4 gives a sum capped at 0xFF: 0x40 + 0x80 = 0xC0, but 0xC0 + 0x80 =
    // 0xFF. Kind 5 takes the inverted source away and stops at 0: with source 0x80 the amount is
    // 0x7F, so 0xC0 becomes 0x41, 0x80 becomes 0x01 and 0x40 becomes 0.
    uint32_t expected;
};

// Results worked out by hand from the blend rules.
const BlitCase kBlitCases[] = {
    {"level 0 copies all 32 bits", 1, 0, 0x00C08040, 0x12345678, 0, 0x12345678},
    {"level 1 has weight 0 but clears byte 3", 1, 1, 0x00C08040, 0x12345678, 0, 0x00345678},
    {"level 255 weighs 254", 1, 255, 0x00C08040, 0x00408020, 0, 0x00BF803F},
    {"level 255 rounds down below the source", 1, 255, 0x00000000, 0x00FFFFFF, 0, 0x00010101},
    {"level 128 towards black", 1, 128, 0x00000000, 0x00FFFFFF, 0, 0x00808080},
    {"level 128 towards white", 1, 128, 0x00FFFFFF, 0x00000000, 0, 0x007E7E7E},
    {"level 256 leaves the destination", 1, 256, 0x00C08040, 0x00FFFFFF, 0, 0x00C08040},
    {"level above 256 leaves the destination", 1, 1000, 0x00C08040, 0x00FFFFFF, 0, 0x00C08040},
    {"negative level acts as 0", 1, -7, 0x00C08040, 0x00123456, 0, 0x00123456},
    {"white alpha leaves the destination", 2, 0, 0x00C08040, 0x00FFFFFF, 0x00FFFFFF, 0x00C08040},
    {"white alpha at any level", 2, 77, 0x00C08040, 0x00FFFFFF, 0x00FFFFFF, 0x00C08040},
    {"black alpha copies the whole source", 2, 0, 0x00C08040, 0x12345678, 0, 0x12345678},
    {"black alpha at level 128", 2, 128, 0x00000000, 0x00FFFFFF, 0, 0x00808080},
    {"grey alpha", 2, 0, 0x00FFFFFF, 0x00000000, 0x00808080, 0x007F7F7F},
    {"grey alpha at level 128", 2, 128, 0x00FFFFFF, 0x00000000, 0x00808080, 0x00BEBEBE},
    {"red takes alpha byte 0, blue byte 2", 2, 0, 0x00FFFFFF, 0x00000000, 0x00FF0000, 0x000000FE},
    {"black alpha at level 256 leaves", 2, 256, 0x00C08040, 0x00123456, 0, 0x00C08040},
    {"alpha byte 3 defeats the shortcut", 2, 0, 0x00FFFFFF, 0x00000000, 0xFFFFFFFF, 0x00FEFEFE},
    {"additive grey alpha adds", 4, 0, 0x00C08040, 0x00808080, 0x00808080, 0x00FFFFC0},
    {"additive black alpha copies", 4, 0, 0x00C08040, 0x00808080, 0, 0x00808080},
    {"additive white alpha leaves", 4, 0, 0x00C08040, 0x00808080, 0x00FFFFFF, 0x00C08040},
    {"additive ignores the level", 4, 200, 0x00C08040, 0x00808080, 0x00808080, 0x00FFFFC0},
    {"additive skips only exact white", 4, 0, 0x00C08040, 0x00808080, 0xFFFFFFFF, 0x00FFFFC0},
    {"subtractive grey alpha subtracts", 5, 0, 0x00C08040, 0x00808080, 0x00808080, 0x00410100},
    {"subtractive black alpha copies", 5, 0, 0x00C08040, 0x00808080, 0, 0x00808080},
    {"subtractive white alpha leaves", 5, 0, 0x00C08040, 0x00808080, 0x00FFFFFF, 0x00C08040},
    {"subtractive masks byte 3 of alpha", 5, 0, 0x00C08040, 0x00808080, 0xFFFFFFFF, 0x00C08040},
};

// Both rows are rebuilt for each case, since a blit changes its destination and the next case
// needs its own starting colour.
TEST(Blit, EveryKindAndLevelGivesTheWorkedResult) {
    ForEachPath([] {
        for (const BlitCase& c : kBlitCases) {
            Surface dst, src;
            MakeRow(dst, kSurfaceColor, c.d, 0, kTableRow);
            MakeRow(src, c.kind, c.s, c.a, kTableRow);
            SurfaceBlit(dst, 0, 0, src, 0, 0, kTableRow, 1, c.level);
            for (uint32_t p : dst.color) EXPECT_EQ(p, c.expected) << c.what;
        }
    });
}

// The key is read from the picture itself, not passed in. Here it is 0x00FF00FF, the first word in
// memory.
TEST(Blit, ColourKeyIsTheBottomLeftPixelAndIgnoresTheLevel) {
    ForEachPath([] {
        Surface src, dst;
        ASSERT_TRUE(SurfaceCreate(src, 5, 2, 32));
        // Bottom row (first in memory) starts with magenta; the top row mixes.
        src.color = {0x00FF00FF, 0x00112233, 0x00FF00FF, 0x00445566, 0xFFFF00FF,
                     0x00FF00FF, 0x00010203, 0x00FF00FF, 0x00FF00FF, 0x00FF00FE};
        src.kind = kSurfaceColorKey;
        MakeRow(dst, kSurfaceColor, 0x00ABCDEF, 0, 5);
        ASSERT_TRUE(SurfaceCreate(dst, 5, 2, 32));
        std::fill(dst.color.begin(), dst.color.end(), 0x00ABCDEF);
        // Level 200 would visibly mix a plain colour picture, yet the pixels that differ from the
        // key must arrive unmixed. The last one, 0x00FF00FE, is one step away from the key and is
        // drawn, so the comparison is exact in the three colour bytes.
        SurfaceBlit(dst, 0, 0, src, 0, 0, 5, 2, 200);
        const std::vector<uint32_t> expected = {0x00ABCDEF, 0x00112233, 0x00ABCDEF, 0x00445566,
                                                0x00ABCDEF,  // byte 3 is not part of the key
                                                0x00ABCDEF, 0x00010203, 0x00ABCDEF, 0x00ABCDEF,
                                                0x00FF00FE};
        EXPECT_EQ(dst.color, expected);
    });
}

// One line of the mask table. There is no source colour field because the mask depends only on how
// much the source covers.
struct MaskCase {
    const char* what;
    int32_t kind;
    int32_t level;
    // The result is the one a black source would give: white at level 128 becomes (255 * 127) >> 8
    // = 126, or 0x7E, and under grey alpha 0x80 it becomes 127, or 0x7F.
    uint32_t d, a;
    uint32_t expected;
};

// The last case shows the crossed byte order of alpha planes: byte 0 of the alpha word weighs red,
// which is byte 2 of the colour word. Red keeps (255 * 255) >> 8 = 254 and the other two channels
// go to 0.
const MaskCase kMaskCases[] = {
    {"opaque colour blackens", 1, 0, 0x00FFFFFF, 0, 0},
    {"half level halves", 1, 128, 0x00FFFFFF, 0, 0x007E7E7E},
    {"level 256 leaves", 1, 256, 0x00FFFFFF, 0, 0x00FFFFFF},
    {"black alpha blackens", 2, 0, 0x00FFFFFF, 0, 0},
    {"grey alpha scales", 2, 0, 0x00FFFFFF, 0x00808080, 0x007F7F7F},
    {"white alpha leaves", 2, 0, 0x00C08040, 0x00FFFFFF, 0x00C08040},
    {"red scaled by alpha byte 0", 2, 0, 0x00FFFFFF, 0x000000FF, 0x00FE0000},
};

// The source colour 0x00123456 is arbitrary, and none of it may show up in the result.
TEST(MaskCompose, DarkensByTheSourcesCoverage) {
    ForEachPath([] {
        for (const MaskCase& c : kMaskCases) {
            Surface dst, src;
            MakeRow(dst, kSurfaceColor, c.d, 0, kTableRow);
            MakeRow(src, c.kind, 0x00123456, c.a, kTableRow);
            SurfaceMaskCompose(dst, 0, 0, src, 0, 0, kTableRow, 1, c.level);
            for (uint32_t p : dst.color) EXPECT_EQ(p, c.expected) << c.what;
        }
        // With a colour key the coverage is all or nothing: key pixels leave the destination alone
        // and the others blacken it. The source words 1, 2 and 3 must not show through as colours.
        Surface dst, src;
        MakeRow(dst, kSurfaceColor, 0x00C08040, 0);
        ASSERT_TRUE(SurfaceCreate(src, 5, 1, 32));
        src.color = {0x00FF00FF, 1, 0x00FF00FF, 2, 3};
        src.kind = kSurfaceColorKey;
        SurfaceMaskCompose(dst, 0, 0, src, 0, 0, 5, 1, 0);
        EXPECT_EQ(dst.color, (std::vector<uint32_t>{0x00C08040, 0, 0x00C08040, 0, 0}));
    });
}

// The weight belongs to the second colour: white returns it unchanged and black returns the first.
// Unlike an alpha plane, the weight has its bytes in colour order, so 0x00800000 acts on red alone
// and gives (255 * 128) >> 8 = 127, or 0x7F.
TEST(ColorBlend, WeighsEachChannelByItsOwnByte) {
    const uint32_t white = 0x00FFFFFF, black = 0, red = 0x00800000, odd = 0xFF000000;
    EXPECT_EQ(ColorBlend(0x00102030, 0x00A0B0C0, &white), 0x00A0B0C0u);
    EXPECT_EQ(ColorBlend(0x00102030, 0x00A0B0C0, &black), 0x00102030u);
    EXPECT_EQ(ColorBlend(0, 0x00FFFFFF, &red), 0x007F0000u);
    EXPECT_EQ(ColorBlend(0x11102030, 0x00A0B0C0, &odd),
              0x00102030u);  // no shortcut, byte 3 cleared
}

// The picture is first blitted as usual, then each result is mixed with the old destination by the
// weight pixel at that place.
TEST(BlendBlt, MixesTheBlitResultByTheWeightPlane) {
    ForEachPath([] {
        Surface dst, src, weight;
        MakeRow(dst, kSurfaceColor, 0x00000000, 0);
        MakeRow(src, kSurfaceColor, 0x00FFFFFF, 0);
        MakeRow(weight, kSurfaceColor, 0, 0);
        // One weight for each outcome: white takes the blit result whole, black keeps the
        // destination, grey 0x80 gives 0x7F, and pure red gives 0xFE in red alone, since 255
        // reaches the full value only through the exact-white shortcut.
        weight.color = {0x00FFFFFF, 0, 0x00808080, 0x00FF0000, 0x00FFFFFF};
        SurfaceBlendBlt(dst, 0, 0, src, 0, 0, 5, 1, 0, weight);
        EXPECT_EQ(dst.color,
                  (std::vector<uint32_t>{0x00FFFFFF, 0, 0x007F7F7F, 0x00FE0000, 0x00FFFFFF}));

        // Where the blit leaves the destination (key pixels) nothing changes,
        // not even byte 3.
        Surface keyed;
        MakeRow(keyed, kSurfaceColor, 0, 0);
        keyed.color = {0x00FF00FF, 0x00FFFFFF, 0x00FF00FF, 0x00FFFFFF, 0x00FFFFFF};
        keyed.kind = kSurfaceColorKey;
        // Byte 3 is set to 0x11 so that an untouched pixel can be told from a mixed one: the key
        // pixels must keep 0x11, while mixing the others clears it.
        MakeRow(dst, kSurfaceColor, 0x11000000, 0);
        std::fill(weight.color.begin(), weight.color.end(), 0x00808080u);
        SurfaceBlendBlt(dst, 0, 0, keyed, 0, 0, 5, 1, 0, weight);
        EXPECT_EQ(dst.color, (std::vector<uint32_t>{0x11000000, 0x007F7F7F, 0x11000000, 0x007F7F7F,
                                                    0x007F7F7F}));
    });
}

// The destination is not refilled between the two halves, because the first half must leave it as
// it was.
TEST(BlendBlt, DrawsNothingForAdditiveKindsOrAWeightThatDoesNotCoverTheDestination) {
    Surface dst, src, weight;
    MakeRow(dst, kSurfaceColor, 0x00102030, 0);
    // An additive source with black alpha would copy itself in a plain blit, so an unchanged
    // destination shows that the kind was refused and not merely that nothing was visible.
    MakeRow(src, kSurfaceAdditive, 0x00808080, 0);
    MakeRow(weight, kSurfaceColor, 0x00FFFFFF, 0);
    SurfaceBlendBlt(dst, 0, 0, src, 0, 0, 5, 1, 0, weight);
    for (uint32_t p : dst.color) EXPECT_EQ(p, 0x00102030u);

    MakeRow(src, kSurfaceColor, 0x00808080, 0);
    Surface narrow;
    // The weight is four pixels wide for a destination of five. The whole call is refused,
    // including the four columns that the weight does cover.
    MakeRow(narrow, kSurfaceColor, 0x00FFFFFF, 0, 4);
    SurfaceBlendBlt(dst, 0, 0, src, 0, 0, 5, 1, 0, narrow);
    for (uint32_t p : dst.color) EXPECT_EQ(p, 0x00102030u);
}

// A kind may be set on a Surface independently of the planes it holds, so the drawing calls have
// to check the planes themselves. Kinds 1 and 3 are left out because the colour plane is enough
// for them.
TEST(Blit, KindsWithoutTheirPlanesDrawNothing) {
    Surface dst, src;
    MakeRow(dst, kSurfaceColor, 0x00102030, 0);
    MakeRow(src, kSurfaceColor, 0x00FFFFFF, 0);
    for (int32_t kind : {0, 2, 4, 5, 6, 10001}) {
        src.kind = kind;  // no alpha plane behind kinds 2, 4, 5
        SurfaceBlit(dst, 0, 0, src, 0, 0, 5, 1, 0);
        SurfaceMaskCompose(dst, 0, 0, src, 0, 0, 5, 1, 0);
        for (uint32_t p : dst.color) EXPECT_EQ(p, 0x00102030u) << kind;
    }
    Surface empty;
    src.kind = kSurfaceColor;
    SurfaceBlit(empty, 0, 0, src, 0, 0, 5, 1, 0);  // no destination plane: no crash
    EXPECT_TRUE(empty.color.empty());
}

// Drawing a Surface into itself with the rectangles overlapping: rows are
// taken from the top, so each row reads the row above after it was written.
TEST(Blit, SurfaceDrawnIntoItselfCopiesRowsFromTheTop) {
    // Row 0 is copied to row 1, then row 1, by now holding row 0, is copied to row 2. The top row
    // therefore ends up in all three rows: column 0 reads 0x00100001 everywhere, and the old
    // 0x00200001 is gone. Taking the rows from the bottom would have moved it into row 2.
    ForEachPath([] {
        for (int32_t kind : {kSurfaceColor, kSurfaceColorKey}) {
            Surface s;
            // Nine pixels a row make an eight-pixel block and a tail, so the overlap is met by
            // both the block loop and the scalar finish.
            ASSERT_TRUE(SurfaceCreate(s, 9, 3, 32));
            for (int32_t y = 0; y < 3; ++y) {
                for (int32_t x = 0; x < 9; ++x) {
                    // Row y counts from the top but is stored at 2 - y from the start of memory.
                    // Each pixel gets a different value, so a misplaced one cannot pass unnoticed.
                    s.color[static_cast<size_t>(2 - y) * 9 + x] = 0x00100000u * (y + 1) + x + 1;
                }
            }
            s.kind = kind;  // the key (bottom-left) appears nowhere else
            SurfaceBlit(s, 0, 1, s, 0, 0, 9, 2, 0);
            for (int32_t y = 0; y < 3; ++y) {
                for (int32_t x = 0; x < 9; ++x) {
                    const uint32_t top = 0x00100000u + x + 1;
                    EXPECT_EQ(PixelAt(s, x, y), top) << kind << " at " << x << "," << y;
                }
            }
        }
    });
}

// Clipping: whatever the arguments, destination pixel (X, Y) receives source
// pixel (X - dx + left, Y - dy + top) exactly when both lie inside their
// Surfaces and the source pixel lies inside the asked rectangle.
struct ClipCase {
    // The source corner (left, top) belongs at (dx, dy); right and bottom are exclusive. When a
    // negative left is clipped, the destination start has to move by the same amount. In the case
    // {1, 1, -2, 0, 2, 3}, source column 0 lands in column 0 + 2 + 1 = 3 and column 1 in column 4,
    // outside, so one column is drawn.
    int32_t dx, dy, left, top, right, bottom;
};

// The cases are meant for a 3x3 source and a 4x4 destination. They cover pictures cut at an edge,
// pictures lying just outside it (dx of 4 or -3), rectangles larger than the source, and empty or
// reversed ones such as left 2 with right 1, which draw nothing.
const ClipCase kClipCases[] = {
    {0, 0, 0, 0, 3, 3},  {1, 1, 0, 0, 3, 3},  {-1, 0, 0, 0, 3, 3},   {0, -2, 0, 0, 3, 3},
    {3, 0, 0, 0, 3, 3},  {0, 3, 0, 0, 3, 3},  {2, 2, 0, 0, 3, 3},    {0, 0, -1, -1, 3, 3},
    {1, 1, -2, 0, 2, 3}, {0, 0, 1, 1, 9, 9},  {-2, -1, -1, 0, 3, 2}, {4, 0, 0, 0, 3, 3},
    {0, 4, 0, 0, 3, 3},  {-3, 0, 0, 0, 3, 3}, {0, 0, 2, 0, 1, 3},    {-10, -10, 0, 0, 3, 3},
    {1, 0, 3, 0, 9, 3},  {0, 0, 0, 0, 0, 3},
};

TEST(Blit, ClipsAtEveryEdge) {
    for (const ClipCase& c : kClipCases) {
        Surface dst, src;
        ASSERT_TRUE(SurfaceCreate(dst, 4, 4, 32));
        ASSERT_TRUE(SurfaceCreate(src, 3, 3, 32));
        for (size_t i = 0; i < src.color.size(); ++i)
            src.color[i] = 0x00100000u + static_cast<uint32_t>(i);
        std::fill(dst.color.begin(), dst.color.end(), 0x00ABCDEFu);
        SurfaceBlit(dst, c.dx, c.dy, src, c.left, c.top, c.right, c.bottom, 0);
        for (int32_t Y = 0; Y < 4; ++Y) {
            for (int32_t X = 0; X < 4; ++X) {
                const int32_t sx = X - c.dx + c.left, sy = Y - c.dy + c.top;
                // The expectation is found pixel by pixel, by going from the destination back to
                // the source, and so shares no arithmetic with a blitter that trims rectangles up
                // front.
                const bool inside = sx >= std::max(c.left, 0) && sx < std::min(c.right, 3) &&
                                    sy >= std::max(c.top, 0) && sy < std::min(c.bottom, 3);
                const uint32_t expected = inside ? PixelAt(src, sx, sy) : 0x00ABCDEFu;
                EXPECT_EQ(PixelAt(dst, X, Y), expected)
                    << "case " << c.dx << "," << c.dy << " " << c.left << "," << c.top << ","
                    << c.right << "," << c.bottom << " at " << X << "," << Y;
            }
        }
    }
}

// The clip is in destination coordinates and must cut without shifting the picture. The clip {2,
// 0, 9, 1} admits row 0 only, while the picture starts at row 1, so nothing is drawn; {3, 3, 1, 1}
// is reversed and also admits nothing.
TEST(Blit, ClippedWrappersLimitTheDestinationToTheRect) {
    const SurfaceRect clips[] = {{1, 1, 3, 3}, {-5, -5, 2, 9}, {2, 0, 9, 1}, {3, 3, 1, 1}};
    for (const SurfaceRect& clip : clips) {
        for (int32_t dx : {-1, 0, 2}) {
            Surface dst, src;
            ASSERT_TRUE(SurfaceCreate(dst, 4, 4, 32));
            ASSERT_TRUE(SurfaceCreate(src, 3, 3, 32));
            for (size_t i = 0; i < src.color.size(); ++i)
                src.color[i] = 0x00200000u + static_cast<uint32_t>(i);
            std::fill(dst.color.begin(), dst.color.end(), 0x00ABCDEFu);
            Surface masked;
            ASSERT_TRUE(SurfaceCreate(masked, 4, 4, 32));
            // A plain colour source at level 0 covers fully, so on a white target the mask leaves
            // 0 exactly where the clipped picture lies.
            std::fill(masked.color.begin(), masked.color.end(), 0x00FFFFFFu);
            SurfaceBlitClipped(dst, dx, 1, src, 0, 0, 3, 3, clip, 0);
            SurfaceMaskComposeClipped(masked, dx, 1, src, 0, 0, 3, 3, clip, 0);
            for (int32_t Y = 0; Y < 4; ++Y) {
                for (int32_t X = 0; X < 4; ++X) {
                    const int32_t sx = X - dx, sy = Y - 1;
                    const bool inside = sx >= 0 && sx < 3 && sy >= 0 && sy < 3 && X >= clip.left &&
                                        X < clip.right && Y >= clip.top && Y < clip.bottom;
                    EXPECT_EQ(PixelAt(dst, X, Y), inside ? PixelAt(src, sx, sy) : 0x00ABCDEFu);
                    EXPECT_EQ(PixelAt(masked, X, Y), inside ? 0u : 0x00FFFFFFu);
                }
            }
        }
    }
}

// The vector paths must give the scalar path's bytes on any data, including
// the alpha values the shortcuts test for.
TEST(Blit, VectorPathsMatchScalarOnRandomData) {
    if (!BlitPathAvailable(BlitPath::Sse2)) GTEST_SKIP() << "no SSE2 path in this build";
    const BlitPath saved = BlitPathGet();
    // The seed is fixed and the generator's sequence is set by the C++ standard, so the round
    // number in a failure message leads back to the same data.
    std::mt19937 rng(12345);
    // Half of the picks are the special words: black, exact white, and white with byte 3 set,
    // which looks like white but must miss the exact-white test. Purely random words would almost
    // never hit them.
    auto pick = [&]() -> uint32_t {
        switch (rng() % 6) {
            case 0:
                return 0;
            case 1:
                return 0x00FFFFFF;
            case 2:
                return 0xFFFFFFFF;
            case 3: {
                const uint32_t g = rng() & 0xFF;
                return g * 0x010101u;
            }
            default:
                return rng();
        }
    };
    for (int round = 0; round < 600; ++round) {
        // Kinds run from 1 to 5 and widths from 1 to 40, so rows shorter than one vector block
        // occur as well as rows of several blocks with a tail.
        const int32_t kind = 1 + static_cast<int32_t>(rng() % 5);
        const int32_t w = 1 + static_cast<int32_t>(rng() % 40),
                      h = 1 + static_cast<int32_t>(rng() % 9);
        Surface src, weight, base;
        ASSERT_TRUE(SurfaceCreate(src, w, h, 32));
        for (auto& p : src.color) p = pick();
        // For the colour-key kind the key is copied into the next pixel, so at least one more
        // pixel matches it whenever there is one. The remainder keeps the index at 0 for a 1x1
        // picture.
        if (kind == 3) src.color[0] = src.color[1 % src.color.size()];
        ASSERT_TRUE(SurfaceAlphaCreate(src));
        if (round % 2 == 0) {
            for (auto& p : src.alpha) p = pick();
        } else {
            // Runs of one value, so whole blocks take the shortcuts.
            for (size_t i = 0; i < src.alpha.size();) {
                const uint32_t v = pick();
                const size_t run = 1 + rng() % 20;
                for (size_t k = 0; k < run && i < src.alpha.size(); ++k) src.alpha[i++] = v;
            }
        }
        src.kind = kind;
        // The target is larger than the largest source (40x9), so a picture can lie wholly inside
        // it, be cut by an edge or, with dx up to 44, miss it entirely.
        ASSERT_TRUE(SurfaceCreate(base, 41, 11, 32));
        for (auto& p : base.color) p = rng();
        ASSERT_TRUE(SurfaceCreate(weight, 41, 11, 32));
        for (auto& p : weight.color) p = pick();
        // Level 0 is listed three times to be drawn more often; the others sit at the ends and the
        // middle of the range, and 300 lies beyond it.
        const int32_t levels[] = {0, 0, 0, 1, 127, 128, 254, 255, 256, 300};
        const int32_t level = levels[rng() % 10];
        const int32_t dx = static_cast<int32_t>(rng() % 50) - 5,
                      dy = static_cast<int32_t>(rng() % 14) - 3;
        const int32_t left = static_cast<int32_t>(rng() % 5) - 2,
                      top = static_cast<int32_t>(rng() % 3) - 1;
        for (int op = 0; op < 3; ++op) {
            std::vector<uint32_t> results[3];
            for (int p = 0; p < 3; ++p) {
                const BlitPath path = p == 0   ? BlitPath::Scalar
                                      : p == 1 ? BlitPath::Sse2
                                               : BlitPath::Avx2;
                if (!BlitPathSet(path)) {
                    results[p] = results[0];
                    continue;
                }
                Surface dst;
                ASSERT_TRUE(SurfaceCreate(dst, 41, 11, 32));
                // Each path starts from the same random target. Its byte 3 is random too, so a
                // path that wrongly clears or keeps it is caught.
                dst.color = base.color;
                if (op == 0) SurfaceBlit(dst, dx, dy, src, left, top, w, h, level);
                if (op == 1) SurfaceBlendBlt(dst, dx, dy, src, left, top, w, h, level, weight);
                if (op == 2) SurfaceMaskCompose(dst, dx, dy, src, left, top, w, h, level);
                results[p] = dst.color;
            }
            ASSERT_EQ(results[0], results[1]) << "sse2, round " << round << " op " << op << " kind "
                                              << kind << " level " << level;
            ASSERT_EQ(results[0], results[2]) << "avx2, round " << round << " op " << op << " kind "
                                              << kind << " level " << level;
        }
    }
    BlitPathSet(saved);
}

// A picture with a grey alpha plane, in runs of 0, 255 and other levels so
// that whole blocks keep, copy and mix; some colour words have byte 3 set,
// which a copied pixel keeps and a mixed one drops.
// `top`: a quarter of the colour words have a byte 3, which a mix drops and
// a copy keeps.
void MakeGreyPicture(Surface& s, int32_t w, int32_t h, std::mt19937& rng, bool top = true) {
    ASSERT_TRUE(SurfaceCreate(s, w, h, 32));
    ASSERT_TRUE(SurfaceAlphaCreate(s));
    s.kind = kSurfaceAlpha;
    for (auto& p : s.color) p = top && rng() % 4 == 0 ? rng() : rng() & 0xFFFFFF;
    for (size_t i = 0; i < s.alpha.size();) {
        const uint32_t pick = rng() % 3;
        const uint32_t g = pick == 0 ? 0 : pick == 1 ? 255 : rng() & 0xFF;
        const size_t run = 1 + rng() % 24;
        // The multiplication puts g into the three lower bytes and leaves byte 3 at 0, which makes
        // the word grey: g = 0x80 gives 0x00808080.
        for (size_t k = 0; k < run && i < s.alpha.size(); ++k) s.alpha[i++] = g * 0x010101u;
    }
}

// The one-byte copy of a grey alpha plane draws the plane's bytes on every
// path: narrow and wide rows (wide ones fetch ahead), every row end, offsets
// and clipping, pictures with and without a byte 3 in their colour words
// (which mix in different ways) over a target with one in some words.  The
// scalar path, which never makes a copy, still draws one made before the
// switch correctly.
TEST(GreyAlpha, BlitGivesTheBytesOfTheAlphaPlane) {
    if (!BlitPathAvailable(BlitPath::Sse2)) GTEST_SKIP() << "no SSE2 path in this build";
    const BlitPath saved = BlitPathGet();
    std::mt19937 rng(4242);
    for (int round = 0; round < 300; ++round) {
        const int32_t w = round % 4 == 0 ? 256 + static_cast<int32_t>(rng() % 200)
                                         : 1 + static_cast<int32_t>(rng() % 70);
        // The height is rounded up so that the picture has at least 256 pixels, because smaller
        // ones get no copy. A width of 70 gives (256 + 69) / 70 = 4 rows, or 280 pixels, before
        // the random extra rows.
        const int32_t h = (256 + w - 1) / w + static_cast<int32_t>(rng() % 5);
        const bool byte3 = round % 2 == 1;
        Surface src, base;
        MakeGreyPicture(src, w, h, rng, byte3);
        ASSERT_TRUE(SurfaceCreate(base, w + 20, h + 6, 32));
        for (auto& p : base.color) p = rng() % 3 == 0 ? rng() : rng() & 0xFFFFFF;
        const int32_t dx = static_cast<int32_t>(rng() % 30) - 10,
                      dy = static_cast<int32_t>(rng() % 9) - 3;
        const int32_t left = static_cast<int32_t>(rng() % 5) - 2,
                      top = static_cast<int32_t>(rng() % 3) - 1;
        const SurfaceRect clip =
            round % 3 == 0
                ? SurfaceRect{0, 0, w + 20, h + 6}
                : SurfaceRect{static_cast<int32_t>(rng() % 9), static_cast<int32_t>(rng() % 3),
                              w + 20 - static_cast<int32_t>(rng() % 9), h + 6};
        // The reference is the ordinary blit at level 0 on the scalar path, which reads the full
        // alpha plane and not the copy.
        ASSERT_TRUE(BlitPathSet(BlitPath::Scalar));
        Surface expected;
        ASSERT_TRUE(SurfaceCreate(expected, w + 20, h + 6, 32));
        expected.color = base.color;
        SurfaceBlitClipped(expected, dx, dy, src, left, top, w, h, clip, 0);
        // Scalar comes last on purpose: asking for a copy there yields none, so the copy made
        // under a vector path has to exist already and is taken straight from the Surface.
        for (BlitPath path : {BlitPath::Sse2, BlitPath::Avx2, BlitPath::Scalar}) {
            if (!BlitPathSet(path)) continue;
            // The first ask on the first path only marks the picture as seen.
            if (path != BlitPath::Scalar) SurfaceGreyAlphaFor(src);
            const uint8_t* grey =
                path != BlitPath::Scalar ? SurfaceGreyAlphaFor(src) : src.greyAlpha.plane.data();
            ASSERT_NE(grey, nullptr);
            // The flag tells that no colour word has byte 3 set. It must match the picture, since
            // it decides between two ways of mixing.
            ASSERT_EQ(src.greyAlpha.topClear, !byte3);
            Surface dst;
            ASSERT_TRUE(SurfaceCreate(dst, w + 20, h + 6, 32));
            dst.color = base.color;
            SurfaceBlitGreyClipped(dst, dx, dy, src, grey, left, top, w, h, clip);
            ASSERT_EQ(dst.color, expected.color) << "path " << static_cast<int>(path) << ", round "
                                                 << round << ", " << w << "x" << h;
        }
    }
    BlitPathSet(saved);
}

// When the copy is made, and that it never stands for a plane that changed.
TEST(GreyAlpha, CopyIsMadeOnTheSecondAskOfAnUnchangedGreyPlane) {
    if (!BlitPathAvailable(BlitPath::Sse2)) GTEST_SKIP() << "no SSE2 path in this build";
    const BlitPath saved = BlitPathGet();
    // Copies are made only while a vector path is active, so the test fixes one and does not rely
    // on the default.
    ASSERT_TRUE(BlitPathSet(BlitPath::Sse2));
    std::mt19937 rng(7);
    Surface s;
    MakeGreyPicture(s, 32, 16, rng);
    EXPECT_EQ(SurfaceGreyAlphaFor(s), nullptr) << "a picture drawn once gets no copy";
    const uint8_t* grey = SurfaceGreyAlphaFor(s);
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(SurfaceGreyAlphaFor(s), grey);
    for (size_t i = 0; i < s.alpha.size(); ++i) ASSERT_EQ(grey[i], s.alpha[i] & 0xFF) << i;

    // A changed plane: the old copy is refused by the blit, which draws the
    // plane as it is now, and the next copy waits for a second ask again.
    for (auto& a : s.alpha) a = 0x00FFFFFFu - a;
    // The plane was written directly, so the change has to be announced; this is what marks the
    // existing copy as out of date.
    SurfaceTouch(s);
    Surface dst, expected;
    ASSERT_TRUE(SurfaceCreate(dst, 32, 16, 32));
    ASSERT_TRUE(SurfaceCreate(expected, 32, 16, 32));
    for (auto& p : dst.color) p = rng() & 0xFFFFFF;
    expected.color = dst.color;
    const SurfaceRect all{0, 0, 32, 16};
    SurfaceBlitClipped(expected, 0, 0, s, 0, 0, 32, 16, all, 0);
    // The pointer obtained before the change is handed over deliberately. Drawing from it would
    // use the inverse weights, so equality with the ordinary blit shows that the current plane was
    // used.
    SurfaceBlitGreyClipped(dst, 0, 0, s, grey, 0, 0, 32, 16, all);
    EXPECT_EQ(dst.color, expected.color);
    EXPECT_EQ(SurfaceGreyAlphaFor(s), nullptr);
    grey = SurfaceGreyAlphaFor(s);
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(grey[0], s.alpha[0] & 0xFF);

    // Pictures that get none: a plane with one word not grey, a small
    // picture, another kind, the scalar path.
    s.alpha[100] = 0x00102030;
    SurfaceTouch(s);
    // The third ask shows that the refusal lasts and is not just the usual wait for a second ask.
    for (int ask = 0; ask < 3; ++ask) EXPECT_EQ(SurfaceGreyAlphaFor(s), nullptr) << ask;
    EXPECT_TRUE(s.greyAlpha.plane.empty()) << "a refused copy keeps no memory";
    Surface small, plain;
    MakeGreyPicture(small, 15, 17, rng);  // 255 pixels
    // This one has enough pixels and an alpha plane, but its kind is still kSurfaceColor, which is
    // why it gets no copy.
    ASSERT_TRUE(SurfaceCreate(plain, 32, 16, 32));
    ASSERT_TRUE(SurfaceAlphaCreate(plain));
    for (Surface* p : {&small, &plain})
        for (int ask = 0; ask < 2; ++ask) EXPECT_EQ(SurfaceGreyAlphaFor(*p), nullptr);
    Surface other;
    MakeGreyPicture(other, 32, 16, rng);
    ASSERT_TRUE(BlitPathSet(BlitPath::Scalar));
    for (int ask = 0; ask < 2; ++ask) EXPECT_EQ(SurfaceGreyAlphaFor(other), nullptr);

    // Release drops the copy; a Surface made again starts from the first ask.
    ASSERT_TRUE(BlitPathSet(BlitPath::Sse2));
    SurfaceGreyAlphaFor(other);
    ASSERT_NE(SurfaceGreyAlphaFor(other), nullptr);
    // Releasing must also forget that the picture was asked for, or the new picture below would
    // get its copy on the first ask.
    SurfaceRelease(other);
    EXPECT_TRUE(other.greyAlpha.plane.empty());
    MakeGreyPicture(other, 32, 16, rng);
    EXPECT_EQ(SurfaceGreyAlphaFor(other), nullptr);
    BlitPathSet(saved);
}

// A picture swapped out of a Surface (a layer's picture loaded again) leaves
// no copy of its alpha plane behind to hold memory, and the picture swapped
// in waits for its own second ask.
TEST(GreyAlpha, SwappedSurfacesKeepNoCopyOfAPlaneThatLeft) {
    if (!BlitPathAvailable(BlitPath::Sse2)) GTEST_SKIP() << "no SSE2 path in this build";
    const BlitPath saved = BlitPathGet();
    ASSERT_TRUE(BlitPathSet(BlitPath::Sse2));
    std::mt19937 rng(11);
    Surface shown, fresh;
    MakeGreyPicture(shown, 32, 16, rng);
    SurfaceGreyAlphaFor(shown);
    ASSERT_NE(SurfaceGreyAlphaFor(shown), nullptr);
    ASSERT_TRUE(SurfaceCreate(fresh, 32, 16, 32));
    // The plain picture goes into shown and the grey one into fresh. Although the grey picture had
    // already earned a copy, its new Surface starts counting again, so the first ask below returns
    // null.
    SurfaceSwap(shown, fresh);
    EXPECT_EQ(shown.kind, kSurfaceColor);
    EXPECT_TRUE(shown.greyAlpha.plane.empty()) << "the copy of a plane the Surface lost";
    EXPECT_EQ(SurfaceGreyAlphaFor(fresh), nullptr);
    const uint8_t* grey = SurfaceGreyAlphaFor(fresh);
    ASSERT_NE(grey, nullptr);
    for (size_t i = 0; i < fresh.alpha.size(); ++i) ASSERT_EQ(grey[i], fresh.alpha[i] & 0xFF) << i;
    BlitPathSet(saved);
}

// Monochrome turns pure red into 0x4C, or 76, close to 0.299 * 255, and keeps white and black.
// Sepia lifts black to a red of 20. Negaposi inverts the three colour bytes and keeps byte 3: 0x34
// becomes 0xCB under an unchanged 0x12.
TEST(Filters, MonochromeSepiaAndNegaposiGiveTheirFormulas) {
    Surface s;
    ASSERT_TRUE(SurfaceCreate(s, 3, 1, 32));
    s.color = {0x00FF0000, 0x00FFFFFF, 0x00000000};
    Surface m;
    ASSERT_TRUE(SurfaceCreate(m, 3, 1, 32));
    m.color = s.color;
    ASSERT_TRUE(SurfaceMonochrome(m, {0, 0, 3, 1}));
    EXPECT_EQ(m.color, (std::vector<uint32_t>{0x004C4C4C, 0x00FFFFFF, 0}));
    ASSERT_TRUE(SurfaceSepia(s, {0, 0, 3, 1}));
    EXPECT_EQ(s.color[1], 0x00FFFCD5u);  // 255, 252, 213
    EXPECT_EQ(s.color[2], 0x00140000u);  // 20, 0, 0
    Surface n;
    ASSERT_TRUE(SurfaceCreate(n, 2, 1, 32));
    n.color = {0x12345678, 0};
    ASSERT_TRUE(SurfaceNegaposi(n, {0, 0, 2, 1}));
    EXPECT_EQ(n.color, (std::vector<uint32_t>{0x12CBA987, 0x00FFFFFF}));
}

TEST(Filters, WorkInsideTheClippedRectOnlyAndNotInGpuMode) {
    Surface s;
    ASSERT_TRUE(SurfaceCreate(s, 3, 3, 32));
    // The rectangle is cut to columns 0 and 1 and rows 1 and 2. A new Surface is all zero, so the
    // pixels inside turn white and those outside stay 0.
    ASSERT_TRUE(SurfaceNegaposi(s, {-4, 1, 2, 99}));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(PixelAt(s, x, y), (y >= 1 && x < 2) ? 0x00FFFFFFu : 0u);
    // In GPU mode the three filters return false and leave the pixels alone. The mode is shared by
    // the process, so it is switched off again before the final check and for the tests that
    // follow.
    SurfaceFiltersSetGpuMode(true);
    EXPECT_FALSE(SurfaceNegaposi(s, {0, 0, 3, 3}));
    EXPECT_FALSE(SurfaceSepia(s, {0, 0, 3, 3}));
    EXPECT_FALSE(SurfaceMonochrome(s, {0, 0, 3, 3}));
    SurfaceFiltersSetGpuMode(false);
    EXPECT_EQ(PixelAt(s, 0, 0), 0u);
}

TEST(StretchBlit, AveragesWhenShrinkingAndRepeatsWhenGrowing) {
    Surface src, dst;
    ASSERT_TRUE(SurfaceCreate(src, 2, 2, 32));
    src.color = {0x00000000, 0x00FFFFFF, 0x00FFFFFF, 0x00000000};
    ASSERT_TRUE(SurfaceCreate(dst, 1, 1, 32));
    // The four pixels average to 510 / 4 = 127.5 for each channel and the result is 128, or 0x80:
    // the stretch rounds to nearest, where the blends above round down.
    ASSERT_TRUE(SurfaceStretchBlit(dst, 0, 0, 1, 1, src, 0, 0, 2, 2));
    EXPECT_EQ(dst.color[0], 0x00808080u);

    Surface one, big;
    ASSERT_TRUE(SurfaceCreate(one, 1, 1, 32));
    one.color = {0x00123456};
    ASSERT_TRUE(SurfaceCreate(big, 3, 2, 32));
    ASSERT_TRUE(SurfaceStretchBlit(big, 0, 0, 3, 2, one, 0, 0, 1, 1));
    for (uint32_t p : big.color) EXPECT_EQ(p, 0x00123456u);

    // Partly outside the destination: only the pixels that land inside it
    // are drawn, each with the value it has in the whole stretched picture.
    Surface pair, small;
    ASSERT_TRUE(SurfaceCreate(pair, 2, 1, 32));
    pair.color = {0x00000000, 0x00FFFFFF};
    ASSERT_TRUE(SurfaceCreate(small, 3, 3, 32));
    std::fill(small.color.begin(), small.color.end(), 0x00ABCDEFu);
    // The two pixels are stretched over columns -1 to 2, two columns each: black falls on -1 and
    // 0, white on 1 and 2. Column -1 is cut off, which leaves 0, w, w in rows 1 and 2. Fitting the
    // picture into the visible part instead would move the boundary.
    ASSERT_TRUE(SurfaceStretchBlit(small, -1, 1, 4, 2, pair, 0, 0, 2, 1));
    const uint32_t k = 0x00ABCDEF, w = 0x00FFFFFF;
    const uint32_t expected[3][3] = {{k, k, k}, {0, w, w}, {0, w, w}};
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(PixelAt(small, x, y), expected[y][x]) << x << "," << y;

    // A stretch is refused with false for a source of the alpha kind, and likewise for a source
    // rectangle that does not lie wholly inside the picture; it is not clipped as a blit's would
    // be.
    src.kind = kSurfaceAlpha;
    EXPECT_FALSE(SurfaceStretchBlit(dst, 0, 0, 1, 1, src, 0, 0, 2, 2));
    src.kind = kSurfaceColor;
    EXPECT_FALSE(SurfaceStretchBlit(dst, 0, 0, 1, 1, src, 3, 0, 2, 2));
    EXPECT_FALSE(SurfaceStretchBlit(dst, 0, 0, 1, 1, src, 0, 0, 3, 2));  // beyond the source
}

}  // namespace
}  // namespace vexa
