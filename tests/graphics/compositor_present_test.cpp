// The game window's present step in software mode: what is dirty is composed
// and shown, nothing is shown while present is held, a tick reports whether a
// present is due, and the shown picture lands in the window scaled.
#include <gtest/gtest.h>

#include <QImage>

#include "core/class_window.h"
#include "core/frame_thread.h"
#include "core/system_data.h"
#include "graphics/compositor.h"
#include "graphics/display_device.h"
#include "graphics/graphic_layer.h"
#include "platform/window.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

// Follows pixels from a layer's image through the list's dirty area and PresentLocked to the
// picture the platform reports as shown. The fixture makes a window with a single opaque layer
// covering all of its 64 x 48 pixels, so a shown pixel is the layer's own. The order is to write
// pixels, mark an area dirty, then present: pixels changed outside the dirty area stay unseen.
constexpr int32_t W = 64, H = 48;

struct PresentTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(platform::WindowSystemInit(0, nullptr));
        SystemDataInit(settings, nullptr);
        window.system = &settings;
        window.frame = &frame;
        window.clientWidth = W;
        window.clientHeight = H;
        window.title = "present-test";
        ASSERT_TRUE(window.Create());
        ASSERT_TRUE(DisplayDeviceCreate(window, W, H));
        list = WindowLayerList(window);
        ASSERT_NE(list, nullptr);
        layer = list->Create(1);
        SurfaceCreate(*layer->image, W, H, 32);
        for (auto& p : layer->image->color) p = 0x336699;
        layer->visible = 1;
    }
    void TearDown() override { window.Destroy(); }
    std::vector<uint32_t> Shown() {
        std::vector<uint32_t> pixels;
        int32_t w = 0, h = 0;
        EXPECT_TRUE(platform::WindowPresentedPicture(window.handle.load(), &pixels, &w, &h));
        return pixels;
    }
    // window keeps pointers to settings and frame, so they are declared before it and outlive it.
    SystemData settings;
    FrameThread frame;
    classWindow window;
    GraphicLayerList* list = nullptr;
    GraphicLayer* layer = nullptr;
};

TEST_F(PresentTest, DirtyAreaIsComposedAndShownOnlyWhenDue) {
    list->InvalidateAll(FrameLockGuard().token());
    EXPECT_TRUE(window.Tick(FrameLockGuard().token(), 16)) << "a dirty list asks for a present";
    ASSERT_TRUE(window.PresentLocked());
    EXPECT_FALSE(window.Tick(FrameLockGuard().token(), 16)) << "nothing changed since";
    auto shown = Shown();
    // Shown gives an empty vector if the platform has no picture, so the size is checked before
    // indexing.
    ASSERT_EQ(shown.size(), static_cast<size_t>(W * H));
    EXPECT_EQ(shown[0], 0x336699u);

    // New pixels show only where the list is dirty.
    for (auto& p : layer->image->color) p = 0x00FF00;
    // The whole image is green by now, but only this 8 x 8 corner is composed again: pixel 0 turns
    // green, while (20, 20) keeps the old colour.
    list->Invalidate(FrameLockGuard().token(), 0, 0, 8, 8);
    ASSERT_TRUE(window.PresentLocked());
    shown = Shown();
    EXPECT_EQ(shown[0], 0x00FF00u);
    EXPECT_EQ(shown[static_cast<size_t>(20 * W + 20)], 0x336699u);
}

TEST_F(PresentTest, HeldPresentShowsNothingAndKeepsTheDirtyArea) {
    list->InvalidateAll(FrameLockGuard().token());
    ASSERT_TRUE(window.PresentLocked());
    // Taken after a normal present, so the count can only match later if the held call showed
    // nothing.
    uint64_t before = platform::WindowPresentCount(window.handle.load());
    for (auto& p : layer->image->color) p = 0xFF0000;
    list->InvalidateAll(FrameLockGuard().token());
    window.PresentHeldSet(true);
    EXPECT_FALSE(window.PresentLocked());
    EXPECT_EQ(platform::WindowPresentCount(window.handle.load()), before);
    // right above left means the dirty area is not empty; the present after the hold needs it to
    // show the red pixels.
    EXPECT_GT(list->dirty.right, list->dirty.left) << "kept for later";
    window.PresentHeldSet(false);
    ASSERT_TRUE(window.PresentLocked());
    EXPECT_EQ(Shown()[0], 0xFF0000u);
}

TEST_F(PresentTest, FrameDumpWritesWhatIsShown) {
    test::TempDir dir;
    list->InvalidateAll(FrameLockGuard().token());
    ASSERT_TRUE(window.PresentLocked());
    std::string path = (dir.path() / "frame.png").string();
    ASSERT_TRUE(DisplayFrameDump(window, path));
    QImage image(QString::fromStdString(path));
    // An image that failed to load has width 0 and stops here, before pixel() is read. The mask
    // below drops the alpha byte that QImage puts on top.
    ASSERT_EQ(image.width(), W);
    EXPECT_EQ(image.pixel(3, 3) & 0xFFFFFFu, 0x336699u);
}

}  // namespace
}  // namespace vexa
