// Composition of the layer list in software: the same bytes as the blits it
// is made of, transparency, filters between layers, zoom and rotation caches,
// the GraphicCache picture, sprites and the clip rectangle.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "core/system_data.h"
#include "graphics/blit.h"
#include "graphics/compositor.h"
#include "graphics/graphic_layer.h"

namespace vexa {
namespace {

constexpr int32_t W = 64, H = 48;

uint32_t At(const Surface& s, int32_t x, int32_t y) {
    return s.color[static_cast<size_t>(s.height - 1 - y) * static_cast<size_t>(s.width) +
                   static_cast<size_t>(x)];
}

void Fill(Surface& s, int32_t w, int32_t h, uint32_t pixel) {
    ASSERT_TRUE(SurfaceCreate(s, w, h, 32));
    for (auto& p : s.color) p = pixel;
}

// A kind 2 picture of random colours whose alpha runs through zones of
// `zone` pixels: shown, hidden and random levels, each level g as the word
// g * `channels` (0x010101 is grey).
void RandomAlphaPicture(Surface& p, int32_t w, int32_t h, std::mt19937& random, size_t zone,
                        uint32_t channels = 0x010101u) {
    ASSERT_TRUE(SurfaceCreate(p, w, h, 32));
    ASSERT_TRUE(SurfaceAlphaCreate(p));
    p.kind = kSurfaceAlpha;
    for (size_t i = 0; i < p.color.size(); ++i) {
        p.color[i] = random() & 0xFFFFFF;
        const size_t at = (i / zone) % 3;
        const uint32_t a = at == 0 ? 0 : at == 1 ? 0xFF : random() & 0xFF;
        p.alpha[i] = a * channels;
    }
}

// A visible sprite of `cell`'s rectangle `source` at (x, y) of the layer.
Sprite* AddSprite(GraphicLayer& layer, Surface& cell, const SurfaceRect& source, int32_t x,
                  int32_t y) {
    auto sprite = std::make_unique<Sprite>();
    sprite->surface = &cell;
    sprite->source = source;
    sprite->x = x;
    sprite->y = y;
    sprite->visible = 1;
    return layer.SpriteAdd(std::move(sprite));
}

struct CompositorTest : ::testing::Test {
    CompositorTest() {
        SystemDataInit(settings, nullptr);
        list.system = &settings;
        list.screenWidth = W;
        list.screenHeight = H;
        Fill(target, W, H, 0xFFFFFF);
    }
    GraphicLayer* Layer(int32_t number, int32_t w, int32_t h, uint32_t pixel, double x = 0,
                        double y = 0) {
        GraphicLayer* layer = list.Create(number);
        Fill(*layer->image, w, h, pixel);
        layer->x = x;
        layer->y = y;
        layer->visible = 1;
        return layer;
    }
    bool DrawAll(const SurfaceRect& clip = SurfaceRect{0, 0, W, H}) {
        FrameLockGuard hold;
        return GraphicLayerListDraw(hold.token(), list, target, clip, kLayerNumberMax,
                                    kLayerNumberMin, 0);
    }
    SystemData settings;
    GraphicLayerList list;
    Surface target;
};

TEST_F(CompositorTest, LayersAreTheirBlitsInNumberOrder) {
    GraphicLayer* a = Layer(5, 20, 20, 0x0000FF, 2, 3);
    GraphicLayer* b = Layer(1, 30, 10, 0x00FF00, 10, 10);
    b->transparency = 500;  // level 127
    GraphicLayer* c = Layer(9, 8, 8, 0xFF0000, -4, 40);
    ASSERT_TRUE(DrawAll());

    Surface expected;
    Fill(expected, W, H, 0xFFFFFF);
    SurfaceRect all{0, 0, W, H};
    SurfaceBlitClipped(expected, 10, 10, *b->image, 0, 0, 30, 10, all, 127);
    SurfaceBlitClipped(expected, 2, 3, *a->image, 0, 0, 20, 20, all, 0);
    SurfaceBlitClipped(expected, -4, 40, *c->image, 0, 0, 8, 8, all, 0);
    EXPECT_EQ(target.color, expected.color);
    EXPECT_EQ(b->level, 127);
}

TEST_F(CompositorTest, ClipEmptySkipNoDrawAndInvisibleLayers) {
    Layer(1, W, H, 0x123456);
    EXPECT_FALSE(DrawAll(SurfaceRect{5, 5, 5, 9}));
    EXPECT_EQ(At(target, 6, 6), 0xFFFFFFu);
    settings.skipNoDraw = true;
    EXPECT_TRUE(DrawAll());
    EXPECT_EQ(At(target, 6, 6), 0xFFFFFFu);
    settings.skipNoDraw = false;
    list.Find(1)->visible = 0;
    EXPECT_TRUE(DrawAll());
    EXPECT_EQ(At(target, 6, 6), 0xFFFFFFu);
    // Only the clip rectangle changes.
    list.Find(1)->visible = 1;
    EXPECT_TRUE(DrawAll(SurfaceRect{0, 0, 8, 8}));
    EXPECT_EQ(At(target, 7, 7), 0x123456u);
    EXPECT_EQ(At(target, 8, 8), 0xFFFFFFu);
}

TEST_F(CompositorTest, FullyTransparentLayerDrawsItsSpritesOnly) {
    GraphicLayer* layer = Layer(1, W, H, 0x000000);
    layer->transparency = 1000;
    Surface cell;
    Fill(cell, 4, 4, 0x00FF00);
    ASSERT_NE(AddSprite(*layer, cell, SurfaceRect{0, 0, 4, 4}, 10, 12), nullptr);
    ASSERT_TRUE(DrawAll());
    EXPECT_EQ(At(target, 0, 0), 0xFFFFFFu);
    // The sprite takes the layer's level 255: what the blit gives at that level.
    Surface expected;
    Fill(expected, W, H, 0xFFFFFF);
    SurfaceBlit(expected, 10, 12, cell, 0, 0, 4, 4, 255);
    EXPECT_EQ(At(target, 11, 13), At(expected, 11, 13));
    EXPECT_NE(At(target, 11, 13), 0x00FF00u);
    layer->transparency = 0;
    Fill(target, W, H, 0xFFFFFF);
    ASSERT_TRUE(DrawAll());
    EXPECT_EQ(At(target, 11, 13), 0x00FF00u);
    EXPECT_EQ(At(target, 20, 20), 0x000000u);
    layer->SpriteClearAll();
}

TEST_F(CompositorTest, SpritesStayInsideTheClipRectangle) {
    GraphicLayer* layer = Layer(1, 1, 1, 0xFFFFFF);
    Surface cell;
    Fill(cell, 20, 20, 0x0000FF);
    AddSprite(*layer, cell, SurfaceRect{0, 0, 20, 20}, 0, 0);
    ASSERT_TRUE(DrawAll(SurfaceRect{5, 5, 10, 10}));
    EXPECT_EQ(At(target, 7, 7), 0x0000FFu);
    EXPECT_EQ(At(target, 2, 2), 0xFFFFFFu) << "drawn outside the clip";
    EXPECT_EQ(At(target, 12, 12), 0xFFFFFFu);
    layer->SpriteClearAll();
}

TEST_F(CompositorTest, FilterLayerGreysOnlyWhatLiesBelow) {
    Layer(1, W, H, 0xFF0000);
    Layer(2, 10, 10, 0x00FF00);
    GraphicLayer* filter = list.Create(5);
    filter->image->kind = kSurfaceFilterMonochrome;
    filter->visible = 1;
    Layer(8, 10, 10, 0x0000FF, 30, 30);
    ASSERT_TRUE(DrawAll());
    uint32_t grey = At(target, 20, 20);
    EXPECT_EQ(grey & 0xFF, (grey >> 8) & 0xFF);
    EXPECT_EQ(grey & 0xFF, (grey >> 16) & 0xFF);
    uint32_t green = At(target, 5, 5);
    EXPECT_EQ(green & 0xFF, (green >> 16) & 0xFF);
    EXPECT_NE(grey, green);
    EXPECT_EQ(At(target, 35, 35), 0x0000FFu) << "the layer above the filter keeps its colour";
}

TEST_F(CompositorTest, ZoomedLayerIsDrawnFromItsCacheAboutItsCentre) {
    GraphicLayer* layer = Layer(1, 10, 10, 0x00AA00, 20, 20);
    layer->zoomOn = 1;
    layer->zoomX = 2.0;
    layer->zoomY = 2.0;
    layer->zoomCenterX = 10;
    layer->zoomCenterY = 10;
    ASSERT_TRUE(DrawAll());
    EXPECT_EQ(layer->zoomCache.width, 20);
    EXPECT_DOUBLE_EQ(layer->drawOffsetX, 10.0);
    EXPECT_EQ(At(target, 10, 10), 0x00AA00u);  // 10 up and left of the position
    EXPECT_EQ(At(target, 29, 29), 0x00AA00u);
    EXPECT_EQ(At(target, 9, 9), 0xFFFFFFu);
    EXPECT_EQ(At(target, 30, 30), 0xFFFFFFu);
    // With both factors 1.0 the picture itself is drawn.
    layer->zoomX = layer->zoomY = 1.0;
    Fill(target, W, H, 0xFFFFFF);
    ASSERT_TRUE(DrawAll());
    EXPECT_EQ(At(target, 20, 20), 0x00AA00u);
    EXPECT_EQ(At(target, 19, 19), 0xFFFFFFu);
}

TEST_F(CompositorTest, ZoomFactorsThatCannotBeDrawnDrawNothing) {
    GraphicLayer* layer = Layer(1, 10, 10, 0x00AA00, 5, 5);
    layer->zoomOn = 1;
    for (double factor : {-2.0, 0.0, 1e9, std::numeric_limits<double>::quiet_NaN()}) {
        layer->zoomX = layer->zoomY = factor;
        Fill(target, W, H, 0xFFFFFF);
        EXPECT_TRUE(DrawAll());
        EXPECT_EQ(At(target, 6, 6), 0xFFFFFFu) << factor;
    }
}

TEST_F(CompositorTest, HalfTurnKeepsTheCentreAndAColourKeyStaysTransparent) {
    // A 100 x 50 kind-3 picture whose key (its first pixel in memory, the
    // bottom-left one) is magenta; its top half is blue.
    GraphicLayer* layer = list.Create(1);
    Surface& p = *layer->image;
    ASSERT_TRUE(SurfaceCreate(p, 100, 50, 32));
    for (int32_t y = 0; y < 50; ++y)
        for (int32_t x = 0; x < 100; ++x)
            p.color[static_cast<size_t>(49 - y) * 100 + static_cast<size_t>(x)] =
                y < 25 ? 0x0000FF : 0xFF00FF;
    p.kind = kSurfaceColorKey;
    layer->visible = 1;
    layer->x = 0;
    layer->y = 0;
    layer->angle = 1000.0;
    layer->cachedAngle = 1000.0;  // no in-between frame
    layer->cachedRotationCenterX = -1;
    layer->rotationCenterX = 50;
    layer->rotationCenterY = 25;
    Fill(target, 200, 200, 0xFFFFFF);
    list.screenWidth = list.screenHeight = 200;
    FrameLockGuard hold;
    ASSERT_TRUE(GraphicLayerListDraw(hold.token(), list, target, SurfaceRect{0, 0, 200, 200},
                                     kLayerNumberMax, kLayerNumberMin, 0));
    EXPECT_EQ(layer->rotationCache.width, 112);
    // Turned over: the blue half is now below the centre, and the magenta
    // key shows nothing.
    EXPECT_EQ(At(target, 50, 37), 0x0000FFu);
    EXPECT_EQ(At(target, 50, 12), 0xFFFFFFu);
}

TEST_F(CompositorTest, LargeAngleJumpsShowOneInBetweenPicture) {
    const struct {
        double from, to, built;
    } cases[] = {
        {0, 1000, 750}, {1000, 0, 250}, {250, 1250, 1000}, {1250, 250, 500},
        {0, 400, 400},  {0, 600, 600},  {100, 700, 700},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(RotationBuildAngle(c.from, c.to), c.built) << c.from << "->" << c.to;
}

TEST_F(CompositorTest, CacheStandsForTheLayersUpToItsNumberOnlyInWholeDraws) {
    Layer(1, W, H, 0x111111);
    Layer(3, 10, 10, 0x333333);
    ASSERT_TRUE(GraphicLayerListCacheCreate(list, 3, W, H));
    // Changing a cached layer does not show: it is drawn from the cache.
    Fill(*list.Find(3)->image, 10, 10, 0x444444);
    Layer(7, 5, 5, 0x777777, 40, 40);
    ASSERT_TRUE(DrawAll());
    EXPECT_EQ(At(target, 5, 5), 0x333333u);
    EXPECT_EQ(At(target, 20, 20), 0x111111u);
    EXPECT_EQ(At(target, 41, 41), 0x777777u);
    // A draw of one layer gets no cache poured over it.
    Fill(target, W, H, 0xFFFFFF);
    FrameLockGuard hold;
    ASSERT_TRUE(GraphicLayerListDraw(hold.token(), list, target, SurfaceRect{0, 0, W, H}, 7, 7, 0));
    EXPECT_EQ(At(target, 20, 20), 0xFFFFFFu);
    EXPECT_EQ(At(target, 41, 41), 0x777777u);
    list.CacheRelease();
    Fill(target, W, H, 0xFFFFFF);
    ASSERT_TRUE(DrawAll());
    EXPECT_EQ(At(target, 5, 5), 0x444444u);
}

// A wide screen is drawn in bands of rows when several plain pictures lie on
// top of each other; every pixel must still come out as drawing the layers
// one after another gives, whatever stands among them: a hidden layer, a
// faded one, one wholly transparent, a layer with sprites (which ends a run,
// and whose sprites are drawn band by band too: overlapping ones, see-through
// ones, ones across band edges and the clip's, a hidden one), a filter,
// pictures that start above the screen or stop inside a band, and a clip
// that cuts bands in two.
TEST_F(CompositorTest, BandedLayersGiveTheBytesOfLayerByLayerDrawing) {
    constexpr int32_t kW = 4096, kH = 70;  // bands of 16 rows at this width
    list.screenWidth = kW;
    list.screenHeight = kH;
    std::mt19937 random(11);
    auto picture = [&](int32_t number, int32_t w, int32_t h, double x, double y) {
        GraphicLayer* layer = list.Create(number);
        RandomAlphaPicture(*layer->image, w, h, random, 37);
        layer->x = x;
        layer->y = y;
        layer->visible = 1;
        return layer;
    };
    picture(1, kW, kH, 0, 0);
    picture(2, 700, 50, 100, -13);
    picture(3, 300, 40, 5, 20)->visible = 0;
    picture(4, 900, 33, -50, 17)->transparency = 420;
    picture(5, 200, 60, 400, 3)->transparency = 1000;
    GraphicLayer* withSprites = picture(6, 500, 25, 30, 40);
    withSprites->originX = 7;
    withSprites->originY = -3;
    Surface cell, glyph;
    Fill(cell, 9, 30, 0x00AA00);
    RandomAlphaPicture(glyph, 24, 40, random, 5);
    ASSERT_NE(AddSprite(*withSprites, cell, SurfaceRect{0, 0, 9, 30}, 12, -5), nullptr);
    for (const auto& [x, y] : {std::pair{20, 0}, std::pair{30, 10}, std::pair{-40, 12},
                               std::pair{900, -20}, std::pair{40, 25}, std::pair{25, 5}}) {
        Sprite* sprite = AddSprite(*withSprites, glyph, SurfaceRect{1, 2, 23, 40}, x, y);
        ASSERT_NE(sprite, nullptr);
        if (x == 40) sprite->visible = 0;
    }
    picture(7, kW, 51, 0, 19);
    list.Create(8)->image->kind = kSurfaceFilterMonochrome;
    list.Find(8)->visible = 1;
    picture(9, 333, 66, 600, 2);
    picture(10, 64, 64, 960, 10);

    for (const SurfaceRect clip : {SurfaceRect{0, 0, kW, kH}, SurfaceRect{37, 9, 1000, 61},
                                   SurfaceRect{-100, -100, 5000, 5000}}) {
        SCOPED_TRACE(clip.top);
        Surface banded, oneByOne;
        Fill(banded, kW, kH, 0x808080);
        Fill(oneByOne, kW, kH, 0x808080);
        {
            FrameLockGuard hold;
            ASSERT_TRUE(GraphicLayerListDraw(hold.token(), list, banded, clip, kLayerNumberMax,
                                             kLayerNumberMin, 0));
            for (int32_t n = 1; n <= 10; ++n)
                GraphicLayerListDraw(hold.token(), list, oneByOne, clip, n, n, 0);
        }
        EXPECT_TRUE(banded.color == oneByOne.color);
    }
    withSprites->SpriteClearAll();
}

// Layers and sprites drawn frame after frame are drawn from one-byte copies
// of their grey alpha planes: every frame must still give the bytes of the
// blits from the planes, also after a plane changes or colour words gain a
// byte 3 (which a mix drops and a copy keeps), and a plane that is not grey
// is drawn from itself.
TEST_F(CompositorTest, RedrawnLayersGiveTheirBlitsBytesAfterTheirPlanesChange) {
    std::mt19937 random(5);
    auto picture = [&](Surface& p, int32_t w, int32_t h, bool grey) {
        RandomAlphaPicture(p, w, h, random, 29, grey ? 0x010101u : 0x010203u);
    };
    GraphicLayer* back = list.Create(1);
    picture(*back->image, W, H, true);
    back->visible = 1;
    GraphicLayer* middle = list.Create(2);
    picture(*middle->image, 40, 30, false);
    middle->x = 10;
    middle->visible = 1;
    GraphicLayer* front = list.Create(3);
    picture(*front->image, 50, 40, true);
    front->x = 7;
    front->y = 5;
    front->visible = 1;
    Surface glyph;
    picture(glyph, 20, 20, true);
    ASSERT_NE(AddSprite(*front, glyph, SurfaceRect{2, 1, 19, 20}, 30, 20), nullptr);

    const SurfaceRect all{0, 0, W, H};
    auto expected = [&] {
        Surface e;
        Fill(e, W, H, 0xFFFFFF);
        SurfaceBlitClipped(e, 0, 0, *back->image, 0, 0, W, H, all, 0);
        SurfaceBlitClipped(e, 10, 0, *middle->image, 0, 0, 40, 30, all, 0);
        SurfaceBlitClipped(e, 7, 5, *front->image, 0, 0, 50, 40, all, 0);
        SurfaceBlitClipped(e, 37, 25, glyph, 2, 1, 19, 20, all, 0);
        return e.color;
    };
    for (int frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        if (frame == 3) {
            // Changed in place, as drawing into a picture does.
            for (auto& a : back->image->alpha) a = 0x00FFFFFFu - a;
            for (size_t i = 0; i < back->image->color.size(); i += 3)
                back->image->color[i] |= 0xA5000000u;
            SurfaceTouch(*back->image);
            for (auto& a : glyph.alpha) a = (a & 0xFF) / 2 * 0x010101u;
            SurfaceTouch(glyph);
        }
        const std::vector<uint32_t> want = expected();
        Fill(target, W, H, 0xFFFFFF);
        ASSERT_TRUE(DrawAll());
        EXPECT_TRUE(target.color == want);
    }
    EXPECT_FALSE(back->image->greyAlpha.plane.empty());
    EXPECT_TRUE(middle->image->greyAlpha.plane.empty());
    front->SpriteClearAll();
}

}  // namespace
}  // namespace vexa
