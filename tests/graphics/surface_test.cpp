/*
 * Checks how a Surface gains, changes and gives up its colour plane, alpha plane, tiles and
 * character table. The tests build small surfaces, call the free functions on them and read the
 * planes directly, where rows run from the bottom up and red and blue are exchanged against script
 * colours. The kind field decides whether painting and alpha clearing touch a plane; a kind they
 * skip still counts as success. The list of surfaces and the hook that frees tiles outlast a
 * single Surface, so those tests compare addresses and put the earlier hook back.
 */
#include "graphics/surface.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/image_fixtures.h"
#include "graphics/image_load.h"

namespace vexa {
namespace {

using test::PixelAt;

TEST(Surface, CreateRecordsKindAndKeepsRowsBottomUp) {
    Surface s;
    ASSERT_TRUE(SurfaceCreate(s, 3, 2, 32));
    EXPECT_EQ(s.kind, kSurfaceColor);
    EXPECT_EQ(s.color.size(), 6u);
    // Painting the picture's bottom-left pixel changes the first word in memory.
    ASSERT_TRUE(SurfaceFillRect(s, {0, 1, 1, 2}, 0x000000FF));
    // Row 1 of a picture two rows high is the first row in memory. The script's 0x000000FF is red
    // in the lowest byte, which a stored pixel keeps in its third byte.
    EXPECT_EQ(s.color[0], 0x00FF0000u);
    EXPECT_EQ(PixelAt(s, 0, 0), 0u);
}

TEST(Surface, FillTurnsScriptColourIntoPixelOrder) {
    Surface s;
    ASSERT_TRUE(SurfaceCreate(s, 2, 2, 32));
    ASSERT_TRUE(SurfaceFill(s, 0x000000FF));
    for (uint32_t p : s.color) EXPECT_EQ(p, 0x00FF0000u);
    ASSERT_TRUE(SurfaceFill(s, 0x00332211));
    // The outer bytes change places and the middle one stays: 0x11, 0x22, 0x33 from the low end
    // become 0x33, 0x22, 0x11.
    EXPECT_EQ(s.color[3], 0x00112233u);
    Surface empty;
    EXPECT_FALSE(SurfaceFill(empty, 0));
}

TEST(Surface, FillRectIsClippedAndWorksOnBufferSurfaces) {
    Surface s;
    ASSERT_TRUE(SurfaceBufferCreate(s, 4, 3, 32));
    // Right and bottom are exclusive. Clipped to 4 x 3, the rectangle covers x 0 and 1 in row 2,
    // so two pixels are painted.
    ASSERT_TRUE(SurfaceFillRect(s, {-5, 2, 2, 99}, 0x00FFFFFF));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(PixelAt(s, x, y), (y == 2 && x < 2) ? 0x00FFFFFFu : 0u) << x << "," << y;
        }
    }
    // Kind 3 is not painted; an empty Surface of a painted kind reports it.
    s.kind = kSurfaceColorKey;
    EXPECT_TRUE(SurfaceFillRect(s, {0, 0, 4, 3}, 0x00FFFFFF));
    EXPECT_EQ(PixelAt(s, 3, 0), 0u);
    Surface broken;
    // Set by hand to get a kind that promises a colour plane without there being one.
    broken.kind = kSurfaceColor;
    EXPECT_FALSE(SurfaceFillRect(broken, {0, 0, 1, 1}, 0));
}

TEST(Surface, CreateRefusesSizesAndDepthsNoLoopCanUse) {
    struct Case {
        int32_t w, h, depth;
    } cases[] = {{0, 5, 32},     {5, 0, 32},         {-1, 5, 32}, {5, -3, 32}, {16385, 1, 32},
                 {1, 16385, 32}, {16384, 16384, 32}, {4, 4, 24},  {4, 4, 8}};
    for (const Case& c : cases) {
        Surface s;
        // Starts from a usable surface, so the checks below also show that a refused size drops
        // the old plane instead of leaving it beside the new sizes.
        ASSERT_TRUE(SurfaceCreate(s, 2, 2, 32));
        EXPECT_FALSE(SurfaceCreate(s, c.w, c.h, c.depth)) << c.w << "x" << c.h << "@" << c.depth;
        EXPECT_EQ(s.kind, kSurfaceEmpty);
        EXPECT_TRUE(s.color.empty());
        // The sizes are kept, as callers read them back, but nothing reads a plane.
        EXPECT_EQ(s.width, c.w);
        EXPECT_EQ(s.height, c.h);
        // Width and height may be nonzero here without any pixels, so code that reads a plane has
        // to ask SurfaceHasColor and not go by the sizes.
        EXPECT_FALSE(SurfaceHasColor(s));
        EXPECT_FALSE(SurfaceAlphaCreate(s));
    }
}

TEST(Surface, AlphaClearOnlyTouchesKindsWithAnAlphaPlane) {
    for (int32_t kind :
         {kSurfaceColor, kSurfaceAlpha, kSurfaceColorKey, kSurfaceAdditive, kSurfaceSubtractive}) {
        Surface s;
        ASSERT_TRUE(SurfaceCreate(s, 2, 2, 32));
        ASSERT_TRUE(SurfaceAlphaCreate(s));
        // Changes the field alone. The alpha plane exists for every kind here, so a difference in
        // the result can come from the kind only.
        s.kind = kind;
        EXPECT_TRUE(SurfaceAlphaClear(s));
        const bool cleared =
            kind == kSurfaceAlpha || kind == kSurfaceAdditive || kind == kSurfaceSubtractive;
        // A new alpha plane holds zeros and clearing sets all bits, which tells a cleared plane
        // from a skipped one.
        for (uint32_t a : s.alpha) EXPECT_EQ(a, cleared ? 0xFFFFFFFFu : 0u) << kind;
    }
}

TEST(Surface, ListHoldsEverySurfaceOnceAndDestroyRemovesAllEntries) {
    auto s = std::make_unique<Surface>();
    Surface* p = s.get();
    // Construction puts the surface on the list; creating and releasing its planes later adds no
    // entry and takes none away.
    EXPECT_EQ(SurfaceListCount(p), 1u);
    ASSERT_TRUE(SurfaceCreate(*s, 2, 2, 32));
    SurfaceRelease(*s);
    ASSERT_TRUE(SurfaceCreate(*s, 3, 3, 32));
    EXPECT_EQ(SurfaceListCount(p), 1u);
    SurfaceConstruct(*s);  // listed a second time
    EXPECT_EQ(SurfaceListCount(p), 2u);
    // Destruction has to remove both entries, or the list would keep a pointer to freed memory.
    // From here on p is compared as an address.
    s.reset();
    EXPECT_EQ(SurfaceListCount(p), 0u);
    size_t seen = 0;
    SurfaceListForEach([&](Surface& each) { seen += &each == p; });
    EXPECT_EQ(seen, 0u);
}

TEST(Surface, ReleaseKeepsSizesAndCellsButFreesPlanesAndNames) {
    Surface s;
    ASSERT_TRUE(SurfaceCreate(s, 3, 2, 32));
    ASSERT_TRUE(SurfaceAlphaCreate(s));
    SurfaceFileNameSet(s, "a.bmp");
    SurfaceAlphaFileNameSet(s, "a_m.bmp");
    FrameRecord r{1, 2, 3, 4, 5, 0, 0, 0};
    std::vector<uint8_t> bytes = test::FrameBytes({r});
    SurfaceCharacterTableSet(s.cells, bytes.data(), bytes.size());
    EXPECT_TRUE(SurfaceRelease(s));
    EXPECT_EQ(s.kind, kSurfaceEmpty);
    EXPECT_TRUE(s.color.empty());
    EXPECT_TRUE(s.alpha.empty());
    EXPECT_TRUE(s.fileName.empty());
    EXPECT_TRUE(s.alphaFileName.empty());
    EXPECT_EQ(s.width, 3);
    EXPECT_EQ(s.height, 2);
    // Whoever wants the cells gone as well has to call SurfaceCharacterTableClear.
    EXPECT_EQ(s.cells.CharacterCount(), 1);
}

TEST(Surface, PlaneSwapExchangesEvenWithoutAnAlphaPlaneAndTwiceRestores) {
    Surface s;
    ASSERT_TRUE(SurfaceCreate(s, 2, 1, 32));
    s.color = {1, 2};
    // Without an alpha plane: the colour is out of reach until the swap back.
    EXPECT_TRUE(SurfacePlaneSwap(s));
    // The swap moved the colour into the alpha plane and left the colour plane empty, so drawing
    // code finds nothing until a second swap.
    EXPECT_FALSE(SurfaceHasColor(s));
    EXPECT_EQ(s.alpha, (std::vector<uint32_t>{1, 2}));
    EXPECT_TRUE(SurfacePlaneSwap(s));
    EXPECT_EQ(s.color, (std::vector<uint32_t>{1, 2}));
    EXPECT_TRUE(s.alpha.empty());
    ASSERT_TRUE(SurfaceAlphaCreate(s));
    s.alpha = {7, 8};
    ASSERT_TRUE(SurfacePlaneSwap(s));
    EXPECT_EQ(s.color, (std::vector<uint32_t>{7, 8}));
    ASSERT_TRUE(SurfacePlaneSwap(s));
    EXPECT_EQ(s.color, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(s.alpha, (std::vector<uint32_t>{7, 8}));
}

TEST(Surface, CellTableIndexesRunsBetweenZeroRecordsAndStaysInside) {
    // b has a zero in its fifth field yet does not split a run; a separator is a record of zeros
    // throughout.
    const FrameRecord a{0, 0, 8, 8, 100, 0, 0, 0}, b{8, 0, 8, 8, 0, 0, 0, 0},
        c{16, 0, 8, 8, 50, 0, 0, 0}, z{};
    // first and count describe the runs. In a, b, z, c the first run starts at record 0 and has 2
    // records, and the second starts at 3 and has 1.
    struct Case {
        std::vector<FrameRecord> records;
        std::vector<int32_t> first, count;
    } cases[] = {
        {{a, b, z, c}, {0, 3}, {2, 1}},
        {{a, b, z, c, z}, {0, 3}, {2, 1}},
        {{z, a, z, z, c}, {1, 4}, {1, 1}},  // empty characters are not indexed
        {{z, z}, {}, {}},
        {{}, {}, {}},
    };
    for (const Case& k : cases) {
        CharacterTable t;
        std::vector<uint8_t> bytes = test::FrameBytes(k.records);
        bytes.push_back(0xAB);  // a remainder short of a record is ignored
        ASSERT_TRUE(SurfaceCharacterTableSet(t, bytes.data(), bytes.size()));
        // Separators are included in this count, so the indexes in firstRecord refer to the table
        // as it was given.
        EXPECT_EQ(t.RecordCount(), static_cast<int32_t>(k.records.size()));
        EXPECT_EQ(t.firstRecord, k.first);
        EXPECT_EQ(t.recordCount, k.count);
    }
}

TEST(Surface, TilesAreFreedThroughTheRenderersHook) {
    // Static so that the lambda can reach it without a capture; being static it also keeps its
    // contents if the test runs again, hence the clear.
    static std::vector<SurfaceTiles*> freed;
    freed.clear();
    SurfaceTilesFreeHook previous =
        SurfaceTilesSetFreeHook([](SurfaceTiles* t) { freed.push_back(t); });
    int dummy1 = 0, dummy2 = 0;
    // The tiles are mere addresses of local integers. Nothing may look inside them, which holds as
    // long as the hook just records the pointer.
    SurfaceTiles* t1 = reinterpret_cast<SurfaceTiles*>(&dummy1);
    SurfaceTiles* t2 = reinterpret_cast<SurfaceTiles*>(&dummy2);
    {
        Surface s;
        ASSERT_TRUE(SurfaceCreate(s, 2, 2, 32));
        s.tiles.reset(t1);
        SurfaceRelease(s);  // releasing the planes drops their textures
        EXPECT_EQ(freed, (std::vector<SurfaceTiles*>{t1}));
        s.tiles.reset(t2);
    }
    // The destructor hands over t2, and t1 does not come a second time.
    EXPECT_EQ(freed, (std::vector<SurfaceTiles*>{t1, t2}));
    SurfaceTilesSetFreeHook(previous);
}

TEST(Surface, SwapExchangesContentsButNotListEntries) {
    Surface a, b;
    ASSERT_TRUE(SurfaceCreate(a, 2, 1, 32));
    SurfaceFileNameSet(a, "a.bmp");
    SurfaceSwap(a, b);
    EXPECT_EQ(a.kind, kSurfaceEmpty);
    EXPECT_EQ(b.kind, kSurfaceColor);
    EXPECT_EQ(b.fileName, "a.bmp");
    EXPECT_EQ(b.width, 2);
    // The list goes by the address of the object, so exchanging contents must leave one entry for
    // each of the two.
    EXPECT_EQ(SurfaceListCount(&a), 1u);
    EXPECT_EQ(SurfaceListCount(&b), 1u);
}

}  // namespace
}  // namespace vexa
