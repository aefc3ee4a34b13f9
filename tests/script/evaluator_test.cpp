// The run-time evaluator: integer expressions by precedence, text joins and
// comparisons, and what it does with operands that designate nothing.
#include <climits>
#include <string>
#include <variant>
#include <vector>

#include "script/script_commands.h"
#include "script/script_fixture.h"

namespace vexa::test {
namespace {

// A token of an expression as the compiler hands it to "=".
struct Tok {
    enum Kind { kInt, kOp, kText, kBareFlag, kEmptyTemp, kFlag } kind;
    int32_t value = 0;
    std::string text;
};
Tok I(int32_t v) {
    return {Tok::kInt, v, {}};
}
Tok O(const char* op) {
    return {Tok::kOp, 0, op};
}
Tok T(const char* text) {
    return {Tok::kText, 0, text};
}
Tok F(int32_t index) {
    return {Tok::kFlag, index, {}};
}

class EvaluatorTest : public ScriptTest {
  protected:
    // Flag[0] = tokens; returns Flag[0] (preset to `before`).
    int32_t Evaluate(const std::vector<Tok>& tokens, int32_t before = 12345) {
        engine->Flag[0] = before;
        ScriptBuilder b;
        std::vector<uint32_t> records;
        for (const Tok& t : tokens) {
            switch (t.kind) {
                case Tok::kInt:
                    records.push_back(b.Int(t.value));
                    break;
                case Tok::kOp:
                    records.push_back(b.Word(t.text));
                    break;
                case Tok::kText:
                    records.push_back(b.Str(t.text));
                    break;
                case Tok::kBareFlag:
                    records.push_back(b.BareFlag());
                    break;
                case Tok::kEmptyTemp:
                    records.push_back(b.Temp());
                    break;
                case Tok::kFlag:
                    records.push_back(b.Flag(t.value));
                    break;
            }
        }
        b.Statement(b.Flag(0));
        b.Call("=", records);
        EXPECT_TRUE(Run(b));
        return Flag(0);
    }
};

TEST_F(EvaluatorTest, IntegerExpressionsFollowPrecedenceAndWrap) {
    engine->Flag[7] = 6;
    struct Case {
        std::vector<Tok> tokens;
        int32_t expected;
    } cases[] = {
        {{I(1), O("+"), I(2), O("*"), I(3)}, 7},
        {{I(10), O("-"), I(4), O("-"), I(3)}, 3},
        {{I(2), O("<"), I(3), O("="), I(1)}, 1},
        {{I(3), O(">"), I(2), O(">"), I(0)}, 1},
        {{I(7), O("/"), I(2)}, 3},
        {{I(-7), O("/"), I(2)}, -3},
        {{I(-7), O("%"), I(2)}, -1},
        {{I(5), O("/"), I(0)}, 0},
        {{I(0), O("/"), I(5)}, 0},
        {{I(5), O("%"), I(0)}, 0},
        {{I(INT_MIN), O("/"), I(-1)}, INT_MIN},
        {{I(INT_MIN), O("%"), I(-1)}, 0},
        {{I(INT_MAX), O("+"), I(1)}, INT_MIN},
        {{I(65536), O("*"), I(65536)}, 0},
        // A leading operator applies to 0: a leading "-" negates.
        {{O("-"), F(7)}, -6},
        {{O("-"), F(7), O("*"), I(2)}, -12},
        // A sign after an operator belongs to the operand that follows.
        {{I(3), O("*"), O("-"), F(7)}, -18},
        {{I(5), O("-"), O("-"), F(7)}, 11},
        {{I(5), O("+"), O("-"), F(7)}, -1},
        // Operators that the integer path does not know are ignored.
        {{I(5), O("^"), I(2)}, 2},
        // Too few operands read as 0, never below the stack.
        {{I(1), O("+"), O("+")}, 1},
        {{O("*")}, 0},
        // Several levels unwind in order; operands with no operator between
        // them leave the last one as the value.
        {{I(2), O("*"), I(3), O("-"), I(4), O("*"), I(5), O("+"), I(1)}, -13},
        {{I(1), O("+"), I(2), O("*"), I(3), O("<"), I(8), O("-"), I(1)}, 0},
        {{I(2), I(3)}, 3},
        {{I(2), I(3), O("*"), I(4)}, 12},
        // Texts in an integer expression are ignored.
        {{I(4), O("+"), T("abc"), O("+"), I(1)}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        engine = std::make_unique<ScriptEngine>();
        engine->system = system.get();
        engine->Flag[7] = 6;
        EXPECT_EQ(Evaluate(c.tokens), c.expected);
    }
}

TEST_F(EvaluatorTest, OperandsThatDesignateNothingCountAsZero) {
    EXPECT_EQ(Evaluate({Tok{Tok::kBareFlag, 0, {}}, O("+"), I(4)}), 4);
    EXPECT_EQ(Evaluate({I(4), O("+"), Tok{Tok::kEmptyTemp, 0, {}}}), 4);
    EXPECT_EQ(Evaluate({I(4), O("+"), F(70000)}), 4);
    EXPECT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.boxes()[0].caption, "NomalFlag Out Of Area Error");
}

TEST_F(EvaluatorTest, TextsJoinCompareAndAnEmptyJoinKeepsTheTarget) {
    ScriptBuilder b;
    engine->String[2] = std::make_unique<std::string>("old");
    engine->String[4] = std::make_unique<std::string>("");
    // String[1] = "ab" + "cd" + 5
    b.Statement(b.Variable("String", 1));
    b.Call("=", {b.Str("ab"), b.Word("+"), b.Str("cd"), b.Word("+"), b.Int(5)});
    // String[2] = String[4] + ""  (joins to nothing: String[2] keeps "old")
    b.Statement(b.Variable("String", 2));
    b.Call("=", {b.Variable("String", 4), b.Word("+"), b.Str("")});
    // Flag[1] = "x" + "y" = "xy";  Flag[2] = "x" = "y"
    b.Statement(b.Flag(1));
    b.Call("=", {b.Str("x"), b.Word("+"), b.Str("y"), b.Word("="), b.Str("xy")});
    b.Statement(b.Flag(2));
    engine->Flag[2] = 9;
    b.Call("=", {b.Str("x"), b.Word("="), b.Str("y")});
    // String[3] = "\x83\x5C" (one text: copied as it stands)
    b.Statement(b.Variable("String", 3));
    b.Call("=", {b.Str("\x83\x5C")});
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(String(1), "abcd");
    EXPECT_EQ(String(2), "old");
    EXPECT_EQ(Flag(1), 1);
    EXPECT_EQ(Flag(2), 0);
    EXPECT_EQ(String(3), "\x83\x5C");
}

TEST_F(EvaluatorTest, AnIntegerFirstTokenTakesTheIntegerPath) {
    ScriptBuilder b;
    b.Statement(b.Variable("String", 1));
    b.Call("=", {b.Int(3), b.Word("+"), b.Str("text")});
    b.Statement(b.Flag(1));
    b.Call("=", {b.Int(3), b.Word("+"), b.Str("text")});
    engine->String[1] = std::make_unique<std::string>("kept");
    ASSERT_TRUE(Run(b));
    // A number is never stored as a text.
    EXPECT_EQ(String(1), "kept");
    EXPECT_EQ(Flag(1), 3);
}

}  // namespace
}  // namespace vexa::test

namespace vexa::test {
namespace {

// A caller that claims more arguments than the vector holds gets the value of
// the vector's arguments; nothing past it is read.
TEST(EvaluatorLimits, ACountAboveTheVectorReadsOnlyTheVector) {
    auto arguments = std::make_unique<ScriptArguments>();
    const std::string text = "a";
    ScriptArgument& first = arguments->items[0];
    first.kind = ScriptArgumentKind::kText;
    first.text = text.c_str();
    first.recordType = kRecordTextLiteral;
    Value v;
    EXPECT_TRUE(ScriptEvaluate(kArgumentCapacity + 500, *arguments, v));
    EXPECT_EQ(v.kind, kValueText);
    EXPECT_EQ(v.text, "a");
    int32_t one = 1;
    first = ScriptArgument{};
    first.kind = ScriptArgumentKind::kInteger;
    first.cell = &one;
    first.recordType = kRecordIntegerLiteral;
    EXPECT_TRUE(ScriptEvaluate(kArgumentCapacity + 500, *arguments, v));
    EXPECT_EQ(v.kind, kValueInteger);
    EXPECT_EQ(v.integer, 1);
}

}  // namespace
}  // namespace vexa::test
