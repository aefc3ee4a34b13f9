// Software screen shakes: the offsets of each table with the uncovered strip
// black, the step times, the picture back in place at the end, and the end
// on a stop request.
#include <gtest/gtest.h>

#include "transition_fixture.h"

namespace vexa::test {
namespace {

// The offset of a shown picture: where the old picture's (20, 20) went.
bool OffsetOf(const TransitionWindow& t, size_t f, int32_t* dx, int32_t* dy) {
    // Takes the first match in row order, so the answer depends on the colour of (20, 20) not
    // occurring earlier in the frame. In a 40 by 40 window that pixel stays visible for shifts
    // from -20 to 19.
    for (int32_t y = 0; y < t.h; ++y)
        for (int32_t x = 0; x < t.w; ++x)
            if (t.Frame(f, x, y) == OldPixel(20, 20)) {
                *dx = x - 20;
                *dy = y - 20;
                return true;
            }
    // Without a match the outputs keep whatever the caller put in them.
    return false;
}

TEST(ScreenShakeTest, OffsetsStepTimesAndTheReturn) {
    struct Case {
        // With waitType 0, ms is the time of one step: type 2 takes 4 x 30 = 120. With waitType 1
        // it covers the whole shake: type 4 takes 100 over its four steps. An ms of -1 selects the
        // default, 4 x 100 for type 1 and 12 x 50 for type 5, but gives no wait at all under
        // waitType 1.
        int32_t type, ms, amplitude, waitType;
        // One entry for each shaken frame, without the closing return. Type 5 stays within 2
        // pixels even at amplitude 5, while type 6 scales with it and halves by truncation, 5
        // giving 2.
        std::vector<std::pair<int32_t, int32_t>> offsets;
        uint32_t total;
    } cases[] = {
        {1, -1, 5, 0, {{0, 5}, {0, -5}, {0, 5}, {0, -5}}, 400},
        {2, 30, 3, 0, {{3, 0}, {-3, 0}, {3, 0}, {-3, 0}}, 120},
        {3, 10, -2, 0, {{-2, 2}, {2, -2}, {-2, 2}, {2, -2}}, 40},
        {4, 100, 1, 1, {{-1, -1}, {1, 1}, {-1, -1}, {1, 1}}, 100},
        {5,
         -1,
         5,
         0,
         {{-2, -2},
          {2, -2},
          {-2, 2},
          {2, 2},
          {-1, -1},
          {2, 2},
          {2, -2},
          {-2, -2},
          {-2, 1},
          {0, -2},
          {-1, 2},
          {2, -2}},
         600},
        {6,
         600,
         5,
         1,
         {{-5, -5},
          {5, -5},
          {-5, 5},
          {5, 5},
          {-2, -2},
          {5, 5},
          {5, -5},
          {-5, -5},
          {-5, 2},
          {0, -5},
          {-2, 5},
          {5, -5}},
         600},
        {6,
         -1,
         4,
         1,
         {{-4, -4},
          {4, -4},
          {-4, 4},
          {4, 4},
          {-2, -2},
          {4, 4},
          {4, -4},
          {-4, -4},
          {-4, 2},
          {0, -4},
          {-2, 4},
          {4, -4}},
         0},
    };
    for (const Case& k : cases) {
        StepClock clock;
        TransitionWindow t(40, 40);
        t.settings.TransitionWaitType = k.waitType;
        t.settings.screenEffectSpeed = -1;  // no part in shakes
        const uint32_t start = clock.now;
        EXPECT_TRUE(EffectRun(t.window, k.type, k.ms, k.amplitude)) << "type " << k.type;
        EXPECT_EQ(clock.now - start, k.total) << "type " << k.type;
        // The extra frame is the return to place. This must be an ASSERT, because the loop below
        // indexes the frames by the expected count.
        ASSERT_EQ(t.frames.size(), k.offsets.size() + 1) << "type " << k.type;
        for (size_t f = 0; f < k.offsets.size(); ++f) {
            int32_t dx = 99, dy = 99;
            ASSERT_TRUE(OffsetOf(t, f, &dx, &dy));
            EXPECT_EQ(dx, k.offsets[f].first) << "type " << k.type << " step " << f;
            EXPECT_EQ(dy, k.offsets[f].second) << "type " << k.type << " step " << f;
            // The strip the move uncovers is black.
            if (dx > 0) {
                EXPECT_EQ(t.Frame(f, 0, 20), 0u);
            }
            // Moving up uncovers the bottom, so row 39 is probed; moving right uncovers column 0.
            if (dy < 0) {
                EXPECT_EQ(t.Frame(f, 20, 39), 0u);
            }
        }
        // A shake ends on the old picture, unlike a transition, which ends on the new one.
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 40; ++x) ASSERT_EQ(t.Shown(x, y), OldPixel(x, y));
        EXPECT_FALSE(t.window.PresentHeld());
        EXPECT_GT(t.list->dirty.right, 0);
    }
}

TEST(ScreenShakeTest, StopRequestEndsItAndNothingElseDoes) {
    StepClock clock;
    TransitionWindow t(40, 40);
    t.window.effectSkipAllowed = true;
    TransitionPresentObserverSet([&](const Surface& s) {
        t.frames.push_back(s.color);
        // A click during an effect that permits skipping must not shorten the shake; the count of
        // four frames below would drop if it did.
        if (t.frames.size() == 1) t.window.presses[static_cast<size_t>(InputCounter::Left)] += 1;
        if (t.frames.size() == 3) t.settings.stopNow = true;
    });
    // A script duration that would hold the game thread for days.
    const uint32_t start = clock.now;
    EXPECT_TRUE(EffectRun(t.window, 5, 0x7FFFFFFF, 5));
    EXPECT_EQ(t.frames.size(), 4u) << "three steps, then the picture back in place";
    // The third step still waits its full time after the stop is set. Both sides wrap at 32 bits,
    // to 0x7FFFFFFD, so the comparison holds.
    EXPECT_EQ(clock.now - start, 3u * 0x7FFFFFFFu);
    EXPECT_EQ(t.Shown(0, 0), OldPixel(0, 0));
}

TEST(ScreenShakeTest, NoShakeWithEffectsOffOrAnUnknownType) {
    // Types 0 and 7 lie just outside the valid 1 to 6; type 3 is valid and is refused only because
    // effects are off.
    for (int32_t type : {0, 7, 3}) {
        StepClock clock;
        TransitionWindow t(16, 16);
        t.settings.effectsOff = type == 3;
        EXPECT_FALSE(EffectRun(t.window, type, 50, 5));
        EXPECT_TRUE(t.frames.empty());
        EXPECT_FALSE(t.window.PresentHeld());
    }
}

}  // namespace
}  // namespace vexa::test
