// The GPU renderer against the software one on the same layers: plain,
// transparent, alpha, zoomed pictures, a sprite, and a filter layer between
// them.  The device needs an X server with OpenGL 3.3: without a display
// the test runs itself again under `xvfb-run -a` (Mesa's software OpenGL).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/class_window.h"
#include "core/system_data.h"
#include "graphics/compositor.h"
#include "graphics/gpu_device.h"
#include "graphics/gpu_frame.h"
#include "graphics/graphic_layer.h"
#include "graphics/surface_tiles.h"
#include "platform/window.h"
#include "support/xvfb_child.h"

namespace vexa {
namespace {

using test::RunUnderXvfb;

// Builds one layer list and draws it twice, through GraphicLayerListDraw into a software surface
// and through GpuReadBack from the device, then compares the two pixel by pixel. The list is then
// cut down to its base layer, gets a rule layer on top and is read back again against two known
// pixels. It lives in an inner block so that it ends before the device is released. Surfaces are
// bottom-up in memory: picture line y is row H - 1 - y.
constexpr int32_t W = 64, H = 48;

void Fill(Surface& s, int32_t w, int32_t h, uint32_t pixel) {
    ASSERT_TRUE(SurfaceCreate(s, w, h, 32));
    for (auto& p : s.color) p = pixel;
}

// The result is signed so that a difference can go below zero: 0x10 - 0x20 gives -16 for std::abs,
// where uint32_t would wrap.
int Channel(uint32_t p, int shift) {
    return static_cast<int>((p >> shift) & 0xFF);
}

TEST(CompositorGpuTest, TheGpuDrawsWhatSoftwareDraws) {
    if (RunUnderXvfb("CompositorGpuTest.TheGpuDrawsWhatSoftwareDraws")) return;
    ASSERT_TRUE(platform::WindowSystemInit(0, nullptr));
    SystemData settings;
    SystemDataInit(settings, nullptr);
    classWindow window;
    window.system = &settings;
    std::string why;
    if (!GpuDeviceCreate(window, W, H, &why)) GTEST_SKIP() << "no GPU device: " << why;

    {
        GraphicLayerList list;
        list.system = &settings;
        list.screenWidth = W;
        list.screenHeight = H;
        GraphicLayer* base = list.Create(1);
        Fill(*base->image, W, H, 0xC08040);
        base->visible = 1;
        GraphicLayer* half = list.Create(2);
        Fill(*half->image, 30, 20, 0x00FF00);
        half->x = 4;
        half->y = 6;
        // Halfway to 1000, which hides a picture: green 0x00FF00 over the base 0xC08040 comes out
        // near 0x60BF20 before the filter.
        half->transparency = 500;
        half->visible = 1;
        GraphicLayer* alpha = list.Create(3);
        Fill(*alpha->image, 16, 16, 0x0000FF);
        ASSERT_TRUE(SurfaceAlphaCreate(*alpha->image));
        alpha->image->kind = kSurfaceAlpha;
        // The picture is 16 wide, so i % 16 is the column: column 0 gets 0x000000 and shows fully,
        // column 15 gets 0xF0F0F0 and barely shows.
        for (size_t i = 0; i < alpha->image->alpha.size(); ++i)
            alpha->image->alpha[i] = (i % 16) * 16 * 0x010101u;  // a ramp across
        alpha->x = 40;
        alpha->y = 2;
        alpha->visible = 1;
        GraphicLayer* zoom = list.Create(4);
        Fill(*zoom->image, 8, 8, 0xFF00FF);
        zoom->x = 10;
        zoom->y = 30;
        zoom->zoomOn = 1;
        zoom->zoomX = zoom->zoomY = 2.0;
        zoom->zoomCenterX = zoom->zoomCenterY = 4;
        zoom->visible = 1;
        GraphicLayer* filter = list.Create(6);
        // Number 6 puts the filter above pictures 1 to 4 and below layer 8, so it reaches the
        // pictures but not the sprite.
        filter->image->kind = kSurfaceFilterMonochrome;
        filter->visible = 1;
        GraphicLayer* top = list.Create(8);
        top->transparency = 1000;  // only its sprite shows
        top->visible = 1;
        Surface cell;
        Fill(cell, 6, 6, 0xFFFF00);
        auto sprite = std::make_unique<Sprite>();
        sprite->surface = &cell;
        sprite->source = SurfaceRect{0, 0, 6, 6};
        sprite->x = 50;
        sprite->y = 36;
        sprite->visible = 1;
        top->SpriteAdd(std::move(sprite));
        top->SpriteWithoutGraphicAttribute = 1;

        Surface soft;
        Fill(soft, W, H, 0);
        FrameLockGuard hold;
        ASSERT_TRUE(GraphicLayerListDraw(hold.token(), list, soft, SurfaceRect{0, 0, W, H},
                                         kLayerNumberMax, kLayerNumberMin, kDrawSoftwareAllowed));
        Surface gpu;
        ASSERT_TRUE(GpuReadBack(hold.token(), list, gpu));
        // The loop below indexes gpu with soft's positions, so another size has to stop the test
        // here.
        ASSERT_EQ(gpu.width, W);
        ASSERT_EQ(gpu.height, H);
        int worst = 0, off = 0;
        for (size_t i = 0; i < soft.color.size(); ++i) {
            int d = 0;
            for (int shift : {0, 8, 16})
                d = std::max(
                    d, std::abs(Channel(soft.color[i], shift) - Channel(gpu.color[i], shift)));
            worst = std::max(worst, d);
            // A difference of up to 3 per channel passes: 0x80 against 0x83 is accepted, 0x84 is
            // counted. off goes up for every pixel over the limit, but only the first 8 are
            // printed.
            if (d > 3 && ++off <= 8)
                std::printf("differs at (%d, %d): software %06x gpu %06x\n",
                            static_cast<int>(i % W), static_cast<int>(H - 1 - i / W), soft.color[i],
                            gpu.color[i]);
        }
        EXPECT_EQ(off, 0) << "largest channel difference " << worst;
        // cell is declared after list and so is destroyed before it; the sprite must go first, as
        // it points at cell.
        top->SpriteClearAll();

        // A rule picture in the tiles' alpha, drawn through the threshold
        // shader at transparency 500: where the rule is above the diffuse
        // alpha nothing shows, below it the picture shows fully.
        for (GraphicLayer* l = list.first; l; l = l->next) l->visible = l == base;
        GraphicLayer* rule = list.Create(20);
        Fill(*rule->image, W, H, 0x0000FF);
        rule->transparency = 500;
        rule->visible = 1;
        rule->image->drawMode = kSurfaceDrawRuleThreshold;
        std::vector<uint32_t> plane(static_cast<size_t>(W * H));
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x)
                plane[static_cast<size_t>((H - 1 - y) * W + x)] = x < W / 2 ? 0x000000u : 0xFFFFFFu;
        EXPECT_FALSE(SurfaceTilesAlphaSet(*rule->image, std::vector<uint32_t>(10)))
            << "a plane of another size";
        ASSERT_TRUE(SurfaceTilesAlphaSet(*rule->image, plane));
        ASSERT_TRUE(GpuReadBack(FrameLockGuard().token(), list, gpu));
        EXPECT_EQ(gpu.color[static_cast<size_t>((H - 1 - 10) * W + 5)], 0x0000FFu);
        EXPECT_EQ(gpu.color[static_cast<size_t>((H - 1 - 10) * W + 50)], 0xC08040u);
    }
    GpuDeviceRelease();
}

}  // namespace
}  // namespace vexa
