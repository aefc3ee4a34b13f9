// Transitions 19 to 32: random tiles, the old picture's quarters moving
// apart, bands running in opposite directions in the two halves, bands
// growing from the centre, and the old picture sliding off.
#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "core/clock.h"
#include "core/system_data.h"
#include "graphics/surface.h"
#include "graphics/transition.h"
#include "graphics/transition_internal.h"
#include "script/script_commands.h"

namespace vexa {

namespace {

// Cap for pixel distances put into 32-bit rectangles: 2 * 0x3FFFFFFF still fits in int32_t, so
// adding it to a coordinate of up to the same size cannot overflow.
constexpr int32_t kWide = 0x3FFFFFFF;

// Halves the step (and with it the band) while the step is longer than the
// speed's limit, so that faster speeds give finer steps at the same pace.
int32_t SpeedLimit(int32_t speed) {
    return speed == 0 ? 66 : speed == 1 ? 33 : 16;
}

}  // namespace

// A step-timed wait takes `duration` as the time of one tile, a time-scheduled one as the time of
// all tiles together. The rectangle is never empty, so there is at least one tile and the modulo
// by n is valid.
bool TransitionTiles(TransitionContext& c, int32_t type, int32_t duration) {
    const int32_t t = type == 19 ? 64 : 32;
    // Rounded up, so that partial tiles cover the right and bottom remainder; the copy cuts them
    // at the rectangle. With 64-pixel tiles, 800x600 gives 13 columns and 10 rows, so 130 tiles.
    const int32_t rows = (RectHeight(c) + t - 1) / t;
    const int32_t columns = (RectWidth(c) + t - 1) / t;
    const int32_t n = rows * columns;
    std::vector<int32_t> order;
    try {
        order.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        TransitionPresent(c);
        return true;
    }
    for (int32_t i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
    // The script's own generator, so that a seeded game shuffles the same.
    for (int32_t i = 0; i < n; ++i)
        std::swap(order[static_cast<size_t>(i)],
                  order[static_cast<size_t>(ScriptRandomNext() % n)]);
    TransitionSteps(
        c, n, static_cast<uint32_t>(duration),
        [&](int64_t k) {
            const int32_t tile = order[static_cast<size_t>(k)];
            // Tile numbers run row by row: with 13 columns of 64 pixels, tile 27 is column 1, row
            // 2, at (64, 128) from the rectangle's corner.
            const int32_t x = c.rect.left + (tile % columns) * t;
            const int32_t y = c.rect.top + (tile / columns) * t;
            TransitionCopyNew(c, SurfaceRect{x, y, x + t, y + t});
        },
        [&](int64_t k) { return TransitionDue(k, duration, n); });
    return true;
}

// Each step draws the quarters from a copy of the old picture, shifted by k bands in a pinwheel
// pattern, and lays the new picture over the side each one leaves. dx and dy are the band sizes; s
// is the time of one step when step-timed, else of the whole run.
bool TransitionQuarters(TransitionContext& c, int32_t type, int32_t duration) {
    const int32_t w2 = RectWidth(c) / 2, h2 = RectHeight(c) / 2;
    int64_t s = duration;
    int64_t dx = 32, dy = 32;
    if (StepTimed(c)) {
        // Neither direction should need 1.75 times the steps of the other.
        // Below 64 pixels a side has no 32-pixel steps to compare with: the
        // steps stay 32.
        if (w2 / 32 > 0 && h2 / 32 > 0) {
            // Example: a 1280x720 rectangle has halves of 640 and 360, which are 20 and 11 whole
            // steps. 64000 / 32 / 11 is 181, so dx doubles to 64; the next test gives 90 and
            // stops.
            if (w2 / 32 <= h2 / 32) {
                while ((h2 * 100 / dy) / (w2 / 32) >= 175) dy *= 2;
            } else {
                while ((w2 * 100 / dx) / (h2 / 32) >= 175) dx *= 2;
            }
        }
        const int32_t limit = SpeedLimit(c.speed);
        // Time and bands shrink together, which keeps the pace: at speed 0, 100 ms with dx 64 and
        // dy 32 becomes 50 ms with 32 and 16. Stopping at 1 pixel keeps the bands from reaching 0,
        // as the step count divides by them.
        while (s > limit && dx >= 2 && dy >= 2) {
            dx /= 2;
            dy /= 2;
            s >>= 1;
        }
    } else {
        // About one step per 10 ms: a half of 400 pixels over 1000 ms gives bands of 4 pixels and
        // 100 steps. The 1 in the divisor allows a duration of 0, and the final 1 keeps the band
        // from being 0.
        dx = int64_t{w2} * 10 / (s + 1) + 1;
        dy = int64_t{h2} * 10 / (s + 1) + 1;
    }
    const int64_t n = std::max(w2 / dx, h2 / dy);
    if (n < 1) {
        TransitionPresent(c);
        return true;
    }
    // The steps overwrite the shown picture, so the quarters are read from a separate copy;
    // otherwise pixels already moved would be moved again.
    Surface old;
    if (!TransitionOldCopy(c, old)) return true;
    const int32_t l = c.rect.left, t = c.rect.top;
    const SurfaceRect tl{l, t, l + w2, t + h2}, tr{l + w2, t, l + 2 * w2, t + h2};
    const SurfaceRect bl{l, t + h2, l + w2, t + 2 * h2}, br{l + w2, t + h2, l + 2 * w2, t + 2 * h2};
    // Draws quarter q of the old picture moved by (mx, my) inside itself.
    const auto moved = [&](const SurfaceRect& q, int32_t mx, int32_t my) {
        SurfaceRect to{std::max(q.left, q.left + mx), std::max(q.top, q.top + my),
                       std::min(q.right, q.right + mx), std::min(q.bottom, q.bottom + my)};
        TransitionCopyMoved(c, *c.shown, old, to, mx, my);
    };
    const auto strip = [&](SurfaceRect r, const SurfaceRect& q) {
        r.left = std::max(r.left, q.left);
        r.top = std::max(r.top, q.top);
        r.right = std::min(r.right, q.right);
        r.bottom = std::min(r.bottom, q.bottom);
        TransitionCopyNew(c, r);
    };
    TransitionSteps(
        c, n, static_cast<uint32_t>(std::clamp<int64_t>(s, 0, 0x7FFFFFFF)),
        [&](int64_t k) {
            const int32_t ox = static_cast<int32_t>(k * dx), oy = static_cast<int32_t>(k * dy);
            // wx and wy reach one band beyond the shift, so the strips that use them show the new
            // picture already in step 0, when ox and oy are 0. The strips must follow the moved
            // quarters, or old pixels would cover that band.
            const int32_t wx = static_cast<int32_t>(std::min<int64_t>(k * dx + dx, kWide));
            const int32_t wy = static_cast<int32_t>(std::min<int64_t>(k * dy + dy, kWide));
            if (type == 21) {
                moved(tl, 0, -oy);
                moved(tr, ox, 0);
                moved(bl, -ox, 0);
                moved(br, 0, oy);
                strip(SurfaceRect{tl.left, tl.bottom - wy, tl.right, tl.bottom}, tl);
                strip(SurfaceRect{tr.left, tr.top, tr.left + wx, tr.bottom}, tr);
                strip(SurfaceRect{bl.right - ox, bl.top, bl.right, bl.bottom}, bl);
                strip(SurfaceRect{br.left, br.top, br.right, br.top + wy}, br);
            } else {
                moved(tl, -ox, 0);
                moved(tr, 0, -oy);
                moved(bl, 0, oy);
                moved(br, ox, 0);
                strip(SurfaceRect{tl.right - wx, tl.top, tl.right, tl.bottom}, tl);
                strip(SurfaceRect{tr.left, tr.bottom - wy, tr.right, tr.bottom}, tr);
                strip(SurfaceRect{bl.left, bl.top, bl.right, bl.top + wy}, bl);
                strip(SurfaceRect{br.left, br.top, br.left + ox, br.bottom}, br);
            }
        },
        [&](int64_t k) { return TransitionDue(k, s, n); });
    return true;
}

bool TransitionHalves(TransitionContext& c, int32_t type, int32_t duration) {
    const bool across = type == 23 || type == 24 || type == 27;
    const int32_t extent = across ? RectWidth(c) : RectHeight(c);
    int64_t s = duration, b = 64;
    if (StepTimed(c)) {
        const int32_t limit = SpeedLimit(c.speed);
        while (s > limit && b >= 2) {
            s >>= 1;
            b >>= 1;
        }
    } else {
        b = int64_t{extent} * 10 / (s + 1) + 1;
    }
    // Types from 27 on grow from the centre both ways, so they need to cover only the larger half,
    // rounded up: a height of 601 leaves 301 below the centre line, which takes 5 bands of 64. The
    // copy cuts the excess at the rectangle.
    const bool bands = type >= 27;
    const int64_t n = bands ? (extent - extent / 2 + b - 1) / b : extent / b;
    if (n < 1) {
        TransitionPresent(c);
        return true;
    }
    const SurfaceRect& r = c.rect;
    const int32_t midX = r.left + RectWidth(c) / 2, midY = r.top + RectHeight(c) / 2;
    const auto clampTo = [](int64_t v) {
        return static_cast<int32_t>(std::clamp<int64_t>(v, -kWide, kWide));
    };
    TransitionSteps(
        c, n, static_cast<uint32_t>(std::clamp<int64_t>(s, 0, 0x7FFFFFFF)),
        [&](int64_t k) {
            // Step k covers a0 to a1 and starts where the step before ended. Finished bands stay
            // in the shown picture, so no copy of the old picture is needed here.
            const int32_t a0 = clampTo(k * b), a1 = clampTo((k + 1) * b);
            switch (type) {
                case 23:
                    TransitionCopyNew(c, SurfaceRect{r.left + a0, r.top, r.left + a1, midY});
                    TransitionCopyNew(c, SurfaceRect{r.right - a1, midY, r.right - a0, r.bottom});
                    break;
                case 24:
                    TransitionCopyNew(c, SurfaceRect{r.right - a1, r.top, r.right - a0, midY});
                    TransitionCopyNew(c, SurfaceRect{r.left + a0, midY, r.left + a1, r.bottom});
                    break;
                case 25:
                    TransitionCopyNew(c, SurfaceRect{r.left, r.top + a0, midX, r.top + a1});
                    TransitionCopyNew(c, SurfaceRect{midX, r.bottom - a1, r.right, r.bottom - a0});
                    break;
                case 26:
                    TransitionCopyNew(c, SurfaceRect{r.left, r.bottom - a1, midX, r.bottom - a0});
                    TransitionCopyNew(c, SurfaceRect{midX, r.top + a0, r.right, r.top + a1});
                    break;
                case 27:
                    TransitionCopyNew(c, SurfaceRect{midX - a1, r.top, midX - a0, r.bottom});
                    TransitionCopyNew(c, SurfaceRect{midX + a0, r.top, midX + a1, r.bottom});
                    break;
                default:
                    TransitionCopyNew(c, SurfaceRect{r.left, midY - a1, r.right, midY - a0});
                    TransitionCopyNew(c, SurfaceRect{r.left, midY + a0, r.right, midY + a1});
                    break;
            }
        },
        [&](int64_t k) { return TransitionDue(k, s, n); });
    return true;
}

bool TransitionSlide(TransitionContext& c, int32_t type, int32_t duration) {
    const int64_t extent = (type == 29 || type == 30) ? RectWidth(c) : RectHeight(c);
    // The software path divides by the duration, and the extent is the step count of the GPU path,
    // so neither may be 0. The call then ends without drawing or presenting.
    if (duration <= 0 || extent < 1) return true;
    const auto offset = [&](int64_t o, int32_t& x, int32_t& y) {
        const int32_t v = static_cast<int32_t>(std::min<int64_t>(o, kWide));
        x = type == 29 ? -v : type == 30 ? v : 0;
        y = type == 31 ? -v : type == 32 ? v : 0;
    };
    if (c.gpu) {
        GraphicLayer* mask = TransitionMaskBegin(c, nullptr, kSurfaceDrawNormal);
        if (!mask) return true;
        // One pixel per step, each with its own due time: 400 pixels over 800 ms are due 2 ms
        // apart. A late step does not sleep, so the loop catches up without leaving out a pixel.
        for (int64_t k = 0; k < extent; ++k) {
            int32_t x, y;
            offset(k, x, y);
            TransitionMaskMove(c, mask, x, y);
            TransitionSleepUntil(c, TransitionDue(k, duration, extent));
            if (TransitionGpuShouldEnd(c)) break;
        }
        TransitionMaskEnd(c);
        return true;
    }
    Surface old;
    if (!TransitionOldCopy(c, old)) return true;
    const int64_t u33 = extent * 33 / duration, u16 = extent * 16 / duration;
    // A slide longer than 33 ms a pixel has no whole pixel per 33 ms; at
    // least one pixel a frame keeps it moving (otherwise it would stand
    // still for ever).
    const int64_t step = std::max<int64_t>(u33, 1);
    int64_t o = 1;
    for (;;) {
        TransitionParticleRecompose(c);
        // The whole new picture goes down first and the shifted old one on top, so the new one
        // shows only where the old one has moved away.
        TransitionCopyNew(c, c.rect);
        int32_t x, y;
        offset(o, x, y);
        TransitionCopyMoved(c, *c.shown, old, c.rect, x, y);
        TransitionPresent(c);
        ClockSleep(0);
        int64_t p = int64_t{TransitionElapsed(c)} * extent / duration;
        // Waits until the clock's position differs from the offset just drawn; otherwise the same
        // frame would be drawn again.
        while (p == o) {
            ClockSleep(0);
            p = int64_t{TransitionElapsed(c)} * extent / duration;
        }
        // At speed 0 the offset follows the clock directly, so a late frame skips pixels instead
        // of delaying the end.
        if (c.speed == 0) {
            o = p;
        } else {
            if (c.speed == 1) o = std::min(o + step, p);
            o = p >= o + u16 ? o + step : p;
        }
        if (TransitionShouldEnd(c)) return true;
        if (o > extent) break;
    }
    TransitionPresent(c);
    return true;
}

}  // namespace vexa
