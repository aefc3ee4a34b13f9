// Transitions and shakes on the GPU device: every type ends
// on the picture software composes from the same layers, with the mask layer
// gone and the camera back in place, and the old picture shows through the
// mask layer while a crossfade runs.  Without a display the test runs itself
// again under `xvfb-run -a` (Mesa's software OpenGL).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/clock.h"
#include "core/frame_thread.h"
#include "core/system_data.h"
#include "graphics/compositor.h"
#include "graphics/display_device.h"
#include "graphics/gpu_device.h"
#include "graphics/gpu_frame.h"
#include "graphics/graphic_layer.h"
#include "graphics/transition.h"
#include "platform/window.h"
#include "support/xvfb_child.h"

namespace vexa {
namespace {

using test::RunUnderXvfb;

constexpr int32_t W = 64, H = 48;

int Worst(const Surface& a, const Surface& b) {
    int worst = 255;
    if (a.color.size() != b.color.size()) return worst;
    worst = 0;
    for (size_t i = 0; i < a.color.size(); ++i)
        for (int shift : {0, 8, 16})
            worst = std::max(worst, std::abs(static_cast<int>((a.color[i] >> shift) & 0xFF) -
                                             static_cast<int>((b.color[i] >> shift) & 0xFF)));
    return worst;
}

TEST(TransitionGpuTest, EndPicturesEqualSoftwareAndTheMaskGoes) {
    if (RunUnderXvfb("TransitionGpuTest.EndPicturesEqualSoftwareAndTheMaskGoes")) return;
    ASSERT_TRUE(platform::WindowSystemInit(0, nullptr));
    SystemData settings;
    SystemDataInit(settings, nullptr);
    FrameThread frame;
    classWindow window;
    window.system = &settings;
    window.frame = &frame;
    ASSERT_TRUE(DisplayDeviceCreate(window, W, H));
    std::string why;
    if (!GpuDeviceCreate(window, W, H, &why)) GTEST_SKIP() << "no GPU device: " << why;
    {
        LayerPicture* picture = WindowLayerPicture(window);
        GraphicLayerList* list = WindowLayerList(window);
        GraphicLayer* base = list->Create(1);
        ASSERT_TRUE(SurfaceCreate(*base->image, W, H, 32));
        base->visible = 1;
        GraphicLayer* spot = list->Create(5);
        ASSERT_TRUE(SurfaceCreate(*spot->image, 10, 10, 32));
        std::fill(spot->image->color.begin(), spot->image->color.end(), 0x00FF00u);
        spot->visible = 1;

        uint32_t now = 1000, caseStart = 1000;
        int heldWhileMasked = 0;
        Surface middle;
        bool wantMiddle = false;
        ScopedTestClock clock(
            Clock{[&] { return now; },
                  [&](uint32_t ms) {
                      now += std::max<uint32_t>(ms, 1);
                      // While the mask layer shows the steps
                      // the frame thread must be let draw.
                      if (frame.paintSuppressed.load() && list->Find(kTransitionMaskLayer))
                          ++heldWhileMasked;
                      if (wantMiddle && now - caseStart >= 500 && !SurfaceHasColor(middle)) {
                          FrameLockGuard hold;
                          GpuReadBack(hold.token(), *list, middle);
                      }
                  }});
        struct Case {
            int32_t type;  // 100 + n: rule type n; 200 + n: shake n
            int32_t waitType;
            SurfaceRect rect{};                     // empty: the whole screen
            int32_t ruleWidth = W, ruleHeight = H;  // 0: the rule file did not load
        } cases[] = {{1, 0},
                     {1, 2},
                     {2, 0},
                     {2, 2},
                     {3, 0},
                     {6, 2},
                     {8, 0},
                     {11, 0},
                     {14, 2},
                     {29, 0},
                     {32, 2},
                     {101, 0},
                     {102, 0},
                     {201, 0},
                     {206, 1},
                     // no GPU path: the steps run unseen, then the layers show
                     {15, 0},
                     {19, 0},
                     {21, 2},
                     {27, 0},
                     // wipes over a rectangle narrower (shorter) than a band
                     {3, 0, SurfaceRect{10, 0, 14, H}},
                     {6, 2, SurfaceRect{0, 20, W, 23}},
                     // rule pictures that did not load or do not cover the screen
                     {101, 0, SurfaceRect{}, 0, 0},
                     {102, 2, SurfaceRect{}, 16, 8}};
        for (const Case& k : cases) {
            settings.TransitionWaitType = k.waitType;
            // The frozen picture: the old scene, as the last read-back holds it.
            for (auto& p : base->image->color) p = 0x2040C0u;
            spot->x = 4;
            SurfaceTouch(*base->image);
            {
                FrameLockGuard hold;
                ASSERT_TRUE(GpuReadBack(hold.token(), *list, picture->composed));
            }
            // The new scene.
            for (size_t i = 0; i < base->image->color.size(); ++i)
                base->image->color[i] = (i % W) < W / 2 ? 0xE0A010u : 0x30F0F0u;
            SurfaceTouch(*base->image);
            spot->x = 40;
            SurfaceRelease(middle);
            wantMiddle = k.type == 2 && k.waitType == 2;
            caseStart = now;
            Surface rule;
            if (k.ruleWidth > 0) {
                ASSERT_TRUE(SurfaceCreate(rule, k.ruleWidth, k.ruleHeight, 32));
                for (size_t i = 0; i < rule.color.size(); ++i)
                    rule.color[i] = (i % k.ruleWidth) * 4 * 0x010101u;
            }
            const SurfaceRect* rect = k.rect.right > k.rect.left ? &k.rect : nullptr;
            heldWhileMasked = 0;
            if (k.type > 200)
                EXPECT_TRUE(EffectRun(window, k.type - 200, 20, 5));
            else if (k.type > 100)
                EXPECT_TRUE(UserTransitionRun(window, k.type - 100, rule, 300, rect));
            else
                EXPECT_TRUE(TransitionRun(window, k.type, 1000, rect));
            EXPECT_EQ(heldWhileMasked, 0) << "type " << k.type;
            EXPECT_EQ(list->Find(kTransitionMaskLayer), nullptr) << "type " << k.type;
            EXPECT_EQ(list->viewOffset[0], 0.0f);
            EXPECT_EQ(list->viewOffset[1], 0.0f);
            EXPECT_FALSE(frame.paintSuppressed.load());
            Surface soft, gpu;
            ASSERT_TRUE(SurfaceCreate(soft, W, H, 32));
            FrameLockGuard hold;
            ASSERT_TRUE(GraphicLayerListDraw(hold.token(), *list, soft, SurfaceRect{0, 0, W, H},
                                             kLayerNumberMax, kLayerNumberMin,
                                             kDrawSoftwareAllowed));
            ASSERT_TRUE(GpuReadBack(hold.token(), *list, gpu));
            EXPECT_LE(Worst(soft, gpu), 2) << "type " << k.type << " wait " << k.waitType;
            if (wantMiddle) {
                // Half way the old picture still shows through the mask layer.
                ASSERT_TRUE(SurfaceHasColor(middle)) << "wait " << k.waitType;
                const uint32_t p = middle.color[static_cast<size_t>((H - 1 - 20) * W + 5)];
                const int blue = p & 0xFF;
                EXPECT_GT(blue, 0x10 + 8) << std::hex << p;
                EXPECT_LT(blue, 0xC0 - 8) << std::hex << p;
            }
        }
    }
    GpuDeviceRelease();
}

}  // namespace
}  // namespace vexa
