// Screen shakes: the whole picture moved back and forth by a few pixels.
// Software mode redraws the shown picture at each offset over black; GPU mode
// moves the camera through the layer list's view offset while the frame
// thread keeps drawing.
#include <algorithm>
#include <array>
#include <vector>

#include "core/clock.h"
#include "core/frame_thread.h"
#include "core/system_data.h"
#include "graphics/blit.h"
#include "graphics/display_device.h"
#include "graphics/gpu_device.h"
#include "graphics/graphic_layer.h"
#include "graphics/transition.h"
#include "graphics/transition_internal.h"

namespace vexa {

namespace {

struct Offset {
    int32_t x;
    int32_t y;
};

std::vector<Offset> ShakeTable(int32_t type, int32_t d) {
    switch (type) {
        case 1:
            return {{0, d}, {0, -d}, {0, d}, {0, -d}};
        case 2:
            return {{d, 0}, {-d, 0}, {d, 0}, {-d, 0}};
        case 3:
            return {{d, -d}, {-d, d}, {d, -d}, {-d, d}};
        case 4:
            return {{-d, -d}, {d, d}, {-d, -d}, {d, d}};
        default: {
            const int32_t a = type == 5 ? d / 2 : d;
            const int32_t h = a / 2;
            return {{-a, -a}, {a, -a},  {-a, a}, {a, a},  {-h, -h}, {a, a},
                    {a, -a},  {-a, -a}, {-a, h}, {0, -a}, {-h, a},  {a, -a}};
        }
    }
}

void ViewOffsetSet(GraphicLayerList& list, float x, float y) {
    FrameLockGuard hold;
    list.viewOffset = {x, y, 0.0f};
    list.InvalidateAll(hold.token());
}

// One shake; the stop-now flag (the game is closing) ends it after the
// current step, so that a long script duration cannot keep the game thread
// from stopping.
void Shake(classWindow& window, LayerPicture& picture, const SystemData& system, int32_t type,
           int32_t duration, int32_t amplitude) {
    const std::vector<Offset> table = ShakeTable(type, amplitude);
    const int32_t steps = static_cast<int32_t>(table.size());
    uint32_t stepMs;
    if (system.TransitionWaitType.load() == 1)
        stepMs = duration > 0 ? static_cast<uint32_t>(duration / steps) : 0;
    else
        stepMs = duration < 0 ? (type <= 4 ? 100u : 50u) : static_cast<uint32_t>(duration);
    GraphicLayerList& list = *picture.layers;
    const bool gpu = GpuInUse();
    Surface copy;
    Surface& shown = picture.shown;
    if (!gpu) {
        if (!SurfaceCreate(copy, picture.width, picture.height, 32) || !SurfaceHasColor(shown))
            return;
        SurfaceBlit(copy, 0, 0, shown, 0, 0, shown.width, shown.height, 0);
    }
    TransitionContext c;
    c.window = &window;
    c.picture = &picture;
    c.shown = &shown;
    c.gpu = gpu;
    for (const Offset& o : table) {
        const uint32_t noted = ClockNow();
        if (gpu) {
            ViewOffsetSet(list, static_cast<float>(o.x), static_cast<float>(o.y));
            ClockSleep(15);
        } else {
            SurfaceFill(shown, 0);
            SurfaceBlit(shown, o.x, o.y, copy, 0, 0, copy.width, copy.height, 0);
            TransitionPresent(c);
        }
        TransitionSleepRest(noted, stepMs);
        if (system.stopNow.load()) break;
    }
    if (gpu) {
        ViewOffsetSet(list, 0.0f, 0.0f);
    } else {
        SurfaceBlit(shown, 0, 0, copy, 0, 0, copy.width, copy.height, 0);
        TransitionPresent(c);
    }
}

}  // namespace

bool EffectRun(classWindow& window, int32_t type, int32_t duration, int32_t amplitude) {
    LayerPicture* picture = WindowLayerPicture(window);
    const bool gpu = GpuInUse();
    if (!gpu) {
        FrameLockGuard hold;
        window.PresentHeldSet(true);
    }
    bool ran = false;
    const SystemData& system =
        window.system ? *window.system
                      : GraphicLayerListSettings(picture ? picture->layers.get() : nullptr);
    if (!system.effectsOff.load() && picture && picture->layers && type >= 1 && type <= 6) {
        Shake(window, *picture, system, type, duration, amplitude);
        ran = true;
    }
    if (!gpu) {
        window.PresentHeldSet(false);
        window.InvalidateAllLocked();
    }
    return ran;
}

}  // namespace vexa
