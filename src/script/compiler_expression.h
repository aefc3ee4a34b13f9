// The expression and argument compilers.  An expression becomes one record
// (its value) plus the statements, appended to `code`, that compute it at run
// time: calls, indexes and groups first, then one "=" statement over the
// expression's tokens in source order (the evaluator applies precedence).
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "script/compiler_records.h"

namespace vexa {

// Appends code words one by one, inline: a statement's head is two to five
// words, fewer than what a range insert or a call costs to set up.
[[gnu::always_inline]] inline void Emit(CodeBuffer& code, std::initializer_list<uint32_t> words) {
    for (uint32_t word : words) code.push_back(word);
}
inline void Emit(CodeBuffer& code, const std::vector<uint32_t>& words) {
    for (uint32_t word : words) code.push_back(word);
}

// The record holding the expression's value; kNoRecord (CompileExpression:
// nullopt) for an expression without any token (the caller decides what that
// means).  The optional is made inline, at the caller, from the plain number,
// so that its value and its flag stay in registers instead of being stored
// apart and read back as one word.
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
inline std::optional<size_t> DefiningStatement(const CompilerState& state, const CodeBuffer& code,
                                               size_t start, uint32_t record, size_t definedAt) {
    if (definedAt != kNoPosition && definedAt >= start && definedAt < code.size() &&
        code[definedAt] == record)
        return definedAt;
    return WordStatementFrom(state, code, start, record);
}

}  // namespace vexa
