// The expression and argument compilers.  An expression becomes one record
// (its value) plus the statements, appended to `code`, that compute it at run
// time: calls, indexes and groups first, then one "=" statement over the
// expression's tokens in source order (the evaluator applies precedence).
#pragma once

#include <optional>
#include <string_view>

#include "script/compiler_records.h"

namespace vexa {

// The record holding the expression's value; nullopt for an expression
// without any token (the caller decides what that means).
std::optional<uint32_t> CompileExpression(CompilerState& state, std::string_view text,
                                          CodeBuffer& code);

// Compiles a parenthesised argument list: appends the statements that
// compute the arguments, then the n argument records; returns n.
uint32_t CompileArgumentList(CompilerState& state, std::string_view text, CodeBuffer& code);

// The same for the argument list of a call statement: `text` starts with its
// "(" and runs on to the end of the script; `used` receives the length of the
// list up to and with its closing ")".
uint32_t CompileCallArguments(CompilerState& state, std::string_view text, CodeBuffer& code,
                              size_t* used);

// An index in square brackets: the record whose cell holds the index, after
// the statements that compute it have been appended to `code`.
// `retarget` chooses how a computed index reaches its cell: true makes the
// statement that computes it store into a new number cell (inside an
// expression), false adds a statement that copies it there (at statement
// level).  An empty index, or one that names no integer, is reported and
// reads as 0.
uint32_t CompileIndex(CompilerState& state, std::string_view inside, CodeBuffer& code,
                      bool retarget);

}  // namespace vexa
