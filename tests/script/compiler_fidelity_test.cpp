// Scripts with signs and shapes that look like mistakes, compiled and run:
// whether they load, what the compiler says about them on standard error,
// which boxes appear and what the variables hold afterwards.  Existing games
// rely on each of these loading and running this way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/compiler.h"
#include "script/script_fixture.h"
#include "script/script_loader.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

class CompilerFidelity : public ScriptTest {
  protected:
    struct Outcome {
        bool loaded = false;
        std::string warnings;  // standard error of the compilation
    };

    Outcome CompileAndRun(std::string source) {
        Outcome out;
        ScriptBuilder builder;
        testing::internal::CaptureStderr();
        out.loaded = ScriptCompile("run.vxs", source, builder.script);
        out.warnings = testing::internal::GetCapturedStderr();
        if (out.loaded) {
            EXPECT_TRUE(Run(builder));
        }
        return out;
    }

    void Fresh() {
        engine = std::make_unique<ScriptEngine>();
        engine->system = system.get();
    }
};

// The start of a box as "caption: text".
const std::string kLabelNotFound = "Vexa Compiler Error: LABEL not found ";
const std::string kLabelRepetition = "Vexa Compiler Error: LABEL repetition ";
const std::string kCommandNotFound = "Vexa Compiler Error: Command not found ";

TEST_F(CompilerFidelity, SourcesLoadAndStoreAsWritten) {
    struct Case {
        const char* source;
        int flag;          // the variable checked afterwards
        int32_t expected;  // what it holds (every Flag starts at 0, Flag[9] at 9)
        const char* warning;
        std::string box;  // the start of the one box expected ("" for none)
    } cases[] = {
        // Signs that are no operators pass the checks and are passed over
        // where the expression is evaluated: "!=" compares as "=".  Each
        // becomes an empty word, which no label defines.
        {"If(Flag[1] != 0) { Flag[2] = 1 }", 2, 1,
         "vexa: run.vxs line 1: \"!\" passed over: no operator of the evaluator\n", kLabelNotFound},
        {"If(Flag[9] != 0) { Flag[2] = 1 }", 2, 0,
         "vexa: run.vxs line 1: \"!\" passed over: no operator of the evaluator\n", kLabelNotFound},
        // "&" is an empty word: the value is the last operand.
        {"Flag[8] = 0\n\nFlag[3] = (Flag[9] & 0) + 1", 3, 1,
         "vexa: run.vxs line 3: \"&\" passed over: no operator of the evaluator\n", kLabelNotFound},
        // At statement level the sign ends the right side like any other
        // separator; the rest of the line stands alone.
        {"Flag[3] = 5 | 2", 3, 5,
         "vexa: run.vxs line 1: \"|\" passed over: no operator of the evaluator\n", ""},
        // "^" is an operator token the evaluator does not know: passed over,
        // the value is the last operand, and the word "^" names no label.
        {"Flag[3] = 6 ^ 2", 3, 2,
         "vexa: run.vxs line 1: \"^\" passed over: no operator of the evaluator\n", kLabelNotFound},
        // One line for each line that holds such signs, naming them.
        {"Flag[3] = 4 ? 1 ^ 2\nFlag[8] = 0\nIf(1 & 1) { } // |", 3, 4,
         "vexa: run.vxs line 1: \"?\" \"^\" passed over: no operator of the evaluator\n"
         "vexa: run.vxs line 3: \"&\" passed over: no operator of the evaluator\n",
         kLabelNotFound},
        // ... but none for signs inside quoted text or comments.
        {"String[1] = \"a != b?\" // a && b\nFlag[3] = 7", 3, 7, "", ""},
        // An assignment without a variable on its left compiles nothing.
        {"x = 5 Flag[3] = 6", 3, 6,
         "vexa: run.vxs line 1: \"= 5\" has no variable to assign to; nothing is compiled\n", ""},
        // A right side without a value assigns record 0, here Flag[3] (so
        // GlobalFlag[49] gets 7); the call without a command still has its
        // box.
        {"Flag[3] = 7 GlobalFlag[49] = Sub()", 49, 7,
         "vexa: run.vxs line 1: \"=\": the value is missing or incomplete\n", kCommandNotFound},
        // One that ends with an operator compiles as it stands: 0 + 5.
        {"Flag[3] = 5 +", 3, 5,
         "vexa: run.vxs line 1: \"= 5 +\": the value is missing or incomplete\n", ""},
        // An index that names no integer reads a label's cell: its position
        // (the label follows the four words of the first statement).
        {"Flag[8] = 0 here Flag[here] = 8", 4, 8,
         "vexa: run.vxs line 1: the index [here] names no integer\n", ""},
        // A block that is never closed skips nothing.
        {"If(0) { Flag[3] = 2 Flag[5] = StringLength(})", 3, 2,
         "vexa: run.vxs line 1: this \"{\" is never closed; a skip of its block skips nothing\n",
         ""},
        // "," separates nothing: after a blank it is a label of its own ...
        {"Flag[3] = 1, Flag[4] = 2", 4, 2, "", ""},
        // ... so a second one is a second definition of the same label.
        {"Flag[3] = 1, Flag[4] = 2, Flag[5] = 3", 5, 3, "", kLabelRepetition},
        // ... and glued to a word it is part of that word: ",Flag" is a
        // label and the assignment after it has no variable.
        {"Flag[3]=1,Flag[4]=2", 4, 0,
         "vexa: run.vxs line 1: \"=2\" has no variable to assign to; nothing is compiled\n", ""},
        // A quoted text at statement level: only the quote marks are passed
        // over, and what they quote runs.
        {"\"Flag[3] = 3;\" Flag[4] = 4", 3, 3, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        Fresh();
        engine->Flag[9] = 9;
        test::MessageBoxRecorder recorder;
        Outcome o = CompileAndRun(c.source);
        ASSERT_TRUE(o.loaded);
        if (c.flag == 49) {
            EXPECT_EQ(system->GlobalFlag[49], c.expected);
        } else {
            EXPECT_EQ(Flag(c.flag), c.expected);
        }
        EXPECT_EQ(o.warnings, c.warning);
        if (c.box.empty()) {
            EXPECT_TRUE(recorder.boxes().empty()) << recorder.boxes()[0].text;
        } else {
            ASSERT_EQ(recorder.boxes().size(), 1u);
            std::string box = recorder.boxes()[0].caption + ": " + recorder.boxes()[0].text;
            EXPECT_EQ(box.substr(0, c.box.size()), c.box);
        }
    }
}

TEST_F(CompilerFidelity, ASignThatIsNoOperatorIsAnEmptyWord) {
    // The label box names the empty word: "String:[]".
    test::MessageBoxRecorder recorder;
    Outcome o = CompileAndRun("Flag[1] = 2\nIf(Flag[1] != 3) { Flag[2] = 1 }");
    ASSERT_TRUE(o.loaded);
    ASSERT_EQ(recorder.boxes().size(), 1u);
    const std::string text = recorder.boxes()[0].text;
    EXPECT_EQ(text.substr(0, 16), "LABEL not found ");
    EXPECT_TRUE(text.ends_with("\n\nString:[]")) << text;
    EXPECT_EQ(Flag(2), 0);  // 2 = 3 is false
}

TEST_F(CompilerFidelity, TooManyArgumentsCompileAndTheExecutorSaysSo) {
    // 65 terms are 129 tokens for one "=" statement: the compiler takes them
    // with a line on standard error, the executor shows its box when the
    // statement runs and binds the first 128.
    std::string sum = "Flag[1] = 1";
    for (int i = 0; i < 64; ++i) sum += "+1";
    test::MessageBoxRecorder recorder;
    Outcome o = CompileAndRun(sum);
    ASSERT_TRUE(o.loaded);
    EXPECT_EQ(o.warnings,
              "vexa: run.vxs line 1: 129 arguments or tokens in one statement; the executor binds "
              "the first 128\n");
    ASSERT_EQ(recorder.boxes().size(), 1u);
    EXPECT_EQ(recorder.boxes()[0].caption, "Parameter Area OverFlow");
}

TEST_F(CompilerFidelity, TooDeepANestingIsAScriptThatCannotBeConverted) {
    TempDir dir;
    dir.Write("deep.vxs", "Wait(0)\r\nFlag[1] = " + std::string(300, '(') + "1" +
                              std::string(300, ')') + "\r\n");
    test::MessageBoxRecorder recorder;
    testing::internal::CaptureStderr();
    ScriptCallFile(*engine, "deep.vxs");
    std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("vexa: deep.vxs line 2: expressions nested more than 200 deep; the "
                            "script is refused\n"),
              std::string::npos)
        << warnings;
    ASSERT_EQ(recorder.boxes().size(), 1u);
    EXPECT_EQ(recorder.boxes()[0].caption, "Script Convert Error");
}

}  // namespace
}  // namespace vexa::test
