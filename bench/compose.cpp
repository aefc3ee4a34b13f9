// Composing a busy screen: four full-screen alpha layers and 300 text
// sprites, at 640x480 and 1920x1080, in software and on the GPU device.
// Each iteration also does the same blend work with pixman (OVER of the
// same pixels), and the counter `vs_pixman` is our time over pixman's.
//
// The GPU case needs a display with OpenGL 3.3 (run under `xvfb-run -a`);
// without one it is skipped with a message.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/class_window.h"
#include "core/system_data.h"
#include "graphics/compositor.h"
#include "graphics/gpu_device.h"
#include "graphics/gpu_frame.h"
#include "graphics/graphic_layer.h"
#include "platform/window.h"

namespace vexa {
namespace {

using Clock = std::chrono::steady_clock;

struct Scene {
    SystemData settings;
    GraphicLayerList list;
    Surface target;
    // The same pictures for pixman, premultiplied a8r8g8b8, top-down.
    std::vector<std::vector<uint32_t>> layerPixels;
    std::vector<pixman_image_t*> layerImages;
    std::vector<pixman_image_t*> spriteImages;  // one per sprite
    std::vector<std::vector<uint32_t>> spritePixels;
    std::vector<std::pair<int, int>> spriteAt;
    std::vector<uint32_t> destPixels;
    pixman_image_t* dest = nullptr;
    int w = 0, h = 0;

    ~Scene() {
        for (auto* i : layerImages) pixman_image_unref(i);
        for (auto* i : spriteImages) pixman_image_unref(i);
        if (dest) pixman_image_unref(dest);
    }
};

// Premultiplied ARGB of a Surface pixel with its alpha plane level.
uint32_t Premultiplied(uint32_t color, uint32_t alphaPlane) {
    const uint32_t a = 255u - (alphaPlane & 0xFFu);
    const uint32_t r = ((color >> 16) & 0xFF) * a / 255, g = ((color >> 8) & 0xFF) * a / 255,
                   b = (color & 0xFF) * a / 255;
    return (a << 24) | (r << 16) | (g << 8) | b;
}

pixman_image_t* PixmanOf(const Surface& s, std::vector<uint32_t>& store, int left, int top, int w,
                         int h) {
    store.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t at =
                static_cast<size_t>(s.height - 1 - (top + y)) * static_cast<size_t>(s.width) +
                static_cast<size_t>(left + x);
            store[static_cast<size_t>(y * w + x)] =
                Premultiplied(s.color[at], s.alpha.empty() ? 0 : s.alpha[at]);
        }
    return pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, store.data(), w * 4);
}

std::unique_ptr<Scene> MakeScene(int w, int h) {
    auto scene = std::make_unique<Scene>();
    SystemDataInit(scene->settings, nullptr);
    scene->list.system = &scene->settings;
    scene->w = w;
    scene->h = h;
    scene->list.screenWidth = w;
    scene->list.screenHeight = h;
    SurfaceCreate(scene->target, w, h, 32);
    std::mt19937 random(7);
    for (int n = 0; n < 4; ++n) {
        GraphicLayer* layer = scene->list.Create(n + 1);
        Surface& p = *layer->image;
        SurfaceCreate(p, w, h, 32);
        SurfaceAlphaCreate(p);
        p.kind = kSurfaceAlpha;
        for (size_t i = 0; i < p.color.size(); ++i) {
            p.color[i] = random() & 0xFFFFFF;
            const uint32_t a = random() & 0xFF;
            p.alpha[i] = a | (a << 8) | (a << 16);
        }
        layer->visible = 1;
        scene->layerPixels.emplace_back();
        scene->layerImages.push_back(PixmanOf(p, scene->layerPixels.back(), 0, 0, w, h));
    }
    GraphicLayer* text = scene->list.Create(10);
    text->visible = 1;
    text->textColor = 0x202020;
    text->textRect = SurfaceRect{0, 0, w, h};
    text->TextCursorReset();
    const char* glyphs[] = {"A", "b", "\x82\xa0", "\x8a\xbf", "Z", "\x83\x41"};
    for (int i = 0; i < 300; ++i) {
        Sprite* sprite = text->CharacterAddDefault(glyphs[i % 6]);
        if (!sprite || !sprite->surface) continue;
        const int x = (i * 37) % (w - 40), y = (i * 53) % (h - 40);
        sprite->x = x;
        sprite->y = y;
        const SurfaceRect& r = sprite->source;
        scene->spritePixels.emplace_back();
        scene->spriteImages.push_back(PixmanOf(*sprite->surface, scene->spritePixels.back(), r.left,
                                               r.top, r.right - r.left, r.bottom - r.top));
        scene->spriteAt.emplace_back(x, y);
    }
    scene->destPixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0xFF000000u);
    scene->dest = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, scene->destPixels.data(), w * 4);
    return scene;
}

void PixmanCompose(Scene& s) {
    for (auto* image : s.layerImages)
        pixman_image_composite32(PIXMAN_OP_OVER, image, nullptr, s.dest, 0, 0, 0, 0, 0, 0, s.w,
                                 s.h);
    for (size_t i = 0; i < s.spriteImages.size(); ++i)
        pixman_image_composite32(PIXMAN_OP_OVER, s.spriteImages[i], nullptr, s.dest, 0, 0, 0, 0,
                                 s.spriteAt[i].first, s.spriteAt[i].second,
                                 pixman_image_get_width(s.spriteImages[i]),
                                 pixman_image_get_height(s.spriteImages[i]));
}

// Sums of the frames' times, and the quickest frame of each: on a machine
// shared with others the sums change with their load from minute to minute,
// and the quickest frames show the speed when nobody else takes the memory.
struct Times {
    double ours = 0, pixman = 0;
    double oursBest = 1e30, pixmanBest = 1e30;
    void Add(Clock::time_point t0, Clock::time_point t1, Clock::time_point t2) {
        const double a = std::chrono::duration<double>(t1 - t0).count();
        const double b = std::chrono::duration<double>(t2 - t1).count();
        ours += a;
        pixman += b;
        oursBest = std::min(oursBest, a);
        pixmanBest = std::min(pixmanBest, b);
    }
};

void Report(benchmark::State& state, const Times& t, const Scene& scene) {
    state.counters["sprites"] = static_cast<double>(scene.spriteImages.size());
    const double n = static_cast<double>(state.iterations());
    if (n == 0) return;
    state.counters["ours_ms"] = t.ours / n * 1e3;
    state.counters["pixman_ms"] = t.pixman / n * 1e3;
    state.counters["vs_pixman"] = t.pixman > 0 ? t.ours / t.pixman : 0;
    state.counters["ours_best_ms"] = t.oursBest * 1e3;
    state.counters["pixman_best_ms"] = t.pixmanBest * 1e3;
    state.counters["vs_pixman_best"] = t.pixmanBest > 0 ? t.oursBest / t.pixmanBest : 0;
}

void BM_ComposeSoftware(benchmark::State& state) {
    auto scene = MakeScene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    SurfaceRect all{0, 0, scene->w, scene->h};
    Times times;
    for (auto _ : state) {
        FrameLockGuard hold;
        auto t0 = Clock::now();
        GraphicLayerListDraw(hold.token(), scene->list, scene->target, all, kLayerNumberMax,
                             kLayerNumberMin, 0);
        auto t1 = Clock::now();
        PixmanCompose(*scene);
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(scene->target.color.data());
        benchmark::DoNotOptimize(scene->destPixels.data());
        times.Add(t0, t1, t2);
    }
    Report(state, times, *scene);
}

void BM_ComposeGpu(benchmark::State& state) {
    static bool windowSystem = [] {
        static char name[] = "bench_compose";
        static char* argv[] = {name, nullptr};
        return platform::WindowSystemInit(1, argv);
    }();
    if (!windowSystem) {
        state.SkipWithError("no window system");
        return;
    }
    auto scene = MakeScene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    classWindow window;
    std::string why;
    if (!GpuDeviceCreate(window, scene->w, scene->h, &why)) {
        state.SkipWithError(("no GPU device (run under xvfb-run -a): " + why).c_str());
        return;
    }
    Surface out;
    Times times;
    for (auto _ : state) {
        FrameLockGuard hold;
        auto t0 = Clock::now();
        GpuReadBack(hold.token(), scene->list, out);  // composes and waits for the frame
        auto t1 = Clock::now();
        PixmanCompose(*scene);
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(out.color.data());
        times.Add(t0, t1, t2);
    }
    Report(state, times, *scene);
    scene.reset();
    GpuDeviceRelease();
}

// Reads every word of the `bytes` bytes at p; returns their xor so that the
// reads stay.
uint64_t ReadAll(const void* p, size_t bytes) {
    const auto* w = static_cast<const uint64_t*>(p);
    uint64_t a = 0, b = 0, c = 0, d = 0;
    size_t i = 0;
    for (; i + 4 <= bytes / 8; i += 4) {
        // 4 KiB ahead, as the blits fetch: the processor's own fetching
        // stops at page ends.
        if (i % 8 == 0) __builtin_prefetch(w + i + 512);
        a ^= w[i];
        b ^= w[i + 1];
        c ^= w[i + 2];
        d ^= w[i + 3];
    }
    return a ^ b ^ c ^ d;
}

// How long the software compose would take if drawing cost nothing: one
// read of every byte it reads from memory, the layers' colour planes, their
// one-byte alpha copies (as the compositor draws layers it redraws) and the
// target, no sprites.  Between frames the pixman pictures are read, untimed,
// as the compose benchmark's pixman half does.  `floor_ms`, against that
// benchmark's `ours_ms`, shows how much of ours is memory traffic.
void BM_ComposeReadFloor(benchmark::State& state) {
    auto scene = MakeScene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    SurfaceRect all{0, 0, scene->w, scene->h};
    std::vector<std::pair<const void*, size_t>> planes;
    {
        FrameLockGuard hold;
        for (int twice = 0; twice < 2; ++twice)
            GraphicLayerListDraw(hold.token(), scene->list, scene->target, all, kLayerNumberMax,
                                 kLayerNumberMin, 0);
        for (int n = 1; n <= 4; ++n) {
            const Surface& p = *scene->list.Find(n)->image;
            if (p.greyAlpha.plane.empty()) {
                state.SkipWithError("the compositor made no alpha copy of a layer");
                return;
            }
            planes.emplace_back(p.color.data(), p.color.size() * 4);
            planes.emplace_back(p.greyAlpha.plane.data(), p.greyAlpha.plane.size());
        }
    }
    planes.emplace_back(scene->target.color.data(), scene->target.color.size() * 4);
    Times times;  // "ours" is the timed read, "pixman" the untimed one
    uint64_t seen = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (const auto& [p, bytes] : planes) seen ^= ReadAll(p, bytes);
        auto t1 = Clock::now();
        for (const auto& pixels : scene->layerPixels)
            seen ^= ReadAll(pixels.data(), pixels.size() * 4);
        seen ^= ReadAll(scene->destPixels.data(), scene->destPixels.size() * 4);
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(seen);
        times.Add(t0, t1, t2);
    }
    const double n = static_cast<double>(state.iterations());
    if (n == 0) return;
    state.counters["floor_ms"] = times.ours / n * 1e3;
    state.counters["floor_best_ms"] = times.oursBest * 1e3;
}

BENCHMARK(BM_ComposeSoftware)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeReadFloor)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeGpu)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexa

BENCHMARK_MAIN();
