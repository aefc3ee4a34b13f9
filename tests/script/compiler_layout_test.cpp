// What source compiles to: code words, records and data area.  The compiled
// layout is a file format (games ship images, read flags are kept per code
// word), so these tests pin it word for word.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script/compiler.h"
#include "support/message_box_recorder.h"

namespace vexa {
namespace {

struct Compiled {
    bool ok = false;
    CompiledScript script;
    std::vector<std::string> boxes;  // texts of the boxes shown
};

Compiled Compile(std::string source) {
    test::MessageBoxRecorder recorder;
    Compiled result;
    result.ok = ScriptCompile("test.vxs", source, result.script);
    for (const auto& box : recorder.boxes()) {
        EXPECT_EQ(box.caption, "Vexa Compiler Error");
        result.boxes.push_back(box.text);
    }
    return result;
}

std::string NameAt(const CompiledScript& s, uint32_t offset) {
    if (offset >= s.data.size()) return "<bad offset>";
    return std::string(reinterpret_cast<const char*>(s.data.data()) + offset);
}

int32_t CellAt(const CompiledScript& s, uint32_t offset) {
    if (offset + 4 > s.data.size()) return INT32_MIN;
    int32_t v;
    std::memcpy(&v, s.data.data() + offset, 4);
    return v;
}

// One record as text: commands and words by name (words as w:name), number
// literals as #value, texts in quotes, temporaries as T<slot>, indexed
// variables with the record whose cell is their index.
std::string Describe(const CompiledScript& s, uint32_t index) {
    if (index >= s.records.size()) return "<bad record>";
    const ScriptRecord& r = s.records[index];
    switch (r.type) {
        case kRecordCommand:
            return NameAt(s, r.nameOffset);
        case kRecordWord:
            return "w:" + NameAt(s, r.nameOffset);
        case kRecordIntegerLiteral:
            return "#" + std::to_string(CellAt(s, r.valueOffset));
        case kRecordTextLiteral:
            return "\"" + NameAt(s, r.valueOffset) + "\"";
        case kRecordIntegerVariable:
        case kRecordTextVariable:
            return NameAt(s, r.nameOffset);
        case kRecordIndexedInteger:
        case kRecordIndexedText: {
            for (uint32_t k = 0; k < s.records.size(); ++k) {
                if (s.records[k].type == kRecordIntegerLiteral && s.records[k].valueOffset == r.aux)
                    return NameAt(s, r.nameOffset) + "[r" + std::to_string(k) + "]";
            }
            return NameAt(s, r.nameOffset) + "[<no cell>]";
        }
        case kRecordTemporary:
            return "T" + std::to_string(r.valueOffset);
        default:
            return "<type " + std::to_string(r.type) + ">";
    }
}

// The code as text, one statement after another separated by " | ".
std::string Render(const CompiledScript& s) {
    std::string out;
    size_t i = 0;
    while (i < s.code.size()) {
        if (!out.empty()) out += " | ";
        uint32_t word = s.code[i];
        if (word < s.records.size() && s.records[word].type == kRecordCommand) {
            uint32_t n = i + 1 < s.code.size() ? s.code[i + 1] : 0;
            out += Describe(s, word) + " " + std::to_string(n);
            for (uint32_t k = 0; k < n && i + 2 + k < s.code.size(); ++k)
                out += " " + Describe(s, s.code[i + 2 + k]);
            i += n + 2;
        } else {
            out += Describe(s, word);
            ++i;
        }
    }
    return out;
}

// Position of the first word statement of a word record with that name.
size_t WordPosition(const CompiledScript& s, const std::string& name, size_t from = 0) {
    for (size_t i = from; i < s.code.size(); ++i) {
        uint32_t w = s.code[i];
        if (w < s.records.size() && s.records[w].type == kRecordWord &&
            NameAt(s, s.records[w].nameOffset) == name)
            return i;
    }
    return SIZE_MAX;
}

int32_t WordCell(const CompiledScript& s, size_t position) {
    return CellAt(s, s.records[s.code[position]].valueOffset);
}

TEST(CompilerLayout, AssignmentFromACallIsWordForWord) {
    Compiled c = Compile("Flag[1]=Random(9)");
    ASSERT_TRUE(c.ok);
    EXPECT_TRUE(c.boxes.empty());
    const CompiledScript& s = c.script;
    // Records in the order the compiler meets them: the target, its index,
    // the command, its argument, the temporary, the "=" command.
    ASSERT_EQ(s.records.size(), 6u);
    auto rec = [&](size_t k) {
        return std::vector<uint32_t>{s.records[k].type, s.records[k].nameOffset,
                                     s.records[k].valueOffset, s.records[k].aux};
    };
    EXPECT_EQ(rec(0), (std::vector<uint32_t>{8, 0, 0, 5}));   // Flag, indexed by the cell at 5
    EXPECT_EQ(rec(1), (std::vector<uint32_t>{4, 0, 5, 0}));   // literal 1
    EXPECT_EQ(rec(2), (std::vector<uint32_t>{0, 9, 0, 0}));   // Random
    EXPECT_EQ(rec(3), (std::vector<uint32_t>{4, 0, 16, 0}));  // literal 9
    EXPECT_EQ(rec(4), (std::vector<uint32_t>{10, 0, 0, 0}));  // temporary slot 0, no longer used
    EXPECT_EQ(rec(5), (std::vector<uint32_t>{0, 20, 0, 0}));  // "="
    const uint8_t data[] = {'F', 'l', 'a', 'g', 0, 1, 0, 0, 0, 'R', 'a',
                            'n', 'd', 'o', 'm', 0, 9, 0, 0, 0, '=', 0};
    EXPECT_EQ(s.data, std::vector<uint8_t>(std::begin(data), std::end(data)));
    // The target takes the temporary's place: target, "=" with no argument,
    // then the call.
    EXPECT_EQ(s.code, (std::vector<uint32_t>{0, 5, 0, 2, 1, 3}));
    EXPECT_EQ(s.temporaryCount, 1u);
}

TEST(CompilerLayout, ComputedIndexGoesThroughANumberCell) {
    // 11 bytes of source, 14 code words: the arrays must grow past the text.
    Compiled c = Compile("Flag[1+1]=1");
    ASSERT_TRUE(c.ok);
    const CompiledScript& s = c.script;
    EXPECT_EQ(s.code, (std::vector<uint32_t>{4, 5, 3, 1, 2, 3, 6, 5, 1, 4, 0, 5, 1, 7}));
    EXPECT_EQ(Render(s), "T0 | = 3 #1 w:+ #1 | #0 | = 1 T0 | Flag[r6] | = 1 #1");
    // The operator is a word record whose cell stays unknown.
    EXPECT_EQ(s.records[2].aux, 0xFFFFFFFFu);
    EXPECT_EQ(CellAt(s, s.records[2].valueOffset), -1);
    EXPECT_EQ(s.records[2].valueOffset, s.records[2].nameOffset + 2);
}

TEST(CompilerLayout, Statements) {
    struct Case {
        const char* source;
        const char* code;
    } cases[] = {
        {"Wait(1) Wait(2)", "Wait 1 #1 | Wait 1 #2"},
        {"Wait(1);Wait(2):Wait(3)", "Wait 1 #1 | Wait 1 #2 | Wait 1 #3"},
        {"Flag[1] = 1 + 2 * 3", "Flag[r1] | = 5 #1 w:+ #2 w:* #3"},
        {"Flag[1] = Random(5) + 1", "T0 | = 0 | Random 1 #5 | Flag[r1] | = 3 T0 w:+ #1"},
        {"Flag[2] = Flag[3]", "Flag[r1] | = 1 Flag[r2]"},
        {"Flag[2] = (2 + 3)", "Flag[r1] | = 3 #2 w:+ #3"},
        {"Flag[1] = 5 * -3", "Flag[r1] | = 3 #5 w:* #-3"},
        {"Flag[1] = -0x10", "Flag[r1] | = 1 #-16"},
        {"Flag[1] = - 3", "Flag[r1] | = 1 #-3"},
        {"Flag[1] = 010 + 0X1f + +7", "Flag[r1] | = 5 #8 w:+ #31 w:+ #7"},
        {"Flag[1] = 08", "Flag[r1] | = 1 #0"},
        {"Flag[1] = 0xFFFFFFFF", "Flag[r1] | = 1 #2147483647"},
        {"Flag[1] = -99999999999999999999", "Flag[r1] | = 1 #-2147483648"},
        {"Flag[Random(3)] = 1", "T0 | = 0 | Random 1 #3 | #0 | = 1 T0 | Flag[r5] | = 1 #1"},
        {"Wait(Flag[Flag[1] + 1])", "#0 | = 3 Flag[r1] w:+ #1 | Wait 1 Flag[r7]"},
        {"String[1] = \"a\" + String[2]", "String[r1] | = 3 \"a\" w:+ String[r4]"},
        {"\x8E\xE5\x90l\x8C\xF6 = \"x\"", "\x8E\xE5\x90l\x8C\xF6 | = 1 \"x\""},
        {"Wait(1, (2), \"a,b\", (3 + 4))", "T0 | = 3 #3 w:+ #4 | Wait 4 #1 #2 \"a,b\" T0"},
        {"Wait(1, , 2)", "Wait 3 #1 #0 #2"},
        // Groups are matched outside quoted literals only.
        {"Flag[1] = StringLength(\")(\") + 1",
         "T0 | = 0 | StringLength 1 \")(\" | Flag[r1] | = 3 T0 w:+ #1"},
        {"Flag[StringLength(\"]\")] = 1",
         "T0 | = 0 | StringLength 1 \"]\" | #0 | = 1 T0 | Flag[r5] | = 1 #1"},
        {"StrOut(\"x\") start", "StrOut 1 \"x\" | w:start"},
        // A comma is a word like any other: after a blank a label ","; glued
        // to the next word, part of it.
        {"Flag[1] = 1, Flag[2] = 2", "Flag[r1] | = 1 #1 | w:, | Flag[r6] | = 1 #2"},
        {"Flag[1]=1,Flag[2]=2", "Flag[r1] | = 1 #1 | w:,Flag"},
        // A quoted literal at statement level: only its marks are passed
        // over, the words inside are labels.
        {"Wait(1) \"a b\" Wait(2)", "Wait 1 #1 | w:a | w:b | Wait 1 #2"},
        // A parenthesised right side is an operand: what follows is the
        // next statement.
        {"Flag[1] = (1) Wait(2)", "Flag[r1] | = 1 #1 | Wait 1 #2"},
        // A bare command name is a call without arguments.
        {"KeyWait;KeyWait", "KeyWait 0 | KeyWait 0"},
        // A target written alone before a call takes the call's result.
        {"Flag[1] Random(4)", "Flag[r1] | Random 1 #4"},
    };
    for (const Case& c : cases) {
        Compiled r = Compile(c.source);
        ASSERT_TRUE(r.ok) << c.source;
        EXPECT_EQ(Render(r.script), c.code) << c.source;
        EXPECT_TRUE(r.boxes.empty()) << c.source << ": " << (r.boxes.empty() ? "" : r.boxes[0]);
    }
}

TEST(CompilerLayout, RecordsAreSharedByNameOnlyForCommandsAndWords) {
    Compiled c =
        Compile("a Wait(5) Wait(5) a2 { } { } Flag[1]=Flag[1] ScriptJump(a) ScriptJump(a2)");
    ASSERT_TRUE(c.ok);
    int commands = 0, words = 0, literals = 0, flags = 0, braces = 0;
    for (const ScriptRecord& r : c.script.records) {
        std::string name = NameAt(c.script, r.nameOffset);
        if (r.type == kRecordCommand && name == "Wait") ++commands;
        if (r.type == kRecordWord && name == "a") ++words;
        if (r.type == kRecordIntegerLiteral) ++literals;
        if (r.type == kRecordIndexedInteger) ++flags;
        if (r.type == kRecordWord && (name == "{" || name == "}")) ++braces;
    }
    EXPECT_EQ(commands, 1);
    EXPECT_EQ(words, 1);
    EXPECT_EQ(literals, 4);
    EXPECT_EQ(flags, 2);
    EXPECT_EQ(braces, 4);
}

TEST(CompilerLink, IfElseBlocks) {
    Compiled c = Compile("If(Flag[1] = 1) { Wait(1) } else { Wait(2) } end");
    ASSERT_TRUE(c.ok);
    const CompiledScript& s = c.script;
    EXPECT_EQ(Render(s),
              "T0 | = 3 Flag[r1] w:= #1 | If 1 T0 | w:{ | Wait 1 #1 | w:} | w:else | w:{ | Wait 1 "
              "#2 | w:} | w:end");
    size_t open1 = WordPosition(s, "{");
    size_t close1 = WordPosition(s, "}");
    size_t elsePos = WordPosition(s, "else");
    size_t open2 = WordPosition(s, "{", open1 + 1);
    size_t close2 = WordPosition(s, "}", close1 + 1);
    // The first "{" leads to the "{" of the else block; each "}" back to its "{".
    EXPECT_EQ(WordCell(s, open1), static_cast<int32_t>(open2));
    EXPECT_EQ(WordCell(s, close1), static_cast<int32_t>(open1));
    EXPECT_EQ(WordCell(s, open2), static_cast<int32_t>(close2));
    EXPECT_EQ(WordCell(s, close2), static_cast<int32_t>(open2));
    EXPECT_EQ(WordCell(s, elsePos), -1);
    EXPECT_EQ(WordCell(s, WordPosition(s, "end")), static_cast<int32_t>(WordPosition(s, "end")));
    EXPECT_TRUE(c.boxes.empty());
}

TEST(CompilerLink, NestedBlocksAndLabels) {
    Compiled c = Compile(
        "top If(1){ If(2){ Wait(1) } Wait(2) } ScriptJump(top) ScriptJump(\"b.vxs\", elsewhere)");
    ASSERT_TRUE(c.ok);
    const CompiledScript& s = c.script;
    size_t outer = WordPosition(s, "{");
    size_t inner = WordPosition(s, "{", outer + 1);
    size_t innerClose = WordPosition(s, "}");
    size_t outerClose = WordPosition(s, "}", innerClose + 1);
    EXPECT_EQ(WordCell(s, outer), static_cast<int32_t>(outerClose));
    EXPECT_EQ(WordCell(s, inner), static_cast<int32_t>(innerClose));
    EXPECT_EQ(WordCell(s, WordPosition(s, "top")), 0);
    // A label of another file is not looked for here.
    EXPECT_TRUE(c.boxes.empty()) << c.boxes[0];
}

TEST(CompilerLink, LabelBoxes) {
    struct Case {
        const char* source;
        std::vector<std::string> boxes;
    } cases[] = {
        {"a Wait(1) a",
         {"LABEL repetition (\x93\xAF\x88\xEA\x83\x89\x83x\x83\x8B\x82\xAA\x8F"
          "d\x95\xA1\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB7) \n\nString:[a]"}},
        {"ScriptJump(nowhere)",
         {"LABEL not found "
          "(\x91\xCE\x89\x9E\x83\x89\x83x\x83\x8B\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC"
          "\x82\xB9\x82\xF1) \n\nString:[nowhere]"}},
        {"ScriptCall(\"f.vxs\", there) ScriptCall(\"f.vxs\")", {}},
        {"if(Flag[1]) x", {"\x8A\x87\x8C\xCA\x91\xCE\x89\x9E\x83G\x83\x89\x81["}},
        // Lower-case "if" as the very last statement: nothing follows it.
        {"if(1)", {"\x8A\x87\x8C\xCA\x91\xCE\x89\x9E\x83G\x83\x89\x81["}},
        {"If(1) x", {}},
    };
    for (const Case& c : cases) {
        Compiled r = Compile(c.source);
        EXPECT_TRUE(r.ok) << c.source;
        EXPECT_EQ(r.boxes, c.boxes) << c.source;
    }
    // The first definition of a repeated label stays.
    Compiled r = Compile("a Wait(1) a");
    EXPECT_EQ(WordCell(r.script, 0), 0);
}

TEST(CompilerLink, ScriptBeginningWithABraceTestsRecordTypes) {
    // Record 0 is the first "{" and its name lies at offset 0, where every
    // literal's and temporary's name offset points too: only word records
    // may count as braces.
    Compiled c = Compile("{ Flag[1] = 1 + 2 } If(0) { Wait(3) } x");
    ASSERT_TRUE(c.ok);
    const CompiledScript& s = c.script;
    EXPECT_EQ(s.records[0].type, kRecordWord);
    EXPECT_EQ(s.records[0].nameOffset, 0u);
    size_t firstClose = WordPosition(s, "}");
    EXPECT_EQ(WordCell(s, 0), static_cast<int32_t>(firstClose));
    // The literals kept their values.
    for (const ScriptRecord& r : s.records) {
        if (r.type == kRecordIntegerLiteral) {
            int32_t v = CellAt(s, r.valueOffset);
            EXPECT_TRUE(v == 1 || v == 2 || v == 0 || v == 3) << v;
        }
    }
    EXPECT_TRUE(c.boxes.empty());
}

}  // namespace
}  // namespace vexa
