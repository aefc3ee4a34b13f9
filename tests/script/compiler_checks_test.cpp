// The source checks that run before a script compiles, their boxes with line
// numbers, the normalisation, and Shift-JIS text whose trail bytes look like
// signs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "script/compiler.h"
#include "script/source_checks.h"
#include "support/message_box_recorder.h"

namespace vexa {
namespace {

using platform::MbButtons;
using platform::MbResult;

std::string Num(int n) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "[%12d]", n);
    return buffer;
}

// Bodies of the boxes, after the Japanese name of each error.
const std::string kQuote =
    "Quotation Symmetry Error\x81i\x83N\x83H\x81[\x83"
    "e\x81[\x83V\x83\x87\x83\x93\x91\xCE\x89\x9E\x83G\x83\x89\x81[\x81j\n";
const std::string kParen =
    "Parenthesis Symmetry Error\x81i\x8A\x87\x8C\xCA()\x91\xCE\x89\x9E\x83G\x83\x89\x81[\x81j\n";
const std::string kBracket =
    "Parenthesis Symmetry Error\x81i\x8A\x87\x8C\xCA[]\x91\xCE\x89\x9E\x83G\x83\x89\x81[\x81j\n";
const std::string kBrace =
    "Parenthesis Symmetry Error\x81i\x8A\x87\x8C\xCA{}\x91\xCE\x89\x9E\x83G\x83\x89\x81[\x81j\n";
const std::string kFlag =
    "Flag Discrimination search Error\x81iFlag\x8E\xAF\x95\xCA\x8Eq\x83G\x83\x89\x81[ "
    "[]"
    "\x82\xCC\x91O\x82\xC9\"Flag\"\"GlobalFlag\"\x93\x99\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8"
    "\x82\xDC\x82\xB9\x82\xF1\x81j\n";
const std::string kCalc =
    "Calculation Method Error\x81i\x8Cv\x8EZ\x8BL\x8D\x86\x83G\x83\x89\x81[\x81j\n";
const std::string kSpace =
    "Double-byte Space Character Error\x81i\x91S\x8Ap\x83X\x83y\x81[\x83X\x83G\x83\x89\x81[\x81j\n";

std::string Symmetry(const std::string& head, int count, int line, const std::string& text) {
    return head + "Symmetry Difference Count:" + Num(count) +
           "\nLine:                     " + Num(line) + "\nString:                   [" + text +
           "]";
}
std::string Lined(const std::string& head, int line, const std::string& text) {
    return head + "Line:  " + Num(line) + "\nString:[" + text + "]";
}

struct Outcome {
    bool ok;
    std::vector<std::string> texts;
    std::vector<MbButtons> buttons;
};

Outcome Compile(std::string source, std::vector<MbResult> answers = {}) {
    test::MessageBoxRecorder recorder;
    for (MbResult a : answers) recorder.Answer(a);
    CompiledScript script;
    Outcome out;
    out.ok = ScriptCompile("t.vxs", source, script);
    for (const auto& box : recorder.boxes()) {
        EXPECT_EQ(box.caption, "Vexa Compiler Error");
        EXPECT_EQ(box.icon, platform::MbIcon::Stop);
        out.texts.push_back(box.text);
        out.buttons.push_back(box.buttons);
    }
    return out;
}

TEST(SourceChecks, FailuresAndTheirBoxes) {
    struct Case {
        std::string source;
        std::vector<std::string> boxes;  // empty: the text passes every check
    } cases[] = {
        // 1. A line that ends inside a quote: the 1-based line of the open quote.
        {"Wait(1)\nStrOut(\"abc)\nWait(2)\n", {Lined(kQuote, 2, "Wait(2)\n")}},
        // ... but a quote still open where the text ends passes, with or
        // without NUL bytes after the end.
        {"Wait(1)\nString[1] = \"abc", {}},
        {std::string("Wait(1)\nString[1] = \"abc\0\0\0", 27), {}},
        // A quote inside a comment toggles nothing.
        {"Wait(1) // say \"hi\nWait(2)", {}},
        // 2. Parentheses: the count, and the line after the last line feed
        // met at depth 0.
        {"Wait(1)\nWait((2)\nWait(3)", {Symmetry(kParen, 1, 1, "Wait((2)\nWait(3)")}},
        {"Wait(1))", {Symmetry(kParen, -1, 0, "Wait(1))")}},
        // Signs inside quoted text are not code: neither a lone "(" or "}"
        // in a message, nor a quoted ")" that seems to close a call.
        {"StrOut(\"(\x8F\xCE\")", {}},
        {"StrOut(\")\"", {Symmetry(kParen, 1, 0, "StrOut(\")\"")}},
        {"If(0) {\nStrOut(\"}\")\n", {Symmetry(kBrace, 1, 0, "If(0) {\nStrOut(\"}\")\n")}},
        {"StrOut(\"}\")", {}},
        // 3. Brackets must follow a variable word directly.
        {"Flag [1] = 2", {Symmetry(kFlag, 1, 0, "Flag [1] = 2")}},
        {"Wait(1)\nx[1] = 2", {Symmetry(kFlag, 1, 1, "x[1] = 2")}},
        {"MyFlag[1] Flag[Flag[2]] = GlobalString[3] StrOut(\"[\")", {}},
        {"Flag[1 = 2", {Symmetry(kBracket, 1, 0, "Flag[1 = 2")}},
        // 4. Braces.
        {"If(1) {\nWait(1)\n", {Symmetry(kBrace, 1, 0, "If(1) {\nWait(1)\n")}},
        // The line feed after a stray "}" is not at depth 0: the excerpt
        // starts at the text's start.
        {"x }\n", {Symmetry(kBrace, -1, 0, "x }\n")}},
        // 5. Doubled operators: the line feeds before the operator.
        {"Flag[1] = 1\nIf(Flag[1] <= 2) { }", {Lined(kCalc, 1, "<=")}},
        {"Flag[1] == 2", {Lined(kCalc, 0, "==")}},
        {"Flag[1] = 1 + -2 - +3 * -4", {}},
        {"Flag[1] = 2 // a == b\nStrOut(\"a<=b\")", {}},
        // Only the eight operators are looked at: the signs the evaluator
        // does not know pass, and so does an operator after one of them.
        {"If(Flag[1] != 2) { }", {}},
        {"If(Flag[1] && Flag[2]) { }", {}},
        {"Wait(1)\nIf(Flag[1] ||\n Flag[2]) { }", {}},
        {"Flag[1] = 1 ^ 2", {}},
        {"Flag[1] = !Flag[2] ? 1", {}},
        {"If(Flag[1] !<= 2) { }", {Lined(kCalc, 0, "<=")}},
        // 6. A full-width space outside quoted text: the whole line.
        {"Wait(1)\nWait(2)\x81\x40Wait(3)\r\nWait(4)",
         {Lined(kSpace, 1, "Wait(2)\x81\x40Wait(3)")}},
        {"StrOut(\"\x81\x40\") // \x81\x40", {}},
        // The trail byte 0x81 followed by 0x40 is no full-width space.
        {"a\x81\x81\x40 Wait(1)", {}},
    };
    for (const Case& c : cases) {
        Outcome o = Compile(c.source);
        EXPECT_EQ(o.ok, c.boxes.empty()) << c.source;
        if (c.boxes.empty()) continue;
        EXPECT_EQ(o.texts, c.boxes) << c.source;
    }
}

TEST(SourceChecks, FirstFailedCheckStopsTheCompilation) {
    // Both the bracket check and the operator check would fail: only the
    // first box is shown.
    Outcome o = Compile("Flag [1] <= 2");
    EXPECT_FALSE(o.ok);
    ASSERT_EQ(o.texts.size(), 1u);
    EXPECT_EQ(o.texts[0].substr(0, 10), "Flag Discr");
    EXPECT_EQ(o.buttons[0], MbButtons::Ok);
}

TEST(SourceChecks, RetryGoesOnAndCancelStops) {
    // Retry shows the box again for every further line end inside the same
    // quote; the check fails all the same.
    Outcome retry = Compile("StrOut(\"a\nb\nc\")", {MbResult::Retry, MbResult::Retry});
    EXPECT_FALSE(retry.ok);
    EXPECT_EQ(retry.texts,
              (std::vector<std::string>{Lined(kQuote, 1, "b\nc\")"), Lined(kQuote, 2, "c\")")}));
    EXPECT_EQ(retry.buttons[0], MbButtons::RetryCancel);
    Outcome cancel = Compile("StrOut(\"a\nb\nc\")", {MbResult::Cancel});
    EXPECT_EQ(cancel.texts.size(), 1u);
    // Several operators, one box each until Cancel.
    Outcome ops =
        Compile("Flag[1] <= 1\nFlag[2] >= 2\nFlag[3] *= 3", {MbResult::Retry, MbResult::Cancel});
    EXPECT_EQ(ops.texts, (std::vector<std::string>{Lined(kCalc, 0, "<="), Lined(kCalc, 1, ">=")}));
    // Brackets report every offending "[" (OK boxes, no Cancel).
    Outcome brackets = Compile("x[1] y[2]");
    EXPECT_EQ(brackets.texts.size(), 2u);
}

TEST(SourceChecks, ExcerptIsAtMost511BytesAndKeepsCharactersWhole) {
    // 600 bytes of two-byte characters after the line feed: the excerpt
    // stops at 510 bytes rather than cutting the 256th character.
    std::string tail;
    for (int i = 0; i < 300; ++i) tail += "\x95\x5C";
    Outcome o = Compile("StrOut(\"a\n" + tail + "\")");
    ASSERT_EQ(o.texts.size(), 1u);
    EXPECT_EQ(o.texts[0], Lined(kQuote, 1, tail.substr(0, 510)));
}

TEST(SourceNormalisation, CommentsLineBreaksAndBlanks) {
    std::string text = "Wait(1)\r\n// note \"\r\nWait(2)\t  StrOut(\"a  //b\")\n";
    size_t original = text.size();
    CompiledScript script;
    test::MessageBoxRecorder recorder;
    ASSERT_TRUE(ScriptCompile("t.vxs", text, script));
    EXPECT_EQ(recorder.count(), 0u);
    std::string expected = "Wait(1) Wait(2) StrOut(\"a  //b\") ";
    ASSERT_EQ(text.size(), original);
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    EXPECT_EQ(text.substr(expected.size()), std::string(original - expected.size(), '\0'));
}

TEST(SourceNormalisation, NormalisersDirectly) {
    char strip[] = "a\tb // c\r\nd";
    size_t n = StripCommentsAndNewlines(strip, sizeof strip - 1);
    EXPECT_EQ(std::string(strip, n), "a b  d");
    char collapse[] = "a   b \"c  d\"  e";
    n = CollapseSpaces(collapse, sizeof collapse - 1);
    EXPECT_EQ(std::string(collapse, n), "a b \"c  d\" e");
    EXPECT_EQ(collapse[n], '\0');
}

// The one-pass forms that ScriptCompile uses for passing sources must agree
// with the checks and normalisers one by one, on texts made of the signs
// they care about, Shift-JIS pairs and lone lead bytes.
TEST(SourceChecks, CombinedScanAgreesWithTheChecks) {
    const std::vector<std::string> pieces = {"(",        ")",
                                             "[",        "]",
                                             "{",        "}",
                                             "\"",       "//",
                                             "/",        "\n",
                                             "\r",       "\t",
                                             " ",        "  ",
                                             "=",        "<",
                                             ">",        "+",
                                             "-",        "*",
                                             "%",        "!",
                                             "&",        "|",
                                             "?",        "^",
                                             "Flag",     "GlobalFlag",
                                             "String",   "GlobalString",
                                             "x",        "1",
                                             "\x81\x40", "\x81\x5B",
                                             "\x83\x5C", "\x81",
                                             "\x83",     "\x81\x81\x40",
                                             "Wait",     ",",
                                             ";"};
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    int passing = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        int count = 1 + static_cast<int>(next() % 12);
        for (int k = 0; k < count; ++k) text += pieces[next() % pieces.size()];
        test::MessageBoxRecorder recorder;
        for (int k = 0; k < 64; ++k) recorder.Answer(MbResult::Cancel);
        bool separately = CheckQuotationSymmetry(text.data(), text.size()) &&
                          CheckParenthesisSymmetry(text.data(), text.size()) &&
                          CheckBracketSymmetry(text.data(), text.size()) &&
                          CheckBraceSymmetry(text.data(), text.size()) &&
                          CheckCalculationMethod(text.data(), text.size()) &&
                          CheckDoubleByteSpace(text.data(), text.size());
        passing += separately;

        std::string a = text, b = text;
        size_t na = StripCommentsAndNewlines(a.data(), a.size());
        na = CollapseSpaces(a.data(), na);
        std::string combined(text.size(), '\0');
        size_t nc = CheckAndNormaliseSource(text.data(), SourceLength(text.data(), text.size()),
                                            combined.data());
        ASSERT_EQ(nc != kSourceFails, separately) << text;
        if (separately) {
            ASSERT_EQ(std::string(combined, 0, nc), std::string(a, 0, na)) << text;
        }
        size_t nb = NormaliseSource(b.data(), b.size());
        ASSERT_EQ(std::string(b, 0, nb), std::string(a, 0, na)) << text;
        ASSERT_EQ(b.substr(nb), std::string(b.size() - nb, '\0')) << text;
    }
    EXPECT_GT(passing, 1000);  // the texts exercise both outcomes
}

// Count the records of a type whose name or text is `bytes`.
int CountNamed(const CompiledScript& s, uint32_t type, const std::string& bytes) {
    int count = 0;
    for (const ScriptRecord& r : s.records) {
        if (r.type != type) continue;
        uint32_t offset = (type == kRecordTextLiteral) ? r.valueOffset : r.nameOffset;
        if (offset < s.data.size() &&
            std::string(reinterpret_cast<const char*>(s.data.data()) + offset) == bytes)
            ++count;
    }
    return count;
}

TEST(CompilerShiftJis, TrailBytesThatLookLikeSigns) {
    // ソ and 表 end in 0x5C, ＋ in 0x7B, ± in 0x7D, ー in 0x5B, ‐ in 0x5D.
    const std::string text = "\x83\x5C\x95\x5C\x81\x7B\x81\x7D\x81\x5B\x81\x5D";
    std::string source = "// \x83\x5C\x81\x7B\x81\x5B\n" + text + " StrOut(\"" + text +
                         "\") String[1] = \"" + text + "\" ScriptJump(" + text + ")";
    test::MessageBoxRecorder recorder;
    CompiledScript script;
    ASSERT_TRUE(ScriptCompile("t.vxs", source, script));
    EXPECT_EQ(recorder.count(), 0u) << recorder.boxes()[0].text;
    EXPECT_EQ(CountNamed(script, kRecordTextLiteral, text), 2);
    EXPECT_EQ(CountNamed(script, kRecordWord, text), 1);
    // The label is defined at position 0 and the jump finds it.
    EXPECT_EQ(script.code[0], 0u);
    EXPECT_EQ(script.records[0].type, kRecordWord);
}

TEST(CompilerShiftJis, LoneLeadByteAtTheEndOrBeforeANul) {
    const std::vector<std::string> sources = {
        "Wait(1)\x83", "String[1] = \"\x83", "Wait(1) // \x83", std::string("Wait(1)\x83\0(((", 11),
        "\x83",        "Flag[1] = 1 +\x83",  "Wait(\x83",
    };
    for (std::string source : sources) {
        test::MessageBoxRecorder recorder;
        CompiledScript script;
        ScriptCompile("t.vxs", source, script);
        // No crash or read past the text (the sanitizer build checks it);
        // what was compiled holds together.
        size_t i = 0;
        while (i < script.code.size()) {
            ASSERT_LT(script.code[i], script.records.size());
            if (script.records[script.code[i]].type == kRecordCommand) {
                ASSERT_LT(i + 1, script.code.size());
                i += script.code[i + 1] + 2;
                ASSERT_LE(i, script.code.size());
            } else {
                ++i;
            }
        }
    }
}

}  // namespace
}  // namespace vexa
