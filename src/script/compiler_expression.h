// The expression and argument compilers.  An expression becomes one record
// (its value) plus the statements, appended to `code`, that compute it at run
// time: calls, indexes and groups first, then one "=" statement over the
// expression's tokens in source order (the evaluator applies precedence).
#pragma once

#include <array>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "script/compiler_records.h"

namespace vexa {

// A table of what `f` says of every byte value, made at compile time: the
// scans ask their tables of every byte, where a chain of tests would cost a
// branch per test.
template <class F>
constexpr std::array<uint8_t, 256> ByteTable(F f) {
    std::array<uint8_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) table[b] = f(static_cast<uint8_t>(b));
    return table;
}

// Appends code words one by one: a range insert goes through the library's
// memmove, which for the two to five words of a statement's head costs more
// than the words themselves.
// (Always inline: left to itself the compiler made a call of it, and the
// initializer list went through memory.)
[[gnu::always_inline]] inline void Emit(CodeBuffer& code, std::initializer_list<uint32_t> words) {
    for (uint32_t word : words) code.push_back(word);
}
inline void Emit(CodeBuffer& code, const std::vector<uint32_t>& words) {
    for (uint32_t word : words) code.push_back(word);
}

// The record holding the expression's value; kNoRecord (CompileExpression:
// nullopt) for an expression without any token (the caller decides what that
// means).  The optional is made inline from the plain number: made inside the
// compiled function, its value and its flag were stored apart and read back
// as one word, which stalled every call.
//
// `definedAt` receives the position of the statement that fills the value's
// temporary (kNoPosition when the expression appended no code).  A temporary
// is new to the expression and stands as a word statement only at the head
// of the statement that fills it, the last one appended; callers that look
// for that statement need not walk the code to find it.
constexpr uint32_t kNoRecord = 0xFFFFFFFFu;
constexpr size_t kNoPosition = static_cast<size_t>(-1);
uint32_t CompileExpressionRecord(CompilerState& state, std::string_view text, CodeBuffer& code,
                                 size_t* definedAt);
inline std::optional<uint32_t> CompileExpression(CompilerState& state, std::string_view text,
                                                 CodeBuffer& code, size_t* definedAt) {
    uint32_t record = CompileExpressionRecord(state, text, code, definedAt);
    if (record == kNoRecord) return std::nullopt;
    return record;
}

// Compiles a parenthesised argument list: appends the statements that
// compute the arguments to `code` and the n argument records to `values`
// (the caller puts them after its statement's head); returns n.
uint32_t CompileArgumentList(CompilerState& state, std::string_view text, CodeBuffer& code,
                             std::vector<uint32_t>& values);

// The same for the argument list of a call statement: `text` starts with its
// "(" and runs on to the end of the script; `used` receives the length of the
// list up to and with its closing ")".
uint32_t CompileCallArguments(CompilerState& state, std::string_view text, CodeBuffer& code,
                              size_t* used, std::vector<uint32_t>& values);

// An index in square brackets: the record whose cell holds the index, after
// the statements that compute it have been appended to `code`.
// `retarget` chooses how a computed index reaches its cell: true makes the
// statement that computes it store into a new number cell (inside an
// expression), false adds a statement that copies it there (at statement
// level).  An empty index, or one that names no integer, is reported and
// reads as 0.
uint32_t CompileIndex(CompilerState& state, std::string_view inside, CodeBuffer& code,
                      bool retarget);

// Position of the first word statement of code[start..] whose record is
// `record` (command statements are passed over whole); nullopt when there is
// none.  `start` is where the statements of one expression begin.
std::optional<size_t> WordStatementFrom(const CompilerState& state, const CodeBuffer& code,
                                        size_t start, uint32_t record);

// The same, answered from `definedAt` (see CompileExpressionRecord) where it
// holds that record's statement.
inline std::optional<size_t> DefiningStatement(const CompilerState& state,
                                               const CodeBuffer& code, size_t start,
                                               uint32_t record, size_t definedAt) {
    if (definedAt != kNoPosition && definedAt >= start && definedAt < code.size() &&
        code[definedAt] == record)
        return definedAt;
    return WordStatementFrom(state, code, start, record);
}

}  // namespace vexa
