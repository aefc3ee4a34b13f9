// One step of each transition family in software, at 640x480 and 1920x1080,
// against the 16 ms a frame has.  Each iteration runs a whole transition
// with a clock whose sleeps return at once and counts the pictures it
// shows; the counter `of_frame_budget` is the time of one step (one shown
// picture) over 16 ms: below 1 the step fits in a frame.
//
// Families: 1 dither, 2 crossfade, 3 wipe, 7 blinds, 11 comb, 15 soft
// diagonal wipe, 19 tiles, 21 quarters, 23 halves, 27 centre bands, 29 slide
// (a frame of it), and 102 the soft rule-image transition.
#include "graphics/transition.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "core/class_window.h"
#include "core/clock.h"
#include "core/frame_thread.h"
#include "core/system_data.h"
#include "graphics/display_device.h"
#include "graphics/graphic_layer.h"

namespace vexa {
namespace {

void BM_TransitionStep(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)),
                  h = static_cast<int32_t>(state.range(1));
    const int32_t type = static_cast<int32_t>(state.range(2));
    SystemData settings;
    SystemDataInit(settings, nullptr);
    settings.screenEffectSpeed = 2;
    FrameThread frame;
    classWindow window;
    window.system = &settings;
    window.frame = &frame;
    DisplayDeviceCreate(window, w, h);
    LayerPicture* picture = WindowLayerPicture(window);
    GraphicLayer* layer = picture->layers->Create(1);
    SurfaceCreate(*layer->image, w, h, 32);
    for (size_t i = 0; i < layer->image->color.size(); ++i)
        layer->image->color[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
    layer->visible = 1;
    Surface rule;
    SurfaceCreate(rule, w, h, 32);
    for (size_t i = 0; i < rule.color.size(); ++i)
        rule.color[i] = static_cast<uint32_t>((i % static_cast<size_t>(w)) * 255 / w) * 0x010101u;

    // Time stands still except that each sleep moves it on by what it asks
    // (1 ms for a yield), so the steps follow the schedule without waiting.
    uint32_t now = 0;
    ScopedTestClock clock(Clock{[&] { return now; }, [&](uint32_t ms) { now += ms ? ms : 1; }});
    std::atomic<int64_t> shown{0};
    TransitionPresentObserverSet([&](const Surface&) { ++shown; });
    double seconds = 0;
    for (auto _ : state) {
        const int64_t before = shown.load();
        const auto start = std::chrono::steady_clock::now();
        if (type > 100)
            UserTransitionRun(window, type - 100, rule, 1000, nullptr);
        else
            TransitionRun(window, type, type >= 29 ? 1000 : 20, nullptr);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(shown.load() - before);
    }
    TransitionPresentObserverSet({});
    const double steps = static_cast<double>(shown.load());
    state.counters["steps_per_run"] = steps / static_cast<double>(state.iterations());
    state.counters["ms_per_step"] = steps > 0 ? seconds * 1000.0 / steps : 0.0;
    state.counters["of_frame_budget"] = steps > 0 ? seconds / steps / 0.016 : 0.0;
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int64_t type : {1, 2, 3, 7, 11, 15, 19, 21, 23, 27, 29, 102}) {
        b->Args({640, 480, type});
        b->Args({1920, 1080, type});
    }
}

BENCHMARK(BM_TransitionStep)->Apply(Sizes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexa

BENCHMARK_MAIN();
