// The executor and the run loop: blocks, pending targets, argument binding
// (variables, wrong kinds, nothing), the argument limit, text-output repeats,
// interrupt mode and positions that leave the code.
#include <atomic>
#include <thread>

#include "script/command_table.h"
#include "script/script_fixture.h"

namespace vexa::test {
namespace {

class ExecutorTest : public ScriptTest {};

// A test command bound for one test, put back afterwards.
class BoundCommand {
  public:
    BoundCommand(const char* name, CommandHandler handler) : name_(name) {
        EXPECT_TRUE(CommandTableBind(name, handler));
    }
    ~BoundCommand() { CommandTableBind(name_, nullptr); }

  private:
    const char* name_;
};

TEST_F(ExecutorTest, NestedIfElseRunsTheRightBlocks) {
    // If(1) { If(0) { F1=1 } else { F2=1 } } else { F3=1 }  F4=1
    // If(0) { F5=1 } else { If(1) { F6=1 } }
    ScriptBuilder b;
    auto set = [&](int flag) { b.Assign(b.Flag(flag), {b.Int(1)}); };
    b.Call("If", {b.Int(1)});
    b.Open();
    b.Call("If", {b.Int(0)});
    b.Open();
    set(1);
    b.Close();
    b.Statement(b.Word("else"));
    b.Open();
    set(2);
    b.Close();
    b.Close();
    b.Statement(b.Word("else"));
    b.Open();
    set(3);
    b.Close();
    set(4);
    b.Call("if", {b.Int(0)});
    b.Open();
    set(5);
    b.Close();
    b.Statement(b.Word("else"));
    b.Open();
    b.Call("If", {b.Int(1)});
    b.Open();
    set(6);
    b.Close();
    b.Close();
    b.Link();
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(Flag(1), 0);
    EXPECT_EQ(Flag(2), 1);
    EXPECT_EQ(Flag(3), 0);
    EXPECT_EQ(Flag(4), 1);
    EXPECT_EQ(Flag(5), 0);
    EXPECT_EQ(Flag(6), 1);
}

TEST_F(ExecutorTest, AnUnmatchedBraceSkipsNothingAndElseDoesNotLoop) {
    // If(0) { F1=1   (the "{" was never matched: its cell stays -1)
    // else { F2=1    (likewise)
    ScriptBuilder b;
    b.Call("If", {b.Int(0)});
    b.Open();
    b.Assign(b.Flag(1), {b.Int(1)});
    b.Statement(b.Word("else"));
    b.Open();
    b.Assign(b.Flag(2), {b.Int(1)});
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(Flag(1), 1);
    EXPECT_EQ(Flag(2), 1);
}

TEST_F(ExecutorTest, ATargetWaitsAcrossUnknownCommandsAndTextWordsClearIt) {
    // Flag[1] = ; NoSuchCommand(); Random(0)  -> the result of Random(0) (0) reaches Flag[1]
    // Flag[2] = ; "text" ; Random(0)          -> the text literal clears the target
    ScriptBuilder b;
    engine->Flag[1] = 7;
    engine->Flag[2] = 7;
    b.Statement(b.Flag(1));
    b.Call("=", {});
    b.Call("NoSuchCommand", {b.Int(3)});
    b.Call("Random", {b.Int(0)});
    b.Statement(b.Flag(2));
    b.Statement(b.Str("text"));
    b.Call("Random", {b.Int(0)});
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(Flag(1), 0);
    EXPECT_EQ(Flag(2), 7);
}

std::atomic<int> gCalls{0};
std::unique_ptr<Value> CountCalls(ScriptEngine&, int, ScriptArguments&) {
    ++gCalls;
    return nullptr;
}

TEST_F(ExecutorTest, EqualsWithoutArgumentsIsNeverCalled) {
    BoundCommand bound("=", &CountCalls);
    gCalls = 0;
    ScriptBuilder b;
    b.Statement(b.Flag(1));
    b.Call("=", {});
    b.Statement(b.Flag(1));
    b.Call("=", {b.Int(1)});
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(gCalls, 1);
}

// Records what each argument was bound as.
// (Pointers into the frame die with it: texts are copied.)
std::vector<ScriptArgument> gSeen;
std::vector<std::string> gSeenText;
std::vector<int32_t> gSeenValue;
int gSeenCount = 0;
std::unique_ptr<Value> Record(ScriptEngine&, int count, ScriptArguments& arguments) {
    gSeenCount = count;
    gSeen.assign(arguments.items.begin(), arguments.items.begin() + count);
    gSeenText.clear();
    gSeenValue.clear();
    for (int k = 0; k < count; ++k) {
        gSeenText.push_back(ArgumentText(arguments, count, k));
        gSeenValue.push_back(ArgumentInteger(arguments, count, k));
    }
    // A handler may write through integer arguments (and only those).
    for (int k = 0; k < count; ++k) *ArgumentCell(arguments, count, k) += 100;
    return nullptr;
}

TEST_F(ExecutorTest, ArgumentsBindByKindAndNothingIsReadAsTheOtherKind) {
    BoundCommand bound("NowScriptStateGet", &Record);
    engine->Flag[3] = 5;
    ScriptBuilder b;
    const uint32_t literal = b.Int(9);
    const uint32_t temp = b.Temp();
    b.Call("NowScriptStateGet",
           {b.Flag(3), literal, b.Str("abc"), b.BareFlag(), temp, b.Word("label"),
            b.Variable("String", 8), b.Named("tempglobalstring"), b.Flag(-1),
            b.Variable("GlobalFlag", 10000), b.Named("String")});
    // The literal's cell was written back: a second call sees 109.
    b.Call("NowScriptStateGet", {literal});
    ASSERT_TRUE(Run(b));
    ASSERT_EQ(gSeenCount, 1);
    EXPECT_EQ(gSeenValue[0], 109);
    EXPECT_EQ(Flag(3), 105);
    // The first call's bindings, checked through a fresh run.
    gSeen.clear();
    ScriptBuilder c;
    c.Call("NowScriptStateGet",
           {c.Flag(3), c.Str("abc"), c.BareFlag(), c.Temp(), c.Word("label"),
            c.Variable("String", 8), c.Named("tempglobalstring"), c.Flag(-1),
            c.Variable("GlobalFlag", 10000), c.Named("String"), c.Variable("GlobalFlag", 9999)});
    system->GlobalFlag[9999] = 1;
    ASSERT_TRUE(Run(c));
    ASSERT_EQ(gSeenCount, 11);
    EXPECT_EQ(gSeen[0].kind, ScriptArgumentKind::kInteger);
    EXPECT_EQ(gSeen[1].kind, ScriptArgumentKind::kText);
    EXPECT_EQ(gSeen[2].kind, ScriptArgumentKind::kNone);  // bare Flag
    EXPECT_EQ(gSeen[3].kind, ScriptArgumentKind::kNone);  // temporary without a value
    EXPECT_EQ(gSeen[4].kind, ScriptArgumentKind::kWord);
    EXPECT_EQ(gSeenText[4], "label");
    EXPECT_EQ(gSeenText[1], "abc");
    EXPECT_EQ(gSeen[5].kind, ScriptArgumentKind::kText);  // unset String: a new empty text
    EXPECT_EQ(String(8), "");
    EXPECT_EQ(gSeen[6].kind, ScriptArgumentKind::kNone);  // named string never set
    EXPECT_EQ(gSeen[7].kind, ScriptArgumentKind::kNone);  // Flag[-1]
    EXPECT_EQ(gSeen[8].kind, ScriptArgumentKind::kNone);  // GlobalFlag[10000]
    EXPECT_EQ(gSeen[9].kind, ScriptArgumentKind::kNone);  // a bare String has no slot
    EXPECT_EQ(system->GlobalFlag[9999], 101);
    // Out-of-range indexes showed their boxes; writing through them touched nothing.
    const auto shown = boxes.boxes();
    ASSERT_EQ(shown.size(), 4u);  // two in each run
    EXPECT_EQ(shown[2].text, "NomalFlag Out Of Area\n\n  Flag[-1]");
    EXPECT_EQ(shown[2].caption, "NomalFlag Out Of Area Error");
    EXPECT_EQ(shown[3].text, "GlobalFlag Out Of Area\n\n  GlobalFlag[10000]");
    EXPECT_EQ(shown[3].caption, "GlobalFlag Out Of Area Error");
}

TEST_F(ExecutorTest, StoresOutOfRangeChangeNothing) {
    ScriptBuilder b;
    b.Assign(b.Flag(65535), {b.Int(1)});
    b.Assign(b.Variable("GlobalFlag", 9999), {b.Int(2)});
    b.Assign(b.Flag(65536), {b.Int(3)});
    b.Assign(b.Variable("GlobalFlag", -1), {b.Int(4)});
    b.Assign(b.Variable("String", 65536), {b.Str("x")});
    b.Assign(b.Variable("GlobalString", 10000), {b.Str("x")});
    b.Assign(b.Variable("GlobalString", 9999), {b.Str("kept")});
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(Flag(65535), 1);
    EXPECT_EQ(system->GlobalFlag[9999], 2);
    auto text = GlobalStringGet(*system, 9999);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "kept");
    const auto shown = boxes.boxes();
    ASSERT_EQ(shown.size(), 2u);  // texts out of range store nothing and show nothing
    EXPECT_EQ(shown[0].text, "NomalFlag Out Of Area\n\n  Flag[65536]");
    EXPECT_EQ(shown[1].text, "GlobalFlag Out Of Area\n\n  GlobalFlag[-1]");
}

TEST_F(ExecutorTest, MoreThan128ArgumentsShowTheBoxAndBindOnly128) {
    BoundCommand bound("NowScriptStateGet", &Record);
    ScriptBuilder b;
    std::vector<uint32_t> many;
    for (int i = 0; i < 200; ++i) many.push_back(b.Int(i));
    b.Call("NowScriptStateGet", many);
    b.Assign(b.Flag(1), {b.Int(1)});  // the statement after it still runs
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(gSeenCount, 128);
    EXPECT_EQ(Flag(1), 1);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "ParameterCount \n\n [200]");
    EXPECT_EQ(boxes.boxes()[0].caption, "Parameter Area OverFlow");
}

TEST_F(ExecutorTest, ResultsOfNothingDoNotCrashHandlersOrLeaveStaleTemporaries) {
    // Wait(Flag); Wait(Wait(1)); Flag[1] = Random(5) + Wait(1); StringLength(5)
    ScriptBuilder b;
    b.Call("Wait", {b.BareFlag()});
    const uint32_t t1 = b.Temp();
    b.AssignCall(t1, "Wait", {b.Int(1)});
    b.Call("Wait", {t1});
    const uint32_t r = b.Temp();
    const uint32_t w = b.Temp();
    b.AssignCall(r, "Random", {b.Int(5)});
    b.AssignCall(w, "Wait", {b.Int(1)});
    b.Assign(b.Flag(1), {r, b.Word("+"), w});
    b.Assign(b.Flag(2), {b.Str("x")});
    b.AssignCall(b.Flag(3), "StringLength", {b.Int(5)});
    // A temporary that once held a number and then receives nothing holds nothing.
    const uint32_t again = b.Temp();
    b.AssignCall(again, "Random", {b.Int(0)});
    b.Statement(again);
    b.Call("=", {});
    b.Call("Wait", {b.Int(0)});
    b.AssignCall(b.Flag(4), "NumberToString", {again});
    ASSERT_TRUE(Run(b));
    EXPECT_GE(Flag(1), 0);
    EXPECT_LE(Flag(1), 5);
    EXPECT_EQ(Flag(2), 0);  // a text result stores its integer (0) into a number target
    EXPECT_EQ(Flag(3), 0);
    EXPECT_EQ(Flag(4), 0);
}

// A text output that writes one byte per run, as text output does.
std::unique_ptr<Value> OneByte(ScriptEngine& engine, int count, ScriptArguments&) {
    ScriptFrame* f = ScriptEngineTop(engine);
    ++gCalls;
    for (int k = 0; k < std::max(1, count / 2) && k < kStrOutPositionCount; ++k)
        ++f->strOutPositions[k];
    return nullptr;
}

TEST_F(ExecutorTest, TextOutputRepeatsUntilEveryTextIsOut) {
    BoundCommand bound("StrOut", &OneByte);
    gCalls = 0;
    ScriptBuilder b;
    b.Call("StrOut", {b.Str("abc")});  // 3 runs
    b.Call("StrOut", {b.Int(5)});      // a number has nothing to write out: 1 run
    b.Call("StrOut", {b.BareFlag()});  // nothing: 1 run
    std::vector<uint32_t> pairs;       // 40 arguments: only 16 positions exist
    for (int i = 0; i < 20; ++i) {
        pairs.push_back(b.Int(0));
        pairs.push_back(b.Str("xy"));
    }
    b.Call("StrOut", pairs);  // 2 runs
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(gCalls, 3 + 1 + 1 + 2);
}

TEST_F(ExecutorTest, CommandsThatAreNotBuiltRunOnceAndSaySo) {
    ScriptBuilder b;
    b.Call("StrOut", {b.Str("abc")});  // not built: must not repeat for ever
    b.Call("StrOut", {b.Str("abc")});
    b.Assign(b.Flag(1), {b.Int(1)});
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Run(b));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Flag(1), 1);
    // Said once per name, however often the script calls it.
    if (err.find("StrOut") != std::string::npos) {
        EXPECT_EQ(err.find("StrOut"), err.rfind("StrOut"));
    }
    EXPECT_FALSE(CommandTableIsBuilt(CommandTableFind("StrOut")));
}

TEST_F(ExecutorTest, InterruptModeRunsOnlyFlagOneCommands) {
    engine->interruptMode = 1;
    ScriptBuilder b;
    // If(0) still skips its block; Wait (flag 0) does nothing, TimerStart (flag 1) runs.
    b.Call("If", {b.Int(0)});
    b.Open();
    b.Assign(b.Flag(1), {b.Int(1)});
    b.Close();
    b.Call("TimerStart", {b.Int(3)});
    b.Call("Wait", {b.Int(100000)});
    b.Link();
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(Flag(1), 0);
    EXPECT_NE(system->timers[3], 0u);
}

std::unique_ptr<Value> JumpAway(ScriptEngine& engine, int count, ScriptArguments& arguments) {
    ScriptEngineTop(engine)->nextPc = ArgumentInteger(arguments, count, 0);
    return nullptr;
}

TEST_F(ExecutorTest, PositionsOutsideTheCodeEndTheFrame) {
    BoundCommand bound("NowScriptStateGet", &JumpAway);
    for (int32_t target : {-1, -1000, 1 << 30}) {
        ScriptBuilder b;
        b.Call("NowScriptStateGet", {b.Int(target)});
        b.Assign(b.Flag(1), {b.Int(1)});
        engine->Flag[1] = 0;
        ASSERT_TRUE(Run(b));
        EXPECT_EQ(Flag(1), 0) << target;
        EXPECT_TRUE(engine->frames.empty());
    }
}

TEST_F(ExecutorTest, ACachedCommandPositionOutsideTheTableIsLookedUpAgain) {
    ScriptBuilder b;
    b.AssignCall(b.Flag(1), "NumberToString", {b.Int(1)});
    b.AssignCall(b.Flag(2), "Random", {b.Int(0)});
    engine->Flag[2] = 5;
    ScriptFrame* frame = ScriptFramePush(*engine);
    ASSERT_TRUE(ScriptFrameInstall(*frame, "t", b.script));
    frame->script.records[b.Command("Random")].aux = 100000;  // as a damaged save might hold
    ASSERT_TRUE(ScriptRun(*engine));
    EXPECT_EQ(Flag(2), 0);
}

TEST_F(ExecutorTest, FlagResetClearsFlagsOnly) {
    engine->Flag[5] = 1;
    engine->String[5] = std::make_unique<std::string>("s");
    system->GlobalFlag[5] = 2;
    ScriptBuilder b;
    b.Call("FlagReset", {});
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(Flag(5), 0);
    EXPECT_EQ(String(5), "s");
    EXPECT_EQ(system->GlobalFlag[5], 2);
}

TEST_F(ExecutorTest, OperandResolveCreatesNothingAndShowsItsBoxes) {
    ScriptBuilder b;
    const uint32_t unset = b.Variable("String", 9);
    const uint32_t bad = b.Flag(70000);
    const uint32_t badString = b.Variable("GlobalString", 10000);
    const uint32_t literal = b.Int(42);
    b.Statement(literal);
    ScriptFrame* frame = ScriptFramePush(*engine);
    ASSERT_TRUE(ScriptFrameInstall(*frame, "t", b.script));
    EXPECT_EQ(ScriptOperandResolve(*engine, *frame, unset).kind, ScriptArgumentKind::kNone);
    EXPECT_EQ(String(9), "<unset>");
    EXPECT_EQ(ScriptOperandResolve(*engine, *frame, literal).integer, 42);
    EXPECT_EQ(ScriptOperandResolve(*engine, *frame, bad).kind, ScriptArgumentKind::kNone);
    EXPECT_EQ(ScriptOperandResolve(*engine, *frame, badString).kind, ScriptArgumentKind::kNone);
    EXPECT_EQ(ScriptOperandResolve(*engine, *frame, 99999).kind, ScriptArgumentKind::kNone);
    const auto shown = boxes.boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "FlagTable Out Of Area\n\n  Flag[70000]");
    EXPECT_EQ(shown[0].caption, "Flag Out Of Area Error");
    EXPECT_EQ(shown[1].text, "GlobalStringTable Out Of Area\n\n  GlobalStringFlag[10000]");
    EXPECT_EQ(shown[1].caption, "GlobalFlag Out Of Area Error");
}

TEST_F(ExecutorTest, ReadFlagsAreKeptPerStatement) {
    static uint8_t flags[64];
    std::fill(std::begin(flags), std::end(flags), 0);
    ScriptReadFlagsProviderSet([](const std::string&, uint32_t size) -> uint8_t* {
        return size <= sizeof flags ? flags : nullptr;
    });
    ScriptBuilder b;
    b.Assign(b.Flag(1), {b.Int(1)});  // statements at 0 and 1 ("=" 1 arg: 3 words)
    b.Assign(b.Flag(2), {b.Int(2)});
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 1);
    EXPECT_EQ(flags[2], 0);  // an argument word, never a statement
    EXPECT_EQ(flags[4], 1);
    EXPECT_EQ(engine->currentStatementAlreadyRead, 0);
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(engine->currentStatementAlreadyRead, 1);
}

TEST_F(ExecutorTest, ALoadRequestEndsTheOldStackAndServesTheSlot) {
    static int32_t loaded = -1;
    ScriptHooksGlobal().loadSlot = [](ScriptEngine&, int32_t slot) { loaded = slot; };
    ScriptBuilder b;
    b.Assign(b.Flag(1), {b.Int(1)});
    b.Assign(b.Flag(2), {b.Int(2)});
    system->loadSlot = 7;
    ScriptFrame* frame = ScriptFramePush(*engine);
    ASSERT_TRUE(ScriptFrameInstall(*frame, "t", b.script));
    // Set the request while the first statement runs.
    struct Setter {
        static std::unique_ptr<Value> Run(ScriptEngine& e, int, ScriptArguments&) {
            ScriptEngineSystem(e).loadRequest = true;
            return nullptr;
        }
    };
    BoundCommand bound("=", &Setter::Run);
    EXPECT_TRUE(ScriptRun(*engine));
    ScriptHooksGlobal().loadSlot = nullptr;
    EXPECT_EQ(loaded, 7);
    EXPECT_FALSE(system->loadRequest);
    EXPECT_TRUE(engine->frames.empty());
}

TEST_F(ExecutorTest, StopNowEndsTheRunWithFalse) {
    ScriptBuilder b;
    b.Label("loop");
    b.Call("ScriptJump", {b.Word("loop")});
    ScriptFrame* frame = ScriptFramePush(*engine);
    ASSERT_TRUE(ScriptFrameInstall(*frame, "t", b.script));
    std::thread stopper([&] {
        platform::SleepMs(20);
        system->stopNow = true;
    });
    EXPECT_FALSE(ScriptRun(*engine));
    stopper.join();
}

}  // namespace
}  // namespace vexa::test

namespace vexa::test {
namespace {

int gHookCalls = 0;
bool gSkipping = false;
int gSpeedCalls = 0;
bool gLastSkipScroll = false;
bool gLayersAttached = false;

TEST_F(ExecutorTest, HooksRunBeforeEveryStatementAndSkipModeTwoEndsTheFrame) {
    ScriptHooks& hooks = ScriptHooksGlobal();
    hooks.modeInputCancel = [](ScriptEngine&) { ++gHookCalls; };
    hooks.isSkipping = [](ScriptEngine&) { return gSkipping; };
    hooks.layerSpeedSet = [](ScriptEngine&, bool skipScroll) {
        ++gSpeedCalls;
        gLastSkipScroll = skipScroll;
    };
    hooks.layerListAttached = [](ScriptEngine&) { return gLayersAttached; };
    gLayersAttached = false;
    ScriptBuilder b;
    b.Assign(b.Flag(1), {b.Int(1)});
    b.Assign(b.Flag(2), {b.Int(2)});
    gHookCalls = 0;
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(gHookCalls, 4);   // two word statements, two "=" statements
    EXPECT_EQ(gSpeedCalls, 0);  // no layer list attached

    gLayersAttached = true;
    engine->Flag[1] = engine->Flag[2] = 0;
    gSkipping = true;
    ScriptFrame* frame = ScriptFramePush(*engine);
    ASSERT_TRUE(ScriptFrameInstall(*frame, "t", b.script));
    frame->skipMode = 1;
    ASSERT_TRUE(ScriptRun(*engine));
    EXPECT_EQ(Flag(2), 2);
    EXPECT_EQ(gSpeedCalls, 4);
    EXPECT_TRUE(gLastSkipScroll);

    // While skipping, a frame in skip mode 2 ends before its next statement.
    engine->Flag[1] = engine->Flag[2] = 0;
    frame = ScriptFramePush(*engine);
    ASSERT_TRUE(ScriptFrameInstall(*frame, "t", b.script));
    frame->skipMode = 2;
    ASSERT_TRUE(ScriptRun(*engine));
    EXPECT_EQ(Flag(1), 0);
    hooks = ScriptHooks{};
    gSkipping = false;
    gLayersAttached = false;
}

std::atomic<uint32_t> gSpeedEpoch{0};

// A frame in no skip mode, run with the mode hook's epoch, still puts the
// layers back to their normal speed (after a skipping frame left them fast),
// and never asks for the skip speed.
TEST_F(ExecutorTest, PlannedRunInNoSkipModeSetsTheNormalLayerSpeed) {
    ScriptHooks& hooks = ScriptHooksGlobal();
    hooks.modeInputCancel = [](ScriptEngine&) {};
    hooks.modeInputEpoch = &gSpeedEpoch;
    hooks.isSkipping = [](ScriptEngine&) { return true; };
    hooks.layerSpeedSet = [](ScriptEngine&, bool skipScroll) {
        ++gSpeedCalls;
        gLastSkipScroll = skipScroll;
    };
    hooks.layerListAttached = [](ScriptEngine&) { return gLayersAttached; };
    ScriptBuilder b;
    for (int i = 1; i <= 5; ++i) b.Assign(b.Flag(1), {b.Int(i)});
    for (const bool attached : {true, false}) {
        SCOPED_TRACE(attached);
        gLayersAttached = attached;
        gSpeedCalls = 0;
        gLastSkipScroll = true;  // as a skipping frame left it
        ASSERT_TRUE(Run(b));
        EXPECT_EQ(Flag(1), 5);
        EXPECT_FALSE(attached && gLastSkipScroll);
        EXPECT_EQ(gSpeedCalls > 0, attached);
    }
    hooks = ScriptHooks{};
    gLayersAttached = false;
}

std::atomic<uint32_t> gModeEpoch{0};
int gEpochHookCalls = 0;
int gMoveEpochOnCall = 0;  // the call after which the hook moves its epoch (0: every call)

// With an epoch, the mode hook runs before a planned statement only when the
// epoch moved since its last call, and then at that very statement; before a
// command whose handler runs, always.
TEST_F(ExecutorTest, ModeHookWithAnEpochRunsWhenItMovedAndBeforeEveryHandler) {
    ScriptHooks& hooks = ScriptHooksGlobal();
    hooks.modeInputCancel = [](ScriptEngine&) {
        ++gEpochHookCalls;
        if (gMoveEpochOnCall == 0 || gEpochHookCalls == gMoveEpochOnCall) ++gModeEpoch;
    };
    hooks.modeInputEpoch = &gModeEpoch;
    ScriptBuilder b;
    for (int i = 0; i < 10; ++i) b.Assign(b.Flag(1), {b.Int(i)});  // 20 planned statements
    struct Case {
        int moveOnCall;
        int calls;
    } cases[] = {
        {-1, 1},  // never moves: the first statement only
        {0, 20},  // moves at every call (a press stays pending): every statement
        {1, 2},   // moves once: the next statement calls, then all is quiet again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moveOnCall);
        gEpochHookCalls = 0;
        gMoveEpochOnCall = c.moveOnCall;
        ASSERT_TRUE(Run(b));
        EXPECT_EQ(gEpochHookCalls, c.calls);
        EXPECT_EQ(Flag(1), 9);
    }

    // A handler between planned statements: the hook runs before it though
    // the epoch stayed (handlers change what the hook looks at), and once
    // more as the planned statements take over again.
    ScriptBuilder mixed;
    mixed.Assign(mixed.Flag(1), {mixed.Int(1)});
    mixed.Call("Wait", {mixed.Int(0)});
    mixed.Assign(mixed.Flag(2), {mixed.Int(2)});
    gEpochHookCalls = 0;
    gMoveEpochOnCall = -1;
    ASSERT_TRUE(Run(mixed));
    EXPECT_EQ(gEpochHookCalls, 3);  // Flag[1], Wait, Flag[2]: not the two "="s
    hooks = ScriptHooks{};
}

}  // namespace
}  // namespace vexa::test
