// Full screen is the window at the desktop's size with the picture fitted
// whole and centred; leaving it gives the window back its client size.
#include <gtest/gtest.h>

#include "core/class_window.h"
#include "core/frame_thread.h"
#include "core/system_data.h"
#include "platform/window.h"

namespace vexa {
namespace {

TEST(WindowFullScreenTest, TakesTheDesktopAndComesBack) {
    ASSERT_TRUE(platform::WindowSystemInit(0, nullptr));
    SystemData data;
    SystemDataInit(data, nullptr);
    data.windowClientWidth = 640;
    data.windowClientHeight = 480;
    FrameThread frame;
    // Declared after data and frame, so it is destroyed before the objects it points to.
    classWindow window;
    window.system = &data;
    window.frame = &frame;
    window.title = "fullscreen";
    ASSERT_TRUE(window.Create());
    ASSERT_TRUE(window.Show(true));
    int32_t dw = 0, dh = 0;
    ASSERT_TRUE(platform::DesktopSize(&dw, &dh));

    ASSERT_TRUE(window.FullScreenSet(true));
    // Lets the window system deliver the size change before the client size is read back.
    platform::WindowLoopPump(20);
    EXPECT_TRUE(window.fullScreen);
    EXPECT_TRUE(data.fullScreen);
    EXPECT_EQ(data.fullScreenWidth.load(), dw);
    int32_t cw = 0, ch = 0;
    ASSERT_TRUE(platform::WindowClientSize(window.handle.load(), &cw, &ch));
    EXPECT_EQ(cw, dw);
    EXPECT_EQ(ch, dh);
    int32_t x, y, w, h;
    window.DrawRect(&x, &y, &w, &h);
    // The picture keeps its shape, so one side at least reaches the desktop's edge and the other
    // is centred. On a 1920 by 1080 desktop it is 1440 by 1080 with x = (1920 - 1440) / 2 = 240.
    EXPECT_TRUE(w == dw || h == dh) << "fills one side";
    EXPECT_EQ(x, (dw - w) / 2);
    EXPECT_EQ(y, (dh - h) / 2);
    EXPECT_EQ(data.letterboxY.load(), y);

    ASSERT_TRUE(window.FullScreenSet(false));
    platform::WindowLoopPump(20);
    EXPECT_FALSE(window.fullScreen);
    EXPECT_FALSE(data.fullScreen);
    // The expected size is the client size stored in data before Create, not a value left over
    // from full screen.
    ASSERT_TRUE(platform::WindowClientSize(window.handle.load(), &cw, &ch));
    EXPECT_EQ(cw, 640);
    EXPECT_EQ(ch, 480);
    window.DrawRect(&x, &y, &w, &h);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(w, 640);
    window.Destroy();
}

}  // namespace
}  // namespace vexa
