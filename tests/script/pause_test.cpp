// The pause handshake between the window thread and the game thread: once
// ScriptEnginePauseAndWait has returned true, no statement runs until the
// window thread resumes.
#include <atomic>
#include <thread>

#include "script/command_table.h"
#include "script/script_fixture.h"

namespace vexa::test {
namespace {

class PauseTest : public ScriptTest {};

std::atomic<int> gInside{0};
std::atomic<int> gStatements{0};

// A statement that takes a little while, so the window thread often asks
// while one is running.
std::unique_ptr<Value> Busy(ScriptEngine&, int, ScriptArguments&) {
    ++gInside;
    ++gStatements;
    platform::SleepMs(1);
    --gInside;
    return nullptr;
}

TEST_F(PauseTest, NoStatementRunsWhileTheWindowThreadHoldsTheEngine) {
    ASSERT_TRUE(CommandTableBind("NowScriptStateGet", &Busy));
    ScriptBuilder b;
    b.Label("loop");
    b.Call("NowScriptStateGet", {});
    b.Call("ScriptJump", {b.Word("loop")});
    ScriptFrame* frame = ScriptFramePush(*engine);
    ASSERT_TRUE(ScriptFrameInstall(*frame, "t", b.script));
    std::thread game([&] { ScriptRun(*engine); });
    int held = 0;
    for (int i = 0; i < 50; ++i) {
        if (ScriptEnginePauseAndWait(*engine, 60000)) {
            ++held;
            const int before = gStatements;
            EXPECT_EQ(gInside, 0);
            platform::SleepMs(3);
            EXPECT_EQ(gStatements, before);
            EXPECT_EQ(gInside, 0);
        }
        ScriptEngineResume(*engine);
        platform::SleepMs(1);
    }
    system->stopNow = true;
    game.join();
    CommandTableBind("NowScriptStateGet", nullptr);
    EXPECT_EQ(held, 50);
    EXPECT_GT(gStatements, 0);
}

TEST_F(PauseTest, AWaitLetsTheWindowThreadInAndHoldsAfterwards) {
    ScriptBuilder b;
    b.Call("Wait", {b.Int(300)});
    b.Assign(b.Flag(1), {b.Int(1)});
    ScriptFrame* frame = ScriptFramePush(*engine);
    ASSERT_TRUE(ScriptFrameInstall(*frame, "t", b.script));
    std::thread game([&] { ScriptRun(*engine); });
    platform::SleepMs(50);
    // Not an ASSERT: the game thread must still be resumed and joined.
    EXPECT_TRUE(ScriptEnginePauseAndWait(*engine, 60000));
    platform::SleepMs(400);  // the wait has run out meanwhile
    EXPECT_EQ(Flag(1), 0);
    ScriptEngineResume(*engine);
    game.join();
    EXPECT_EQ(Flag(1), 1);
}

TEST_F(PauseTest, AnIdleEngineCountsAsHeld) {
    EXPECT_TRUE(ScriptEnginePauseAndWait(*engine, 0));
    ScriptEngineResume(*engine);
    EXPECT_TRUE(engine->pauseEvent->IsSet());
}

}  // namespace
}  // namespace vexa::test

namespace vexa::test {
namespace {

TEST_F(PauseTest, ResetKeepsThePauseEventAndTheVariables) {
    platform::Event* before = engine->pauseEvent.get();
    ASSERT_NE(before, nullptr);
    EXPECT_TRUE(before->IsSet());
    engine->Flag[1] = 4;
    engine->selectTransition = {7, 7};
    engine->keyWaitIconOn = 1;
    ScriptEngineReset(*engine);
    EXPECT_EQ(engine->pauseEvent.get(), before);
    EXPECT_EQ(engine->Flag[1], 4);
    EXPECT_EQ(engine->selectTransition[0], 2);
    EXPECT_EQ(engine->selectTransition[1], -1);
    EXPECT_EQ(engine->keyWaitIconOn, 0);
}

}  // namespace
}  // namespace vexa::test
