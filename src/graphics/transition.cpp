// The transition dispatcher, the stepping rules every type shares, the GPU
// mask layer, and the dither, crossfade and rule-image types.
#include "graphics/transition.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/clock.h"
#include "core/frame_thread.h"
#include "core/not_built.h"
#include "core/system_data.h"
#include "graphics/blit.h"
#include "graphics/compositor.h"
#include "graphics/display_device.h"
#include "graphics/gpu_device.h"
#include "graphics/graphic_layer.h"
#include "graphics/transition_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vexa {

namespace {

// Null until TransitionParticleQuerySet is called. Atomic, so it can be set while a transition on
// another thread loads it.
std::atomic<TransitionParticleQuery> g_particleQuery{nullptr};
std::mutex g_observerLock;
std::function<void(const Surface&)> g_observer;

// The step of the dither at each place of a 4 x 4 cell (rows dy, columns dx).
constexpr int32_t kDitherX[16] = {0, 2, 0, 2, 1, 3, 1, 3, 1, 1, 3, 3, 0, 2, 2, 0};
// With kDitherX this is the inverse of kDitherStepAt: step i changes column kDitherX[i], row
// kDitherY[i]. The software dither walks by step and the GPU dither looks up by place, so the
// tables must be changed together. Step 9 is column 1, row 2, and kDitherStepAt[2][1] is 9.
constexpr int32_t kDitherY[16] = {0, 2, 2, 0, 1, 3, 3, 1, 0, 2, 0, 2, 1, 3, 1, 3};
constexpr int32_t kDitherStepAt[4][4] = {
    {0, 8, 3, 10}, {12, 4, 14, 7}, {2, 9, 1, 11}, {15, 6, 13, 5}};

// Mixes the three colour bytes and leaves byte 3 zero. The weight must be 0 to 256: 0 gives a, 256
// gives b exactly. For 200 and 100 at weight 64: (200 * 192 + 100 * 64) >> 8 = 175.
uint32_t BlendPixel(uint32_t a, uint32_t b, int32_t weight) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int32_t ca = static_cast<int32_t>((a >> shift) & 0xFF);
        const int32_t cb = static_cast<int32_t>((b >> shift) & 0xFF);
        // a * (256 - w) + b * w is never negative, so the shift is the floor
        // of a + (b - a) * w / 256.
        const int32_t v = (ca * (256 - weight) + cb * weight) >> 8;
        out |= static_cast<uint32_t>(v) << shift;
    }
    return out;
}

// `list` can be null here: TransitionRun asks for the settings before it checks that there are
// layers.
const SystemData& SettingsOf(const classWindow& window, const GraphicLayerList* list) {
    return window.system ? *window.system : GraphicLayerListSettings(list);
}

SurfaceRect RectFrom(const int32_t* r) {
    return SurfaceRect{r[0], r[1], r[2], r[3]};
}

// The rectangle inside the screen; false when nothing of it is left (left at
// or past right, top at or past bottom): such a rectangle would give the
// types negative sizes and steps.
bool RectClamp(SurfaceRect& r, int32_t width, int32_t height) {
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, width);
    r.bottom = std::min(r.bottom, height);
    // With a width of 640, left 700 and right 900 become 700 and 640, and the rectangle is
    // refused.
    return r.left < r.right && r.top < r.bottom;
}

// Collects what the types need for one run. The types index rows of both pictures without further
// checks, so a false result must stop the transition even though most fields are already filled
// in.
bool ContextMake(TransitionContext& c, classWindow& window, const SurfaceRect& rect) {
    LayerPicture* picture = WindowLayerPicture(window);
    if (!picture || !picture->layers) return false;
    c.window = &window;
    c.picture = picture;
    c.list = picture->layers.get();
    c.system = &SettingsOf(window, c.list);
    c.shown = &picture->shown;
    c.composed = &picture->composed;
    c.width = picture->width;
    c.height = picture->height;
    c.rect = rect;
    // GPU use, wait type and speed are read once, so a setting changed halfway cannot switch a
    // running transition to another path.
    c.gpu = GpuInUse();
    c.waitType = c.system->TransitionWaitType.load();
    c.speed = c.system->screenEffectSpeed.load();
    // Elapsed time counts from here, so the drawing the callers do before this call does not eat
    // into the duration.
    c.start = ClockNow();
    return SurfaceHasColor(*c.shown) && SurfaceHasColor(*c.composed) && c.shown->width == c.width &&
           c.shown->height == c.height && c.composed->width == c.width &&
           c.composed->height == c.height;
}

// Sets the frame thread's paint-suppressed flag only: the window itself
// keeps painting, since a software step reaches the player through the
// window's paint.  What the flag stops is the frame thread's tick.
void FrameTicksSuppress(classWindow& window, bool suppress) {
    if (window.frame) window.frame->paintSuppressed = suppress;
}

void RuleValues(const TransitionContext& c, const Surface& rule, bool blueOnly,
                std::vector<uint8_t>& out, const SurfaceRect& area) {
    // `out` is top-down, one byte per pixel of `area`, whose left and top must not be negative.
    // Pixels the rule picture does not cover keep 0, the value that changes last in
    // RuleTransition. 0x00306090 gives (48 + 96 + 144) / 3 = 96, or 144 when only blue is read.
    const int32_t w = area.right - area.left, h = area.bottom - area.top;
    out.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    if (!SurfaceHasColor(rule)) return;
    (void)c;
    for (int32_t y = area.top; y < std::min(area.bottom, rule.height); ++y) {
        // The flip uses the rule's own height, so a rule of another size lines up with the
        // screen's top-left corner.
        const uint32_t* row =
            rule.color.data() + static_cast<size_t>(rule.height - 1 - y) * rule.width;
        for (int32_t x = area.left; x < std::min(area.right, rule.width); ++x) {
            const uint32_t p = row[x];
            const uint32_t v =
                blueOnly ? (p & 0xFF) : (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
            out[static_cast<size_t>(y - area.top) * w + (x - area.left)] = static_cast<uint8_t>(v);
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- settings

int32_t TransitionDefaultDuration(int32_t type, int32_t waitType) {
    // The per-type times apply under wait type 0, and under wait type 1 except for the fade. So
    // type 2 defaults to 100 under wait type 0 and to 1000 under any other.
    if (!(waitType == 0 || (waitType == 1 && type != 2))) return 1000;
    if (type == 1) return 50;
    if (type == 2) return 100;
    if (type >= 3 && type <= 6) return 50;
    if (type >= 7 && type <= 10) return 100;
    if (type >= 11 && type <= 19) return 50;
    if (type == 20) return 10;
    if (type >= 21 && type <= 28) return 100;
    return 1000;
}

// The duration is the time of an eighth of the fade: levels times stepMs comes to about 8 *
// duration in each case, and longer fades get more, finer levels. Speed 2 with duration 100 passes
// the threshold 64, giving 32 levels of 100 >> 2 = 25 ms, 800 ms in all.
CrossfadeSteps CrossfadeStepsFor(int32_t speed, int32_t duration) {
    const uint32_t d = static_cast<uint32_t>(duration);
    // Thresholds above which 256, 128, 64, 32, 16 and 8 levels are taken.
    static const uint32_t kSpeed0[] = {4224, 2112, 1056, 528, 264, 65};
    static const uint32_t kSpeed1[] = {2048, 1024, 512, 256, 128, 31};
    static const uint32_t kSpeed2[] = {512, 256, 128, 64, 32, 0};
    const uint32_t* t = speed == 0   ? kSpeed0
                        : speed == 1 ? kSpeed1
                        : speed == 2 ? kSpeed2
                                     : nullptr;
    // Speeds outside 0 to 2 have no table and take eight levels of the full duration.
    if (!t) return {8, d};
    for (int i = 0; i < 6; ++i) {
        // The extra test lets speed 2 accept duration 0, giving 8 levels of 0 ms; only speeds 0
        // and 1 can reach the 4 levels below.
        if (d > t[i] || (i == 5 && speed == 2)) return {256 >> i, d >> (5 - i)};
    }
    return {4, d << 1};
}

void TransitionParticleQuerySet(TransitionParticleQuery query) {
    g_particleQuery = query;
}

void TransitionPresentObserverSet(std::function<void(const Surface&)> observer) {
    // TransitionPresent holds this lock while it calls the observer. Once this returns the old
    // observer is no longer running, and an observer must not call this function, as the mutex is
    // not recursive. An empty function turns observing off.
    std::lock_guard<std::mutex> hold(g_observerLock);
    g_observer = std::move(observer);
}

// ---------------------------------------------------------------- blending

void TransitionBlendRowScalar(uint32_t* dst, const uint32_t* a, const uint32_t* b, int32_t count,
                              int32_t weight) {
    for (int32_t i = 0; i < count; ++i) dst[i] = BlendPixel(a[i], b[i], weight);
}

// Gives the same pixels as the scalar row, four at a time. Each pixel's bytes are widened to
// 16-bit lanes, weighted, added and narrowed again.
void TransitionBlendRowSimd(uint32_t* dst, const uint32_t* a, const uint32_t* b, int32_t count,
                            int32_t weight) {
#if defined(__SSE2__)
    // Unsigned 16-bit lanes: a * (256 - w) + b * w stays within 255 * 256,
    // so neither the products nor their sum leave the lane; a signed
    // (b - a) * w would overflow at |b - a| * w > 32767.
    const __m128i wb = _mm_set1_epi16(static_cast<int16_t>(weight));
    const __m128i wa = _mm_set1_epi16(static_cast<int16_t>(256 - weight));
    const __m128i zero = _mm_setzero_si128();
    // Byte 3 goes through the arithmetic like the colours, so it is masked off at the end to match
    // BlendPixel.
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        // Unaligned loads, because callers pass rows that begin at the rectangle's left edge.
        const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pa, zero), wa),
                                   _mm_mullo_epi16(_mm_unpacklo_epi8(pb, zero), wb));
        __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pa, zero), wa),
                                   _mm_mullo_epi16(_mm_unpackhi_epi8(pb, zero), wb));
        // The shift must be logical: sums reach 65280, which an arithmetic shift would treat as
        // negative. Afterwards each lane is at most 255, so the saturating pack changes nothing.
        lo = _mm_srli_epi16(lo, 8);
        hi = _mm_srli_epi16(hi, 8);
        const __m128i out = _mm_and_si128(_mm_packus_epi16(lo, hi), colour);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), out);
    }
    // The last 0 to 3 pixels: a row of 10 does 8 above and 2 here.
    for (; i < count; ++i) dst[i] = BlendPixel(a[i], b[i], weight);
#else
    TransitionBlendRowScalar(dst, a, b, count, weight);
#endif
}

void TransitionBlendRowWeighted(uint32_t* dst, const uint32_t* a, const uint32_t* b,
                                const int16_t* weights, int32_t count) {
    // `i` is shared by both loops, so the scalar loop does the whole row when the vector part is
    // compiled out or switched off, and only the remainder otherwise. Each weight must lie in 0 to
    // 256, or the 16-bit products would wrap; RuleTransition clamps them.
    int32_t i = 0;
#if defined(__SSE2__)
    if (BlitPathGet() != BlitPath::Scalar) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i full = _mm_set1_epi16(256);
        const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
        for (; i + 4 <= count; i += 4) {
            const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
            const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
            // Each pixel's weight in its four lanes.
            const __m128i w01 =
                _mm_set_epi16(weights[i + 1], weights[i + 1], weights[i + 1], weights[i + 1],
                              weights[i], weights[i], weights[i], weights[i]);
            const __m128i w23 =
                _mm_set_epi16(weights[i + 3], weights[i + 3], weights[i + 3], weights[i + 3],
                              weights[i + 2], weights[i + 2], weights[i + 2], weights[i + 2]);
            __m128i lo = _mm_add_epi16(
                _mm_mullo_epi16(_mm_unpacklo_epi8(pa, zero), _mm_sub_epi16(full, w01)),
                _mm_mullo_epi16(_mm_unpacklo_epi8(pb, zero), w01));
            __m128i hi = _mm_add_epi16(
                _mm_mullo_epi16(_mm_unpackhi_epi8(pa, zero), _mm_sub_epi16(full, w23)),
                _mm_mullo_epi16(_mm_unpackhi_epi8(pb, zero), w23));
            lo = _mm_srli_epi16(lo, 8);
            hi = _mm_srli_epi16(hi, 8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                             _mm_and_si128(_mm_packus_epi16(lo, hi), colour));
        }
    }
#endif
    for (; i < count; ++i) dst[i] = BlendPixel(a[i], b[i], weights[i]);
}

void TransitionBlendRow(uint32_t* dst, const uint32_t* a, const uint32_t* b, int32_t count,
                        int32_t weight) {
    if (BlitPathGet() == BlitPath::Scalar)
        TransitionBlendRowScalar(dst, a, b, count, weight);
    else
        TransitionBlendRowSimd(dst, a, b, count, weight);
}

// ---------------------------------------------------------------- stepping

uint32_t TransitionElapsed(const TransitionContext& c) {
    return ClockNow() - c.start;
}

uint32_t TransitionDue(int64_t i, int64_t total, int64_t steps) {
    // Step 0, a zero or negative duration and a zero step count are all due at once, which also
    // keeps the division below from a zero divisor.
    if (steps <= 0 || total <= 0 || i <= 0) return 0;
    // Multiplying first, in 64 bits, keeps rounding from adding up over the steps: step 5 of 16 in
    // 1000 ms is due at 5000 / 16 = 312.
    const int64_t due = i * total / steps;
    return static_cast<uint32_t>(std::min<int64_t>(due, 0xFFFFFFFFll));
}

void TransitionSleepUntil(const TransitionContext& c, uint32_t due) {
    // `due` counts from the transition's start, so a late step simply does not sleep and the
    // following ones catch up.
    const uint32_t now = TransitionElapsed(c);
    if (due > now) ClockSleep(due - now);
}

void TransitionSleepRest(uint32_t noted, uint32_t stepMs) {
    // Measures from the step's own start, so lost time is not made up later, unlike
    // TransitionSleepUntil. The subtraction is unsigned and survives a counter wrap: noted
    // 0xFFFFFFF0 and now 0x10 give 32.
    const uint32_t took = ClockNow() - noted;
    if (took < stepMs) ClockSleep(stepMs - took);
}

bool TransitionGpuShouldEnd(const TransitionContext& c) {
    // The skip check is asked only of a window with its own settings; a window using the layer
    // list's settings ends early through stopNow alone.
    return c.system->stopNow.load() || (c.window->system && c.window->EffectSkipCheck());
}

// The hold is watched in software only. On the GPU TransitionMaskBegin releases it itself, so
// testing it there would end the transition at its first step.
bool TransitionShouldEnd(const TransitionContext& c) {
    if (TransitionGpuShouldEnd(c)) return true;
    // Someone else let the frame thread show the layers (a window without a
    // frame thread has no such flag to watch).
    return !c.gpu && c.window->frame && !c.window->PresentHeld();
}

void TransitionPresent(const TransitionContext& c) {
    // GPU steps are shown by the frame thread drawing the layers, so there is nothing to push from
    // here.
    if (c.gpu) return;
    {
        // The inner scope drops the observer lock before Reshow, so it is not held while the
        // window is shown.
        std::lock_guard<std::mutex> hold(g_observerLock);
        if (g_observer) g_observer(*c.shown);
    }
    c.picture->Reshow(*c.window);
}

// Draws the layers into `composed` again while particles are active, so that a step blends towards
// their current state. Without a query, or when it answers false, `composed` stays as drawn before
// the transition.
void TransitionParticleRecompose(const TransitionContext& c) {
    TransitionParticleQuery query = g_particleQuery.load();
    if (!query) {
        NotBuiltSay(
            "vexa: particle effects are not built yet; transitions compose the new "
            "picture once");
        return;
    }
    if (!query()) return;
    FrameLockGuard hold;
    // Redraws the full screen even when the transition covers only a smaller rectangle.
    GraphicLayerListDrawAll(hold.token(), *c.list, *c.composed,
                            SurfaceRect{0, 0, c.width, c.height});
}

void TransitionCopyNew(const TransitionContext& c, SurfaceRect r) {
    TransitionCopyMoved(c, *c.shown, *c.composed, r, 0, 0);
}

// Pixel (x, y) of `to` takes pixel (x - dx, y - dy) of `from`. With c.rect spanning 0 to 640, dx
// 100 starts writing at column 100, which reads column 0, and dx -100 stops before column 540,
// where column 639 has just been read.
void TransitionCopyMoved(const TransitionContext& c, Surface& to, const Surface& from,
                         SurfaceRect r, int32_t dx, int32_t dy) {
    // Cut at the rectangle, both where it is written and where it is read.
    r.left = std::max({r.left, c.rect.left, c.rect.left + dx});
    r.top = std::max({r.top, c.rect.top, c.rect.top + dy});
    r.right = std::min({r.right, c.rect.right, c.rect.right + dx});
    r.bottom = std::min({r.bottom, c.rect.bottom, c.rect.bottom + dy});
    if (r.right <= r.left || r.bottom <= r.top) return;
    const size_t n = static_cast<size_t>(r.right - r.left);
    // memmove covers overlap within one row only. Rows go from top to bottom, so with dy above 0
    // `from` must be another Surface, or rows already written would be read again.
    for (int32_t y = r.top; y < r.bottom; ++y)
        std::memmove(RowOf(to, y) + r.left, RowOf(from, y - dy) + (r.left - dx),
                     n * sizeof(uint32_t));
}

// The software blends need an unchanged start picture, since they write into `shown`. ContextMake
// has checked that `shown` has this size, so the copy fits. On false the callers return true, and
// the transition counts as run.
bool TransitionOldCopy(const TransitionContext& c, Surface& old) {
    if (!SurfaceCreate(old, c.width, c.height, 32)) {
        std::fprintf(stderr, "vexa: no memory for the old picture of a transition; cut instead\n");
        return false;
    }
    std::copy(c.shown->color.begin(), c.shown->color.end(), old.color.begin());
    return true;
}

// ---------------------------------------------------------------- mask layer

GraphicLayer* TransitionMaskBegin(TransitionContext& c, const std::vector<uint8_t>* rule,
                                  int32_t drawMode) {
    // Returned null when the screen-sized image cannot be made; callers then return true without
    // any steps. After any other result the caller has to reach TransitionMaskEnd.
    GraphicLayer* mask = nullptr;
    {
        // Held while the layer is found or created and its image filled, so it cannot be drawn
        // half made by code that takes the same lock.
        FrameLockGuard hold;
        mask = c.list->Find(kTransitionMaskLayer);
        if (!mask) mask = c.list->Create(kTransitionMaskLayer);
        Surface& image = *mask->image;
        if (!SurfaceCreate(image, c.width, c.height, 32)) {
            c.list->Delete(kTransitionMaskLayer);
            return nullptr;
        }
        // The last picture read back from the GPU: the screen as it was
        // frozen.
        if (SurfaceHasColor(*c.composed) && c.composed->color.size() == image.color.size())
            std::copy(c.composed->color.begin(), c.composed->color.end(), image.color.begin());
        // The rule must be bottom-up like the plane. Level 200 is stored as 55 in each channel,
        // 0x373737, which SurfaceTileTexels turns back into alpha 200. A null rule, as the fade
        // passes, leaves the image kind 1, so only the layer's transparency acts.
        if (rule && rule->size() == image.color.size() && SurfaceAlphaCreate(image)) {
            // The tiles take their alpha from 255 - the alpha plane: the rule.
            for (size_t i = 0; i < rule->size(); ++i)
                image.alpha[i] = (255u - (*rule)[i]) * 0x010101u;
            image.kind = kSurfaceAlpha;
        }
        image.drawMode = drawMode;
        // The pixels were written directly, so without this the GPU tiles could be taken as
        // current.
        SurfaceTouch(image);
        mask->x = mask->y = 0.0;
        mask->transparency = 0.0;
    }
    mask->VisibleSet(1);
    // The frame thread draws the layers with the mask over them from now on
    // (a rule transition held its ticks too; on the GPU the steps are seen
    // only through it).
    FrameTicksSuppress(*c.window, false);
    // Undoes the hold taken by TransitionRun or UserTransitionRun before the steps start.
    c.window->PresentHeldSet(false);
    return mask;
}

// Callers pass thousandths, rising from 0 but staying short of 1000; removing the mask does the
// last step. The layers are invalidated under the same lock, so the change and the request to
// redraw go together.
void TransitionMaskTransparency(TransitionContext& c, GraphicLayer* mask, double transparency) {
    FrameLockGuard hold;
    mask->transparency = transparency;
    c.list->InvalidateAll(hold.token());
}

void TransitionMaskMove(TransitionContext& c, GraphicLayer* mask, int32_t x, int32_t y) {
    FrameLockGuard hold;
    mask->x = x;
    mask->y = y;
    c.list->InvalidateAll(hold.token());
}

// Must be called on each way out after TransitionMaskBegin gave a layer, early ends included, or
// the mask would stay over the other layers.
void TransitionMaskEnd(TransitionContext& c) {
    c.list->Delete(kTransitionMaskLayer);
    FrameLockGuard hold;
    c.list->InvalidateAll(hold.token());
}

// ---------------------------------------------------------------- type 1

bool TransitionDither(TransitionContext& c, int32_t duration) {
    if (c.gpu) {
        std::vector<uint8_t> rule(static_cast<size_t>(c.width) * c.height);
        // Each pixel gets 15 times its dither step, 0 to 225, written bottom-up. The threshold
        // mode then switches the pixels in the order the software path copies them.
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x)
                rule[static_cast<size_t>(c.height - 1 - y) * c.width + x] =
                    static_cast<uint8_t>(15 * kDitherStepAt[y % 4][x % 4]);
        GraphicLayer* mask = TransitionMaskBegin(c, &rule, kSurfaceDrawRuleThreshold);
        if (!mask) return true;
        for (int32_t i = 0; i < 16; ++i) {
            const uint32_t noted = ClockNow();
            // Steps of 1000 / 16, so the sixteen values run from 0 to 937.5.
            TransitionMaskTransparency(c, mask, 62.5 * i);
            // `duration` is the time of one step when StepTimed holds, and of all sixteen
            // otherwise.
            if (StepTimed(c))
                TransitionSleepRest(noted, static_cast<uint32_t>(duration));
            else
                TransitionSleepUntil(c, TransitionDue(i, duration, 16));
            if (TransitionGpuShouldEnd(c)) break;
        }
        TransitionMaskEnd(c);
        return true;
    }
    TransitionSteps(
        c, 16, static_cast<uint32_t>(duration),
        [&](int64_t i) {
            // Each step copies one pixel of every 4 x 4 cell, counted from the rectangle's corner,
            // so after sixteen steps each pixel of the rectangle has been copied exactly once.
            for (int32_t y = c.rect.top + kDitherY[i]; y < c.rect.bottom; y += 4) {
                uint32_t* to = RowOf(*c.shown, y);
                const uint32_t* from = RowOf(*c.composed, y);
                for (int32_t x = c.rect.left + kDitherX[i]; x < c.rect.right; x += 4)
                    to[x] = from[x];
            }
        },
        [&](int64_t i) { return TransitionDue(i, duration, 16); });
    return true;
}

// ---------------------------------------------------------------- type 2

namespace {

// Blends from the saved `old` picture rather than from `shown`, which already holds the previous
// level; otherwise the weights would compound. The weight must be 0 to 256.
void FadeLevel(TransitionContext& c, const Surface& old, int32_t weight) {
    const int32_t w = RectWidth(c);
    for (int32_t y = c.rect.top; y < c.rect.bottom; ++y)
        TransitionBlendRow(RowOf(*c.shown, y) + c.rect.left, RowOf(old, y) + c.rect.left,
                           RowOf(*c.composed, y) + c.rect.left, w, weight);
}

}  // namespace

bool TransitionFade(TransitionContext& c, int32_t duration) {
    // Any wait type but 0 treats the duration as the whole fade's time; below it sets the time of
    // a step through CrossfadeStepsFor.
    if (c.waitType != 0) return TransitionFadeTimed(c, duration);
    const CrossfadeSteps st = CrossfadeStepsFor(c.speed, duration);
    const int32_t n = st.levels;
    Surface old;
    GraphicLayer* mask = nullptr;
    // The GPU path only changes the mask's transparency, so it needs no copy of the old picture.
    if (c.gpu) {
        mask = TransitionMaskBegin(c, nullptr, kSurfaceDrawNormal);
        if (!mask) return true;
    } else if (!TransitionOldCopy(c, old)) {
        return true;
    }
    for (int32_t k = 1; k <= n; ++k) {
        const uint32_t noted = ClockNow();
        if (c.gpu) {
            // Dividing by n + 1 keeps the mask slightly visible at the last level: eight levels
            // run from 111.1 to 888.9.
            TransitionMaskTransparency(c, mask, k * 1000.0 / (n + 1));
        } else {
            TransitionParticleRecompose(c);
            // With 8 levels the weights go 32, 64 and so on up to 256, where the blend equals
            // `composed`.
            FadeLevel(c, old, k * 256 / n);
            TransitionPresent(c);
        }
        const uint32_t took = ClockNow() - noted;
        // A stepMs of 0 takes neither branch: the levels run without sleeping or dropping, and the
        // division below never sees a zero.
        if (took < st.stepMs) {
            ClockSleep(st.stepMs - took);
        } else if (st.stepMs > 0) {
            // Late: speed 1 drops one level, speed 0 as many as the level
            // overran by, so a slow machine still ends near the time asked.
            if (c.speed == 1) k += 1;
            // The loop adds its own 1 as well: a 20 ms level that took 50 ms adds 2 here, so the
            // next one drawn is k + 3.
            if (c.speed == 0) k += static_cast<int32_t>(std::max<uint32_t>(1, took / st.stepMs));
            ClockSleep(0);
        }
        if (c.gpu ? TransitionGpuShouldEnd(c) : TransitionShouldEnd(c)) {
            if (c.gpu) TransitionMaskEnd(c);
            return true;
        }
    }
    if (c.gpu)
        TransitionMaskEnd(c);
    else
        TransitionPresent(c);
    return true;
}

// Ties 256 levels to the clock and draws a level only while its due time is still ahead, so a slow
// machine shows fewer levels instead of taking longer. In 1000 ms level 64 is due at 250; once 250
// ms have passed it is skipped and level 65, due at 253, is tried. Duration 0 draws no level.
bool TransitionFadeTimed(TransitionContext& c, int32_t duration) {
    Surface old;
    GraphicLayer* mask = nullptr;
    if (c.gpu) {
        mask = TransitionMaskBegin(c, nullptr, kSurfaceDrawNormal);
        if (!mask) return true;
    } else {
        if (!TransitionOldCopy(c, old)) return true;
        TransitionPresent(c);
    }
    for (int32_t k = 1; k <= 256; ++k) {
        const uint32_t due = TransitionDue(k, duration, 256);
        if (due > TransitionElapsed(c)) {
            if (c.gpu) {
                TransitionMaskTransparency(c, mask, k * 1000.0 / 257);
                TransitionSleepUntil(c, due);
            } else {
                FadeLevel(c, old, k);
                TransitionPresent(c);
                // A fixed pause rather than a sleep until `due`: in a 1000 ms fade levels are
                // about 4 ms apart, so each pause passes over about four of them.
                ClockSleep(16);
            }
        }
        if (c.gpu ? TransitionGpuShouldEnd(c) : TransitionShouldEnd(c)) {
            if (c.gpu)
                TransitionMaskEnd(c);
            else
                TransitionPresent(c);
            return true;
        }
    }
    if (c.gpu)
        TransitionMaskEnd(c);
    else
        TransitionPresent(c);
    return true;
}

// ---------------------------------------------------------------- rule images

bool RuleTransition(TransitionContext& c, int32_t type, const Surface& rule, int32_t duration) {
    // Only a message: RuleValues copes with a rule that is missing or too small, so the transition
    // still runs.
    if (!SurfaceHasColor(rule) || rule.width < c.rect.right || rule.height < c.rect.bottom)
        std::fprintf(stderr,
                     "vexa: UserTransition: the rule picture (%dx%d) does not cover the screen; "
                     "the pixels it leaves out change last\n",
                     SurfaceHasColor(rule) ? rule.width : 0,
                     SurfaceHasColor(rule) ? rule.height : 0);
    if (c.gpu) {
        std::vector<uint8_t> full;
        // The GPU path reads the blue byte and the software path below the average of the three
        // channels. The two agree for a grey rule picture, where all channels are equal.
        RuleValues(c, rule, true, full, SurfaceRect{0, 0, c.width, c.height});
        // Bottom-up, as the alpha plane lies.
        std::vector<uint8_t> map(full.size());
        // RuleValues writes the top row first, so whole rows are put in reverse order for the
        // mask.
        for (int32_t y = 0; y < c.height; ++y)
            std::memcpy(&map[static_cast<size_t>(c.height - 1 - y) * c.width],
                        &full[static_cast<size_t>(y) * c.width], static_cast<size_t>(c.width));
        GraphicLayer* mask = TransitionMaskBegin(
            c, &map, type == 1 ? kSurfaceDrawRuleThreshold : kSurfaceDrawRuleSoft);
        if (!mask) return true;
        for (int32_t k = 1; k <= 256; ++k) {
            TransitionMaskTransparency(c, mask, k * 1000.0 / 257);
            TransitionSleepUntil(c, TransitionDue(k, duration, 256));
            if (TransitionGpuShouldEnd(c)) break;
        }
        TransitionMaskEnd(c);
        return true;
    }
    Surface old;
    if (!TransitionOldCopy(c, old)) return true;
    std::vector<uint8_t> r;
    // Covers only the transition's rectangle, top-down with w bytes a row, hence the offset by
    // c.rect.top when a row is looked up.
    RuleValues(c, rule, false, r, c.rect);
    const int32_t w = RectWidth(c);
    // One row of weights, filled again for each row of the soft type.
    std::vector<int16_t> weights(static_cast<size_t>(w));
    for (int32_t k = 1; k <= 256; ++k) {
        const uint32_t due = TransitionDue(k, duration, 256);
        // Levels whose time has passed are skipped, so the cost of blending does not stretch the
        // duration.
        if (due > TransitionElapsed(c)) {
            TransitionParticleRecompose(c);
            for (int32_t y = c.rect.top; y < c.rect.bottom; ++y) {
                uint32_t* to = RowOf(*c.shown, y) + c.rect.left;
                const uint32_t* was = RowOf(old, y) + c.rect.left;
                const uint32_t* now = RowOf(*c.composed, y) + c.rect.left;
                const uint8_t* rv = &r[static_cast<size_t>(y - c.rect.top) * w];
                if (type == 1) {
                    // A pixel switches at once when its value plus k reaches 255, so bright rule
                    // areas change first: value 200 switches at k = 55, value 0 at k = 255.
                    for (int32_t x = 0; x < w; ++x) to[x] = rv[x] + k >= 255 ? now[x] : was[x];
                    continue;
                }
                // Weight 0 keeps the old pixel, 256 takes the new one.
                for (int32_t x = 0; x < w; ++x)
                    weights[static_cast<size_t>(x)] =
                        static_cast<int16_t>(std::clamp(rv[x] + 2 * k - 255, 0, 256));
                // A pixel's weight grows by 2 a level, so its blend lasts about 128 levels. Value
                // 100 starts at k = 78 with weight 1 and is fully new at k = 206; value 0 starts
                // at k = 128 and reaches 256 at the last level.
                TransitionBlendRowWeighted(to, was, now, weights.data(), w);
            }
            TransitionPresent(c);
            TransitionSleepUntil(c, due);
        }
        // Leaves without a present of its own; UserTransitionRun presents the window after each
        // return.
        if (TransitionShouldEnd(c)) return true;
    }
    TransitionPresent(c);
    return true;
}

// ---------------------------------------------------------------- dispatchers

bool TransitionRun(classWindow& window, int32_t type, int32_t duration, const SurfaceRect* rect) {
    TransitionContext c;
    LayerPicture* picture = WindowLayerPicture(window);
    GraphicLayerList* list = picture ? picture->layers.get() : nullptr;
    const SystemData& system = SettingsOf(window, list);
    SurfaceRect r = rect ? *rect
                         : SurfaceRect{0, 0, picture ? picture->width : window.gameWidth.load(),
                                       picture ? picture->height : window.gameHeight.load()};
    // The picture is tested first, so a window without one never reaches its size. An empty
    // rectangle skips the steps but still goes through the final invalidation.
    const bool area = picture && RectClamp(r, picture->width, picture->height);
    // The default is chosen before the speed shortens it, so it is scaled like a given duration.
    if (duration < 0) duration = TransitionDefaultDuration(type, system.TransitionWaitType.load());
    if (!list) return false;
    // Software steps end as soon as they find this hold released, so it must be set before any
    // type runs.
    window.PresentHeldSet(true);
    bool ran = false;
    const int32_t speed = system.screenEffectSpeed.load();
    // Effects switched off, or speed -1, skip the steps: the layers are only invalidated and the
    // result is false.
    if (!system.effectsOff.load() && speed != -1 && area) {
        // Speed 0 runs in a quarter of the time and speed 1 in half: 1000 becomes 250 or 500. The
        // minimum of 1 keeps a short duration from becoming 0.
        if (speed == 0) duration = std::max(duration / 4, 1);
        if (speed == 1) duration = std::max(duration / 2, 1);
        // Must come before the type runs, because the software steps take the new pixels from
        // `composed`.
        GraphicLayerListDrawAllLocked(*list, picture->composed, r);
        if (ContextMake(c, window, r)) {
            // Types outside 1 to 32 run nothing and leave the result false.
            switch (type) {
                case 1:
                    ran = TransitionDither(c, duration);
                    break;
                case 2:
                    ran = TransitionFade(c, duration);
                    break;
                case 3:
                case 4:
                case 5:
                case 6:
                    ran = TransitionWipe(c, type, duration);
                    break;
                case 7:
                case 8:
                case 9:
                case 10:
                    ran = TransitionBlind(c, type, duration);
                    break;
                case 11:
                case 12:
                case 13:
                case 14:
                    ran = TransitionComb(c, type, duration);
                    break;
                case 15:
                case 16:
                case 17:
                case 18:
                    ran = TransitionSoftWipe(c, type, duration);
                    break;
                case 19:
                case 20:
                    ran = TransitionTiles(c, type, duration);
                    break;
                case 21:
                case 22:
                    ran = TransitionQuarters(c, type, duration);
                    break;
                case 23:
                case 24:
                case 25:
                case 26:
                case 27:
                case 28:
                    ran = TransitionHalves(c, type, duration);
                    break;
                case 29:
                case 30:
                case 31:
                case 32:
                    ran = TransitionSlide(c, type, duration);
                    break;
                default:
                    break;
            }
        }
    }
    // Reached on each path once the hold was taken, whether steps ran, were skipped or ended
    // early, so the window is not left held.
    window.PresentHeldSet(false);
    window.InvalidateAllLocked();
    return ran;
}

bool UserTransitionRun(classWindow& window, int32_t type, const Surface& rule, int32_t duration,
                       const SurfaceRect* rect) {
    LayerPicture* picture = WindowLayerPicture(window);
    GraphicLayerList* list = picture ? picture->layers.get() : nullptr;
    // Checked before anything is held or suppressed, so this return has nothing to undo.
    if (!list) return false;
    const SystemData& system = SettingsOf(window, list);
    SurfaceRect r = rect ? *rect : SurfaceRect{0, 0, picture->width, picture->height};
    const bool area = RectClamp(r, picture->width, picture->height);
    // A negative time has no meaning for a whole-transition duration; the
    // command's own default stands in.
    if (duration < 0) duration = 1000;
    {
        // Both flags are set under one frame lock, so no holder of that lock sees one without the
        // other. On the GPU TransitionMaskBegin clears them again, since there the frame thread
        // has to draw the steps.
        FrameLockGuard hold;
        window.PresentHeldSet(true);
        FrameTicksSuppress(window, true);
    }
    bool ran = false;
    const int32_t speed = system.screenEffectSpeed.load();
    // Speed only decides whether the steps run; unlike in TransitionRun it does not shorten the
    // duration.
    if (!system.effectsOff.load() && speed != -1 && area) {
        GraphicLayerListDrawAllLocked(*list, picture->composed, r);
        TransitionContext c;
        if ((type == 1 || type == 2) && ContextMake(c, window, r))
            ran = RuleTransition(c, type, rule, duration);
    }
    // Both flags are cleared before the layers are invalidated and presented, also when no steps
    // ran.
    window.PresentHeldSet(false);
    FrameTicksSuppress(window, false);
    window.InvalidateAllLocked();
    window.PresentLocked();
    return ran;
}

namespace {

bool TransitionHook(classWindow& window, int32_t type, int32_t duration, const int32_t* rect) {
    // `rect` is null for the whole screen, or points to four values in the order left, top, right,
    // bottom. The copy lives in this frame, so the pointer handed on is valid for the length of
    // the call.
    SurfaceRect r;
    if (rect) r = RectFrom(rect);
    return TransitionRun(window, type, duration, rect ? &r : nullptr);
}

bool UserTransitionHook(classWindow& window, int32_t type, const Surface& rule, int32_t duration,
                        const int32_t* rect) {
    SurfaceRect r;
    if (rect) r = RectFrom(rect);
    return UserTransitionRun(window, type, rule, duration, rect ? &r : nullptr);
}

bool EffectHook(classWindow& window, int32_t type, int32_t duration, int32_t amplitude) {
    return EffectRun(window, type, duration, amplitude);
}

}  // namespace

// Hands the three adapters above to the window code, which takes the rectangle as plain integers
// instead of a SurfaceRect.
void TransitionsInstall() {
    classWindowEffects effects;
    effects.transition = &TransitionHook;
    effects.userTransition = &UserTransitionHook;
    effects.effect = &EffectHook;
    classWindowEffectsSet(effects);
}

}  // namespace vexa
