// Sources that used to compile into code the executor would misread: each now
// gives a box (or compiles correctly) and the code always holds together.
#include <gtest/gtest.h>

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
};

Compiled Compile(std::string source) {
    test::MessageBoxRecorder recorder;
    Compiled result;
    result.ok = ScriptCompile("t.vxs", source, result.script);
    for (const auto& box : recorder.boxes()) result.boxes.push_back(box.text);
    return result;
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
        const char* box;  // the start of the one box expected ("" for none)
    } cases[] = {
        // A variable word cannot be called.
        {"Flag(1) Wait(1)", "Wait/1", "Command not found"},
        {"String[2](\"x\")", "", "Command not found"},
        {"\x8E\xE5\x90l\x8C\xF6(\"a\")", "", "Command not found"},
        // A bare command name does not turn earlier calls of it into words.
        {"Wait(1) Wait Wait(2)", "Wait/1 Wait/0 Wait/1", "Command Parameter not found"},
        // An empty or incomplete right side assigns nothing.
        {"Flag[1] = ;Wait(1)", "Wait/1", "Assignment value not found"},
        {"Flag[1] = x", "w:x", "Assignment value not found"},
        {"Flag[1] = -x", "w:x", "Assignment value not found"},
        {"Flag[1] = 1 +", "", "Assignment value not found"},
        // An assignment needs a variable on its left.
        {"x = 5", "w:x", "Assignment target not found"},
        {"Wait = 5 Wait(1)", "Wait/1", "Assignment target not found"},
        // Indexes that name no integer read index 0.
        {"Flag[] = 1", "W8 =/1", "Index Error"},
        {"Flag[x] = 1", "W8 =/1", "Index Error"},
        {"Wait(Flag[\x8E\xE5\x90l\x8C\xF6])", "Wait/1", "Index Error"},
        {"Wait(Flag[Wait])", "Wait/1", "Index Error"},
        // A "{" that only a "}" inside an argument list seems to close.
        {"If(0) { Wait(})", "If/1 w:{ Wait/1", "Block not closed"},
        // A bare variable before ";" does nothing.
        {"Flag[1];Wait(1)", "Wait/1", ""},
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

TEST(CompilerFaults, UnclosedBlockSkipsToTheEnd) {
    Compiled r = Compile("If(0) { Wait(}) Wait(2)");
    // The cell of the "{" is the end of the code, never -1.
    uint32_t brace = r.script.code[3];
    ASSERT_EQ(NameAt(r.script, r.script.records[brace].nameOffset), "{");
    int32_t cell;
    std::memcpy(&cell, r.script.data.data() + r.script.records[brace].valueOffset, 4);
    EXPECT_EQ(cell, static_cast<int32_t>(r.script.code.size()));
}

TEST(CompilerFaults, MoreArgumentsThanTheExecutorBinds) {
    std::string many = "Wait(1";
    for (int i = 0; i < 128; ++i) many += ",1";
    many += ")";
    Compiled r = Compile(many);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].substr(0, 23), "Parameter Area OverFlow");
    EXPECT_EQ(Shape(r.script), "Wait/129");

    // 65 terms make 129 tokens for one "=" statement.
    std::string sum = "Flag[1] = 1";
    for (int i = 0; i < 64; ++i) sum += "+1";
    r = Compile(sum);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].substr(0, 23), "Parameter Area OverFlow");

    // 128 is still fine.
    std::string enough = "Wait(1";
    for (int i = 0; i < 127; ++i) enough += ",1";
    r = Compile(enough + ")");
    EXPECT_TRUE(r.boxes.empty());
}

TEST(CompilerFaults, DeepNestingIsRefusedNotRecursedInto) {
    std::string deep =
        "Flag[1] = " + std::string(5000, '(') + "1" + std::string(5000, ')') + " Wait(1)";
    Compiled r = Compile(deep);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.boxes.size(), 2u);  // refused once, then no value for the assignment
    EXPECT_EQ(r.boxes[0].substr(0, 29), "Expression nested too deeply ");
    EXPECT_EQ(Shape(r.script), "Wait/1");
    // A hundred levels are ordinary.
    r = Compile("Flag[1] = " + std::string(100, '(') + "1" + std::string(100, ')'));
    EXPECT_TRUE(r.boxes.empty());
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
