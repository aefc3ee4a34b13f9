// One running script on the engine's call stack: its compiled form, where it
// stands, the assignment that waits for a command's result, and the state that
// text output, the modes and the selection engine keep per script.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "script/command_table.h"
#include "script/compiled_script.h"
#include "script/integer_expression.h"
#include "script/value.h"

namespace vexa {

struct ScriptEngine;

inline constexpr int kStrOutPositionCount = 16;

// What the executor learned about a statement the first time it ran it, so
// that running it again reads no names and binds no arguments.  Only what the
// compiled form fixes is kept here: cells, variables, brace targets and the
// temporaries' kinds are read again every time.
enum class ScriptPlanKind : uint8_t {
    kUndecoded = 0,
    kGeneric,   // run the general way: bound and called as any command
    kWord,      // a word or text on its own: nothing waits for a result
    kElse,      // "else": passes over the block after it
    kTarget,    // a record that receives the next command's result
    kAssign,    // a kTarget whose next statement is a kEvaluate: both run at once
    kEvaluate,  // "=" over integer forms and operator words
    kIf,        // If with one integer-form condition
    kJump,      // ScriptJump to a label of this script
};
enum class ScriptPlanForm : uint8_t {
    kWord,        // a word record; `op` is its first byte
    kZero,        // an integer form that designates nothing: reads 0
    kLiteral,     // a literal's or named cell's cell at `offset`
    kFlag,        // Flag[index], the index cell at `offset`
    kGlobalFlag,  // GlobalFlag[index], the index cell at `offset`
    kTemporary,   // temporary slot `offset` of record `record`, whose kind changes
};
struct ScriptPlanOperand {
    ScriptPlanForm form = ScriptPlanForm::kZero;
    char op = 0;
    uint32_t offset = 0;
    uint32_t record = 0;
};
struct ScriptPlanStatement {
    ScriptPlanKind kind = ScriptPlanKind::kUndecoded;
    // kEvaluate: whether a temporary takes part.  Without one, the operands
    // are the values alone and the steps are worked out; with one, which
    // operands take part changes as the temporaries get values, so the
    // operands are every argument and the steps are worked out each time.
    bool hasTemporaries = false;
    bool integerResult = false;  // kEvaluate without temporaries: not a result of no kind
    // Set when the steps are "a op b" alone (binaryOp), or "(a op b) op2 c"
    // or "a op (b op2 c)" (both set; leftFirst tells which).
    char binaryOp = 0;
    char secondOp = 0;
    bool leftFirst = false;
    // kTarget: where an integer result goes, when that is known: a Flag
    // whose index cell is at storeOffset, or temporary slot storeOffset;
    // kZero for anything else.
    ScriptPlanForm storeForm = ScriptPlanForm::kZero;
    // kAssign into a temporary: the statement after its "=" is an If on
    // that temporary alone (what the compiler makes of an If's condition).
    bool ifFollows = false;
    uint16_t operandCount = 0;  // at most one per argument
    // kJump: the label's place is fixed (its cell is no literal's, which a
    // store could rewrite), and jumpTo holds it.
    bool targetFixed = false;
    int32_t next = 0;  // the statement after it
    // kTarget: the target record; kJump: the label's record; kEvaluate and
    // kIf: the first operand in ScriptFrame::planOperands.
    uint32_t index = 0;
    uint32_t firstStep = 0;  // kEvaluate without temporaries: in ScriptFrame::planSteps
    uint16_t stepCount = 0;  // at most two per argument
    union {
        uint32_t storeOffset = 0;
        int32_t jumpTo;  // kJump with targetFixed
    };
};
static_assert(sizeof(ScriptPlanStatement) <= 32, "one plan per code word: kept small");
// Which compiled script a plan was made for.
struct ScriptPlanKey {
    const void* code = nullptr;
    const void* records = nullptr;
    const void* data = nullptr;
    size_t codeCount = 0;
    size_t recordCount = 0;
    size_t dataSize = 0;
    uint32_t binds = 0;  // CommandTableBindCount when the plans were made
    bool operator==(const ScriptPlanKey&) const = default;
};

struct ScriptFrame {
    std::string name;  // the file name that was loaded
    int32_t pc = 0;
    int32_t nextPc = 0;
    CompiledScript script;     // code words, records, data area, slot count
    std::vector<Value> temps;  // one per temporary slot
    int32_t selectId = 0;
    uint8_t selectIdSet = 0;
    uint32_t pendingTarget = 0;
    // 0 or 1.  A word, not a byte: planned statements store it on every
    // assignment, and a store through a byte may alias anything the loop
    // keeps at hand.
    int32_t pending = 0;
    std::array<uint32_t, kStrOutPositionCount> strOutPositions{};
    int32_t skipMode = 0;
    uint8_t subMenuAllowed = 0;
    uint8_t systemScript = 0;
    // Whether the text statement whose output is under way (some position
    // is not 0) was read before it began: it keeps that state through every
    // run, though its read byte is set at the first.
    uint8_t strOutAlreadyRead = 0;
    // One already-read byte per code word, kept by the read-flag store (it
    // outlives the frame); null when the frame has none.  readFlagCount is
    // the number of bytes the store handed out.
    uint8_t* readFlags = nullptr;
    uint32_t readFlagCount = 0;
    // Per record, what its fixed name says (ScriptRecordTag*), so the
    // executor never compares names while it runs.  Built on install; an
    // empty or outdated table is rebuilt before use.
    std::vector<uint8_t> recordTags;
    // One plan per code position (filled as statements first run) and the
    // operands they point at.  Remade whenever `script` is another one than
    // planKey says; code that rewrites `script` in place must clear `plan`.
    std::vector<ScriptPlanStatement> plan;
    std::vector<ScriptPlanOperand> planOperands;
    std::vector<ScriptIntegerStep> planSteps;
    // Per byte of the data area: whether it lies in a literal's or a named
    // cell's cell, which stores and handlers rewrite while the script runs.
    std::vector<bool> planWritable;
    ScriptPlanKey planKey;
};

enum : uint8_t {
    kTagVariableMask = 0x07,  // a ScriptVariable value
    kTagElse = 0x08,          // a word record named "else"
    kTagOpenBrace = 0x10,     // a word record named "{"
    kTagCloseBrace = 0x20,    // a word record named "}"
};

// Forgets every statement plan (the script was replaced or rewritten).
void ScriptFramePlanReset(ScriptFrame& frame);

// Fills frame.recordTags from the records' names.
void ScriptFrameTagsBuild(ScriptFrame& frame);
inline uint8_t ScriptRecordTag(ScriptFrame& frame, uint32_t index) {
    if (frame.recordTags.size() != frame.script.records.size()) ScriptFrameTagsBuild(frame);
    return index < frame.recordTags.size() ? frame.recordTags[index] : 0;
}

inline int32_t ScriptFrameCodeCount(const ScriptFrame& frame) {
    return static_cast<int32_t>(frame.script.code.size());
}

// Pushes a new, empty frame above the top; it inherits skip mode, sub-menu
// allowed and system script from its caller.
ScriptFrame* ScriptFramePush(ScriptEngine& engine);

// Removes the frame from wherever it stands on the stack and frees it.  False
// (and nothing changes) when the frame is not on the stack.
bool ScriptFramePop(ScriptEngine& engine, ScriptFrame* frame);

// Frees the compiled script and the temporaries, zeroes the positions and
// counts; the read-flag record is left to its store.
void ScriptFrameClear(ScriptFrame& frame);

// The frame below / above `frame`, or null.
ScriptFrame* ScriptFrameCaller(ScriptEngine& engine, const ScriptFrame* frame);
ScriptFrame* ScriptFrameCallee(ScriptEngine& engine, const ScriptFrame* frame);

// --- reading the compiled form safely ---
// The record at `index`, or null outside the table.
inline const ScriptRecord* ScriptRecordAt(const ScriptFrame& frame, uint32_t index) {
    return index < frame.script.records.size() ? &frame.script.records[index] : nullptr;
}
inline ScriptRecord* ScriptRecordAt(ScriptFrame& frame, uint32_t index) {
    return index < frame.script.records.size() ? &frame.script.records[index] : nullptr;
}
// The NUL-terminated text at a data offset, or null when the offset is
// outside the data area or the text has no NUL inside it.
inline const char* ScriptDataText(const ScriptFrame& frame, uint32_t offset) {
    const std::vector<uint8_t>& data = frame.script.data;
    if (offset >= data.size()) return nullptr;
    const uint8_t* text = data.data() + offset;
    const size_t left = data.size() - offset;
    // Names and most literals are short: look at their first bytes here
    // before handing a longer text to memchr.
    const size_t quick = left < 16 ? left : 16;
    for (size_t i = 0; i < quick; ++i) {
        if (text[i] == 0) return reinterpret_cast<const char*>(text);
    }
    if (quick == left || !std::memchr(text + quick, 0, left - quick)) return nullptr;
    return reinterpret_cast<const char*>(text);
}
// The 4-byte little-endian cell at a data offset (unaligned), or false
// outside the area.
inline bool ScriptDataCellGet(const CompiledScript& script, uint32_t offset, int32_t* value) {
    if (static_cast<uint64_t>(offset) + 4 > script.data.size()) return false;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(value, script.data.data() + offset, 4);
        return true;
    }
    uint32_t raw = static_cast<uint32_t>(script.data[offset]) |
                   (static_cast<uint32_t>(script.data[offset + 1]) << 8) |
                   (static_cast<uint32_t>(script.data[offset + 2]) << 16) |
                   (static_cast<uint32_t>(script.data[offset + 3]) << 24);
    *value = static_cast<int32_t>(raw);
    return true;
}
inline bool ScriptDataCellSet(CompiledScript& script, uint32_t offset, int32_t value) {
    if (static_cast<uint64_t>(offset) + 4 > script.data.size()) return false;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(script.data.data() + offset, &value, 4);
        return true;
    }
    const uint32_t raw = static_cast<uint32_t>(value);
    script.data[offset] = static_cast<uint8_t>(raw);
    script.data[offset + 1] = static_cast<uint8_t>(raw >> 8);
    script.data[offset + 2] = static_cast<uint8_t>(raw >> 16);
    script.data[offset + 3] = static_cast<uint8_t>(raw >> 24);
    return true;
}
// The name of a record of a type that has one (0, 1, 2, 6, 7, 8, 9), else null.
const char* ScriptRecordName(const ScriptFrame& frame, const ScriptRecord& record);
// A word record (type 1) whose name is exactly `name`.
bool ScriptRecordIsWord(const ScriptFrame& frame, uint32_t index, const char* name);
// The position a word record's cell names, when it is a code position of the
// frame (0..code count); false for -1 or anything outside.
inline bool ScriptWordTarget(const ScriptFrame& frame, const ScriptRecord& record, int32_t* pc) {
    if (record.type != kRecordWord) return false;
    int32_t cell = 0;
    if (!ScriptDataCellGet(frame.script, record.valueOffset, &cell)) return false;
    if (cell < 0 || cell > ScriptFrameCodeCount(frame)) return false;
    *pc = cell;
    return true;
}

}  // namespace vexa
