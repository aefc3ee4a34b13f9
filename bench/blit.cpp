// Software blits on full screens: every source kind at 640x480 and 1920x1080,
// and the alpha blit beside pixman's OVER composite on the same pixels in the
// same run (counters "ours_over_pixman", blocks of runs of each, and
// "ours_over_pixman_turns", single runs taking turns: our time / pixman's).
//
// The block ratio is the one to hold against the target: each side works on
// pictures it left in the caches, as a compositor does frame after frame.
// Taking turns, each side first fetches its pictures again; ours are half as
// large again as pixman's (a separate 32-bit alpha plane beside the colour
// plane, against pixman's alpha in the colour word), so at 1920x1080, where
// neither fits the caches after the other, that ratio comes out higher.
//
// With grey:1, ours draws the way the compositor draws a layer it shows frame
// after frame: from the one-byte copy of its grey alpha plane, which reads
// 13 bytes a pixel moved instead of 16 (pixman's are 12).
//
// "ours_over_memcpy" holds the alpha blit against plain copies that move as
// many bytes: the blit reads three planes (colour, alpha, destination) and
// writes one, 16 bytes a pixel; copying the colour and the alpha plane into
// two spare planes reads and writes the same 16.  Near 1, the blit goes as
// fast as memory lets it.  The copies stay the same for grey:1, so there
// the ratio also shows what the smaller reads save.

#include "graphics/blit.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "graphics/surface.h"

namespace {

using vexa::Surface;

// A picture with random colours and an alpha plane of random levels, with
// runs of fully shown and fully hidden pixels as real layers have.
void MakeSource(Surface& s, int w, int h, int32_t kind, uint32_t seed) {
    vexa::SurfaceCreate(s, w, h, 32);
    vexa::SurfaceAlphaCreate(s);
    std::mt19937 rng(seed);
    for (auto& p : s.color) p = rng() & 0x00FFFFFFu;
    for (size_t i = 0; i < s.alpha.size(); ++i) {
        const uint32_t zone = (i / 64) % 4;
        const uint32_t g = zone == 0 ? 0 : zone == 1 ? 255 : rng() & 0xFF;
        s.alpha[i] = g * 0x010101u;
    }
    if (kind == vexa::kSurfaceColorKey) s.color[0] = 0x00FF00FF;
    s.kind = kind;
}

void MakeDest(Surface& d, int w, int h) {
    vexa::SurfaceCreate(d, w, h, 32);
    std::mt19937 rng(7);
    for (auto& p : d.color) p = rng() & 0x00FFFFFFu;
}

void BM_Blit(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const int32_t kind = static_cast<int32_t>(state.range(2));
    const int32_t level = static_cast<int32_t>(state.range(3));
    Surface src, dst;
    MakeSource(src, w, h, kind, 1);
    MakeDest(dst, w, h);
    for (auto _ : state) {
        vexa::SurfaceBlit(dst, 0, 0, src, 0, 0, w, h, level);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{w} * h);
}

void BM_BlendBlt(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Surface src, dst, weight;
    MakeSource(src, w, h, vexa::kSurfaceAlpha, 1);
    MakeDest(dst, w, h);
    MakeSource(weight, w, h, vexa::kSurfaceColor, 3);
    for (auto _ : state) {
        vexa::SurfaceBlendBlt(dst, 0, 0, src, 0, 0, w, h, 0, weight);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{w} * h);
}

void BM_MaskCompose(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Surface src, dst;
    MakeSource(src, w, h, vexa::kSurfaceAlpha, 1);
    MakeDest(dst, w, h);
    for (auto _ : state) {
        vexa::SurfaceMaskCompose(dst, 0, 0, src, 0, 0, w, h, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{w} * h);
}

// Our alpha blit and pixman OVER on the same pixels, timed alternately.
void BM_AlphaVersusPixman(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    // 0: the path the program picks, 1: the scalar rule, 2: SSE2 forced.
    const int64_t forced = state.range(2);
    const bool grey = state.range(3) != 0;
    const vexa::BlitPath saved = vexa::BlitPathGet();
    if (forced == 1) vexa::BlitPathSet(vexa::BlitPath::Scalar);
    if (forced == 2 && !vexa::BlitPathSet(vexa::BlitPath::Sse2)) {
        state.SkipWithError("no SSE2 path in this build");
        return;
    }
    Surface src, dst;
    MakeSource(src, w, h, vexa::kSurfaceAlpha, 1);
    MakeDest(dst, w, h);

    // The same picture premultiplied for pixman, rows top first.
    std::vector<uint32_t> psrc(static_cast<size_t>(w) * h), pdst(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t m = static_cast<size_t>(h - 1 - y) * w + x;
            const uint32_t c = src.color[m];
            const uint32_t a = 255 - (src.alpha[m] & 0xFF);
            auto pm = [a](uint32_t v) { return (v * a + 127) / 255; };
            psrc[static_cast<size_t>(y) * w + x] = (a << 24) | (pm((c >> 16) & 0xFF) << 16) |
                                                   (pm((c >> 8) & 0xFF) << 8) | pm(c & 0xFF);
            pdst[static_cast<size_t>(y) * w + x] = dst.color[m];
        }
    }
    pixman_image_t* ps = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, psrc.data(), w * 4);
    pixman_image_t* pd = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, pdst.data(), w * 4);

    // Two measures: blocks of runs of each (each works on data it left in
    // the caches, as a compositor does frame after frame), and single runs
    // taking turns (each finds the other's data in the caches).
    using Clock = std::chrono::steady_clock;
    constexpr int kBlock = 8;
    Clock::duration ours{}, theirs{}, oursTurns{}, theirsTurns{}, copies{};
    // The quickest block of each: on a machine shared with others the sums
    // change with their load, and these show the speed when it is lightest.
    Clock::duration oursBest = Clock::duration::max(), theirsBest = Clock::duration::max();
    std::vector<uint32_t> spareColor(src.color.size()), spareAlpha(src.alpha.size());
    auto runCopies = [&] {
        std::memcpy(spareColor.data(), src.color.data(), src.color.size() * 4);
        std::memcpy(spareAlpha.data(), src.alpha.data(), src.alpha.size() * 4);
        benchmark::ClobberMemory();
    };
    const vexa::SurfaceRect all{0, 0, w, h};
    const uint8_t* greyPlane = nullptr;
    if (grey) {
        vexa::SurfaceGreyAlphaFor(src);
        greyPlane = vexa::SurfaceGreyAlphaFor(src);
        if (!greyPlane) {
            state.SkipWithError("no grey alpha copy on this path");
            vexa::BlitPathSet(saved);
            return;
        }
    }
    auto runOurs = [&] {
        if (grey)
            vexa::SurfaceBlitGreyClipped(dst, 0, 0, src, greyPlane, 0, 0, w, h, all);
        else
            vexa::SurfaceBlit(dst, 0, 0, src, 0, 0, w, h, 0);
        benchmark::ClobberMemory();
    };
    auto runPixman = [&] {
        pixman_image_composite32(PIXMAN_OP_OVER, ps, nullptr, pd, 0, 0, 0, 0, 0, 0, w, h);
        benchmark::ClobberMemory();
    };
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int k = 0; k < kBlock; ++k) runOurs();
        auto t1 = Clock::now();
        for (int k = 0; k < kBlock; ++k) runPixman();
        auto t2 = Clock::now();
        for (int k = 0; k < kBlock; ++k) runCopies();
        auto t3 = Clock::now();
        ours += t1 - t0;
        theirs += t2 - t1;
        copies += t3 - t2;
        oursBest = std::min(oursBest, t1 - t0);
        theirsBest = std::min(theirsBest, t2 - t1);
        for (int k = 0; k < kBlock; ++k) {
            t0 = Clock::now();
            runOurs();
            t1 = Clock::now();
            runPixman();
            t2 = Clock::now();
            oursTurns += t1 - t0;
            theirsTurns += t2 - t1;
        }
    }
    pixman_image_unref(ps);
    pixman_image_unref(pd);
    vexa::BlitPathSet(saved);
    auto ratio = [](Clock::duration a, Clock::duration b) {
        return b.count() > 0 ? static_cast<double>(a.count()) / static_cast<double>(b.count())
                             : 0.0;
    };
    state.counters["ours_over_pixman"] = ratio(ours, theirs);
    state.counters["ours_over_pixman_turns"] = ratio(oursTurns, theirsTurns);
    state.counters["ours_over_memcpy"] = ratio(ours, copies);
    if (state.iterations() > 0)
        state.counters["ours_over_pixman_best"] = ratio(oursBest, theirsBest);
    state.SetItemsProcessed(state.iterations() * int64_t{w} * h * 4 * kBlock);
}

void Sizes(benchmark::internal::Benchmark* b, std::vector<std::vector<int64_t>> extra) {
    for (auto size : {std::pair<int64_t, int64_t>{640, 480}, {1920, 1080}}) {
        if (extra.empty()) {
            b->Args({size.first, size.second});
            continue;
        }
        for (const auto& e : extra) {
            std::vector<int64_t> args = {size.first, size.second};
            args.insert(args.end(), e.begin(), e.end());
            b->Args(args);
        }
    }
}

}  // namespace

// kind, level
BENCHMARK(BM_Blit)
    ->Apply([](benchmark::internal::Benchmark* b) {
        Sizes(b, {{1, 0}, {1, 128}, {2, 0}, {2, 128}, {3, 0}, {4, 0}, {5, 0}});
    })
    ->ArgNames({"w", "h", "kind", "level"});
BENCHMARK(BM_BlendBlt)
    ->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, {}); })
    ->ArgNames({"w", "h"});
BENCHMARK(BM_MaskCompose)
    ->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, {}); })
    ->ArgNames({"w", "h"});
BENCHMARK(BM_AlphaVersusPixman)
    ->Apply([](benchmark::internal::Benchmark* b) {
        Sizes(b, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}});
    })
    ->ArgNames({"w", "h", "path", "grey"});

BENCHMARK_MAIN();
