// Sources with faults the compiler takes as they stand: each compiles into
// code that holds together, with the boxes the compiler has for it or a line
// on standard error naming the script and the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "script/compiler.h"
#include "script/script_loader.h"
#include "support/message_box_recorder.h"

namespace vexa {
namespace {

struct Compiled {
    bool ok = false;
    CompiledScript script;
    std::vector<std::string> boxes;
    std::string warnings;  // what the compiler wrote to standard error
};

Compiled Compile(std::string source) {
    test::MessageBoxRecorder recorder;
    Compiled result;
    testing::internal::CaptureStderr();
    result.ok = ScriptCompile("t.vxs", source, result.script);
    result.warnings = testing::internal::GetCapturedStderr();
    for (const auto& box : recorder.boxes()) result.boxes.push_back(box.text);
    return result;
}

// The number of lines of `text` (each ends with a line feed).
size_t Lines(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::string NameAt(const CompiledScript& s, uint32_t offset) {
    if (offset >= s.data.size()) return "<bad offset>";
    return std::string(reinterpret_cast<const char*>(s.data.data()) + offset);
}

// Statement shapes: C<n> for a command statement with n arguments, W for a
// word statement; enough to see that nothing is misparsed.
std::string Shape(const CompiledScript& s) {
    std::string out;
    size_t i = 0;
    while (i < s.code.size()) {
        if (!out.empty()) out += ' ';
        const ScriptRecord& r = s.records.at(s.code[i]);
        if (r.type == kRecordCommand) {
            out += NameAt(s, r.nameOffset) + "/" + std::to_string(s.code.at(i + 1));
            i += s.code[i + 1] + 2;
        } else {
            out += r.type == kRecordWord ? "w:" + NameAt(s, r.nameOffset)
                                         : "W" + std::to_string(r.type);
            ++i;
        }
    }
    return out;
}

void ExpectRunnable(const Compiled& c, const std::string& source) {
    CompiledScript copy = c.script;
    std::string why;
    EXPECT_TRUE(ScriptCompiledValidate(copy, &why)) << source << ": " << why;
}

TEST(CompilerFaults, ReportedAndCompiledIntoSoundCode) {
    struct Case {
        const char* source;
        const char* shape;
        const char* box;      // the start of the one box expected ("" for none)
        const char* warning;  // the one line expected on standard error ("" for none)
    } cases[] = {
        // A variable word cannot be called.
        {"Flag(1) Wait(1)", "Wait/1", "Command not found", ""},
        {"String[2](\"x\")", "", "Command not found", ""},
        {"\x8E\xE5\x90l\x8C\xF6(\"a\")", "", "Command not found", ""},
        // A bare command name does not turn earlier calls of it into words.
        {"Wait(1) Wait Wait(2)", "Wait/1 Wait/0 Wait/1", "Command Parameter not found", ""},
        // An empty or incomplete right side is compiled as far as it goes;
        // an empty one assigns record 0.
        {"Flag[1] = ;Wait(1)", "W8 =/1 Wait/1", "",
         "vexa: t.vxs line 1: \"=\": the value is missing or incomplete\n"},
        {"Flag[1] = x", "W8 =/1 w:x", "",
         "vexa: t.vxs line 1: \"=\": the value is missing or incomplete\n"},
        {"Flag[1] = -x", "W8 =/1 w:x", "",
         "vexa: t.vxs line 1: \"= -\": the value is missing or incomplete\n"},
        {"Wait(1)\n\nFlag[1] = 1 +", "Wait/1 W8 =/2", "",
         "vexa: t.vxs line 3: \"= 1 +\": the value is missing or incomplete\n"},
        // An assignment needs a variable on its left; without one nothing
        // is compiled.
        {"x = 5", "w:x", "",
         "vexa: t.vxs line 1: \"= 5\" has no variable to assign to; nothing is compiled\n"},
        {"Wait = 5 Wait(1)", "Wait/1", "",
         "vexa: t.vxs line 1: \"= 5\" has no variable to assign to; nothing is compiled\n"},
        // Indexes that name no integer are read from where the record's
        // value lies (see IndexesThatNameNoInteger).
        {"Flag[] = 1", "W8 =/1", "", "vexa: t.vxs line 1: the index [] names no integer\n"},
        {"Flag[x] = 1", "W8 =/1", "", "vexa: t.vxs line 1: the index [x] names no integer\n"},
        {"Wait(Flag[\x8E\xE5\x90l\x8C\xF6])", "Wait/1", "",
         "vexa: t.vxs line 1: the index [\x8E\xE5\x90l\x8C\xF6] names no integer\n"},
        {"Wait(Flag[Wait])", "Wait/1", "",
         "vexa: t.vxs line 1: the index [Wait] names no integer\n"},
        // A "{" that only a "}" inside an argument list seems to close.
        {"Wait(1)\r\nIf(0) { Wait(})", "Wait/1 If/1 w:{ Wait/1", "",
         "vexa: t.vxs line 2: this \"{\" is never closed; a skip of its block skips nothing\n"},
        // A bare variable before ";" does nothing.
        {"Flag[1];Wait(1)", "Wait/1", "", ""},
    };
    for (const Case& c : cases) {
        Compiled r = Compile(c.source);
        ASSERT_TRUE(r.ok) << c.source;
        EXPECT_EQ(Shape(r.script), c.shape) << c.source;
        if (*c.box) {
            ASSERT_EQ(r.boxes.size(), 1u) << c.source;
            EXPECT_EQ(r.boxes[0].substr(0, std::string(c.box).size()), c.box) << c.source;
        } else {
            EXPECT_TRUE(r.boxes.empty()) << c.source;
        }
        EXPECT_EQ(r.warnings, c.warning) << c.source;
        ExpectRunnable(r, c.source);
    }
}

TEST(CompilerFaults, EarlierCallsKeepTheirCommandRecord) {
    Compiled r = Compile("Wait(1) Wait x Wait(2)");
    int commands = 0, words = 0;
    for (const ScriptRecord& record : r.script.records) {
        bool named = record.type == kRecordCommand || record.type == kRecordWord;
        if (!named || NameAt(r.script, record.nameOffset) != "Wait") continue;
        (record.type == kRecordCommand ? commands : words)++;
    }
    EXPECT_EQ(commands, 1);
    EXPECT_EQ(words, 0);
    EXPECT_EQ(Shape(r.script), "Wait/1 Wait/0 w:x Wait/1");
}

TEST(CompilerFaults, UnclosedBlockKeepsItsCell) {
    Compiled r = Compile("If(0) { Wait(}) Wait(2)");
    // The cell of the "{" is left as it was made: a skip of it skips nothing.
    uint32_t brace = r.script.code[3];
    ASSERT_EQ(NameAt(r.script, r.script.records[brace].nameOffset), "{");
    int32_t cell;
    std::memcpy(&cell, r.script.data.data() + r.script.records[brace].valueOffset, 4);
    EXPECT_EQ(cell, -1);
    EXPECT_TRUE(r.boxes.empty());
    EXPECT_EQ(Lines(r.warnings), 1u) << r.warnings;
}

// Only the brace that stays open is named, on its own line.
TEST(CompilerFaults, UnclosedBlockIsNamedAtItsLine) {
    Compiled r = Compile("If(1) {\n Wait(1)\n}\nIf(0) {\n\n Wait(})");
    EXPECT_EQ(r.warnings,
              "vexa: t.vxs line 4: this \"{\" is never closed; a skip of its block skips "
              "nothing\n");
}

// The line a warning names, through comments, blank lines, CR LF and tabs,
// and through the slower way taken by a text with a sign that is no operator.
TEST(CompilerFaults, WarningsNameTheSourceLine) {
    const struct {
        const char* source;
        int line;
    } cases[] = {
        {"x = 5", 1},
        {"\nx = 5", 2},
        {"Wait(1)\r\n\r\n\tx = 5", 3},
        {"Wait(1) // a \"quote\"\n// more\nx = 5", 3},
        {"StrOut(\"a\")\n  \n \t \r\nx = 5", 4},
        {"Wait(1) x\n= 5", 2},
        {"StrOut(\"x = 5\") Wait(1)\n\n\n\nx = 5 // four line feeds before", 5},
        {"If(1 & 1) { }\n\nx = 5", 3},
    };
    for (const auto& c : cases) {
        Compiled r = Compile(c.source);
        std::string expected = "vexa: t.vxs line " + std::to_string(c.line) +
                               ": \"= 5\" has no variable to assign to; nothing is compiled\n";
        EXPECT_NE(r.warnings.find(expected), std::string::npos) << c.source << "\n" << r.warnings;
    }
}

TEST(CompilerFaults, MoreArgumentsThanTheExecutorBinds) {
    std::string many = "Wait(1";
    for (int i = 0; i < 128; ++i) many += ",1";
    many += ")";
    // Compiled whole and without a box (the executor has its own when it
    // runs the statement), but named on standard error.
    Compiled r = Compile("Wait(0)\n" + many);
    EXPECT_TRUE(r.boxes.empty());
    EXPECT_EQ(Shape(r.script), "Wait/1 Wait/129");
    EXPECT_EQ(r.warnings,
              "vexa: t.vxs line 2: 129 arguments or tokens in one statement; the executor binds "
              "the first 128\n");

    // 65 terms make 129 tokens for one "=" statement.
    std::string sum = "Flag[1] = 1";
    for (int i = 0; i < 64; ++i) sum += "+1";
    r = Compile(sum);
    EXPECT_TRUE(r.boxes.empty());
    EXPECT_EQ(Shape(r.script), "W8 =/129");
    EXPECT_EQ(r.warnings.substr(0, 23), "vexa: t.vxs line 1: 129");

    // 128 is still fine.
    std::string enough = "Wait(1";
    for (int i = 0; i < 127; ++i) enough += ",1";
    r = Compile(enough + ")");
    EXPECT_TRUE(r.boxes.empty());
    EXPECT_EQ(r.warnings, "");
}

TEST(CompilerFaults, DeepNestingIsRefusedNotRecursedInto) {
    std::string deep =
        "Flag[1] = " + std::string(5000, '(') + "1" + std::string(5000, ')') + " Wait(1)";
    Compiled r = Compile("Wait(1)\n" + deep);
    // The script does not compile (the loader reports it cannot be
    // converted); the compiler itself shows no box, and says why once.
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.boxes.empty());
    EXPECT_EQ(r.warnings,
              "vexa: t.vxs line 2: expressions nested more than 200 deep; the script is "
              "refused\n");
    // A hundred levels are ordinary.
    r = Compile("Flag[1] = " + std::string(100, '(') + "1" + std::string(100, ')'));
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.boxes.empty());
    EXPECT_EQ(r.warnings, "");
    EXPECT_EQ(Shape(r.script), "W8 =/1");
}

TEST(CompilerFaults, LongTextsHaveNoFixedLimit) {
    std::string text(20000, 'a');
    Compiled r = Compile("StrOut(\"" + text + "\") Flag[1] = StringLength(\"" + text + "\") + 1");
    EXPECT_TRUE(r.boxes.empty());
    EXPECT_EQ(Shape(r.script), "StrOut/1 W10 =/0 StringLength/1 W8 =/3");
    ExpectRunnable(r, "long texts");
}

}  // namespace
}  // namespace vexa
