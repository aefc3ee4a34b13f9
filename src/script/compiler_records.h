// The compiler's working state and the record table: every name, literal,
// variable word and temporary of a script becomes a ScriptRecord, its text and
// cells go into the data area.  Also the scanning helpers that every stage of
// the compiler shares, so that all of them agree on what a word, a quoted
// literal and a group are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "script/compiled_script.h"

namespace vexa {

using CodeBuffer = std::vector<uint32_t>;

struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using NameIndex = std::unordered_map<std::string, uint32_t, StringHash, std::equal_to<>>;

struct CompilerState {
    std::string scriptName;
    CompiledScript script;  // records, data area and temporary count; code is built separately
    // First record of each name, by type, so that finds need not walk the table.
    NameIndex commandRecords;
    NameIndex wordRecords;
    NameIndex variableRecords;
    // Words already looked up in the command table.
    std::unordered_map<std::string, bool, StringHash, std::equal_to<>> commandNames;
    int nesting = 0;           // depth of expressions being compiled inside each other
    bool nestingReported = false;
};

// Expressions nested deeper than this are refused, so that a hostile script
// cannot exhaust the stack.
constexpr int kMaxExpressionNesting = 200;
// The executor binds at most this many arguments of one statement.
constexpr uint32_t kMaxArguments = 128;

// Shows a compiler message box (OK button, stop icon).
void CompilerBox(const std::string& text);

// Word classes.
bool IsCommandName(std::string_view word);
bool IsCommandName(CompilerState& state, std::string_view word);
bool IsFlagWord(std::string_view word);
bool IsStringWord(std::string_view word);

// Finds return the first record of that type and name.
std::optional<uint32_t> FindCommandRecord(const CompilerState& state, std::string_view name);
uint32_t AddCommandRecord(CompilerState& state, std::string_view name);
std::optional<uint32_t> FindLabelRecord(const CompilerState& state, std::string_view name);
uint32_t AddLabelRecord(CompilerState& state, std::string_view name);
uint32_t AddStringLiteralRecord(CompilerState& state, std::string_view text);
uint32_t AddNumberRecord(CompilerState& state, int32_t value);
uint32_t AddFlagWordRecord(CompilerState& state, std::string_view name);
std::optional<uint32_t> FindVariableRecord(const CompilerState& state, std::string_view name);
uint32_t AddVariableRecord(CompilerState& state, std::string_view name, int32_t value);
uint32_t AddStringWordRecord(CompilerState& state, std::string_view name);
uint32_t AddTempRecord(CompilerState& state);
// The command record named "=" (found or appended).
uint32_t EqualsCommandRecord(CompilerState& state);

// The token's record: a text literal, a number, or a word by its class.
uint32_t CompileToken(CompilerState& state, std::string_view token);

// Record access, bounded by the data area.
std::string_view RecordName(const CompilerState& state, uint32_t record);
bool RecordIs(const CompilerState& state, uint32_t record, uint32_t type, std::string_view name);
uint32_t RecordType(const CompilerState& state, uint32_t record);
bool IsCellRecord(const CompilerState& state, uint32_t record);
int32_t ReadCell(const std::vector<uint8_t>& data, uint32_t offset);
void WriteCell(std::vector<uint8_t>& data, uint32_t offset, int32_t value);

// Position of the first word statement of `code` whose record is `record`
// (command statements are passed over whole); nullopt when there is none.
std::optional<size_t> FindWordStatement(const CompilerState& state, const CodeBuffer& code, uint32_t record);
void Append(CodeBuffer& to, const CodeBuffer& from, size_t begin, size_t end);

// Scanning.  All step over two-byte characters as units and never past the
// end of the view.
bool IsSeparator(char c);
bool IsBlank(char c);
bool IsDigit(char c);
// Position after the quoted literal that starts at i (the end when unclosed).
size_t SkipQuoted(std::string_view text, size_t i);
// Position after the group that opens at i, nesting counted and quoted
// literals passed over (the end when it is not closed; `closed` tells which).
size_t SkipGroup(std::string_view text, size_t i, char open, char close, bool* closed = nullptr);
// Position of the first separator at or after i (or the end); with
// `commaEnds` a comma ends the word as well.
size_t WordEnd(std::string_view text, size_t i, bool commaEnds = false);
// A number read with automatic base (0x hex, leading 0 octal, else decimal)
// after an optional sign, saturated to the 32-bit range.  `used` receives the
// number of bytes that belong to it (0 when no digit follows the sign).
int32_t ParseNumber(std::string_view text, size_t* used);

template <class... Args>
std::string CompilerFormat(const char* format, Args... args) {
    std::string out(512, '\0');
    int size = std::snprintf(out.data(), out.size(), format, args...);
    if (size < 0) return std::string();
    if (static_cast<size_t>(size) >= out.size()) {
        out.assign(static_cast<size_t>(size) + 1, '\0');
        std::snprintf(out.data(), out.size(), format, args...);
    }
    out.resize(static_cast<size_t>(size));
    return out;
}

}  // namespace vexa
