// Source compiled and run: what the variables hold afterwards.  The layout
// tests pin what the compiler emits; these show that it means what the
// source says once the interpreter runs it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/compiler.h"
#include "script/script_fixture.h"

namespace vexa::test {
namespace {

class CompilerRun : public ScriptTest {
  protected:
    // Compiles and runs; false when it does not compile or run.
    bool RunSource(std::string source) {
        ScriptBuilder builder;
        if (!ScriptCompile("run.vxs", source, builder.script)) return false;
        return Run(builder);
    }
};

TEST_F(CompilerRun, Expressions) {
    struct Case {
        const char* expression;
        int32_t value;
    } cases[] = {
        {"1 + 2 * 3", 7},
        {"(1 + 2) * 3", 9},
        {"10 - 4 - 3", 3},
        {"2 * 3 + 4 * 5", 26},
        {"7 / 2", 3},
        {"-7 / 2", -3},
        {"-7 % 2", -1},
        {"5 / 0", 0},
        {"010", 8},
        {"0x1F + 1", 32},
        {"-0x10", -16},
        {"08", 0},
        {"2 < 3", 1},
        {"3 < 2", 0},
        {"2 < 3 = 1", 1},
        {"4 > 3 + 2", 0},
        {"5 = 5", 1},
        {"3 * -2", -6},
        {"1 - -1", 2},
        {"((2 + 3) * (4 - 1))", 15},
        {"0xFFFFFFFF", 2147483647},
        {"Flag[100] * 2 + Flag[101]", 2 * 6 + 4},
        {"Flag[Flag[102] + 1]", 6},  // Flag[102] is 99, Flag[100] is 6
        {"Flag[(Flag[102] + 1)] - 1", 5},
    };
    for (const Case& c : cases) {
        engine->Flag[100] = 6;
        engine->Flag[101] = 4;
        engine->Flag[102] = 99;
        engine->Flag[1] = -12345;
        ASSERT_TRUE(RunSource(std::string("Flag[1] = ") + c.expression)) << c.expression;
        EXPECT_EQ(Flag(1), c.value) << c.expression;
    }
    EXPECT_EQ(boxes.count(), 0u);
}

TEST_F(CompilerRun, BlocksLabelsAndAssignments) {
    struct Case {
        const char* source;
        int32_t flag1;
        int32_t flag2;
    } cases[] = {
        {"If(1) { Flag[1] = 1 } else { Flag[1] = 2 }", 1, 0},
        {"If(0) { Flag[1] = 1 } else { Flag[1] = 2 }", 2, 0},
        {"Flag[3] = 5\nIf(Flag[3] > 4) {\n  If(Flag[3] < 5) { Flag[1] = 1 } else { Flag[1] = 2 }\n "
         " Flag[2] = 7\n}",
         2, 7},
        {"If(0) { If(1) { Flag[1] = 1 } Flag[2] = 1 } Flag[1] = Flag[1] + 10", 10, 0},
        {"if(0) { Flag[1] = 1 }\nFlag[2] = 3", 0, 3},
        // A loop through a label: count to 5.
        {"Flag[1] = 0\nloop\nFlag[1] = Flag[1] + 1\nIf(Flag[1] < 5) { ScriptJump(loop) }\nFlag[2] "
         "= Flag[1] * 2",
         5, 10},
        // Several statements on a line, with and without separators.
        {"Flag[1] = 1 Flag[2] = 2", 1, 2},
        {"Flag[1] = 1, Flag[2] = 2", 1, 2},
        // A comma is no separator of words: ",Flag" is a label, and "[2]=2"
        // after it has no variable to assign to.
        {"Flag[1]=1,Flag[2]=2", 1, 0},
        {"Flag[1] = 1; Flag[2] = (Flag[1] + 1) Flag[1] = 4", 4, 2},
        // A call's result goes straight into the target.
        {"Flag[1] = StringLength(\"abcd\") Flag[2] = StringLength(\"ab\") + 1", 4, 3},
        // Quoted signs do not count as groups.
        {"Flag[1] = StringLength(\")(\") + 1 Flag[2] = StringLength(\"]\") * 2", 3, 2},
    };
    for (const Case& c : cases) {
        engine->Flag[1] = 0;
        engine->Flag[2] = 0;
        ASSERT_TRUE(RunSource(c.source)) << c.source;
        EXPECT_EQ(Flag(1), c.flag1) << c.source;
        EXPECT_EQ(Flag(2), c.flag2) << c.source;
    }
    EXPECT_EQ(boxes.count(), 0u);
}

TEST_F(CompilerRun, TextsWithTrailBytesThatLookLikeSigns) {
    const std::string text = "\x83\x5C\x95\x5C\x81\x7B\x81\x7D\x81\x5B";  // ソ表＋±ー
    ASSERT_TRUE(
        RunSource("String[1] = \"" + text + "\" + \"}\"\n// " + text + "\nString[2] = String[1]"));
    EXPECT_EQ(String(1), text + "}");
    EXPECT_EQ(String(2), text + "}");
    EXPECT_EQ(boxes.count(), 0u);
}

TEST_F(CompilerRun, FaultySourcesRunAsTheyAreWritten) {
    // An empty right side assigns the script's first record, here Flag[5]; a
    // variable word cannot be called and stays alone; a bare Wait runs as a
    // call and the assignment after it stands.
    const struct {
        const char* source;
        int32_t flag1;
    } cases[] = {
        {"Flag[5] = 3\nFlag[1] = ;", 3},
        {"Flag[5] = 3\nFlag[1] = x", 3},
        {"Flag[5] = 3\nFlag(1)", 77},
        {"Flag[5] = 3\nWait Flag[1] = 1", 1},
    };
    for (const auto& c : cases) {
        engine->Flag[1] = 77;
        engine->Flag[5] = 0;
        RunSource(c.source);
        EXPECT_EQ(Flag(5), 3) << c.source;
        EXPECT_EQ(Flag(1), c.flag1) << c.source;
    }
}

}  // namespace
}  // namespace vexa::test
