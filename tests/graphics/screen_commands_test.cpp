// The scene-change commands: their argument forms, skipping, and the first
// redraw after a load that held the picture.
#include "graphics/screen_commands.h"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "graphics/layer_list_state.h"
#include "script/script_engine.h"
#include "transition_fixture.h"

namespace vexa::test {
namespace {

// Runs script commands by name through the ScreenCommands table against a 64 by 16 window, then
// checks the captured frames, the stepped clock and the held-present flag. The fixture joins
// engine, settings and window, installs the transitions and points the global skipping hook at
// this flag. Frames and clock time add up across calls within a test, so a test clears the frames
// before counting again.
bool gSkipping = false;

struct CommandsTest : ::testing::Test {
    CommandsTest() : t(64, 16) {
        engine.system = &t.settings;
        EngineGameWindowSet(engine, &t.window);
        TransitionsInstall();
        ScriptHooksGlobal().isSkipping = [](ScriptEngine&) { return gSkipping; };
    }
    // The hook table and the flag outlive the fixture, so both are put back or later tests would
    // inherit them.
    ~CommandsTest() override {
        ScriptHooksGlobal().isSkipping = nullptr;
        gSkipping = false;
    }
    void Call(std::string_view name, std::vector<int32_t> ints, const char* text = nullptr,
              int textAt = -1) {
        ScriptArguments arguments;
        // Integer arguments are passed as pointers into this member, so it is filled before any
        // address is taken and keeps its size until the handler returns.
        cells = ints;
        const int count = static_cast<int>(ints.size());
        for (int i = 0; i < count; ++i) {
            // The integer at textAt only holds the place: {2, 0} with textAt 1 passes the integer
            // 2, then the text. The default of -1 matches no index.
            if (i == textAt) {
                arguments.items[i].kind = ScriptArgumentKind::kText;
                arguments.items[i].text = text;
            } else {
                arguments.items[i].kind = ScriptArgumentKind::kInteger;
                arguments.items[i].cell = &cells[static_cast<size_t>(i)];
            }
        }
        for (const CommandBinding& b : ScreenCommands())
            if (name == b.name) {
                b.handler(engine, count, arguments);
                return;
            }
        ADD_FAILURE() << "no command " << name;
    }
    StepClock clock;
    TransitionWindow t;
    ScriptEngine engine;
    std::vector<int32_t> cells;
};

TEST_F(CommandsTest, TransitionFormsAndRectangle) {
    t.window.PresentHeldSet(true);
    Call("Transition", {3, 10, 8, 0, 16, 16});
    EXPECT_EQ(t.frames.size(), 2u) << "one 8-pixel band of the rectangle, and the last present";
    EXPECT_EQ(t.Shown(8, 3), NewPixel(8, 3));
    EXPECT_EQ(t.Shown(16, 3), OldPixel(16, 3));
    EXPECT_FALSE(t.window.PresentHeld());
    t.frames.clear();
    Call("Transition", {3, 10, 8, 0, 16});  // five arguments: no form
    EXPECT_TRUE(t.frames.empty());
    Call("Transition", {1});  // the dither's own 50 ms
    EXPECT_EQ(t.frames.size(), 17u);
    // The first transition took one 10 ms step and the five-argument call none; the dither adds 16
    // steps of 50 ms, 810 ms in all. Its 17th frame is the final present.
    EXPECT_EQ(clock.now - 1000, 10u + 16u * 50);
}

TEST_F(CommandsTest, SkippingReleasesThePictureWithoutATransition) {
    gSkipping = true;
    t.window.PresentHeldSet(true);
    Call("Transition", {2, 100});
    EXPECT_TRUE(t.frames.empty());
    EXPECT_FALSE(t.window.PresentHeld());
    // The first command released the hold, so it is set again to make the second release
    // observable.
    t.window.PresentHeldSet(true);
    Call("UserTransition", {1, 0, 100}, "missing.png", 1);
    EXPECT_TRUE(t.frames.empty());
    EXPECT_FALSE(t.window.PresentHeld());
}

TEST_F(CommandsTest, AfterAHeldLoadTheDitherRunsWhateverTheArguments) {
    engine.noRedrawAfterLoad = 1;
    Call("Transition", {29, 3000});
    EXPECT_EQ(engine.noRedrawAfterLoad, 0);
    EXPECT_EQ(t.frames.size(), 17u) << "type 1 with its default";
    t.frames.clear();
    engine.noRedrawAfterLoad = 1;
    t.window.PresentHeldSet(true);
    Call("DrawStart", {});
    EXPECT_EQ(t.frames.size(), 17u);
    EXPECT_FALSE(t.window.PresentHeld());
    t.frames.clear();
    // The first DrawStart used up the after-load flag, so this one only releases the hold and
    // presents nothing.
    t.window.PresentHeldSet(true);
    Call("DrawStart", {});
    EXPECT_TRUE(t.frames.empty());
    EXPECT_FALSE(t.window.PresentHeld());
}

TEST_F(CommandsTest, UserTransitionWithAMissingRuleStillRuns) {
    // Two arguments: 1000 ms; the rule did not load, so every pixel waits
    // for level 255.
    Call("UserTransition", {2, 0}, "no-such-rule.png", 1);
    EXPECT_EQ(clock.now - 1000, 1000u);
    EXPECT_EQ(t.Shown(5, 5), NewPixel(5, 5));
}

TEST_F(CommandsTest, EffectDefaults) {
    Call("Effect", {1});
    EXPECT_EQ(t.frames.size(), 5u);
    EXPECT_EQ(clock.now - 1000, 400u) << "100 ms steps";
    // The first offset of type 1 is (0, 5), so old row 0 appears at row 5.
    EXPECT_EQ(t.Frame(0, 3, 5), OldPixel(3, 0)) << "amplitude 5";
}

}  // namespace
}  // namespace vexa::test
