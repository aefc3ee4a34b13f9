// Transitions 3 to 18: wipes, blinds, combs and soft-edged diagonal wipes,
// each in four directions.
#include <algorithm>
#include <vector>

#include "core/clock.h"
#include "graphics/surface.h"
#include "graphics/transition.h"
#include "graphics/transition_internal.h"

namespace vexa {

namespace {

// Turns a type number into a step count, a painter for one step and a due time, which
// TransitionSteps runs against the shown picture. For wipes, blinds and combs on the GPU, a grey
// rule map is built once and each step only sets the mask's transparency, so map brightness and
// transparency schedule must follow the same order. When StepTimed holds, the duration is the time
// of one step; otherwise the due times spread it over the whole run. A painter touches just the
// pixels its step changes, so the new picture builds up over the steps.
constexpr int32_t kWide = 0x3FFFFFFF;  // "the whole rectangle" along the other axis

// Leaves the vertical axis open and relies on TransitionCopyNew to cut it down to the rectangle.
// The span of 2 * kWide is 0x7FFFFFFE, which still fits an int32_t; a larger kWide would overflow
// when the two edges are subtracted.
SurfaceRect Columns(int32_t from, int32_t to) {
    return SurfaceRect{from, -kWide, to, kWide};
}
SurfaceRect Rows(int32_t from, int32_t to) {
    return SurfaceRect{-kWide, from, kWide, to};
}

// Runs the GPU form of a type whose rule map orders the pixels: the steps
// set the transparency and wait as the software path would.
template <class Transparency, class Due>
void GpuRuleSteps(TransitionContext& c, const std::vector<uint8_t>& rule, int64_t steps,
                  uint32_t stepMs, Transparency transparency, Due due) {
    GraphicLayer* mask = TransitionMaskBegin(c, &rule, kSurfaceDrawRuleThreshold);
    if (!mask) return;
    for (int64_t i = 0; i < steps; ++i) {
        // Taken before the mask changes, so that TransitionSleepRest can count the work of this
        // step as part of stepMs.
        const uint32_t noted = ClockNow();
        TransitionMaskTransparency(c, mask, transparency(i));
        if (StepTimed(c))
            TransitionSleepRest(noted, stepMs);
        else
            TransitionSleepUntil(c, due(i));
        // Leaves by break, not return, because TransitionMaskEnd has to follow every successful
        // TransitionMaskBegin.
        if (TransitionGpuShouldEnd(c)) break;
    }
    TransitionMaskEnd(c);
}

// A rule map of the screen, bottom-up, from value(x, y).
template <class Value>
std::vector<uint8_t> RuleMap(const TransitionContext& c, Value value) {
    // The map has the size of the screen even when the transition covers a smaller rectangle, so
    // value gets screen coordinates. Row y = 0 is stored last.
    std::vector<uint8_t> map(static_cast<size_t>(c.width) * c.height);
    for (int32_t y = 0; y < c.height; ++y)
        for (int32_t x = 0; x < c.width; ++x)
            map[static_cast<size_t>(c.height - 1 - y) * c.width + x] =
                static_cast<uint8_t>(std::clamp(value(x, y), 0, 255));
    return map;
}

}  // namespace

// Uncovers the new picture in bands of b pixels, 8 unless the speed asks for finer ones. Types 3
// and 4 move along x, the others along y.
bool TransitionWipe(TransitionContext& c, int32_t type, int32_t duration) {
    int32_t s = duration, b = 8;
    // Narrower bands come with equally shorter steps, so the pace stays about the same: 160 ms per
    // 8 pixels becomes 20 ms per single pixel. Below 32 ms the step is not divided further.
    if (StepTimed(c) && c.speed == 2) {
        if (s >= 128) {
            s /= 8;
            b = 1;
        } else if (s >= 64) {
            s /= 4;
            b = 2;
        } else if (s >= 32) {
            s /= 2;
            b = 4;
        }
    }
    const bool across = type == 3 || type == 4;
    const int32_t extent = across ? RectWidth(c) : RectHeight(c);
    // Rounded up so that a partial last band gets its own step: 100 pixels in bands of 8 take 13
    // steps, the last one reaching 4 pixels past the edge.
    const int64_t steps = (extent + b - 1) / b;
    const auto due = [&](int64_t i) { return TransitionDue(i * b, s, extent); };
    if (c.gpu) {
        const int32_t W = c.width, H = c.height;
        const auto rule = RuleMap(c, [&](int32_t x, int32_t y) {
            switch (type) {
                case 3:
                    return (W - x) * 255 / W;
                case 4:
                    return x * 255 / W;
                case 5:
                    return (H - y) * 255 / H;
                default:
                    return y * 255 / H;
            }
        });
        // A band wider than the rectangle would make this a division by zero.
        const int32_t bands = std::max(extent / b, 1);
        GpuRuleSteps(
            c, rule, steps, static_cast<uint32_t>(s),
            [&](int64_t i) {
                // Both divisions are integer ones. A 640-pixel extent starting at 0 has 80 bands
                // of 8, each worth 1000 / 80 = 12, so step 79 sets 948.
                const int64_t p = (across ? c.rect.left : c.rect.top) + i * b;
                return static_cast<double>((1000 / bands) * (p / b));
            },
            due);
        return true;
    }
    TransitionSteps(
        c, steps, static_cast<uint32_t>(s),
        [&](int64_t i) {
            const int32_t k = static_cast<int32_t>(i);
            switch (type) {
                case 3:
                    TransitionCopyNew(c, Columns(c.rect.left + k * b, c.rect.left + (k + 1) * b));
                    break;
                case 4:
                    TransitionCopyNew(c, Columns(c.rect.right - (k + 1) * b, c.rect.right - k * b));
                    break;
                case 5:
                    TransitionCopyNew(c, Rows(c.rect.top + k * b, c.rect.top + (k + 1) * b));
                    break;
                default:
                    TransitionCopyNew(c, Rows(c.rect.bottom - (k + 1) * b, c.rect.bottom - k * b));
                    break;
            }
        },
        due);
    return true;
}

// Splits the rectangle into slats of 16 lines and changes one line of every slat per step, so 16
// steps cover it whatever its size.
bool TransitionBlind(TransitionContext& c, int32_t type, int32_t duration) {
    const uint32_t s = static_cast<uint32_t>(duration);
    const auto due = [&](int64_t j) { return TransitionDue(j, duration, 16); };
    if (c.gpu) {
        const auto rule = RuleMap(c, [&](int32_t x, int32_t y) {
            switch (type) {
                case 7:
                    // 15.9375 is 255 / 16, which spreads the 16 places of a slat over the byte
                    // range: x % 16 = 0 gives 255 and changes first, 15 gives 15 and changes last.
                    return static_cast<int32_t>((16 - x % 16) * 15.9375);
                case 8:
                    return static_cast<int32_t>((x % 16) * 15.9375);
                case 9:
                    return static_cast<int32_t>((16 - y % 16) * 15.9375);
                default:
                    return static_cast<int32_t>((y % 16) * 15.9375);
            }
        });
        GpuRuleSteps(
            c, rule, 16, s, [](int64_t j) { return 62.5 * static_cast<double>(j); }, due);
        return true;
    }
    TransitionSteps(
        c, 16, s,
        [&](int64_t i) {
            const int32_t j = static_cast<int32_t>(i);
            // Types 8 and 10 run each slat backwards. Slats are counted from the rectangle's left
            // or top edge, and a cut-off last slat simply skips the places beyond the edge.
            const int32_t offset = (type == 7 || type == 9) ? j : 15 - j;
            if (type == 7 || type == 8) {
                for (int32_t x = c.rect.left + offset; x < c.rect.right; x += 16)
                    TransitionCopyNew(c, Columns(x, x + 1));
            } else {
                for (int32_t y = c.rect.top + offset; y < c.rect.bottom; y += 16)
                    TransitionCopyNew(c, Rows(y, y + 1));
            }
        },
        due);
    return true;
}

// Moves 16 single-line teeth, 17 lines apart, by 16 lines per step. As 17 is one more than 16,
// each tooth falls on a different remainder modulo 16, so together they reach every line exactly
// once. Changing either number alone would leave gaps or repeats.
bool TransitionComb(TransitionContext& c, int32_t type, int32_t duration) {
    const uint32_t s = static_cast<uint32_t>(duration);
    const bool across = type == 11 || type == 12;
    const bool forward = type == 11 || type == 13;
    const int32_t first = across ? c.rect.left : c.rect.top;
    const int32_t last = across ? c.rect.right : c.rect.bottom;  // exclusive
    // Includes the run-out of the last tooth, which trails the first by 15 * 17 = 255 lines. For
    // 640 lines the lengths are 896 forward and 895 backward, and both give 56 steps.
    const int32_t extent = last - first + (forward ? 256 : 255);
    // Step i puts the leading tooth at first + 16 i (forward) or last - 1 - 16 i.
    const int64_t steps = forward ? (extent + 15) / 16 : (last - 1 - (first - 256)) / 16 + 1;
    const auto due = [&](int64_t i) { return TransitionDue(i * 16, duration, extent); };
    if (c.gpu) {
        const int32_t screen = across ? c.width : c.height;
        const int32_t wide = screen + 256;
        std::vector<int32_t> line(static_cast<size_t>(screen), forward ? 255 : 0);
        for (int32_t i = 0; i < wide; i += 16)
            for (int32_t m = 0; m < 16; ++m) {
                const int32_t at = i - 17 * m;
                if (at < 0 || at >= screen) continue;
                // Forward, lines reached early are bright and so change first; backward, the scale
                // is turned round and the far end leads.
                line[static_cast<size_t>(at)] = forward ? 255 - i * 255 / wide : i * 255 / wide;
            }
        const auto rule = RuleMap(
            c, [&](int32_t x, int32_t y) { return line[static_cast<size_t>(across ? x : y)]; });
        GraphicLayer* mask = TransitionMaskBegin(c, &rule, kSurfaceDrawRuleThreshold);
        if (!mask) return true;
        for (int32_t i = 0; i < wide; i += 16) {
            const uint32_t noted = ClockNow();
            // Uses the same i / wide fraction as the map, so the threshold passes a line's grey
            // about when its tooth would arrive.
            TransitionMaskTransparency(c, mask, 1000.0 * i / wide);
            if (StepTimed(c))
                TransitionSleepRest(noted, s);
            else
                TransitionSleepUntil(c, TransitionDue(i, duration, extent));
            if (TransitionGpuShouldEnd(c)) break;
        }
        TransitionMaskEnd(c);
        return true;
    }
    TransitionSteps(
        c, steps, s,
        [&](int64_t i) {
            const int32_t lead = forward ? first + static_cast<int32_t>(i) * 16
                                         : last - 1 - static_cast<int32_t>(i) * 16;
            for (int32_t m = 0; m < 16; ++m) {
                const int32_t at = forward ? lead - 17 * m : lead + 17 * m;
                if (at < first || at >= last) continue;
                TransitionCopyNew(c, across ? Columns(at, at + 1) : Rows(at, at + 1));
            }
        },
        due);
    return true;
}

// Sweeps a diagonal edge with a 255-pixel blend across the rectangle. Types 15 and 17 start at the
// left, 16 and 18 at the right; 15 and 16 lead with the top row, the other two with the bottom
// row.
bool TransitionSoftWipe(TransitionContext& c, int32_t type, int32_t duration) {
    int32_t s = duration, b = 8;
    if (StepTimed(c)) {
        if (c.speed == 0) {
            // Short steps are merged into fewer, wider ones: 5 ms and 8 pixels become 40 ms and 64
            // pixels after three doublings. The cap of four also ends the loop for a duration of
            // 0.
            for (int n = 0; n < 4 && s < 32; ++n) {
                s *= 2;
                b *= 2;
            }
        } else if (c.speed == 2) {
            // The limits are exclusive here, unlike in TransitionWipe: exactly 64 ms becomes 32 ms
            // with 4 pixels, not 16 ms with 2.
            if (s > 128) {
                s /= 8;
                b = 1;
            } else if (s > 64) {
                s /= 4;
                b = 2;
            } else if (s > 32) {
                s /= 2;
                b = 4;
            } else if (s < 16) {
                s *= 2;
                b = 16;
            }
        }
    }
    // Successive steps blend the same pixel again with a growing share of the new picture.
    // Blending from the shown picture would pile these shares up, so the old one is kept apart.
    Surface old;
    if (!TransitionOldCopy(c, old)) return true;
    const SurfaceRect& r = c.rect;
    const bool fromLeft = type == 15 || type == 17;
    const bool fromTop = type == 15 || type == 16;
    const int64_t steps =
        fromLeft ? (static_cast<int64_t>(r.right) + r.bottom - (r.left - 255) + b - 1) / b
                 : (static_cast<int64_t>(r.right) - (r.left - r.bottom - 256)) / b + 1;
    const int64_t extent = fromLeft ? static_cast<int64_t>(r.right) + r.bottom - r.left + 255
                                    : static_cast<int64_t>(r.right) - r.left + r.bottom + 256;
    // One row's changed stretch: 255 blended pixels plus b finished ones. The finished part covers
    // exactly the b pixels the edge has passed since the previous step, so the pixels behind it
    // need no more work.
    const int32_t run = b + 255;
    std::vector<uint32_t> weighted(static_cast<size_t>(run));
    TransitionSteps(
        c, steps, static_cast<uint32_t>(s),
        [&](int64_t i) {
            const int64_t X = fromLeft ? r.left - 255 + i * b : r.right - i * b;
            for (int32_t y = r.top; y < r.bottom; ++y) {
                const int32_t shift = fromTop ? y - r.top : r.bottom - 1 - y;
                // Each row lags its neighbour by one pixel, which makes the edge a 45-degree
                // diagonal.
                const int64_t q = fromLeft ? X - b - shift : X + shift;
                uint32_t* to = RowOf(*c.shown, y);
                const uint32_t* was = RowOf(old, y);
                const uint32_t* now = RowOf(*c.composed, y);
                // The run starts and ends outside the rectangle during much of the sweep; without
                // this cut the writes would leave the row. A run wholly outside gives an empty
                // loop.
                const int64_t from = std::max<int64_t>(q, r.left);
                const int64_t to_end = std::min<int64_t>(q + run, r.right);
                for (int64_t x = from; x < to_end; ++x) {
                    const int32_t j = static_cast<int32_t>(x - q);  // place in the run
                    if (fromLeft) {
                        const int32_t left = run - j;  // b + 255 .. 1
                        // The 0 is only a placeholder that the blend below overwrites at once.
                        // With b = 8, j = 0 to 7 copy the new pixel, and j = 8 blends with weight
                        // 255.
                        to[x] = left >= 256 ? now[x] : 0;
                        if (left < 256) TransitionBlendRowScalar(&to[x], &was[x], &now[x], 1, left);
                    } else if (j < 255) {
                        // The pictures are swapped, so the weight is the old one's share: j = 0
                        // keeps 255 / 256 of it, j = 254 only 1 / 256.
                        TransitionBlendRowScalar(&to[x], &now[x], &was[x], 1, 255 - j);
                    } else {
                        to[x] = now[x];
                    }
                }
            }
        },
        [&](int64_t i) {
            // Recomputes the edge as the painter does; in both directions the distance travelled
            // comes to i * b.
            const int64_t X = fromLeft ? r.left - 255 + i * b : r.right - i * b;
            return TransitionDue(fromLeft ? X - r.left + 255 : r.right - X, s, extent);
        });
    return true;
}

}  // namespace vexa
