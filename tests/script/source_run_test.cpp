// Scripts written as source, compiled and run: expressions, blocks and flow,
// Shift-JIS texts whose trail bytes look like syntax, and the round trip
// through a compiled image.
#include "script/compiler.h"
#include "script/script_fixture.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

class SourceRunTest : public ScriptTest {
  protected:
    bool Compile(const std::string& source, CompiledScript& out) {
        // The compiler is handed a copy, so the caller's source can still be shown in a failure
        // message or compiled again.
        std::string text = source;
        return ScriptCompile("test.vxs", text, out);
    }
    // Returns void because ASSERT macros need it. A failed ASSERT leaves only this helper; the
    // calling test goes on to its own checks.
    void RunSource(const std::string& source) {
        CompiledScript compiled;
        ASSERT_TRUE(Compile(source, compiled)) << source;
        ScriptFrame* frame = ScriptFramePush(*engine);
        ASSERT_TRUE(ScriptFrameInstall(*frame, "test.vxs", compiled)) << source;
        ASSERT_TRUE(ScriptRun(*engine));
    }
    // Through the loader, from a file on disk (a label call reloads it).
    void RunFile(const std::string& source) {
        dir.Write("test.vxs", source);
        ScriptCallFile(*engine, "test.vxs");
        ASSERT_TRUE(ScriptRun(*engine));
    }
    // Replaces the engine but keeps the settings object, so flags, strings and frames start anew
    // while whatever a script left in system carries over. The new engine has to be given its
    // system pointer again.
    void Fresh() {
        engine = std::make_unique<ScriptEngine>();
        engine->system = system.get();
    }
    TempDir dir;
};

TEST_F(SourceRunTest, ExpressionTable) {
    // Several rows pin down a rule that another reading would break: "10 - 4 - 3" is 3 from left
    // to right but would be 9 from the right, and "2 < 3 = 1" is 1 only if "<" is done before "=".
    // Division cuts toward zero, dividing by zero yields 0, and a leading 0 means octal.
    struct Case {
        const char* expression;
        int32_t expected;
    } cases[] = {
        {"1 + 2 * 3", 7},
        {"(1 + 2) * 3", 9},
        {"10 - 4 - 3", 3},
        {"2 < 3 = 1", 1},
        {"7 / 2", 3},
        {"-7 / 2", -3},
        {"-7 % 2", -1},
        {"5 / 0", 0},
        {"5 % 0", 0},
        {"010", 8},
        {"0x1F + 1", 32},
        {"-0x10", -16},
        {"+7", 7},
        {"3 > 2", 1},
        {"2 > 3", 0},
        {"4 = 4", 1},
        {"Flag[9] * 2 + 1", 13},
        {"-Flag[9]", -6},
        {"2 * -3", -6},
        {"2 * -Flag[9]", -12},
        {"5 - -Flag[9]", 11},
        {"Flag[Flag[8] + 1] + 0", 6},
        {"Random(0) + 5", 5},
        {"StringLength(\"abc\") * 2", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        Fresh();
        // The nested index relies on these two values: Flag[Flag[8] + 1] is Flag[9], which is 6.
        engine->Flag[8] = 8;
        engine->Flag[9] = 6;
        RunSource(std::string("Flag[1] = ") + c.expression + ";");
        EXPECT_EQ(Flag(1), c.expected);
    }
    // Counted over the whole table, so the divisions by zero must not raise a message either.
    EXPECT_EQ(boxes.count(), 0u);
}

TEST_F(SourceRunTest, BlocksAndFlow) {
    // Entered from the top, the file appends a 4 and returns; entered at "there", it appends a 5
    // and finishes by reaching its end.
    dir.Write("sub.vxs",
              "Flag[0] = Flag[0] * 10 + 4;\r\n"
              "Return();\r\n"
              "there:\r\n"
              "Flag[0] = Flag[0] * 10 + 5;\r\n");
    // Many rows multiply by 10 and add a digit, so the result spells the path taken. 142 means 1
    // in the caller, 4 in sub.vxs, then 2 back in the caller; 152 enters at the label instead. A
    // jump to a file gives 14 because the caller is not resumed.
    struct Case {
        const char* source;
        int32_t expected;
    } cases[] = {
        {"If(1) { Flag[0] = 1; } else { Flag[0] = 2; }", 1},
        {"If(0) { Flag[0] = 1; } else { Flag[0] = 2; }", 2},
        {"If(1) { If(0) { Flag[0] = 1; } else { Flag[0] = 3; } } else { Flag[0] = 2; }", 3},
        {"If(0) { Flag[0] = 1; } else { If(0) { Flag[0] = 4; } else { Flag[0] = 5; } }", 5},
        // "else" not directly before "{" does nothing: the second condition is
        // evaluated even though the first block ran.
        {"If(1) { Flag[0] = 1; } else If(1) { Flag[0] = Flag[0] * 10 + 2; }", 12},
        {"if(0) { Flag[0] = 1; } Flag[0] = Flag[0] + 3;", 3},
        {"TTE(5) { Flag[0] = 1; } Flag[0] = Flag[0] + 2;", 2},
        {"Case(1) { Flag[0] = 1; } Flag[0] = Flag[0] + 4;", 4},
        {"Flag[0] = 0; loop: Flag[0] = Flag[0] + 1; If(Flag[0] < 5) { ScriptJump(loop); }", 5},
        {"ScriptJump(skip); Flag[0] = 9; skip: Flag[0] = Flag[0] + 7;", 7},
        {"Flag[0] = 1; ScriptCall(\"sub.vxs\"); Flag[0] = Flag[0] * 10 + 2;", 142},
        {"Flag[0] = 1; ScriptCall(\"sub.vxs\", there); Flag[0] = Flag[0] * 10 + 2;", 152},
        {"Flag[0] = 1; ScriptCall(fn); Flag[0] = Flag[0] * 10 + 3; ScriptJump(end);"
         " fn: Flag[0] = Flag[0] * 10 + 2; Return(); end:",
         123},
        {"Flag[0] = 1; ScriptJump(\"sub.vxs\"); Flag[0] = 7;", 14},
        {"Flag[0] = 1; Restart(1); Flag[0] = 2;", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        Fresh();
        // Fresh does not touch the settings object, so this has to be cleared by hand between
        // cases.
        system->titleRequest = false;
        RunFile(c.source);
        EXPECT_EQ(Flag(0), c.expected);
        // However a script ends, by its last line, a jump to another file or Restart, no frame may
        // remain.
        EXPECT_TRUE(engine->frames.empty());
    }
    system->titleRequest = false;
    EXPECT_EQ(boxes.count(), 0u);
}

TEST_F(SourceRunTest, ShiftJisTrailBytesThatLookLikeSyntax) {
    // Trail bytes 0x5C (\), 0x7B ({), 0x7D (}) and 0x22 is never a trail byte,
    // but a quote must end the text right after a two-byte character.
    const std::string so = "\x83\x5C";     // ソ
    const std::string brace = "\x83\x7B";  // ボ
    const std::string close = "\x83\x7D";  // マ
    const std::string hyou = "\x95\x5C";   // 表
    std::string source;
    // A comment ending in ordinary text after these bytes must stop at the line end and leave the
    // next statement alone.
    source += "// " + so + brace + close + " comment\r\n";
    // The 0x5C stands right before the closing quote, where a reader going byte by byte could take
    // the pair for an escaped quote.
    source += "String[1] = \"" + so + "\";\r\n";
    source += "String[2] = \"" + brace + close + hyou + "\";\r\n";
    // The 0x7D inside the text must not close the block.
    source += "If(1) { String[3] = \"" + close + "\"; }\r\n";
    // The label name itself holds 0x5C and 0x7B. If the jump finds it, the next line is skipped
    // and Flag[1] stays 0.
    source += "ScriptJump(" + hyou + brace + ");\r\n";
    source += "Flag[1] = 9;\r\n";
    source += hyou + brace + ":\r\n";
    // StringLength counts bytes, so this one character gives 2.
    source += "Flag[2] = StringLength(\"" + so + "\");\r\n";
    RunSource(source);
    EXPECT_EQ(String(1), so);
    EXPECT_EQ(String(2), brace + close + hyou);
    EXPECT_EQ(String(3), close);
    EXPECT_EQ(Flag(1), 0);
    EXPECT_EQ(Flag(2), 2);
    EXPECT_EQ(boxes.count(), 0u);
}

TEST_F(SourceRunTest, ACompiledImageBehavesLikeItsSource) {
    // The loop runs with Flag[1] at 3, 2 and 1, adding 6, 4 and 2 to make 12. Random(4, 4) has
    // equal bounds and so gives a fixed 4, and "done!" adds 5 to make 9.
    const std::string source =
        "Flag[1] = 3;\r\n"
        "loop:\r\n"
        "Flag[2] = Flag[2] + Flag[1] * 2;\r\n"
        "Flag[1] = Flag[1] - 1;\r\n"
        "If(Flag[1] > 0) { ScriptJump(loop); } else { String[1] = \"done\" + \"!\"; }\r\n"
        "Flag[3] = Random(4, 4) + StringLength(String[1]);\r\n"
        "tempglobalstring = NumberToString(Flag[2]);\r\n";
    CompiledScript compiled;
    ASSERT_TRUE(Compile(source, compiled));
    // Scramble 1 makes ImageWrite XOR the data section, so the texts come out right only if the
    // loader undoes it with the same key.
    const auto image = ImageWrite(compiled, 1, kImageScrambleKey);
    dir.Write("image.vxs", std::string(image.begin(), image.end()));
    dir.Write("source.vxs", source);
    for (const char* file : {"source.vxs", "image.vxs"}) {
        SCOPED_TRACE(file);
        Fresh();
        ScriptCallFile(*engine, file);
        ASSERT_TRUE(ScriptRun(*engine));
        EXPECT_EQ(Flag(1), 0);
        EXPECT_EQ(Flag(2), 12);
        EXPECT_EQ(Flag(3), 9);
        EXPECT_EQ(String(1), "done!");
        ASSERT_TRUE(engine->tempGlobalString);
        EXPECT_EQ(*engine->tempGlobalString, "12");
    }
    EXPECT_EQ(boxes.count(), 0u);
}

TEST_F(SourceRunTest, RunErrorsNameCommandScriptAndValue) {
    // None of these errors stops the script: each statement reports its own and the next one still
    // runs. The undefined label does not make the compile fail either.
    RunSource(
        "Flag[70000] = 1; Wait(Flag[-2]); ScriptJump(nowhere2); String[1] = GlobalString[10000];");
    std::vector<std::string> captions;
    for (const auto& box : boxes.boxes()) captions.push_back(box.caption);
    // The compiler reports the undefined label first; the run reports the rest.
    ASSERT_GE(captions.size(), 4u);
    // The boxes are counted from the end because the compiler's reports come ahead of them. The
    // size check above also keeps n - 4 from wrapping below zero.
    const auto shown = boxes.boxes();
    const size_t n = shown.size();
    EXPECT_EQ(shown[n - 4].text, "NomalFlag Out Of Area\n\n  Flag[70000]");
    EXPECT_EQ(shown[n - 3].text, "NomalFlag Out Of Area\n\n  Flag[-2]");
    EXPECT_EQ(shown[n - 2].caption, "Label Error");
    EXPECT_EQ(shown[n - 2].text,
              "ScriptJump Label Not "
              "Found\n\nCommand[ScriptJump]\nScripte[test.vxs]\n\nJumpLabel[nowhere2]");
    EXPECT_EQ(shown[n - 1].caption, "GlobalString Out Of Area Error");
    // The failed read must leave the target unset, not store an empty text in it.
    EXPECT_EQ(String(1), "<unset>");
}

}  // namespace
}  // namespace vexa::test

namespace vexa::test {
namespace {

TEST_F(SourceRunTest, NamedStringsAndGlobalVariables) {
    const std::string hero = "\x8e\xe5\x90\x6c\x8c\xf6";                             // 主人公
    const std::string general = "\x94\xc4\x97\x70\x95\xb6\x8e\x9a\x95\xcf\x90\x94";  // 汎用文字変数
    // The values build on each other: the first name holds one two-byte character, the second adds
    // "b", and String[1] adds "t", four bytes in all. In Flag[1] = String[1] = "..." the first "="
    // assigns and the second compares, which gives 1.
    RunSource(hero + " = \"\x83\x5C\"; " + general + " = " + hero +
              " + \"b\"; tempglobalstring = \"t\";"
              " String[1] = " +
              general +
              " + tempglobalstring; GlobalString[9999] = String[1];"
              " GlobalFlag[3] = StringLength(GlobalString[9999]); Flag[1] = String[1] = \"\x83\x5C"
              "bt\";"
              " Flag[2] = GlobalString[5] = \"\"; String[2] = GlobalString[6];");
    // This name is read back from the settings object, while the general string below belongs to
    // the engine.
    auto name = ProtagonistNameGet(*system);
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, "\x83\x5C");
    ASSERT_TRUE(engine->generalString);
    // The literal is split because a hex escape takes in every hex digit after it: unsplit, the
    // "b" would become part of \x5C.
    EXPECT_EQ(*engine->generalString,
              "\x83\x5C"
              "b");
    EXPECT_EQ(String(1),
              "\x83\x5C"
              "bt");
    // 9999 is the last valid index; the test above shows 10000 being refused.
    auto global = GlobalStringGet(*system, 9999);
    ASSERT_TRUE(global);
    EXPECT_EQ(*global,
              "\x83\x5C"
              "bt");
    EXPECT_EQ(system->GlobalFlag[3], 4);
    EXPECT_EQ(Flag(1), 1);
    EXPECT_EQ(Flag(2), 1);  // an unset GlobalString compares as an empty text
    EXPECT_EQ(boxes.count(), 0u);
}

}  // namespace
}  // namespace vexa::test
