// Software transitions on small screens: the pictures shown at chosen steps
// of one type of each family, worked out from the rules; rectangles that are
// tiny, inverted or past the screen; zero and huge durations; the end
// conditions; the blend's SIMD form against the formula.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "graphics/blit.h"
#include "script/script_commands.h"
#include "transition_fixture.h"

namespace vexa::test {
namespace {

// old + (new - old) * w / 256 per colour byte, rounded down (toward minus
// infinity, also when new < old).
uint32_t Blend(uint32_t a, uint32_t b, int32_t w) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        const int32_t v = ca + static_cast<int32_t>(std::floor((cb - ca) * w / 256.0));
        out |= static_cast<uint32_t>(v) << shift;
    }
    return out;
}

bool InRect(const SurfaceRect& r, int32_t x, int32_t y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

TEST(TransitionDispatchTest, CrossfadeLevelsFollowSpeedAndTake8StepsOfTime) {
    struct Case {
        int32_t speed;
        int32_t levels;
        uint32_t total;
    } cases[] = {{2, 32, 800}, {1, 8, 400}, {0, 4, 200}};
    for (const Case& k : cases) {
        StepClock clock;
        TransitionWindow t(16, 8);
        t.settings.screenEffectSpeed = k.speed;
        const uint32_t start = clock.now;
        EXPECT_TRUE(t.Run(2, -1));
        EXPECT_EQ(t.frames.size(), static_cast<size_t>(k.levels + 1)) << "speed " << k.speed;
        EXPECT_EQ(clock.now - start, k.total) << "speed " << k.speed;
        EXPECT_EQ(t.Shown(5, 3), NewPixel(5, 3));
        EXPECT_FALSE(t.window.PresentHeld()) << "the next frame shows the layers";
    }
}

TEST(TransitionDispatchTest, DefaultsAndSpeedDivision) {
    // Step-timed dither: 16 steps of the (divided) duration.
    struct Case {
        int32_t speed, waitType, type, ms;
        uint32_t total;
    } cases[] = {
        {2, 0, 1, -1, 16 * 50}, {1, 0, 1, -1, 16 * 25}, {0, 0, 1, 3, 16 * 1},
        {0, 0, 1, 0, 16 * 1},   {2, 1, 1, -1, 16 * 50}, {2, 2, 1, -1, 1000 * 15 / 16},
        {2, 0, 20, -1, 10},  // one 32-pixel tile, 10 ms
    };
    for (const Case& k : cases) {
        StepClock clock;
        TransitionWindow t(16, 8);
        t.settings.screenEffectSpeed = k.speed;
        t.settings.TransitionWaitType = k.waitType;
        const uint32_t start = clock.now;
        EXPECT_TRUE(t.Run(k.type, k.ms));
        EXPECT_EQ(clock.now - start, k.total) << k.speed << "/" << k.waitType << "/" << k.ms;
    }
    EXPECT_EQ(TransitionDefaultDuration(20, 0), 10);
    EXPECT_EQ(TransitionDefaultDuration(29, 0), 1000);
    EXPECT_EQ(TransitionDefaultDuration(1, 2), 1000);
    EXPECT_EQ(TransitionDefaultDuration(2, 1), 1000);
    EXPECT_EQ(TransitionDefaultDuration(1, 1), 50);
}

TEST(TransitionDispatchTest, NothingRunsOutsideTheTypesOrWithEffectsOff) {
    for (int32_t type : {0, 33, -5}) {
        StepClock clock;
        TransitionWindow t(16, 8);
        EXPECT_FALSE(t.Run(type, 100));
        EXPECT_TRUE(t.frames.empty());
        EXPECT_EQ(t.Shown(1, 1), OldPixel(1, 1)) << "the next frame shows the new picture";
        EXPECT_FALSE(t.window.PresentHeld());
        EXPECT_GT(t.list->dirty.right, 0) << "the whole screen is dirty";
    }
    StepClock clock;
    TransitionWindow off(16, 8);
    off.settings.effectsOff = true;
    EXPECT_FALSE(off.Run(3, 50));
    EXPECT_TRUE(off.frames.empty());
    TransitionWindow speed(16, 8);
    speed.settings.screenEffectSpeed = -1;
    EXPECT_FALSE(speed.Run(3, 50));
    EXPECT_TRUE(speed.frames.empty());
}

// Every type, over rectangles inside, across the edge of and outside the
// screen, tiny and inverted ones, with no time and with a huge one: no crash,
// no pixel outside the rectangle changes, and a rectangle with nothing in it
// runs no transition.
TEST(TransitionRectTest, EveryTypeKeepsToItsRectangle) {
    const SurfaceRect rects[] = {
        {5, 3, 45, 29}, {0, 0, 1, 1}, {60, 44, 64, 48}, {-10, -10, 2000, 2000}, {30, 10, 33, 40},
    };
    const SurfaceRect empty[] = {
        {20, 20, 10, 30}, {20, 20, 20, 30}, {5, 30, 9, 29}, {70, 0, 90, 10}, {-20, -20, -1, -1}};
    for (int32_t waitType : {0, 2}) {
        for (int32_t type = 1; type <= 32; ++type) {
            for (int32_t ms : {0, 1, 40}) {
                for (const SurfaceRect& r : rects) {
                    StepClock clock;
                    TransitionWindow t(64, 48);
                    t.settings.TransitionWaitType = waitType;
                    t.Run(type, ms, &r);
                    SurfaceRect in = r;
                    in.left = std::max(in.left, 0);
                    in.top = std::max(in.top, 0);
                    in.right = std::min(in.right, 64);
                    in.bottom = std::min(in.bottom, 48);
                    int outside = 0;
                    for (int32_t y = 0; y < 48; ++y)
                        for (int32_t x = 0; x < 64; ++x)
                            if (!InRect(in, x, y) && t.Shown(x, y) != OldPixel(x, y)) ++outside;
                    EXPECT_EQ(outside, 0) << "type " << type << " wait " << waitType << " ms " << ms
                                          << " rect " << r.left << "," << r.top;
                }
                for (const SurfaceRect& r : empty) {
                    StepClock clock;
                    TransitionWindow t(64, 48);
                    t.settings.TransitionWaitType = waitType;
                    EXPECT_FALSE(t.Run(type, ms, &r)) << "type " << type;
                    EXPECT_TRUE(t.frames.empty());
                    EXPECT_FALSE(t.window.PresentHeld());
                }
            }
        }
    }
}

TEST(TransitionDurationTest, HugeDurationsKeepEveryStepOnSchedule) {
    // Due times i * duration / steps must not overflow: with a duration near
    // the top of the range every dither step still lies ahead and is shown.
    StepClock clock;
    TransitionWindow t(16, 8);
    t.settings.TransitionWaitType = 2;
    const uint32_t start = clock.now;
    EXPECT_TRUE(t.Run(1, 0x7FFFFFFF));
    EXPECT_EQ(t.frames.size(), 16u) << "steps 1 to 15 and the last present; step 0 is due at once";
    EXPECT_EQ(clock.now - start, static_cast<uint32_t>(int64_t{15} * 0x7FFFFFFF / 16));
    EXPECT_EQ(t.Shown(3, 3), NewPixel(3, 3));
}

TEST(TransitionDurationTest, HugeDurationsKeepBandsAndTilesOnSchedule) {
    // The step sizes of the quarters and halves come from duration + 1, and
    // every due time from k * duration / n: at the top of the range neither
    // may overflow, so every step after the first lies ahead and is shown.
    struct Case {
        int32_t type;
        int64_t steps;  // on 128 x 96 with a 1-pixel step
    } cases[] = {{19, 4},   {20, 12}, {21, 64}, {22, 64}, {23, 128},
                 {24, 128}, {25, 96}, {26, 96}, {27, 64}, {28, 48}};
    for (const Case& k : cases) {
        StepClock clock;
        TransitionWindow t(128, 96);
        t.settings.TransitionWaitType = 2;
        const uint32_t start = clock.now;
        EXPECT_TRUE(t.Run(k.type, 0x7FFFFFFF));
        EXPECT_EQ(t.frames.size(), static_cast<size_t>(k.steps)) << "type " << k.type;
        EXPECT_EQ(clock.now - start,
                  static_cast<uint32_t>((k.steps - 1) * int64_t{0x7FFFFFFF} / k.steps))
            << "type " << k.type;
    }
}

TEST(TransitionDurationTest, SlowSlidesStillEnd) {
    // 64 pixels in 20 s: less than a pixel per 33 ms, which at speeds 1 and 2
    // would keep the slide standing for ever.
    for (int32_t speed : {0, 1, 2}) {
        StepClock clock;
        TransitionWindow t(64, 16);
        t.settings.screenEffectSpeed = speed;
        const uint32_t start = clock.now;
        EXPECT_TRUE(t.Run(29, speed == 0 ? 80000 : speed == 1 ? 40000 : 20000));
        EXPECT_LE(clock.now - start, 20000u + 1000u) << "speed " << speed;
        EXPECT_GE(clock.now - start, 19000u) << "speed " << speed;
        EXPECT_EQ(t.Shown(10, 5), NewPixel(10, 5));
    }
}

TEST(TransitionEndTest, StopSkipAndReleasedPictureEndAfterTheStep) {
    enum class Why { StopNow, Click, Released, ClickNotAllowed };
    for (Why why : {Why::StopNow, Why::Click, Why::Released, Why::ClickNotAllowed}) {
        StepClock clock;
        TransitionWindow t(64, 16);
        t.settings.screenEffectSpeed = 1;
        t.window.effectSkipAllowed = why != Why::ClickNotAllowed;
        TransitionPresentObserverSet([&](const Surface& s) {
            t.frames.push_back(s.color);
            if (t.frames.size() != 3) return;
            if (why == Why::StopNow) t.settings.stopNow = true;
            if (why == Why::Click || why == Why::ClickNotAllowed)
                t.window.presses[static_cast<size_t>(InputCounter::Left)] += 1;
            if (why == Why::Released) t.window.PresentHeldSet(false);
        });
        EXPECT_TRUE(t.Run(3, 50));
        // 8 bands of 8 pixels, and the last present.
        EXPECT_EQ(t.frames.size(), why == Why::ClickNotAllowed ? 9u : 3u);
        EXPECT_GT(t.list->dirty.right, 0) << "the rest comes with the next frame";
    }
}

TEST(TransitionDitherTest, StepsFollowTheOrderTable) {
    StepClock clock;
    TransitionWindow t(12, 10);
    const SurfaceRect r{0, 0, 8, 8};
    EXPECT_TRUE(t.Run(1, 50, &r));
    ASSERT_EQ(t.frames.size(), 17u);
    std::set<std::pair<int, int>> changed;
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 12; ++x)
            if (t.Frame(0, x, y) != OldPixel(x, y)) changed.insert({x, y});
    EXPECT_EQ(changed, (std::set<std::pair<int, int>>{{0, 0}, {4, 0}, {0, 4}, {4, 4}}));
    // Step 1 adds (2, 2) of each cell, step 8 (1, 0).
    EXPECT_EQ(t.Frame(1, 6, 2), NewPixel(6, 2));
    EXPECT_EQ(t.Frame(1, 1, 0), OldPixel(1, 0));
    EXPECT_EQ(t.Frame(8, 1, 0), NewPixel(1, 0));
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 12; ++x)
            EXPECT_EQ(t.Frame(15, x, y), InRect(r, x, y) ? NewPixel(x, y) : OldPixel(x, y));
}

TEST(TransitionFadeTest, LevelsRoundDownAndTheLastIsTheNewPicture) {
    StepClock clock;
    TransitionWindow t(8, 4);
    t.settings.screenEffectSpeed = 1;  // duration 100 -> 50: 8 levels
    // A pixel going down in every channel, one going up.
    TransitionWindow::At(t.picture->shown, 1, 1) = 0xFFFFFF;
    TransitionWindow::At(*t.list->Find(1)->image, 1, 1) = 0x000000;
    TransitionWindow::At(t.picture->shown, 2, 1) = 0x000000;
    TransitionWindow::At(*t.list->Find(1)->image, 2, 1) = 0xFF80FF;
    EXPECT_TRUE(t.Run(2, 100));
    ASSERT_EQ(t.frames.size(), 9u);
    for (int k = 1; k <= 8; ++k) {
        EXPECT_EQ(t.Frame(k - 1, 1, 1), Blend(0xFFFFFF, 0, k * 32)) << k;
        EXPECT_EQ(t.Frame(k - 1, 2, 1), Blend(0, 0xFF80FF, k * 32)) << k;
    }
    EXPECT_EQ(t.Frame(0, 1, 1), 0xDFDFDFu) << "255 - 31.875 rounds down to 223";
    EXPECT_EQ(t.Frame(7, 5, 2), NewPixel(5, 2));
}

TEST(TransitionFadeTest, TimedCrossfadeDrawsOnlyLevelsStillAhead) {
    StepClock clock;
    TransitionWindow t(8, 4);
    t.settings.TransitionWaitType = 2;
    TransitionWindow::At(t.picture->shown, 0, 0) = 0;
    TransitionWindow::At(*t.list->Find(1)->image, 0, 0) = 0xFFFFFF;
    EXPECT_TRUE(t.Run(2, 1000));  // speed 2: 1000 ms, a level every 3.9 ms
    // Each drawn level sleeps 16 ms: 1 + about 1000 / 16 pictures.
    ASSERT_GT(t.frames.size(), 60u);
    ASSERT_LT(t.frames.size(), 70u);
    EXPECT_EQ(t.Frame(1, 0, 0), Blend(0, 0xFFFFFF, 1)) << "level 1 first";
    EXPECT_EQ(t.Frame(2, 0, 0), Blend(0, 0xFFFFFF, 5)) << "then the first level due after 16 ms";
    // Level 255 is drawn at 992 ms and sleeps past the time of level 256;
    // the next frame brings the rest.
    EXPECT_EQ(t.Shown(0, 0), Blend(0, 0xFFFFFF, 255));
}

TEST(TransitionRuleTest, ThresholdAndSoftEdgeByRuleValue) {
    for (int32_t type : {1, 2}) {
        StepClock clock;
        TransitionWindow t(4, 2);
        Surface rule;
        ASSERT_TRUE(SurfaceCreate(rule, 4, 2, 32));
        TransitionWindow::At(rule, 0, 0) = 0xFFFFFF;  // r = 255
        TransitionWindow::At(rule, 1, 0) = 0x000000;  // r = 0
        TransitionWindow::At(rule, 2, 0) = 0xFF0000;  // r = 85 in software
        for (int32_t x = 0; x < 3; ++x) {
            TransitionWindow::At(t.picture->shown, x, 0) = 0x000000;
            TransitionWindow::At(*t.list->Find(1)->image, x, 0) = 0xFFFFFF;
        }
        EXPECT_TRUE(UserTransitionRun(t.window, type, rule, 256, nullptr));
        ASSERT_EQ(t.frames.size(), 257u) << "a level a millisecond, and the last present";
        const auto at = [&](int level, int x) {
            return t.Frame(static_cast<size_t>(level - 1), x, 0);
        };
        if (type == 1) {
            EXPECT_EQ(at(1, 0), 0xFFFFFFu);
            EXPECT_EQ(at(254, 1), 0u);
            EXPECT_EQ(at(255, 1), 0xFFFFFFu);
            EXPECT_EQ(at(169, 2), 0u);
            EXPECT_EQ(at(170, 2), 0xFFFFFFu);
        } else {
            EXPECT_EQ(at(1, 0), Blend(0, 0xFFFFFF, 2));
            EXPECT_EQ(at(127, 0), Blend(0, 0xFFFFFF, 254));
            EXPECT_EQ(at(128, 0), 0xFFFFFFu);
            EXPECT_EQ(at(127, 1), 0u);
            EXPECT_EQ(at(128, 1), Blend(0, 0xFFFFFF, 1));
            EXPECT_EQ(at(255, 1), Blend(0, 0xFFFFFF, 255));
            EXPECT_EQ(at(256, 1), 0xFFFFFFu);
        }
        EXPECT_FALSE(t.frame.paintSuppressed.load());
    }
}

TEST(TransitionRuleTest, MissingOrSmallRulePicturesChangeTheRestLast) {
    StepClock clock;
    TransitionWindow t(8, 4);
    Surface empty, small;
    ASSERT_TRUE(SurfaceCreate(small, 2, 2, 32));
    std::fill(small.color.begin(), small.color.end(), 0xFFFFFFu);
    EXPECT_TRUE(UserTransitionRun(t.window, 1, empty, 256, nullptr));
    EXPECT_EQ(t.Frame(253, 6, 3), OldPixel(6, 3));
    EXPECT_EQ(t.Frame(254, 6, 3), NewPixel(6, 3));
    t.frames.clear();
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x)
            TransitionWindow::At(t.picture->shown, x, y) = OldPixel(x, y);
    EXPECT_TRUE(UserTransitionRun(t.window, 1, small, 256, nullptr));
    EXPECT_EQ(t.Frame(0, 1, 1), NewPixel(1, 1)) << "covered and white: at once";
    EXPECT_EQ(t.Frame(0, 5, 1), OldPixel(5, 1));
    EXPECT_EQ(t.Frame(254, 5, 1), NewPixel(5, 1));
}

TEST(TransitionWipeTest, RightToLeftBandsAndFinerQualitySteps) {
    StepClock clock;
    TransitionWindow t(24, 12);
    const SurfaceRect r{0, 0, 20, 10};
    EXPECT_TRUE(t.Run(4, 20, &r));  // speed 2 but below 32 ms: bands of 8
    ASSERT_EQ(t.frames.size(), 4u);
    const auto isNew = [&](size_t f, int32_t x) { return t.Frame(f, x, 5) == NewPixel(x, 5); };
    for (int32_t x = 0; x < 24; ++x) {
        EXPECT_EQ(isNew(0, x), x >= 12 && x < 20) << x;
        EXPECT_EQ(isNew(1, x), x >= 4 && x < 20) << x;
        EXPECT_EQ(isNew(2, x), x < 20) << x;
    }
    // Quality first at 50 ms: 4-pixel bands 25 ms apart.
    StepClock clock2;
    TransitionWindow q(640, 4);
    const uint32_t start = clock2.now;
    EXPECT_TRUE(q.Run(3, 50));
    EXPECT_EQ(q.frames.size(), 161u);
    EXPECT_EQ(clock2.now - start, 160u * 25);
}

TEST(TransitionWipeTest, TimeScheduledBandsAreDueAlongTheExtent) {
    StepClock clock;
    TransitionWindow t(16, 200);
    t.settings.TransitionWaitType = 2;
    std::vector<uint32_t> shownAt;
    TransitionPresentObserverSet([&](const Surface&) { shownAt.push_back(clock.now); });
    const SurfaceRect r{0, 100, 16, 180};
    const uint32_t start = clock.now;
    EXPECT_TRUE(t.Run(5, 1000, &r));
    std::vector<uint32_t> expected;
    for (uint32_t i = 1; i < 10; ++i) expected.push_back(start + (i - 1) * 100);
    expected.push_back(start + 900);  // the last present
    // Band 0 is due at once (already passed: not shown), bands 1..9 shown
    // ahead of their time.
    ASSERT_EQ(shownAt.size(), expected.size());
    EXPECT_EQ(shownAt, expected);
}

TEST(TransitionBlindTest, EveryStripeGainsOneLineAStep) {
    StepClock clock;
    TransitionWindow t(40, 4);
    for (int32_t type : {7, 8}) {
        t.frames.clear();
        for (int32_t x = 0; x < 40; ++x)
            for (int32_t y = 0; y < 4; ++y)
                TransitionWindow::At(t.picture->shown, x, y) = OldPixel(x, y);
        EXPECT_TRUE(t.Run(type, 10));
        ASSERT_EQ(t.frames.size(), 17u);
        for (int32_t j : {0, 5, 15})
            for (int32_t x = 0; x < 40; ++x) {
                const int32_t off = x % 16;
                const bool expectNew = type == 7 ? off <= j : off >= 15 - j;
                EXPECT_EQ(t.Frame(static_cast<size_t>(j), x, 2) == NewPixel(x, 2), expectNew)
                    << "type " << type << " step " << j << " x " << x;
            }
    }
}

TEST(TransitionCombTest, EveryColumnChangesExactlyOnce) {
    for (int32_t type : {11, 12}) {
        StepClock clock;
        TransitionWindow t(640, 2);
        EXPECT_TRUE(t.Run(type, 5));
        EXPECT_EQ(t.frames.size(), type == 11 ? 57u : 56u + 1u);
        std::vector<int> changes(640, 0);
        std::vector<uint32_t> before = t.frames.front();
        for (int32_t x = 0; x < 640; ++x)
            if (t.Frame(0, x, 0) != OldPixel(x, 0)) ++changes[static_cast<size_t>(x)];
        for (size_t f = 1; f < t.frames.size(); ++f)
            for (int32_t x = 0; x < 640; ++x)
                if (t.Frame(f, x, 0) != t.Frame(f - 1, x, 0)) ++changes[static_cast<size_t>(x)];
        for (int32_t x = 0; x < 640; ++x) ASSERT_EQ(changes[static_cast<size_t>(x)], 1) << x;
        // The leading tooth of step 0 and the teeth behind it.
        const int32_t lead = type == 11 ? 0 : 639;
        EXPECT_EQ(t.Frame(0, lead, 0), NewPixel(lead, 0));
        EXPECT_EQ(t.Frame(3, type == 11 ? 48 - 17 : 639 - 48 + 17, 0),
                  NewPixel(type == 11 ? 31 : 608, 0));
    }
}

TEST(TransitionSoftWipeTest, SlantedSoftEdgeWeights) {
    StepClock clock;
    TransitionWindow t(64, 48);
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            TransitionWindow::At(t.picture->shown, x, y) = 0x000000;
            TransitionWindow::At(*t.list->Find(1)->image, x, y) = 0xFFFFFF;
        }
    t.settings.screenEffectSpeed = 1;
    EXPECT_TRUE(t.Run(15, 100));  // speed 1: 50 ms, b = 8
    // X from -255 while X < 64 + 48.
    ASSERT_EQ(t.frames.size(), 46u + 1u);
    // Step 10: X = -175, the run in row y starts at X - 8 - y; pixel (0, y)
    // lies 263 - 80 + y into it, with weight 80 - y.
    for (int32_t y : {0, 1, 40}) EXPECT_EQ(t.Frame(10, 0, y), Blend(0, 0xFFFFFF, 80 - y)) << y;
    EXPECT_EQ(t.Frame(10, 41, 0), Blend(0, 0xFFFFFF, 39));
    EXPECT_EQ(t.Frame(10, 63, 47), 0u) << "beyond the run: still old";
    // Type 16 enters at the top right.
    TransitionWindow u(64, 48);
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            TransitionWindow::At(u.picture->shown, x, y) = 0x000000;
            TransitionWindow::At(*u.list->Find(1)->image, x, y) = 0xFFFFFF;
        }
    u.settings.screenEffectSpeed = 1;
    EXPECT_TRUE(u.Run(16, 100));
    // Step 1: X = 56, run from 56 in row 0: old weight 255 at x = 56.
    EXPECT_EQ(u.Frame(1, 56, 0), Blend(0xFFFFFF, 0, 255));
    EXPECT_EQ(u.Frame(1, 63, 0), Blend(0xFFFFFF, 0, 248));
    EXPECT_EQ(u.Frame(1, 0, 47), 0u);
    EXPECT_EQ(u.Shown(0, 47), 0xFFFFFFu);
}

TEST(TransitionSoftWipeTest, SpeedFirstDoublesShortSteps) {
    StepClock clock;
    TransitionWindow t(64, 1);
    t.settings.screenEffectSpeed = 0;
    const uint32_t start = clock.now;
    EXPECT_TRUE(t.Run(15, 20));  // /4 = 5 ms: 40 ms and b = 64 after three doublings
    // X from -255 by 64 while X < 65: 5 steps of 40 ms.
    EXPECT_EQ(t.frames.size(), 6u);
    EXPECT_EQ(clock.now - start, 200u);
}

TEST(TransitionTilesTest, EachTileOnceInTheScriptGeneratorsOrder) {
    for (uint32_t seed : {1u, 12345u}) {
        StepClock clock;
        TransitionWindow t(128, 112);
        const SurfaceRect r{0, 0, 100, 100};
        ScriptRandomSeed(seed);
        EXPECT_TRUE(t.Run(19, 50, &r));
        ASSERT_EQ(t.frames.size(), 5u);
        // The order the generator gives: entry i swapped with rand % 4.
        ScriptRandomSeed(seed);
        std::vector<int> order{0, 1, 2, 3};
        for (int i = 0; i < 4; ++i) std::swap(order[i], order[ScriptRandomNext() % 4]);
        for (int k = 0; k < 4; ++k) {
            const int32_t tx = (order[k] % 2) * 64, ty = (order[k] / 2) * 64;
            const int32_t tw = tx == 0 ? 64 : 36, th = ty == 0 ? 64 : 36;
            for (int32_t y = 0; y < 112; ++y)
                for (int32_t x = 0; x < 128; ++x) {
                    const bool inTile = x >= tx && x < tx + tw && y >= ty && y < ty + th;
                    const bool before = k > 0 && t.Frame(k - 1, x, y) == NewPixel(x, y);
                    ASSERT_EQ(t.Frame(k, x, y) == NewPixel(x, y), inTile || before)
                        << "seed " << seed << " step " << k << " at " << x << "," << y;
                }
        }
    }
}

TEST(TransitionQuartersTest, QuartersMoveApartWithTheirStrips) {
    StepClock clock;
    TransitionWindow t(128, 128);
    t.settings.TransitionWaitType = 2;
    // w2 = 64: dx = 640 / 42 + 1 = 16; 4 steps.
    EXPECT_TRUE(t.Run(21, 41));
    ASSERT_GE(t.frames.size(), 2u);
    // Find the picture of step 1 (ox = oy = 16) among those shown.
    bool found = false;
    for (size_t f = 0; f < t.frames.size() && !found; ++f) {
        if (t.Frame(f, 5, 0) != OldPixel(5, 16)) continue;
        found = true;
        EXPECT_EQ(t.Frame(f, 5, 31), OldPixel(5, 47)) << "top left moved up by 16";
        EXPECT_EQ(t.Frame(f, 5, 32), NewPixel(5, 32)) << "its strip is 16 + 16 high";
        EXPECT_EQ(t.Frame(f, 100, 5), OldPixel(84, 5)) << "top right moved right";
        EXPECT_EQ(t.Frame(f, 64 + 31, 5), NewPixel(95, 5));
        EXPECT_EQ(t.Frame(f, 64 + 32, 5), OldPixel(80, 5));
        EXPECT_EQ(t.Frame(f, 47, 100), OldPixel(63, 100)) << "bottom left moved left";
        EXPECT_EQ(t.Frame(f, 48, 100), NewPixel(48, 100)) << "its strip is exactly 16";
        EXPECT_EQ(t.Frame(f, 100, 64 + 32), OldPixel(100, 80)) << "bottom right moved down";
        EXPECT_EQ(t.Frame(f, 100, 64 + 31), NewPixel(100, 95));
    }
    EXPECT_TRUE(found);
}

TEST(TransitionQuartersTest, SmallRectanglesStepTimed) {
    // Half sides below 32 pixels have no 32-pixel steps to compare.
    for (const SurfaceRect& r : {SurfaceRect{0, 0, 63, 63}, SurfaceRect{0, 0, 200, 40},
                                 SurfaceRect{0, 0, 40, 200}, SurfaceRect{0, 0, 2, 2}}) {
        StepClock clock;
        TransitionWindow t(200, 200);
        t.settings.screenEffectSpeed = 0;
        EXPECT_TRUE(t.Run(22, 100, &r));
        EXPECT_FALSE(t.frames.empty());
    }
    // 1280 x 480: dx doubles to 64, dy stays 32 (speed 2, 16 ms: no halving).
    StepClock clock;
    TransitionWindow t(1280, 480);
    EXPECT_TRUE(t.Run(21, 16));
    EXPECT_EQ(t.frames.size(), 10u + 1u) << "max(640 / 64, 240 / 32) steps";
}

TEST(TransitionHalvesTest, BandsRunOppositeWaysAndFromTheCentre) {
    StepClock clock;
    TransitionWindow t(128, 8);
    t.settings.screenEffectSpeed = 1;
    EXPECT_TRUE(t.Run(23, 20));  // 10 ms: b = 64, 2 steps
    ASSERT_EQ(t.frames.size(), 3u);
    for (int32_t x : {0, 63, 64, 127}) {
        EXPECT_EQ(t.Frame(0, x, 1) == NewPixel(x, 1), x < 64) << x;
        EXPECT_EQ(t.Frame(0, x, 6) == NewPixel(x, 6), x >= 64) << x;
    }
    StepClock clock2;
    TransitionWindow c(640, 2);
    EXPECT_TRUE(c.Run(27, 16));  // b = 64
    ASSERT_EQ(c.frames.size(), 5u + 1u);
    EXPECT_EQ(c.Frame(0, 256, 0), NewPixel(256, 0));
    EXPECT_EQ(c.Frame(0, 383, 0), NewPixel(383, 0));
    EXPECT_EQ(c.Frame(0, 255, 0), OldPixel(255, 0));
    EXPECT_EQ(c.Frame(0, 384, 0), OldPixel(384, 0));
    EXPECT_EQ(c.Frame(4, 0, 0), NewPixel(0, 0));
    EXPECT_EQ(c.Frame(4, 639, 0), NewPixel(639, 0));
}

TEST(TransitionSlideTest, OldPictureLeavesUpwardWithTheClock) {
    StepClock clock;
    TransitionWindow t(8, 48);
    t.settings.screenEffectSpeed = 0;
    const uint32_t start = clock.now;
    EXPECT_TRUE(t.Run(31, 4000));  // speed 0: 1000 ms over 48 rows
    EXPECT_GE(clock.now - start, 1000u);
    EXPECT_LE(clock.now - start, 1030u);
    int32_t last = 0;
    for (size_t f = 0; f < t.frames.size(); ++f) {
        // Every picture is the old one moved up by o over the new one.
        int32_t o = 0;
        while (o < 48 && t.Frame(f, 3, 0) != OldPixel(3, o)) ++o;
        if (o == 48) o = 48;  // gone: only the new picture
        for (int32_t y = 0; y < 48; ++y)
            ASSERT_EQ(t.Frame(f, 3, y), y + o < 48 ? OldPixel(3, y + o) : NewPixel(3, y))
                << "frame " << f << " offset " << o;
        // The first picture is moved by 1; from then on the offset follows
        // the clock (which at 1 ms stands at 0 pixels).
        if (f == 0) {
            EXPECT_EQ(o, 1);
        } else if (f > 1) {
            EXPECT_GE(o, last);
        }
        last = o;
    }
    EXPECT_EQ(t.Shown(3, 0), NewPixel(3, 0));
    // A slide of no time changes nothing.
    TransitionWindow z(8, 8);
    EXPECT_TRUE(z.Run(30, 0));
    EXPECT_TRUE(z.frames.empty());
}

TEST(TransitionBlendTest, SimdFormEqualsTheFormula) {
    std::vector<uint32_t> a, b;
    for (uint32_t x : {0x000000u, 0xFFFFFFu, 0x00FF00u, 0xFF00FFu, 0x7F807Fu})
        for (uint32_t y : {0x000000u, 0xFFFFFFu, 0x00FF00u, 0xFF00FFu, 0x01FE80u}) {
            a.push_back(x);
            b.push_back(y);
        }
    std::mt19937 rng(5);
    for (int i = 0; i < 203; ++i) {  // not a multiple of 4: the tail too
        a.push_back(rng() & 0xFFFFFFFFu);
        b.push_back(rng() & 0xFFFFFFFFu);
    }
    const int32_t n = static_cast<int32_t>(a.size());
    std::vector<uint32_t> simd(a.size()), scalar(a.size());
    for (int32_t w = 0; w <= 256; ++w) {
        TransitionBlendRowSimd(simd.data(), a.data(), b.data(), n, w);
        TransitionBlendRowScalar(scalar.data(), a.data(), b.data(), n, w);
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t want = Blend(a[i] & 0xFFFFFF, b[i] & 0xFFFFFF, w);
            ASSERT_EQ(scalar[i], want) << "weight " << w << " pixel " << i;
            ASSERT_EQ(simd[i], want) << "weight " << w << " pixel " << i;
        }
    }
    // A weight for each pixel (the soft rule), on every blit path built in.
    std::vector<int16_t> weights(a.size());
    for (size_t i = 0; i < weights.size(); ++i) weights[i] = static_cast<int16_t>(rng() % 257);
    weights[0] = 0;
    weights[1] = 256;
    const BlitPath was = BlitPathGet();
    for (BlitPath path : {BlitPath::Scalar, BlitPath::Sse2}) {
        if (!BlitPathSet(path)) continue;
        TransitionBlendRowWeighted(simd.data(), a.data(), b.data(), weights.data(), n);
        for (int32_t i = 0; i < n; ++i)
            ASSERT_EQ(simd[i], Blend(a[i] & 0xFFFFFF, b[i] & 0xFFFFFF, weights[i])) << i;
    }
    BlitPathSet(was);
}

}  // namespace
}  // namespace vexa::test
