// The record table's building blocks: the name table (hash, recent cache,
// probing), the data area's names, the marks linking reads, and numbers.
#include "script/compiler_records.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "script/command_table.h"

namespace vexa {
namespace {

// Names of every length up to 40, and for each length the variants that
// differ from it in one byte at each position: the hash reads names in
// pieces, so a byte it skipped or two pieces it mixed up would merge names.
std::vector<std::string> NearNames() {
    std::vector<std::string> names;
    for (size_t n = 0; n <= 40; ++n) {
        std::string base;
        for (size_t i = 0; i < n; ++i) base += static_cast<char>('a' + i % 26);
        names.push_back(base);
        for (size_t i = 0; i < n; ++i) {
            std::string variant = base;
            variant[i] = '#';
            names.push_back(variant);
        }
    }
    return names;
}

TEST(CompilerRecordsTest, NameTableKeepsOneEntryPerName) {
    CompilerState state;
    const std::vector<std::string> names = NearNames();
    std::vector<WordEntry*> entries;
    for (const std::string& name : names) entries.push_back(&NameEntry(state, name));
    EXPECT_EQ(std::set<WordEntry*>(entries.begin(), entries.end()).size(), names.size());

    // Enough further names to grow the table several times; entries handed
    // out stay where they are, and copies of the names find them.
    for (int i = 0; i < 5000; ++i) NameEntry(state, "label" + std::to_string(i));
    for (size_t k = 0; k < names.size(); ++k) {
        std::string copy = names[k];
        ASSERT_EQ(&NameEntry(state, copy), entries[k]) << '"' << names[k] << '"';
        ASSERT_EQ(state.names.Find(copy), entries[k]) << '"' << names[k] << '"';
    }
    EXPECT_EQ(state.names.Find("never added"), nullptr);
}

// The table compares names only when their hashes agree, which the cases
// above never make happen: the comparison on its own.
TEST(CompilerRecordsTest, SameBytesSeesEveryByte) {
    for (size_t n = 0; n <= 40; ++n) {
        std::string a(n, 'q');
        EXPECT_TRUE(compiler_detail::SameBytes(a.data(), std::string(a).data(), n)) << n;
        for (size_t i = 0; i < n; ++i) {
            std::string b = a;
            b[i] = 'r';
            EXPECT_FALSE(compiler_detail::SameBytes(a.data(), b.data(), n)) << n << " at " << i;
        }
    }
}

TEST(CompilerRecordsTest, NameClasses) {
    CompilerState state;
    EXPECT_EQ(NameEntry(state, "Flag").klass, WordEntry::kFlagWord);
    EXPECT_EQ(NameEntry(state, "GlobalString").klass, WordEntry::kStringWord);
    EXPECT_EQ(NameEntry(state, "scene1").klass, WordEntry::kOther);
    EXPECT_EQ(NameEntry(state, "").klass, WordEntry::kOther);
    for (int i = 0; i < CommandTableCount(); ++i) {
        const char* text = CommandTableEntry(i).name;
        if (!text || !*text) continue;
        const std::string name = text;
        EXPECT_TRUE(IsCommandName(name)) << name;
        // One byte short, one byte more, or the first byte changed: none is
        // a command unless the table has that name too.
        for (const std::string& near :
             {name.substr(0, name.size() - 1), name + "x", "#" + name.substr(1)}) {
            EXPECT_EQ(IsCommandName(near), CommandTableFind(near) >= 0) << near;
        }
    }
}

TEST(CompilerRecordsTest, NamesAndCellsInTheDataArea) {
    CompilerState state;
    std::vector<std::string> texts = NearNames();
    texts.push_back(std::string("with\0nul", 8));
    std::vector<uint8_t> expected;
    for (const std::string& text : texts) {
        uint32_t record = AddStringLiteralRecord(state, text);
        EXPECT_EQ(state.script.records[record].valueOffset, expected.size());
        expected.insert(expected.end(), text.begin(), text.end());
        expected.push_back(0);
        uint32_t label = AddLabelRecord(state, "L" + text);
        EXPECT_EQ(state.script.records[label].nameOffset, expected.size());
        expected.push_back('L');
        expected.insert(expected.end(), text.begin(), text.end());
        expected.push_back(0);
        for (int k = 0; k < 4; ++k) expected.push_back(0xFF);  // the label's cell, -1
        uint32_t number = AddNumberRecord(state, 0x12345678);
        EXPECT_EQ(state.script.records[number].type, kRecordIntegerLiteral);
        for (uint8_t b : {0x78, 0x56, 0x34, 0x12}) expected.push_back(b);
    }
    EXPECT_EQ(state.script.data, expected);
    EXPECT_EQ(state.recordMarks.size(), state.script.records.size());
}

TEST(CompilerRecordsTest, MarksFollowTypeAndName) {
    struct Case {
        bool command;
        const char* name;
        uint8_t marks;
    };
    const Case cases[] = {
        {false, "{", kMarkWord | kMarkOpenBrace | kMarkNotLabel},
        {false, "}", kMarkWord | kMarkCloseBrace | kMarkNotLabel},
        {false, "else", kMarkWord | kMarkElse | kMarkNotLabel},
        {false, "elsx", kMarkWord},
        {false, "els", kMarkWord},
        {false, "elses", kMarkWord},
        {false, "+", kMarkWord | kMarkNotLabel},
        {false, "%", kMarkWord | kMarkNotLabel},
        {false, "!", kMarkWord},
        {false, "if", kMarkWord},
        {true, "if", kMarkCommand | kMarkLowerIf},
        {true, "If", kMarkCommand},
        {true, "ScriptJump", kMarkCommand | kMarkOtherFile},
        {true, "ScriptCall", kMarkCommand | kMarkOtherFile},
        {true, "ScriptCalm", kMarkCommand},
        {true, "else", kMarkCommand},
    };
    for (const Case& c : cases) {
        CompilerState state;
        uint32_t record =
            c.command ? AddCommandRecord(state, c.name) : AddLabelRecord(state, c.name);
        EXPECT_EQ(RecordMarks(state, record), c.marks) << c.name;
        EXPECT_TRUE(NameEquals(state, record, c.name));
        EXPECT_EQ(RecordName(state, record), c.name);
    }
    CompilerState state;
    EXPECT_EQ(RecordMarks(state, AddTempRecord(state)), 0);
    EXPECT_EQ(RecordMarks(state, AddFlagWordRecord(state, "Flag")), 0);
    EXPECT_EQ(RecordMarks(state, 99), 0);
}

TEST(CompilerRecordsTest, ParseNumber) {
    struct Case {
        const char* text;
        int32_t value;
        size_t used;
    };
    const Case cases[] = {
        {"7", 7, 1},
        {"123abc", 123, 3},
        {"2147483647", INT32_MAX, 10},
        {"2147483648", INT32_MAX, 10},
        {"99999999999999999999999", INT32_MAX, 23},
        {"-2147483648", INT32_MIN, 11},
        {"-4294967297", INT32_MIN, 11},
        {"-12", -12, 3},
        {"+12", 12, 3},
        {"0", 0, 1},
        {"017", 15, 3},
        {"018", 1, 2},
        {"0x1F", 31, 4},
        {"0xg", 0, 1},
        {"0XfFz", 255, 4},
        {"-", 0, 0},
        {"x1", 0, 0},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        size_t used = 99;
        EXPECT_EQ(ParseNumber(c.text, &used), c.value) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
}

// The end of a quoted literal, found by searching for the quote byte, against
// a walk that steps over every character: a quote right after an odd run of
// lead bytes is a character's second byte, after an even run it closes.
TEST(CompilerRecordsTest, QuotedLiteralEndsWhereTheCharacterWalkSaysSo) {
    auto walk = [](std::string_view text, bool* closed) {
        *closed = false;
        size_t i = 1;
        while (i < text.size()) {
            if (text[i] == '"') {
                *closed = true;
                return i + 1;
            }
            i += platform::IsLeadByte(static_cast<uint8_t>(text[i])) && i + 1 < text.size() &&
                         text[i + 1] != '\0'
                     ? 2
                     : 1;
        }
        return text.size();
    };
    // Lead bytes (0x81, 0x9F, 0xE0 are also trail bytes), a trail byte that
    // is no lead byte, a NUL, a plain byte and the quote.
    const char alphabet[] = {'\x81', '\x9F', '\xE0', '\x40', '\0', 'a', '"'};
    uint32_t seed = 12345;
    for (int round = 0; round < 20000; ++round) {
        std::string text = "\"";
        seed = seed * 1103515245u + 12345u;
        const size_t length = (seed >> 16) % 12;
        for (size_t k = 0; k < length; ++k) {
            seed = seed * 1103515245u + 12345u;
            text += alphabet[(seed >> 16) % sizeof alphabet];
        }
        bool closed = true;
        bool expectedClosed = true;
        const size_t end = SkipQuoted(text, 0, &closed);
        ASSERT_EQ(end, walk(text, &expectedClosed)) << ::testing::PrintToString(text);
        ASSERT_EQ(closed, expectedClosed) << ::testing::PrintToString(text);
    }
}

}  // namespace
}  // namespace vexa
