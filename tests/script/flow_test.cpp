// Calls, jumps, returns and Restart across frames and files.
#include "script/script_commands.h"
#include "script/script_fixture.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

// Runs small scripts that call, jump, return and restart, and checks the path they took. Most
// tests put Trace statements between the flow commands, save the scripts with WriteImage and start
// the first with RunFile, so an image has to be written before a script that names it runs. The
// digits gathered in Flag[0] then spell the order of execution, while the frame stack and the
// recorded message boxes show whether the run ended without leftovers or errors.
class FlowTest : public ScriptTest {
  protected:
    void WriteImage(const std::string& name, const ScriptBuilder& b) {
        // The image is binary: building the string from the byte range keeps its zero bytes, where
        // a C string would end at the first.
        const auto image = ImageWrite(b.script);
        dir.Write(name, std::string(image.begin(), image.end()));
    }
    // Pushes a frame for the file, then runs until ScriptRun comes back. True does not prove that
    // the file ran: a missing or refused image leaves an empty frame that also ends with true, so
    // callers must check flags or boxes too.
    bool RunFile(const std::string& name) {
        ScriptCallFile(*engine, name);
        return ScriptRun(*engine);
    }
    TempDir dir;
};

// Flag[index] = Flag[index] * 10 + digit: a trace of what ran, in order.
void Trace(ScriptBuilder& b, int digit) {
    // With Flag[0] at 14, digit 2 gives 14 * 10 + 2 = 142. Digits must be 1 to 9, as a leading 0
    // would not show, and a trace past nine digits may overflow the 32-bit flag.
    b.Assign(b.Flag(0), {b.Flag(0), b.Word("*"), b.Int(10), b.Word("+"), b.Int(digit)});
}

// The first call starts sub at its top and Return keeps 5 from running; the second enters at
// "there" and simply runs off the end. Both ways of ending must resume main after its call: 1, 4,
// 2, 6, 3.
TEST_F(FlowTest, CallsIntoOtherFilesReturnToTheCaller) {
    // main: 1 ScriptCall("sub.vxs") 2 ScriptCall("sub.vxs", there) 3
    // sub:  4 Return() 5 there: 6
    ScriptBuilder main;
    Trace(main, 1);
    main.Call("ScriptCall", {main.Str("sub.vxs")});
    Trace(main, 2);
    main.Call("ScriptCall", {main.Str("sub.vxs"), main.Word("there")});
    Trace(main, 3);
    WriteImage("main.vxs", main);
    ScriptBuilder sub;
    Trace(sub, 4);
    sub.Call("Return", {});
    Trace(sub, 5);
    sub.Label("there");
    Trace(sub, 6);
    WriteImage("sub.vxs", sub);
    ASSERT_TRUE(RunFile("main.vxs"));
    EXPECT_EQ(Flag(0), 14263);
    EXPECT_TRUE(engine->frames.empty());
    EXPECT_EQ(boxes.count(), 0u);
}

// Neither sub nor leaf uses Return. When leaf ends, control must reach main's 2 although sub had
// nothing left to run, and the stack must still empty.
TEST_F(FlowTest, ACallAsTheLastStatementRunsInPlaceOfTheCaller) {
    // main: 1 ScriptCall(sub) 2 ; sub: 3 ScriptCall(leaf) ; leaf: 4 -> 1342
    ScriptBuilder main, sub, leaf;
    Trace(main, 1);
    main.Call("ScriptCall", {main.Str("sub.vxs")});
    Trace(main, 2);
    Trace(sub, 3);
    sub.Call("ScriptCall", {sub.Str("leaf.vxs")});
    Trace(leaf, 4);
    WriteImage("main.vxs", main);
    WriteImage("sub.vxs", sub);
    WriteImage("leaf.vxs", leaf);
    ASSERT_TRUE(RunFile("main.vxs"));
    EXPECT_EQ(Flag(0), 1342);
    EXPECT_TRUE(engine->frames.empty());
}

TEST_F(FlowTest, ALabelCallRunsAFreshCopyFromTheLabel) {
    // 1 ScriptCall(fn) 2 ScriptJump(end) fn: 3 [temp] Return() end: 4
    ScriptBuilder b;
    Trace(b, 1);
    b.Call("ScriptCall", {b.Word("fn")});
    Trace(b, 2);
    // Keeps the first frame out of fn. Without this jump it would fall into 3 and end at the
    // Return, giving 1323 instead of 1324.
    b.Call("ScriptJump", {b.Word("end")});
    b.Label("fn");
    Trace(b, 3);
    b.Call("Return", {});
    b.Label("end");
    Trace(b, 4);
    WriteImage("self.vxs", b);
    ASSERT_TRUE(RunFile("self.vxs"));
    EXPECT_EQ(Flag(0), 1324);
}

// A jump gives up its own frame but not the caller's: b ends straight into main, giving 1, 3, 4,
// 2. Had the jump come back to a, the 9 would show up before the 2.
TEST_F(FlowTest, JumpToAFileReturnsToTheFrameThatMadeTheCall) {
    // main: 1 ScriptCall(a) 2 ; a: 3 ScriptJump("b.vxs") ; b: 4   -> 1342
    ScriptBuilder main, a, b;
    Trace(main, 1);
    main.Call("ScriptCall", {main.Str("a.vxs")});
    Trace(main, 2);
    Trace(a, 3);
    a.Call("ScriptJump", {a.Str("b.vxs")});
    Trace(a, 9);  // never runs: the jump ends this frame
    Trace(b, 4);
    WriteImage("main.vxs", main);
    WriteImage("a.vxs", a);
    WriteImage("b.vxs", b);
    ASSERT_TRUE(RunFile("main.vxs"));
    EXPECT_EQ(Flag(0), 1342);
}

// Five bad commands each show one box and are then passed over, so the trace still counts 1 to 5.
// The 9 in other.vxs must not appear: a label missing from a file that exists may not start that
// file from its top.
TEST_F(FlowTest, MissingLabelsAndWrongArgumentsShowLabelErrors) {
    ScriptBuilder other;
    Trace(other, 9);
    WriteImage("other.vxs", other);
    ScriptBuilder b;
    Trace(b, 1);
    b.Call("ScriptCall", {b.Word("nowhere")});
    Trace(b, 2);
    b.Call("ScriptJump", {b.Word("nowhere")});
    Trace(b, 3);
    b.Call("ScriptJump", {b.Str("other.vxs"), b.Word("gone")});
    Trace(b, 4);
    b.Call("ScriptCall", {b.Int(5)});
    b.Call("ScriptCall", {b.Str("other.vxs"), b.Word("gone")});
    Trace(b, 5);
    WriteImage("main.vxs", b);
    ASSERT_TRUE(RunFile("main.vxs"));
    EXPECT_EQ(Flag(0), 12345);
    const auto shown = boxes.boxes();
    // Fatal on a mismatch, because the checks below index the list up to 4.
    ASSERT_EQ(shown.size(), 5u);
    for (const auto& box : shown) {
        EXPECT_EQ(box.caption, "Label Error");
        EXPECT_EQ(box.icon, platform::MbIcon::Stop);
    }
    EXPECT_EQ(shown[0].text,
              "ScriptCall Label Not "
              "Found\n\nCommand[ScriptCall]\nScripte[main.vxs]\n\nCallLabel[nowhere]");
    EXPECT_EQ(shown[1].text,
              "ScriptJump Label Not "
              "Found\n\nCommand[ScriptJump]\nScripte[main.vxs]\n\nJumpLabel[nowhere]");
    EXPECT_EQ(
        shown[2].text,
        "ScriptJump Label Not "
        "Found\n\nCommand[ScriptJump]\nScripte[main.vxs]\n\nJumpFile[other.vxs]\nJumpLabel[gone]");
    EXPECT_EQ(shown[3].text,
              "ScriptJump Parameter Error\n\nCommand[ScriptJump]\nScripte[main.vxs]\n\nParameter "
              "is NotLabelType and "
              "NotStringType");
    EXPECT_EQ(
        shown[4].text,
        "ScriptCall Label Not "
        "Found\n\nCommand[ScriptCall]\nScripte[main.vxs]\n\nCallFile[other.vxs]\nCallLabel[gone]");
}

TEST_F(FlowTest, CallsThatNeverReturnStopAtTheDepthLimit) {
    // again: Flag[1] += 1; ScriptCall(again); Flag[2] += 1
    // Every frame waits for the one it called, so without a limit each call
    // would hold one more compiled copy of the file for as long as it runs.
    ScriptBuilder b;
    // With a limit of 3, three frames would each add to Flag[1], the third one's call would be
    // refused with a box, and all three would then add to Flag[2] while unwinding.
    b.Label("again");
    b.Assign(b.Flag(1), {b.Flag(1), b.Word("+"), b.Int(1)});
    b.Call("ScriptCall", {b.Word("again")});
    // Keeps the call from being the last statement, so the calling frame has work left and must
    // stay on the stack.
    b.Assign(b.Flag(2), {b.Flag(2), b.Word("+"), b.Int(1)});
    WriteImage("deep.vxs", b);
    ASSERT_TRUE(RunFile("deep.vxs"));
    const int32_t frames = static_cast<int32_t>(kScriptCallDepthMax);
    EXPECT_EQ(Flag(1), frames);  // one frame per call, the first one included
    EXPECT_EQ(Flag(2), frames);  // each went on after its call
    EXPECT_TRUE(engine->frames.empty());
    const auto shown = boxes.boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "ScriptCall Error");
    EXPECT_EQ(shown[0].text,
              "ScriptCall Depth Over\n\nCommand[ScriptCall]\nScripte[deep.vxs]\n\nDepth[" +
                  std::to_string(frames) + "]");
}

TEST_F(FlowTest, ReturnStoresIntoTheEndingFramesTarget) {
    ScriptBuilder b;
    // Preset to 9 so that a stored 0 can be told from a flag nobody wrote.
    engine->Flag[1] = 9;
    engine->Flag[2] = 9;
    // The target is a statement of its own that waits for a result; Return fills it with its
    // argument before the frame goes away.
    b.AssignCall(b.Flag(1), "Return", {b.Int(7)});
    b.AssignCall(b.Flag(2), "Return", {});
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(Flag(1), 7);
    EXPECT_EQ(Flag(2), 9);  // never reached: the first Return ended the frame
    ScriptBuilder c;
    // Flag[2] still holds 9 from the first run, so the 0 expected below must come from a Return
    // without an argument.
    c.AssignCall(c.Flag(2), "Return", {});
    ASSERT_TRUE(Run(c));
    EXPECT_EQ(Flag(2), 0);
}

TEST_F(FlowTest, RestartAsksTheWindowAndOnlyATextNamesTheStartScript) {
    // Static because the hook is a plain function pointer, so its lambda cannot capture a local.
    static int32_t asked = -1;
    ScriptHooksGlobal().backToTitleCommand = [](ScriptEngine& e, int32_t ask) {
        asked = ask;
        if (ask != 0) ScriptEngineSystem(e).titleRequest = true;
    };
    engine->startScript = "start.vxs";
    ScriptBuilder a;
    a.Call("Restart", {a.Int(0), a.Int(5)});  // refused; a number names nothing
    ASSERT_TRUE(Run(a));
    EXPECT_EQ(engine->startScript, "start.vxs");
    ScriptBuilder b;
    b.Call("Restart", {b.Int(0), b.Str("other.vxs")});  // refused, but the name is taken
    Trace(b, 1);
    // The hook sets titleRequest for a nonzero ask, which ends the run with all frames dropped:
    // the trace stays at 1 and the 2 is not added.
    b.Call("Restart", {b.Int(1)});
    Trace(b, 2);
    ASSERT_TRUE(Run(b));
    // The hooks are global to the process, so one left set would also serve later tests.
    ScriptHooksGlobal().backToTitleCommand = nullptr;
    EXPECT_EQ(engine->startScript, "other.vxs");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Flag(0), 1);
    EXPECT_TRUE(engine->frames.empty());
}

}  // namespace
}  // namespace vexa::test
