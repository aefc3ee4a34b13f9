// The command table: every command's name, its handler and whether it may run
// inside the interrupt bodies of a choice.  Whether a word is a command decides
// how it compiles, so every name is present even where the handler is not
// built yet.
//
// Handlers receive the engine, the number of arguments the statement bound
// and the argument vector.  Every argument says what it is, so a handler never
// reads a text as an integer cell or writes a number into a text; the
// accessors below give a zero cell or an empty text for an argument of the
// wrong kind (or none at all), which is also what an argument that designates
// nothing (a bare `Flag`, a temporary that received no result) binds as.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "script/value.h"

namespace vexa {

struct ScriptEngine;

constexpr int kArgumentCapacity = 128;

enum class ScriptArgumentKind : uint8_t {
    kNone = 0,     // designates nothing
    kInteger = 1,  // cell: a literal's or variable's 32-bit cell, or a temporary's integer
    kText = 2,     // text: a literal, a variable's text or a temporary's text
    kWord = 3,     // text: a word's name (a label, an operator)
};

struct ScriptArgument {
    ScriptArgumentKind kind = ScriptArgumentKind::kNone;
    int32_t* cell = nullptr;     // kInteger only; the handler may read and write it
    const char* text = nullptr;  // kText and kWord only; NUL-terminated
    std::string* variable =
        nullptr;  // kText of a String slot, engine string or temporary: its storage
    uint32_t recordType =
        kNoRecord;  // the compiled record's type (what the argument was written as)
    uint32_t recordIndex = kNoRecord;  // that record's index in the running frame
    static constexpr uint32_t kNoRecord = 0xFFFFFFFFu;
};

struct ScriptArguments {
    std::array<ScriptArgument, kArgumentCapacity> items{};
};

using CommandHandler = std::unique_ptr<Value> (*)(ScriptEngine& engine, int count,
                                                  ScriptArguments& arguments);

struct CommandEntry {
    const char* name;        // "" for the terminator
    CommandHandler handler;  // never null
    uint32_t flag;           // 1 = also runs in interrupt mode
};

inline constexpr int kCommandTableCount = 331;

// The entries in table order, the terminator last.  Read through
// CommandTableEntry; only CommandTableBind changes a handler.
extern std::array<CommandEntry, kCommandTableCount + 1> gCommandEntries;

// Number of commands (the terminator not counted).
inline int CommandTableCount() {
    return kCommandTableCount;
}

// The entry at `position`; any position outside 0..count-1 gives the
// terminator, whose handler is never called.
inline const CommandEntry& CommandTableEntry(int position) {
    const unsigned p = static_cast<unsigned>(position);
    return gCommandEntries[p < static_cast<unsigned>(kCommandTableCount) ? p : kCommandTableCount];
}

// Position of the command named exactly (with case) `name`, or -1.
int CommandTableFind(std::string_view name);

// One line of a subsystem's table of the commands it builds.
struct CommandBinding {
    const char* name;
    CommandHandler handler;
};

// Binds a subsystem's table of commands: each subsystem's install step calls
// it while the program starts, before any script runs.  Every name must be a
// command, and no command may be bound twice in the whole program (within the
// table, or by any install before, the script subsystem's own included).
// Otherwise nothing of the table is bound, and `error` names the command and
// says what is wrong with it.
bool CommandTableInstall(std::span<const CommandBinding> table, std::string* error);

// Replaces the handler of the command named `name`, without the checks of an
// install (tests and tools put their own handlers in).  False when no command
// has that name.  A null handler puts back the one the table started with
// and frees the name for an install again.
bool CommandTableBind(std::string_view name, CommandHandler handler);
// How many times CommandTableBind or CommandTableInstall changed handlers:
// what was learned about the handlers before holds while this stays the same.
uint32_t CommandTableBindCount();

// True while the command at `position` still has the not-built handler.
bool CommandTableIsBuilt(int position);

// True for the text-output commands (StrOut, StrOutNW, StrOutNWC, NameOut,
// which stand in this order from kCommandTextOutputFirst), whose statements
// run again until their texts are written out.
inline constexpr int kCommandTextOutputFirst = 142;
inline bool CommandTableIsTextOutput(int position) {
    return position >= kCommandTextOutputFirst && position < kCommandTextOutputFirst + 4;
}

// Argument accessors.  Positions outside 0..count-1 or arguments of the other
// kind give the fallback (0 / a scratch zero cell / "").
inline bool ArgumentIsInteger(const ScriptArguments& arguments, int count, int k) {
    return k >= 0 && k < count && k < kArgumentCapacity &&
           arguments.items[k].kind == ScriptArgumentKind::kInteger && arguments.items[k].cell;
}
inline bool ArgumentIsText(const ScriptArguments& arguments, int count, int k) {
    return k >= 0 && k < count && k < kArgumentCapacity &&
           (arguments.items[k].kind == ScriptArgumentKind::kText ||
            arguments.items[k].kind == ScriptArgumentKind::kWord) &&
           arguments.items[k].text;
}
inline int32_t ArgumentInteger(const ScriptArguments& arguments, int count, int k) {
    return ArgumentIsInteger(arguments, count, k) ? *arguments.items[k].cell : 0;
}
// A cell that may be written: the argument's own one, or a scratch cell that
// nothing else reads when the argument is not an integer.
int32_t* ArgumentCell(ScriptArguments& arguments, int count, int k);
// A text or word argument's bytes; "" for anything else.
inline const char* ArgumentText(const ScriptArguments& arguments, int count, int k) {
    return ArgumentIsText(arguments, count, k) ? arguments.items[k].text : "";
}

}  // namespace vexa
