// Skip, automatic and already-read-skip modes: the skip test, how fresh
// input cancels modes before each statement, and the mode commands.
#include "message/modes.h"

#include <thread>

#include "message/message_fixture.h"

namespace vexa::test {
namespace {

// Pushes an empty frame for each test, so mode commands and IsSkipping have a current frame
// without a script being compiled. Tests that run real source pop this frame first.
class ModesTest : public MessageTest {
  protected:
    ModesTest() { frame = ScriptFramePush(*engine); }
    // Calls a command's handler directly from the command table, with integer arguments only and
    // no interpreter around it. So ModeInputCancel does not run between calls here unless a test
    // calls it itself.
    std::unique_ptr<Value> Command(const char* name, std::vector<int32_t> values = {}) {
        ScriptArguments arguments;
        cells = values;
        for (size_t i = 0; i < cells.size(); ++i) {
            arguments.items[i].kind = ScriptArgumentKind::kInteger;
            arguments.items[i].cell = &cells[i];
        }
        const int position = CommandTableFind(name);
        EXPECT_GE(position, 0) << name;
        EXPECT_TRUE(CommandTableIsBuilt(position)) << name;
        return CommandTableEntry(position).handler(*engine, static_cast<int>(cells.size()),
                                                   arguments);
    }
    // The argument cells point into this vector, so it has to stay unchanged until the handler
    // returns; the next Command replaces the contents.
    std::vector<int32_t> cells;
    // Owned by the engine's frame list; not to be used after ScriptFramePop.
    ScriptFrame* frame;
};

TEST_F(ModesTest, SkippingNeedsASkippableFrameAndOneReason) {
    struct Case {
        const char* what;
        // 0 forbids skipping whatever else is set, as the third row shows with nearly every reason
        // on at once; 1 and 2 permit it.
        int32_t frameSkip;
        // The foreground flag is true in every row but one, so the two KeyInSkip rows differ in
        // nothing else and show that a held key counts only while the window is in front.
        bool skip, already, read, decide, left, keyHeld, foreground, noDraw;
        bool expected;
    } cases[] = {
        {"nothing", 1, false, false, false, false, false, false, true, false, false},
        {"skip mode", 1, true, false, false, false, false, false, true, false, true},
        {"skip mode, frame forbids", 0, true, false, false, true, true, true, true, true, false},
        {"already skip on a read statement", 1, false, true, true, false, false, false, true, false,
         true},
        {"already skip on an unread statement", 1, false, true, false, false, false, false, true,
         false, false},
        {"read statement without the mode", 1, false, false, true, false, false, false, true, false,
         false},
        {"unconsumed decide press", 1, false, false, false, true, false, false, true, false, true},
        {"unconsumed left click", 1, false, false, false, false, true, false, true, false, true},
        {"KeyInSkip held in the foreground", 1, false, false, false, false, false, true, true,
         false, true},
        {"KeyInSkip held in the background", 1, false, false, false, false, false, true, false,
         false, false},
        {"SkipNoDraw", 2, false, false, false, false, false, false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frame->skipMode = c.frameSkip;
        system->skipMode = c.skip;
        system->alreadySkipMode = c.already;
        engine->currentStatementAlreadyRead = c.read;
        // Rows share one window and engine. Without this, the decide press of one row would still
        // be unconsumed in the left click row and make it pass for the wrong reason.
        ModeInputConsumeAll();
        if (c.decide) window.Press(InputKind::Decide);
        if (c.left) window.Press(InputKind::Left);
        // 0x11 is the key the fixture binds to KeyInSkip. A held key is a state and not a press to
        // be consumed, so each row sets it, also to false.
        window.KeyHeldSet(0x11, c.keyHeld);
        window.foreground = c.foreground;
        system->skipNoDraw = c.noDraw;
        EXPECT_EQ(IsSkipping(*engine), c.expected);
    }
}

// One click is tested against mixed flags: the two modes whose flag is set end, and automatic
// mode, whose flag is clear, goes on.
TEST_F(ModesTest, DecideAndLeftClickCancelByTheirFlagsAndStayUnconsumed) {
    system->skipMode = true;
    system->autoMode = true;
    system->alreadySkipMode = true;
    system->SkipModeCancelLKey = true;
    system->AutoModeCancelLKey = false;
    system->AlreadySkipModeCancelLKey = true;
    window.Press(InputKind::Left);
    ModeInputCancel(*engine);
    EXPECT_FALSE(system->skipMode);
    EXPECT_TRUE(system->autoMode);
    EXPECT_FALSE(system->alreadySkipMode);
    // The click still skips the rest of the text and is left for the key wait.
    EXPECT_TRUE(InputUnconsumed(InputKind::Left));

    // Drops the click kept above. Otherwise it would end automatic mode once the flag is set, and
    // the decide press would prove nothing.
    ModeInputConsumeAll();
    system->AutoModeCancelLKey = true;
    window.Press(InputKind::Decide);
    ModeInputCancel(*engine);
    EXPECT_FALSE(system->autoMode);
    EXPECT_TRUE(InputUnconsumed(InputKind::Decide));
}

TEST_F(ModesTest, RightClickOrWindowEraseEndsEveryModeWhateverTheFlags) {
    for (InputKind kind : {InputKind::Right, InputKind::Cancel}) {
        system->skipMode = system->autoMode = system->alreadySkipMode = true;
        // With these flags clear a left click or decide press would end no mode, so whatever ends
        // here is due to the press under test.
        system->SkipModeCancelLKey = system->AutoModeCancelLKey =
            system->AlreadySkipModeCancelLKey = false;
        window.Press(kind);
        ModeInputCancel(*engine);
        EXPECT_FALSE(system->skipMode);
        EXPECT_FALSE(system->autoMode);
        EXPECT_FALSE(system->alreadySkipMode);
        EXPECT_FALSE(InputUnconsumed(kind));  // consumed here
    }
}

// No press is made here: ModeInputCancel also settles which modes may stay on together. Skip mode
// and already-read skip each win over automatic mode.
TEST_F(ModesTest, ModeExclusiveKeepsOneModeByPriority) {
    system->ModeExclusive = true;
    system->skipMode = true;
    system->autoMode = true;
    ModeInputCancel(*engine);
    EXPECT_TRUE(system->skipMode);
    EXPECT_FALSE(system->autoMode);

    system->skipMode = false;
    system->alreadySkipMode = true;
    system->autoMode = true;
    ModeInputCancel(*engine);
    EXPECT_TRUE(system->alreadySkipMode);
    EXPECT_FALSE(system->autoMode);

    // With exclusiveness off the same pair of modes is left alone, so the earlier loss of
    // automatic mode came from the setting.
    system->ModeExclusive = false;
    system->autoMode = true;
    ModeInputCancel(*engine);
    EXPECT_TRUE(system->alreadySkipMode);
    EXPECT_TRUE(system->autoMode);
}

TEST_F(ModesTest, CommandsSetQueryAndConsume) {
    window.Press(InputKind::Decide);
    window.Press(InputKind::Right);
    // Switching the mode on consumes waiting presses; a right press left over would end the new
    // mode at the next ModeInputCancel.
    Command("SkipModeSet");
    EXPECT_TRUE(system->skipMode);
    EXPECT_FALSE(InputUnconsumed(InputKind::Decide));
    EXPECT_FALSE(InputUnconsumed(InputKind::Right));
    EXPECT_EQ(Command("SkipModeCheck")->integer, 1);
    Command("AutoModeSet");
    Command("AlreadySkipModeSet");
    EXPECT_EQ(Command("AutoModeCheck")->integer, 1);
    EXPECT_EQ(Command("AlreadySkipModeCheck")->integer, 1);
    Command("AllSkipModeReset");
    // A check answers 1 for a mode that is on, so the sum is 0 only with all three off.
    EXPECT_EQ(Command("SkipModeCheck")->integer + Command("AutoModeCheck")->integer +
                  Command("AlreadySkipModeCheck")->integer,
              0);

    // The answer is 0 here and in the next call although the flag is true after both, so it does
    // not report the setting.
    EXPECT_EQ(Command("ModeExclusive", {1})->integer, 0);
    EXPECT_TRUE(system->ModeExclusive);
    EXPECT_EQ(Command("ModeExclusive", {0, 0})->integer, 0);  // other counts change nothing
    EXPECT_TRUE(system->ModeExclusive);

    // Only a positive speed is taken. The answer is the speed in force, so 0 and -3 both give back
    // the 4 set first.
    EXPECT_EQ(Command("SkipScrollSpeed", {4})->integer, 4);
    EXPECT_EQ(Command("SkipScrollSpeed", {0})->integer, 4);
    EXPECT_EQ(Command("SkipScrollSpeed", {-3})->integer, 4);

    // With an argument the command sets the flag, without one it only reads it; both answer the
    // current value.
    EXPECT_EQ(Command("SkipModeCancelLKey", {0})->integer, 0);
    EXPECT_EQ(Command("SkipModeCancelLKey")->integer, 0);

    Command("ScriptSkipMode", {2});
    EXPECT_EQ(frame->skipMode, 2);
    // Forbidding skipping for the frame also ends a running skip mode and consumes the waiting
    // click, while 7 is no valid mode and leaves the frame at 0.
    system->skipMode = true;
    window.Press(InputKind::Left);
    Command("ScriptSkipMode", {0});
    EXPECT_EQ(frame->skipMode, 0);
    EXPECT_FALSE(system->skipMode);
    EXPECT_FALSE(InputUnconsumed(InputKind::Left));
    Command("ScriptSkipMode", {7});
    EXPECT_EQ(frame->skipMode, 0);
}

// The delay is accumulated time plus speed, kept between 0 and one day (86,400,000 ms). A negative
// accumulated time counts as 0, so -50 and 300 give 300, not 250. Two INT32_MAX values add up to
// 4,294,967,294, beyond int32_t, and give the one-day limit.
TEST_F(ModesTest, AutomaticDelayNeverGoesNegativeOrEndless) {
    struct Case {
        int32_t accumulated, speed;
        uint32_t expected;
    } cases[] = {
        {400, 1000, 1400},
        {0, -1, 0},
        {-50, 300, 300},
        {INT32_MAX, INT32_MAX, 24u * 60 * 60 * 1000},
    };
    for (const Case& c : cases) {
        system->autoModeWaitAccumulator = c.accumulated;
        Command("AutoSpeedSet", {c.speed});
        EXPECT_EQ(Command("AutoSpeedGet")->integer, c.speed);  // read back as set
        EXPECT_EQ(AutoModeDelay(*system), c.expected);
    }
}

TEST_F(ModesTest, InterpreterCancelsModesBeforeEachStatement) {
    // Leaves the loaded script's frame as the only one.
    ScriptFramePop(*engine, frame);
    system->skipMode = true;
    // The press is waiting before the script starts, so the mode has to end before the first
    // statement asks for it.
    window.Press(InputKind::Right);
    ASSERT_TRUE(RunSource("Flag[1] = SkipModeCheck();"));
    EXPECT_EQ(engine->Flag[1], 0);
}

// Before each statement the counters are looked at once and then only while
// something moved: a new press, a seen copy moved back, or another window.
// Each must be seen at the next statement after quiet ones.
TEST_F(ModesTest, InputAfterQuietStatementsIsSeenAtTheNextOne) {
    system->SkipModeCancelLKey = true;
    // Several calls without input let the counters come to rest, so the next change has to be
    // noticed from the quiet state. The check also shows that nothing left over ends the mode.
    auto quietThenSkipping = [&] {
        system->skipMode = true;
        for (int i = 0; i < 3; ++i) ModeInputCancel(*engine);
        EXPECT_TRUE(system->skipMode);
    };
    quietThenSkipping();
    window.Press(InputKind::Right);
    ModeInputCancel(*engine);
    EXPECT_FALSE(system->skipMode) << "a new press";

    quietThenSkipping();
    InputUnconsumeOne(InputKind::Decide);  // a wheel notch taken as a decide press
    ModeInputCancel(*engine);
    EXPECT_FALSE(system->skipMode) << "a seen copy moved back";
    // A decide press stays unconsumed after cancelling, so it is cleared before the next quiet
    // stretch.
    ModeInputConsumeAll();

    quietThenSkipping();
    {
        FakeWindow other;  // installs itself over `window`
        other.Press(InputKind::Cancel);
        ModeInputCancel(*engine);
        EXPECT_FALSE(system->skipMode) << "another window";
        EXPECT_FALSE(InputUnconsumed(InputKind::Cancel));
    }
    // The other window is gone at the end of its scope, and input comes from the fixture's window
    // again.
    quietThenSkipping();
    window.Press(InputKind::Left);
    ModeInputCancel(*engine);
    EXPECT_FALSE(system->skipMode) << "the first window again";
}

// A press made by another thread while a script loops ends the skip mode at
// the next statement: the loop stops by itself, in a frame that skips and in
// one that does not (the interpreter watches the input differently).
TEST_F(ModesTest, PressDuringALoopCancelsTheModesItKeepsTesting) {
    ScriptFramePop(*engine, frame);
    for (const int32_t frameSkip : {0, 1}) {
        SCOPED_TRACE(frameSkip);
        system->skipMode = true;
        // Reset for each round, as the round before leaves at least 1000 here and the presser
        // would not wait for the new loop.
        system->autoSpeed = 0;
        // Waiting for the count puts the press in the middle of the running loop, not before its
        // start.
        std::thread presser([this] {
            // AutoSpeedSet stores the loop's count where this thread can read it.
            while (system->autoSpeed.load() < 1000) std::this_thread::yield();
            window.Press(InputKind::Right);
        });
        // The loop has no exit but SkipModeCheck answering 0. The press comes after 1000 has been
        // stored, so Flag[2] ends at 1000 if the check of that same pass already sees it, or
        // higher.
        const bool ran = RunSource(
            "Flag[2] = 0;\r\n"
            "loop:\r\n"
            "Flag[2] = Flag[2] + 1;\r\n"
            "AutoSpeedSet(Flag[2]);\r\n"
            "Flag[1] = SkipModeCheck();\r\n"
            "If(Flag[1] > 0) { ScriptJump(loop); }\r\n",
            frameSkip);
        presser.join();
        EXPECT_TRUE(ran);
        EXPECT_EQ(engine->Flag[1], 0);
        EXPECT_GE(engine->Flag[2], 1000);
        EXPECT_FALSE(system->skipMode);
    }
}

// Unread text gets ten recorded delays of 30 ms, one per character; read text gets none. With
// frame mode 2, skipping ends the script after the first execution of the text, so only "a" is
// shown and Flag[1] stays 0.
TEST_F(ModesTest, AlreadyReadSkipPassesReadTextAndShowsUnreadTextWhole) {
    // A text statement runs once per character and its read byte is set at
    // the first: the rest of an unread message must still count as unread.
    ScriptFramePop(*engine, frame);
    system->alreadySkipMode = true;
    system->textSpeed = 30;
    struct Case {
        const char* what;
        int32_t frameSkip;
        bool read;
        const char* shown;
        size_t delays;  // of 30 ms each
        int32_t after;  // Flag[1]: 1 when the statement after the text ran
    } cases[] = {
        {"unread text at the text speed", 1, false, "abcdefghij", 10, 1},
        {"read text at once", 1, true, "abcdefghij", 0, 1},
        {"unread text where skipping ends the script", 2, false, "abcdefghij", 10, 1},
        {"read text where skipping ends the script", 2, true, "a", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layer(10)->TextClear();
        sleeps.clear();
        engine->Flag[1] = 0;
        engine->currentStatementAlreadyRead = 0;  // the statement before was unread
        uint8_t flags[64] = {};
        // Every byte is set, so the row does not depend on which byte belongs to which statement.
        if (c.read) std::fill(std::begin(flags), std::end(flags), uint8_t{1});
        ScriptFrame* f = Load("StrOut(\"abcdefghij\"); Flag[1] = 1;", c.frameSkip);
        // The fixture's provider gives no read flags, so they are attached between loading and
        // running. The frame keeps a pointer to the local array, which has to outlive the run.
        f->readFlags = flags;
        f->readFlagCount = sizeof flags;
        ASSERT_TRUE(ScriptRun(*engine));
        EXPECT_EQ(LayerText(10), c.shown);
        const auto delays = Sleeps();
        EXPECT_EQ(delays.size(), c.delays);
        for (const SleepRecord& d : delays) EXPECT_EQ(d.ms, 30u);
        EXPECT_EQ(engine->Flag[1], c.after);
        EXPECT_EQ(flags[0], 1);  // the text counts as read from now on
    }
}

}  // namespace
}  // namespace vexa::test
