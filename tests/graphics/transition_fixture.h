// A software game window for transition and shake tests: a small screen whose
// shown picture holds the old scene (as DrawStop leaves it) and whose layer 1
// holds the new one, a frame thread object whose flags the window steers (not
// started), a test clock whose sleeps advance it, and a record of every
// picture the transition shows.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/class_window.h"
#include "core/clock.h"
#include "core/frame_thread.h"
#include "core/system_data.h"
#include "graphics/display_device.h"
#include "graphics/graphic_layer.h"
#include "graphics/transition.h"

namespace vexa::test {

// Distinct pictures: every pixel of the old one tells where it came from.
inline uint32_t OldPixel(int32_t x, int32_t y) {
    return 0x800000u | (static_cast<uint32_t>(x & 0xFF) << 8) | static_cast<uint32_t>(y & 0xFF);
}
inline uint32_t NewPixel(int32_t x, int32_t y) {
    return 0x004000u | (static_cast<uint32_t>(y & 0x3F) << 16) | static_cast<uint32_t>(x & 0xFF);
}

class TransitionWindow {
  public:
    TransitionWindow(int32_t width, int32_t height) : w(width), h(height) {
        SystemDataInit(settings, nullptr);
        settings.screenEffectSpeed = 2;
        window.system = &settings;
        window.frame = &frame;
        EXPECT_TRUE(DisplayDeviceCreate(window, w, h));
        picture = WindowLayerPicture(window);
        list = WindowLayerList(window);
        GraphicLayer* layer = list->Create(1);
        SurfaceCreate(*layer->image, w, h, 32);
        layer->visible = 1;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                At(*layer->image, x, y) = NewPixel(x, y);
                At(picture->shown, x, y) = OldPixel(x, y);
            }
        TransitionPresentObserverSet([this](const Surface& s) { frames.push_back(s.color); });
    }
    ~TransitionWindow() { TransitionPresentObserverSet({}); }

    static uint32_t& At(Surface& s, int32_t x, int32_t y) {
        return s.color[static_cast<size_t>(s.height - 1 - y) * s.width + x];
    }
    // Pixel (x, y) of a recorded frame (or of the shown picture now).
    uint32_t Frame(size_t i, int32_t x, int32_t y) const {
        return frames.at(i)[static_cast<size_t>(h - 1 - y) * w + x];
    }
    uint32_t Shown(int32_t x, int32_t y) { return At(picture->shown, x, y); }

    bool Run(int32_t type, int32_t ms, const SurfaceRect* rect = nullptr) {
        return TransitionRun(window, type, ms, rect);
    }

    int32_t w, h;
    SystemData settings;
    FrameThread frame;
    classWindow window;
    LayerPicture* picture = nullptr;
    GraphicLayerList* list = nullptr;
    std::vector<std::vector<uint32_t>> frames;
};

// Time that moves only when someone sleeps (a 0 ms sleep moves it by 1 ms,
// as a real yield lets time pass).
class StepClock {
  public:
    StepClock()
        : guard_(Clock{[this] { return now; },
                       [this](uint32_t ms) { now += std::max<uint32_t>(ms, 1); }}) {}
    uint32_t now = 1000;

  private:
    ScopedTestClock guard_;
};

}  // namespace vexa::test
