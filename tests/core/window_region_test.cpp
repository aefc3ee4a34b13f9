// The window's shape in auto-region mode: built from the composed picture
// with the key colour of its bottom-left pixel, handed to the window thread
// without waiting for it (the present runs under the frame lock, which the
// window thread takes to paint), and scaled there to the client area.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "core/class_window.h"
#include "core/frame_thread.h"
#include "core/system_data.h"
#include "platform/window.h"

namespace vexa {
namespace {

using platform::RegionRect;

// Rows given top-down as a picture is seen; stored bottom-up as composed
// pictures are.
std::vector<uint32_t> BottomUp(const std::vector<std::vector<uint32_t>>& topDown) {
    std::vector<uint32_t> out;
    for (auto row = topDown.rbegin(); row != topDown.rend(); ++row)
        out.insert(out.end(), row->begin(), row->end());
    return out;
}

using PixelSet = std::set<std::pair<int32_t, int32_t>>;

PixelSet Covered(const std::vector<RegionRect>& rects) {
    PixelSet out;
    for (const RegionRect& r : rects)
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) out.insert({x, y});
    return out;
}

TEST(WindowRegionTest, ShapeIsEveryRunThatDiffersFromTheBottomLeftColour) {
    constexpr uint32_t K = 0x00112233u;  // key colour
    constexpr uint32_t A = 0x00FF0000u;
    constexpr uint32_t W = 0x00FFFFFFu;
    const struct {
        const char* name;
        std::vector<std::vector<uint32_t>> rows;  // top-down
        std::vector<RegionRect> expected;
    } cases[] = {
        {"all key colour: no shape", {{K, K, K}, {K, K, K}}, {}},
        {"byte 3 is not part of the colour", {{0xFF112233u, K}, {K, 0x80112233u}}, {}},
        {"runs per row, bottom row first",
         {{A, K, K, A}, {K, A, A, K}},
         {{1, 1, 3, 2}, {0, 0, 1, 1}, {3, 0, 4, 1}}},
        {"a run reaching the right edge",
         {{K, A, A}, {K, K, 0xFF00FF00u}},
         {{2, 1, 3, 2}, {1, 0, 3, 1}}},
        // The top-left pixel would make the bottom row the shape.
        {"key from the bottom-left, not the top-left", {{W, W, W}, {K, K, K}}, {{0, 0, 3, 1}}},
    };
    for (const auto& c : cases) {
        classWindow window;
        const std::vector<uint32_t> pixels = BottomUp(c.rows);
        const int32_t width = static_cast<int32_t>(c.rows[0].size());
        const int32_t height = static_cast<int32_t>(c.rows.size());
        FrameLockGuard hold;
        window.RegionBuild(hold.token(), pixels.data(), width, height);
        EXPECT_TRUE(window.pendingRegionSet) << c.name;
        EXPECT_EQ(window.pendingRegion, c.expected) << c.name;
    }
}

// The region part of the game window's present: compose (here: a fixed
// picture), build and hand over the shape, hand over the picture.
class FixedPicture : public classWindowPicture {
  public:
    bool Tick(const FrameLocked&, classWindow&, uint32_t) override { return false; }
    bool Present(const FrameLocked& lock, classWindow& window) override {
        if (window.autoRegion) {
            window.RegionBuild(lock, pixels.data(), width, height);
            window.RegionApply(lock);
        }
        int32_t x, y, w, h;
        window.DrawRect(&x, &y, &w, &h);
        return platform::WindowPresent(window.handle.load(), pixels.data(), width, height, x, y, w,
                                       h);
    }
    void InvalidateAll(const FrameLocked&) override {}
    void Reshow(classWindow&) override {}
    std::vector<uint32_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
};

// Presents from another thread with the frame lock held while this thread,
// the window thread, serves nothing; true when the present finished.
bool PresentWhileWindowThreadBlocked(classWindow& window) {
    std::promise<bool> done;
    std::future<bool> result = done.get_future();
    std::thread frameThread([&] {
        FrameLockGuard hold;
        done.set_value(window.Present(hold.token()));
    });
    // Were the shape sent instead of posted, this would never become ready
    // (the bound only keeps a regression from hanging the run).
    const bool finished = result.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Serve the window thread again so that a present stuck on it can end.
    while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        platform::WindowLoopPump(10);
    frameThread.join();
    return finished && result.get();
}

TEST(WindowRegionTest, ShapeIsHandedOverUnderTheFrameLockAndScaledToTheClient) {
    ASSERT_TRUE(platform::WindowSystemInit(0, nullptr));
    SystemData data;
    SystemDataInit(data, nullptr);
    FrameThread frame;
    classWindow window;
    window.system = &data;
    window.frame = &frame;
    window.gameWidth = 4;
    window.gameHeight = 2;
    window.clientWidth = 8;  // the picture is shown at twice its size
    window.clientHeight = 4;
    ASSERT_TRUE(window.Create());
    auto owned = std::make_unique<FixedPicture>();
    FixedPicture* picture = owned.get();
    window.picture = std::move(owned);
    constexpr uint32_t K = 0x000000FFu, A = 0x00FFFF00u;
    picture->width = 4;
    picture->height = 2;
    picture->pixels = BottomUp({{A, K, K, A}, {K, A, A, K}});
    EXPECT_TRUE(window.AutoRegionModeSet(true));

    ASSERT_TRUE(PresentWhileWindowThreadBlocked(window));
    platform::WindowLoopPump(20);
    std::vector<RegionRect> mask;
    ASSERT_TRUE(platform::WindowMaskGet(window.handle.load(), &mask));
    PixelSet expected;
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const bool topRow = y < 2;
            const bool inside = topRow ? (x < 2 || x >= 6) : (x >= 2 && x < 6);
            if (inside) expected.insert({x, y});
        }
    EXPECT_EQ(Covered(mask), expected);

    // A picture of nothing but the key colour takes the shape away.
    picture->pixels.assign(8, K);
    ASSERT_TRUE(PresentWhileWindowThreadBlocked(window));
    platform::WindowLoopPump(20);
    EXPECT_FALSE(platform::WindowMaskGet(window.handle.load(), &mask));

    // Out of auto-region mode a present leaves the shape as it is.
    window.AutoRegionModeSet(false);
    picture->pixels = BottomUp({{A, K, K, A}, {K, A, A, K}});
    ASSERT_TRUE(PresentWhileWindowThreadBlocked(window));
    platform::WindowLoopPump(20);
    EXPECT_FALSE(platform::WindowMaskGet(window.handle.load(), &mask));

    window.picture.reset();
    EXPECT_TRUE(window.Destroy());
    platform::WindowLoopPump(10);
}

}  // namespace
}  // namespace vexa
