#include "script/interpreter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/not_built.h"
#include "core/system_data.h"
#include "platform/messagebox.h"
#include "script/script_commands.h"
#include "script/script_engine.h"
#include "script/script_frame.h"

namespace vexa {

namespace {

constexpr char kProtagonistName[] = "\x8e\xe5\x90\x6c\x8c\xf6";  // 主人公
constexpr char kGeneralStringName[] =
    "\x94\xc4\x97\x70\x95\xb6\x8e\x9a\x95\xcf\x90\x94";  // 汎用文字変数

// How many boxes the interpreter has shown.  A box holds the game thread
// while the player reads it, and a request may come meanwhile (the window
// closed): planned statements look at the requests after a statement that
// showed one.
std::atomic<uint32_t> gBoxesShown{0};

void StopBox(const char* text, const char* caption) {
    platform::MessageBoxShow(text, caption, platform::MbButtons::Ok, platform::MbIcon::Stop);
    gBoxesShown.fetch_add(1, std::memory_order_relaxed);
}

enum class IndexPath { kBinding, kStore, kOperand };

// The out-of-range box of one access path.  The store path shows none for
// texts, as it always has.
[[gnu::cold, gnu::noinline]] void IndexBox(IndexPath path, ScriptVariable variable, int32_t index) {
    char text[160];
    const char* caption = nullptr;
    switch (variable) {
        case ScriptVariable::kFlag:
            if (path == IndexPath::kOperand) {
                std::snprintf(text, sizeof text, "FlagTable Out Of Area\n\n  Flag[%d]", index);
                caption = "Flag Out Of Area Error";
            } else {
                std::snprintf(text, sizeof text, "NomalFlag Out Of Area\n\n  Flag[%d]", index);
                caption = "NomalFlag Out Of Area Error";
            }
            break;
        case ScriptVariable::kGlobalFlag:
            if (path == IndexPath::kOperand) {
                std::snprintf(text, sizeof text, "GlobalFlagTable Out Of Area\n\n  GlobalFlag[%d]",
                              index);
            } else {
                std::snprintf(text, sizeof text, "GlobalFlag Out Of Area\n\n  GlobalFlag[%d]",
                              index);
            }
            caption = "GlobalFlag Out Of Area Error";
            break;
        case ScriptVariable::kString:
            if (path == IndexPath::kStore) return;
            if (path == IndexPath::kOperand) {
                std::snprintf(text, sizeof text, "StringTable Out Of Area\n\n  StringFlag[%d]",
                              index);
            } else {
                std::snprintf(text, sizeof text, "NomalString Out Of Area\n\n  String[%d]", index);
            }
            caption = "NomalFlag Out Of Area Error";
            break;
        case ScriptVariable::kGlobalString:
            if (path == IndexPath::kStore) return;
            if (path == IndexPath::kOperand) {
                std::snprintf(text, sizeof text,
                              "GlobalStringTable Out Of Area\n\n  GlobalStringFlag[%d]", index);
                caption = "GlobalFlag Out Of Area Error";
            } else {
                std::snprintf(text, sizeof text, "GlobalString Out Of Area\n\n  GlobalString[%d]",
                              index);
                caption = "GlobalString Out Of Area Error";
            }
            break;
        default:
            return;
    }
    StopBox(text, caption);
}

// Whether a text argument has a byte left at a StrOut position.  An argument
// that is no text has nothing to write out, so it never makes the statement
// repeat.
bool TextLeft(const ScriptArgument& argument, uint32_t position) {
    if (argument.kind != ScriptArgumentKind::kText || !argument.text) return false;
    // The position may run past a text that changed meanwhile: never index
    // beyond the terminator.
    return strnlen(argument.text, static_cast<size_t>(position) + 1) > position;
}

// What the executor binds for one statement, and the data-area cells it
// copied out: cells in the data area are not aligned, so handlers get an
// aligned copy which is written back after the call.  Between statements
// every item is empty, so binding writes only what an argument has.
struct Binding {
    ScriptArguments arguments;
    std::array<int32_t, kArgumentCapacity> cellCopy{};
    std::array<uint32_t, kArgumentCapacity> cellOffset{};  // offset + 1; 0 = not a data cell
    std::array<std::shared_ptr<const std::string>, kArgumentCapacity> hold;
    int bound = 0;
    int cells = 0;  // how many of the bound arguments have a cell copy
    int holds = 0;  // how many hold a global text

    void Clear() {
        for (int k = 0; k < bound; ++k) arguments.items[k] = ScriptArgument{};
        if (cells != 0 || holds != 0) {
            for (int k = 0; k < bound; ++k) {
                cellOffset[k] = 0;
                hold[k].reset();
            }
        }
        bound = cells = holds = 0;
    }
};
int32_t IndexOf(const ScriptFrame& frame, const ScriptRecord& record) {
    int32_t index = 0;
    if (!ScriptDataCellGet(frame.script, record.aux, &index)) return -1;
    return index;
}

ScriptVariable VariableOf(ScriptFrame& frame, uint32_t recordIndex) {
    return static_cast<ScriptVariable>(ScriptRecordTag(frame, recordIndex) & kTagVariableMask);
}

// The Flag or GlobalFlag cell that an indexed integer record designates, or
// null: for another variable, or (after the path's box) for an index out of
// range.
inline int32_t* IndexedIntegerCell(ScriptEngine& engine, ScriptFrame& frame, uint32_t recordIndex,
                                   const ScriptRecord& record, IndexPath path) {
    const ScriptVariable v = VariableOf(frame, recordIndex);
    if (v != ScriptVariable::kFlag && v != ScriptVariable::kGlobalFlag) return nullptr;
    const int32_t index = IndexOf(frame, record);
    int32_t* cell = ScriptFlagCell(engine, v == ScriptVariable::kGlobalFlag, index);
    if (!cell) IndexBox(path, v, index);
    return cell;
}

// Whether an indexed text record's index lies in its variable's range; out
// of range shows the path's box.
bool TextIndexInRange(ScriptVariable v, int32_t index, IndexPath path) {
    const int32_t count = v == ScriptVariable::kString ? kStringCount : kGlobalStringCount;
    if (index >= 0 && index < count) return true;
    IndexBox(path, v, index);
    return false;
}

void BindOne(ScriptEngine& engine, ScriptFrame& frame, Binding& b, int k, uint32_t recordIndex) {
    ScriptArgument& a = b.arguments.items[k];  // empty (Binding::Clear)
    const ScriptRecord* record = ScriptRecordAt(frame, recordIndex);
    if (!record) return;
    a.recordType = record->type;
    a.recordIndex = recordIndex;
    switch (record->type) {
        case kRecordWord: {
            const char* name = ScriptDataText(frame, record->nameOffset);
            a.kind = ScriptArgumentKind::kWord;
            a.text = name ? name : "";
            break;
        }
        case kRecordNamedCell:
        case kRecordIntegerLiteral:
            if (ScriptDataCellGet(frame.script, record->valueOffset, &b.cellCopy[k])) {
                b.cellOffset[k] = record->valueOffset + 1;
                ++b.cells;
                a.kind = ScriptArgumentKind::kInteger;
                a.cell = &b.cellCopy[k];
            }
            break;
        case kRecordTextConstant:
        case kRecordTextLiteral:
            if (const char* text = ScriptDataText(frame, record->valueOffset)) {
                a.kind = ScriptArgumentKind::kText;
                a.text = text;
            }
            break;
        case kRecordTextVariable: {
            // A named string that holds no text designates nothing; handlers
            // read it as an empty text.
            const ScriptVariable v = VariableOf(frame, recordIndex);
            if (v == ScriptVariable::kProtagonist) {
                b.hold[k] = ProtagonistNameGet(ScriptEngineSystem(engine));
                ++b.holds;
                if (b.hold[k]) {
                    a.kind = ScriptArgumentKind::kText;
                    a.text = b.hold[k]->c_str();
                }
            } else if (v == ScriptVariable::kTempGlobal || v == ScriptVariable::kGeneral) {
                std::unique_ptr<std::string>& slot = v == ScriptVariable::kTempGlobal
                                                         ? engine.tempGlobalString
                                                         : engine.generalString;
                if (slot) {
                    a.kind = ScriptArgumentKind::kText;
                    a.text = slot->c_str();
                    a.variable = slot.get();
                }
            }
            // A bare "String" or "GlobalString" has no slot: nothing.
            break;
        }
        case kRecordIndexedInteger:
            // Out of range, the statement runs on with an argument that
            // designates nothing.
            if (int32_t* cell =
                    IndexedIntegerCell(engine, frame, recordIndex, *record, IndexPath::kBinding)) {
                a.kind = ScriptArgumentKind::kInteger;
                a.cell = cell;
            }
            break;
        case kRecordIndexedText: {
            const ScriptVariable v = VariableOf(frame, recordIndex);
            const int32_t index = IndexOf(frame, *record);
            if (v == ScriptVariable::kString) {
                if (!TextIndexInRange(v, index, IndexPath::kBinding)) break;
                std::unique_ptr<std::string>& slot = engine.String[static_cast<size_t>(index)];
                if (!slot) slot = std::make_unique<std::string>();
                a.kind = ScriptArgumentKind::kText;
                a.text = slot->c_str();
                a.variable = slot.get();
            } else if (v == ScriptVariable::kGlobalString) {
                SystemData& system = ScriptEngineSystem(engine);
                if (!TextIndexInRange(v, index, IndexPath::kBinding)) break;
                b.hold[k] = GlobalStringGet(system, index);
                ++b.holds;
                if (!b.hold[k]) {
                    GlobalStringSet(system, index, "");
                    b.hold[k] = GlobalStringGet(system, index);
                }
                if (b.hold[k]) {
                    a.kind = ScriptArgumentKind::kText;
                    a.text = b.hold[k]->c_str();
                }
            }
            break;
        }
        case kRecordTemporaryInteger:
            if (record->valueOffset < frame.temps.size()) {
                a.kind = ScriptArgumentKind::kInteger;
                a.cell = &frame.temps[record->valueOffset].integer;
            }
            break;
        case kRecordTemporaryText:
            if (record->valueOffset < frame.temps.size()) {
                Value& slot = frame.temps[record->valueOffset];
                a.kind = ScriptArgumentKind::kText;
                a.text = slot.text.c_str();
                a.variable = &slot.text;
            }
            break;
        default:
            // A bare Flag or GlobalFlag, a temporary without a value, a
            // command record: nothing.
            break;
    }
}

void WriteBackCells(ScriptFrame& frame, Binding& b) {
    if (b.cells == 0) return;
    for (int k = 0; k < b.bound; ++k) {
        if (b.cellOffset[k]) ScriptDataCellSet(frame.script, b.cellOffset[k] - 1, b.cellCopy[k]);
    }
}

// Stores a command's result into the record that waits for it.
void StoreResult(ScriptEngine& engine, ScriptFrame& frame, uint32_t target, const Value* v) {
    ScriptRecord* record = ScriptRecordAt(frame, target);
    if (!record) return;
    switch (record->type) {
        case kRecordNamedCell:
        case kRecordIntegerLiteral:
            if (v) ScriptDataCellSet(frame.script, record->valueOffset, v->integer);
            break;
        case kRecordTextVariable: {
            // Only a text result gives a text; a number is never read as one.
            if (!v || v->kind != kValueText) break;
            const ScriptVariable which = VariableOf(frame, target);
            if (which == ScriptVariable::kProtagonist) {
                ProtagonistNameSet(ScriptEngineSystem(engine), v->text);
            } else if (which == ScriptVariable::kTempGlobal) {
                engine.tempGlobalString = std::make_unique<std::string>(v->text);
            } else if (which == ScriptVariable::kGeneral) {
                engine.generalString = std::make_unique<std::string>(v->text);
            }
            break;
        }
        case kRecordIndexedInteger:
            if (!v) break;
            if (int32_t* cell =
                    IndexedIntegerCell(engine, frame, target, *record, IndexPath::kStore))
                *cell = v->integer;
            break;
        case kRecordIndexedText: {
            if (!v || v->kind != kValueText) break;
            const ScriptVariable which = VariableOf(frame, target);
            const int32_t index = IndexOf(frame, *record);
            if (which == ScriptVariable::kString) {
                if (index < 0 || index >= kStringCount) break;
                engine.String[static_cast<size_t>(index)] = std::make_unique<std::string>(v->text);
            } else if (which == ScriptVariable::kGlobalString) {
                GlobalStringSet(ScriptEngineSystem(engine), index, v->text);
            }
            break;
        }
        case kRecordTemporary:
        case kRecordTemporaryInteger:
        case kRecordTemporaryText: {
            if (record->valueOffset >= frame.temps.size()) break;
            Value& slot = frame.temps[record->valueOffset];
            if (v && v->kind == kValueInteger) {
                record->type = kRecordTemporaryInteger;
                slot.kind = kValueInteger;
                slot.integer = v->integer;
                slot.text.clear();
            } else if (v && v->kind == kValueText) {
                record->type = kRecordTemporaryText;
                slot.kind = kValueText;
                slot.integer = 0;
                slot.text = v->text;
            } else {
                // No result: the slot holds nothing now, rather than what an
                // earlier pass through the same statement left in it.
                record->type = kRecordTemporary;
                slot = Value{};
            }
            break;
        }
        default:
            break;
    }
}

bool FrameOnStack(ScriptEngine& engine, const ScriptFrame* frame) {
    if (ScriptEngineTop(engine) == frame) return true;
    for (const auto& f : engine.frames) {
        if (f.get() == frame) return true;
    }
    return false;
}

// --- statement plans ---
// A command statement that runs often ("=" and If in loops) is decoded once
// into a plan: which command it is and, per argument, where its value
// lives.  Running the plan gives what binding the arguments and calling the
// handler gives, boxes included, without building the argument vector.
// Anything a plan does not cover runs the general way.

ScriptPlanKey PlanKeyOf(const ScriptFrame& f) {
    return {f.script.code.data(),   f.script.records.data(), f.script.data.data(),
            f.script.code.size(),   f.script.records.size(), f.script.data.size(),
            CommandTableBindCount()};
}

// Whether the frame still holds the script `key` was taken of (whatever
// the handlers bound meanwhile).
bool SameScript(const ScriptPlanKey& key, const ScriptFrame& f) {
    ScriptPlanKey now = PlanKeyOf(f);
    now.binds = key.binds;
    return now == key;
}

// Makes sure the plans belong to the frame's present script.
void PlanEnsure(ScriptFrame& f) {
    const ScriptPlanKey key = PlanKeyOf(f);
    if (f.planKey == key && f.plan.size() == f.script.code.size() + 1) return;
    // One plan per code word, and one past the end that no statement has:
    // the quick loop meets it as a kind it leaves, with no test of its own.
    f.plan.assign(f.script.code.size() + 1, ScriptPlanStatement{});
    f.plan.back().kind = ScriptPlanKind::kGeneric;
    f.planOperands.clear();
    f.planSteps.clear();
    f.planKey = key;
    f.planWritable.assign(f.script.data.size(), false);
    for (const ScriptRecord& r : f.script.records) {
        if (r.type != kRecordNamedCell && r.type != kRecordIntegerLiteral) continue;
        const uint64_t end = std::min<uint64_t>(uint64_t{r.valueOffset} + 4, f.script.data.size());
        for (uint64_t i = r.valueOffset; i < end; ++i) f.planWritable[i] = true;
    }
}

// How one argument record reads for the integer path; false when the plan
// cannot cover it (texts, commands, cells outside the data area).
bool PlanOperandOf(ScriptFrame& f, uint32_t recordIndex, ScriptPlanOperand& o) {
    const ScriptRecord* record = ScriptRecordAt(f, recordIndex);
    if (!record) return false;
    o.record = recordIndex;
    switch (record->type) {
        case kRecordWord: {
            const char* name = ScriptDataText(f, record->nameOffset);
            // An operator is read from its name every time the general way
            // binds it; a name that shares bytes with a cell (only a made-up
            // image has one) can change meanwhile, so no plan holds it.
            const size_t length = name ? std::strlen(name) : 0;
            for (size_t i = 0; name && i <= length; ++i) {
                if (f.planWritable[record->nameOffset + i]) return false;
            }
            o.form = ScriptPlanForm::kWord;
            o.op = name ? name[0] : '\0';
            return true;
        }
        case kRecordNamedCell:
        case kRecordIntegerLiteral:
            if (static_cast<uint64_t>(record->valueOffset) + 4 > f.script.data.size()) {
                o.form = ScriptPlanForm::kZero;
            } else {
                o.form = ScriptPlanForm::kLiteral;
                o.offset = record->valueOffset;
            }
            return true;
        case kRecordIntegerVariable:
            o.form = ScriptPlanForm::kZero;
            return true;
        case kRecordIndexedInteger: {
            const ScriptVariable v = VariableOf(f, recordIndex);
            if (v != ScriptVariable::kFlag && v != ScriptVariable::kGlobalFlag) {
                o.form = ScriptPlanForm::kZero;
                return true;
            }
            if (static_cast<uint64_t>(record->aux) + 4 > f.script.data.size()) return false;
            o.form =
                v == ScriptVariable::kFlag ? ScriptPlanForm::kFlag : ScriptPlanForm::kGlobalFlag;
            o.offset = record->aux;
            return true;
        }
        case kRecordTemporary:
        case kRecordTemporaryInteger:
        case kRecordTemporaryText:
            o.form = ScriptPlanForm::kTemporary;
            o.offset = record->valueOffset;
            return true;
        default:
            return false;
    }
}

// Decodes the statement at pc.  A command's position is resolved as the
// general path resolves it (and cached in its record the same way).
void PlanDecode(ScriptFrame& f, uint32_t pc, ScriptPlanStatement& ps) {
    ps.kind = ScriptPlanKind::kGeneric;
    ps.next = static_cast<int32_t>(pc) + 1;
    const uint32_t recordIndex = f.script.code[pc];
    ScriptRecord* found = ScriptRecordAt(f, recordIndex);
    if (!found) return;
    ScriptRecord& record = *found;
    switch (record.type) {
        case kRecordCommand:
            break;
        case kRecordWord:
            ps.kind = ScriptRecordTag(f, recordIndex) & kTagElse ? ScriptPlanKind::kElse
                                                                 : ScriptPlanKind::kWord;
            return;
        case kRecordTextConstant:
        case kRecordTextLiteral:
            ps.kind = ScriptPlanKind::kWord;
            return;
        default: {
            ps.kind = ScriptPlanKind::kTarget;
            ps.index = recordIndex;
            ScriptPlanOperand o;
            if (PlanOperandOf(f, recordIndex, o) &&
                (o.form == ScriptPlanForm::kFlag || o.form == ScriptPlanForm::kTemporary)) {
                ps.storeForm = o.form;
                ps.storeOffset = o.offset;
            }
            // An assignment: the "=" right after it (a command, whose plan
            // needs no further one) runs with it.
            const uint32_t codeCount = static_cast<uint32_t>(f.script.code.size());
            if (pc + 1 >= codeCount) return;
            const ScriptRecord* following = ScriptRecordAt(f, f.script.code[pc + 1]);
            if (!following || following->type != kRecordCommand) return;
            ScriptPlanStatement& assignment = f.plan[pc + 1];
            if (assignment.kind == ScriptPlanKind::kUndecoded) PlanDecode(f, pc + 1, assignment);
            if (assignment.kind != ScriptPlanKind::kEvaluate) return;
            ps.kind = ScriptPlanKind::kAssign;
            // An If on this temporary right after the "=".
            const int32_t at = assignment.next;
            if (ps.storeForm != ScriptPlanForm::kTemporary || at < 0 ||
                static_cast<uint32_t>(at) >= codeCount)
                return;
            ScriptPlanStatement& condition = f.plan[static_cast<size_t>(at)];
            if (condition.kind == ScriptPlanKind::kUndecoded)
                PlanDecode(f, static_cast<uint32_t>(at), condition);
            ps.ifFollows = condition.kind == ScriptPlanKind::kIf &&
                           f.planOperands[condition.index].form == ScriptPlanForm::kTemporary &&
                           f.planOperands[condition.index].record == recordIndex;
            return;
        }
    }
    int position = -1;
    if (record.aux >= 1 && static_cast<int>(record.aux) <= CommandTableCount()) {
        position = static_cast<int>(record.aux) - 1;
    } else {
        const char* name = ScriptDataText(f, record.nameOffset);
        position = name ? CommandTableFind(name) : -1;
        if (position >= 0) record.aux = static_cast<uint32_t>(position) + 1;
    }
    if (position < 0) return;
    const uint32_t codeCount = static_cast<uint32_t>(f.script.code.size());
    if (pc + 1 >= codeCount) return;
    const uint32_t n = f.script.code[pc + 1];
    if (n == 0 || n > codeCount - pc - 2 || n > static_cast<uint32_t>(kArgumentCapacity)) return;
    const CommandHandler handler = CommandTableEntry(position).handler;
    ps.next = static_cast<int32_t>(pc + 2 + n);
    if (handler == &CommandScriptJump && n == 1) {
        // A label of this script: its own record holds where it stands.
        const uint32_t label = f.script.code[pc + 2];
        const ScriptRecord* target = ScriptRecordAt(f, label);
        if (!target || target->type != kRecordWord || !ScriptDataText(f, target->nameOffset))
            return;
        ps.kind = ScriptPlanKind::kJump;
        ps.index = label;
        // A place no store can move is taken once.
        int32_t place = 0;
        const uint64_t cell = target->valueOffset;
        if (cell + 4 <= f.planWritable.size() && !f.planWritable[cell] &&
            !f.planWritable[cell + 1] && !f.planWritable[cell + 2] && !f.planWritable[cell + 3] &&
            ScriptWordTarget(f, *target, &place)) {
            ps.targetFixed = true;
            ps.jumpTo = place;
        }
        return;
    }
    ScriptPlanKind kind;
    if (handler == &CommandEvaluate) {
        kind = ScriptPlanKind::kEvaluate;
    } else if (handler == &CommandIf && n == 1) {
        kind = ScriptPlanKind::kIf;
    } else {
        return;
    }
    std::array<ScriptPlanOperand, kArgumentCapacity> operands;
    bool temporaries = false;
    for (uint32_t k = 0; k < n; ++k) {
        ScriptPlanOperand& o = operands[k];
        if (!PlanOperandOf(f, f.script.code[pc + 2 + k], o) ||
            (kind == ScriptPlanKind::kIf && o.form == ScriptPlanForm::kWord))
            return;
        temporaries |= o.form == ScriptPlanForm::kTemporary;
    }
    ps.index = static_cast<uint32_t>(f.planOperands.size());
    ps.hasTemporaries = temporaries;
    if (kind == ScriptPlanKind::kEvaluate && !temporaries) {
        // The values alone, and the order the operators apply in.
        std::array<ScriptIntegerItem, kArgumentCapacity> items;
        int itemCount = 0;
        for (uint32_t k = 0; k < n; ++k) {
            const ScriptPlanOperand& o = operands[k];
            if (o.form == ScriptPlanForm::kWord) {
                if (ScriptOperatorPrecedence(o.op) != 0) items[itemCount++] = {o.op, 0};
            } else {
                items[itemCount++] = {'\0', 0};
                f.planOperands.push_back(o);
            }
        }
        std::array<ScriptIntegerStep, 2 * kArgumentCapacity> steps;
        const int stepCount = ScriptIntegerStepsBuild(items.data(), itemCount, steps.data());
        ps.firstStep = static_cast<uint32_t>(f.planSteps.size());
        ps.stepCount = static_cast<uint16_t>(stepCount);
        f.planSteps.insert(f.planSteps.end(), steps.begin(), steps.begin() + stepCount);
        // A lone word has a result of no kind.
        ps.integerResult = !(n == 1 && operands[0].form == ScriptPlanForm::kWord);
        if (stepCount == 3 && steps[0].op == '\0' && steps[1].op == '\0' && steps[2].op != '\0' &&
            !steps[0].negate && !steps[1].negate)
            ps.binaryOp = steps[2].op;
        const auto value = [&](int k) { return steps[k].op == '\0' && !steps[k].negate; };
        const auto apply = [&](int k) { return steps[k].op != '\0'; };
        if (stepCount == 5 && value(0) && value(1)) {
            if (apply(2) && value(3) && apply(4)) {
                ps.binaryOp = steps[2].op;  // (a op b) op2 c
                ps.secondOp = steps[4].op;
                ps.leftFirst = true;
            } else if (value(2) && apply(3) && apply(4)) {
                ps.binaryOp = steps[4].op;  // a op (b op2 c)
                ps.secondOp = steps[3].op;
            }
        }
    } else {
        f.planOperands.insert(f.planOperands.end(), operands.begin(), operands.begin() + n);
    }
    ps.operandCount = static_cast<uint16_t>(f.planOperands.size() - ps.index);
    ps.kind = kind;
}

// What planned statements read over and over, taken once for a run of them.
// None of it moves meanwhile: the script, the Flag table and the
// temporaries stay where they are while no handler runs, and the operands
// move only when a plan is made (c.operands is taken again then).
struct PlanContext {
    ScriptEngine& engine;
    ScriptFrame& f;
    const uint8_t* data;
    int32_t* flags;
    ScriptRecord* records;
    Value* temps;
    size_t tempCount;
    const ScriptPlanOperand* operands;
    // The run's count of statements until it looks at the requests: a
    // statement that showed a box sets it to 1, since the box held the thread
    // while the player read it and a request may have come meanwhile (the
    // window closed).
    int* untilPoll;
};

PlanContext PlanContextOf(ScriptEngine& engine, ScriptFrame& f, int* untilPoll) {
    return {engine,
            f,
            f.script.data.data(),
            engine.Flag.data(),
            f.script.records.data(),
            f.temps.data(),
            f.temps.size(),
            f.planOperands.data(),
            untilPoll};
}

// The out-of-range box of a planned statement.
[[gnu::cold]] void PlanIndexBox(const PlanContext& c, IndexPath path, ScriptVariable variable,
                                int32_t index) {
    IndexBox(path, variable, index);
    *c.untilPoll = 1;
}

// Stores a command's result as every command's result is stored, from a
// planned statement.
void PlanStoreResult(const PlanContext& c, uint32_t target, const Value* v) {
    const uint32_t boxes = gBoxesShown.load(std::memory_order_relaxed);
    StoreResult(c.engine, c.f, target, v);
    if (gBoxesShown.load(std::memory_order_relaxed) != boxes) *c.untilPoll = 1;
}

// A cell of the data area at an offset the plan checked when it was made.
// Both planned paths read their literals, Flag indexes and store indexes
// through it.
[[gnu::always_inline]] inline int32_t DataCellRead(const uint8_t* data, uint32_t offset) {
    uint32_t raw;
    std::memcpy(&raw, data + offset, 4);
    if constexpr (std::endian::native == std::endian::big) raw = __builtin_bswap32(raw);
    return static_cast<int32_t>(raw);
}

// The value of an "=" whose plan names its operators: binaryOp over the
// first two values, and secondOp, when there is one, taking the third on
// the left (leftFirst) or on the right of it.  `third` counts only with
// secondOp.
[[gnu::always_inline]] inline int32_t ApplyPlannedOperators(const ScriptPlanStatement& e, int32_t a,
                                                            int32_t b, int32_t third) {
    if (e.secondOp == '\0') return ScriptApplyOperator(e.binaryOp, a, b);
    return e.leftFirst
               ? ScriptApplyOperator(e.secondOp, ScriptApplyOperator(e.binaryOp, a, b), third)
               : ScriptApplyOperator(e.binaryOp, a, ScriptApplyOperator(e.secondOp, b, third));
}

// Stores an integer into the temporary slot of a target statement whose
// plan stores into one; the caller checked the slot is inside the table.
// Whatever the slot held, it holds this integer now.
[[gnu::always_inline]] inline void PlannedTemporaryStore(ScriptRecord* records, Value* temps,
                                                         const ScriptPlanStatement& target,
                                                         int32_t value) {
    Value& slot = temps[target.storeOffset];
    records[target.index].type = kRecordTemporaryInteger;
    slot.kind = kValueInteger;
    slot.integer = value;
    slot.text.clear();
}

// The integer an operand other than a word designates now: what binding it
// and reading its cell gives (0 for nothing; the out-of-range box for a
// Flag or GlobalFlag index outside its table).
inline int32_t PlanIntegerRead(const PlanContext& c, const ScriptPlanOperand& o) {
    // Literals and Flags first: they are what loops read.
    if (o.form == ScriptPlanForm::kLiteral) return DataCellRead(c.data, o.offset);
    if (o.form == ScriptPlanForm::kFlag) {
        const int32_t index = DataCellRead(c.data, o.offset);
        if (static_cast<uint32_t>(index) < static_cast<uint32_t>(kFlagCount)) [[likely]]
            return c.flags[index];
        PlanIndexBox(c, IndexPath::kBinding, ScriptVariable::kFlag, index);
        return 0;
    }
    switch (o.form) {
        case ScriptPlanForm::kGlobalFlag: {
            const int32_t index = DataCellRead(c.data, o.offset);
            if (const int32_t* cell = ScriptGlobalFlagCell(c.engine, index)) return *cell;
            PlanIndexBox(c, IndexPath::kBinding, ScriptVariable::kGlobalFlag, index);
            return 0;
        }
        case ScriptPlanForm::kTemporary:
            if (c.records[o.record].type == kRecordTemporaryInteger && o.offset < c.tempCount)
                return c.temps[o.offset].integer;
            return 0;
        default:
            return 0;
    }
}

// Runs an "=" plan in which temporaries take part into `result`.
[[gnu::noinline]] void PlanEvaluateWithTemporaries(const PlanContext& c,
                                                   const ScriptPlanStatement& ps, Value& result) {
    const ScriptPlanOperand* operands = c.operands + ps.index;
    const int count = static_cast<int>(ps.operandCount);
    // An expression whose first operand is an empty temporary, or a lone
    // word, has a result of no kind; every other one an integer.
    const ScriptPlanOperand& first = operands[0];
    const bool firstIsEmpty = first.form == ScriptPlanForm::kTemporary &&
                              c.records[first.record].type == kRecordTemporary;
    const bool integer = !firstIsEmpty && !(count == 1 && first.form == ScriptPlanForm::kWord);
    std::array<ScriptIntegerItem, kArgumentCapacity> items;
    int n = 0;
    for (int k = 0; k < count; ++k) {
        const ScriptPlanOperand& o = operands[k];
        if (o.form == ScriptPlanForm::kWord) {
            if (ScriptOperatorPrecedence(o.op) != 0) items[n++] = {o.op, 0};
        } else if (o.form == ScriptPlanForm::kTemporary &&
                   c.records[o.record].type == kRecordTemporary) {
            // A temporary without a value takes no part.
        } else {
            items[n++] = {'\0', PlanIntegerRead(c, o)};
        }
    }
    if (integer) {
        result.kind = kValueInteger;
        result.integer = ScriptEvaluateIntegerItems(items.data(), n);
    } else {
        result.kind = kValueNone;
        result.integer = 0;
    }
}

// Runs an "=" plan: true with its integer in `value`, false for a result of
// no kind.
[[gnu::always_inline]] inline bool PlanEvaluate(const PlanContext& c, const ScriptPlanStatement& ps,
                                                int32_t& value) {
    if (ps.hasTemporaries) [[unlikely]] {
        Value result;
        PlanEvaluateWithTemporaries(c, ps, result);
        value = result.integer;
        return result.kind == kValueInteger;
    }
    // Every operand is a value, read in the order binding reads them (so
    // out-of-range boxes come in the same order).
    const ScriptPlanOperand* operands = c.operands + ps.index;
    if (ps.binaryOp != '\0') [[likely]] {
        // "a op b", the usual case, or one more operator.
        const int32_t a = PlanIntegerRead(c, operands[0]);
        const int32_t b = PlanIntegerRead(c, operands[1]);
        const int32_t third = ps.secondOp == '\0' ? 0 : PlanIntegerRead(c, operands[2]);
        value = ApplyPlannedOperators(ps, a, b, third);
        return true;
    }
    value = 0;
    if (!ps.integerResult) return false;
    std::array<int32_t, kArgumentCapacity> values;
    for (uint32_t k = 0; k < ps.operandCount; ++k) values[k] = PlanIntegerRead(c, operands[k]);
    value = ScriptIntegerStepsRun(c.f.planSteps.data() + ps.firstStep,
                                  static_cast<int>(ps.stepCount), values.data());
    return true;
}

// Stores an integer result where a target statement's plan knows it goes:
// a Flag or a temporary.  False (nothing done) for any other target.
[[gnu::always_inline]] inline bool PlannedStore(const PlanContext& c,
                                                const ScriptPlanStatement& target, int32_t value) {
    if (target.storeForm == ScriptPlanForm::kFlag) {
        const int32_t index = DataCellRead(c.data, target.storeOffset);
        if (static_cast<uint32_t>(index) < static_cast<uint32_t>(kFlagCount)) [[likely]] {
            c.flags[index] = value;
        } else {
            PlanIndexBox(c, IndexPath::kStore, ScriptVariable::kFlag, index);
        }
        return true;
    }
    if (target.storeForm == ScriptPlanForm::kTemporary && target.storeOffset < c.tempCount) {
        PlannedTemporaryStore(c.records, c.temps, target, value);
        return true;
    }
    return false;
}

// Stores an integer result into the record that waits for it.  `planned` is
// the plan of the target statement that ran last, when one did: it knows
// already where the result goes (a Flag or a temporary, what loops store
// into); anything else is stored as every command's result.
[[gnu::always_inline]] inline void PendingStoreInteger(const PlanContext& c, int32_t value,
                                                       const ScriptPlanStatement* planned) {
    ScriptFrame& f = c.f;
    if (!f.pending) return;
    f.pending = 0;
    const uint32_t target = f.pendingTarget;
    if (planned && planned->index == target && PlannedStore(c, *planned, value)) [[likely]]
        return;
    Value v;
    v.kind = kValueInteger;
    v.integer = value;
    PlanStoreResult(c, target, &v);
}

// Stores a result of no kind, or no result, into the record that waits.
inline void PendingStore(const PlanContext& c, const Value* result) {
    if (!c.f.pending) return;
    c.f.pending = 0;
    PlanStoreResult(c, c.f.pendingTarget, result);
}

// An "=" whose temporaries hold texts now joins them: the general way.
bool PlanTemporariesReady(const ScriptFrame& f, const ScriptPlanStatement& ps) {
    const ScriptPlanOperand* operands = f.planOperands.data() + ps.index;
    for (uint32_t k = 0; k < ps.operandCount; ++k) {
        if (operands[k].form != ScriptPlanForm::kTemporary) continue;
        const uint32_t type = f.script.records[operands[k].record].type;
        if (type != kRecordTemporary && type != kRecordTemporaryInteger) return false;
    }
    return true;
}

// Where "else", reached by normal flow, goes: past its block.
int32_t PlanElseNext(ScriptFrame& f, uint32_t pc, int32_t codeCount, int32_t next) {
    if (pc + 1 >= static_cast<uint32_t>(codeCount)) return next;
    const uint32_t braceIndex = f.script.code[pc + 1];
    const ScriptRecord* brace = ScriptRecordAt(f, braceIndex);
    int32_t target = 0;
    if (brace && (ScriptRecordTag(f, braceIndex) & kTagOpenBrace) &&
        ScriptWordTarget(f, *brace, &target) && target < codeCount) {
        return target + 1;
    }
    return next;
}

// Whether the statement at pc was read before, and from now on it was.  A
// byte is stored only when it changes: a store through a byte pointer may
// alias anything, and the compiler would then read everything it keeps at
// hand again, on every statement of a loop that marks nothing new.
inline void ReadFlagMark(ScriptEngine& engine, uint8_t* flags, uint32_t count, uint32_t pc) {
    const uint8_t read = flags && pc < count ? flags[pc] : 0;
    if (engine.currentStatementAlreadyRead != read) engine.currentStatementAlreadyRead = read;
    if (flags && pc < count && read != 1) flags[pc] = 1;
}

// Whether a text statement of the frame has output under way: it runs again
// at the same position until each of its texts is out.
inline bool StrOutUnderWay(const ScriptFrame& f) {
    for (uint32_t p : f.strOutPositions) {
        if (p != 0) return true;
    }
    return false;
}

// The layer speed is set only while a layer list is attached.
inline bool LayerSpeedHooked(ScriptEngine& engine, const ScriptHooks& hooks) {
    return hooks.layerSpeedSet && hooks.layerListAttached && hooks.layerListAttached(engine);
}

// The layer speed a statement of a frame in no skip mode sets: the normal
// one, whatever else holds.  Only this thread sets it, and no handler runs
// between planned statements, so once at the start of their run (and after
// the pause gate) gives what setting it before each of them gives.
inline void LayerSpeedNormal(ScriptEngine& engine, const ScriptHooks& hooks) {
    if (LayerSpeedHooked(engine, hooks)) hooks.layerSpeedSet(engine, false);
}

// What a run of planned statements knows of the mode hook's epoch: the
// word (null: the hook is called before every statement), its value before
// the hook's last call, and whether the next statement must call it anyway.
// It is kept in the run's own variables, whose address is never taken, so
// that they stay in registers: a statement's stores into the Flag table and
// the frame could otherwise be the stores that change them, and every
// statement would read them again from memory.
struct ModeWatch {
    const std::atomic<uint32_t>* epoch = nullptr;
    uint32_t seen = 0;
    bool due = true;
};

// Calls the mode hook; returns the epoch's value read before the call (a
// move made during it brings one more call), 0 without an epoch.
[[gnu::noinline]] uint32_t ModeInputCancelCall(ScriptEngine& engine, const ScriptHooks& hooks,
                                               const std::atomic<uint32_t>* epoch) {
    const uint32_t seen = epoch ? epoch->load(std::memory_order_acquire) : 0;
    hooks.modeInputCancel(engine);
    return seen;
}

// Before a statement that runs its handler: the pause gate, the mode hooks
// and the read flag.  False when skipping ends the frame (it then stands at
// its end).
inline bool StatementBegin(ScriptEngine& engine, ScriptFrame& f, const ScriptHooks& hooks,
                           uint32_t pc, int32_t codeCount) {
    ScriptEnginePauseGate(engine);
    if (hooks.modeInputCancel) hooks.modeInputCancel(engine);
    // Whether the run skips matters only to a frame in a skip mode.
    const bool skipping = f.skipMode != 0 && hooks.isSkipping && hooks.isSkipping(engine);
    if (skipping && f.skipMode == 2) {
        f.pc = codeCount;
        return false;
    }
    if (LayerSpeedHooked(engine, hooks)) hooks.layerSpeedSet(engine, skipping && f.skipMode == 1);
    ReadFlagMark(engine, f.readFlags, f.readFlagCount, pc);
    return true;
}

enum class StatementExit { kNext, kEnd, kRequest };

inline bool RequestPending(const SystemData& system) {
    return system.stopNow.load() || system.loadRequest.load() || system.titleRequest.load() ||
           system.quitRequest.load();
}

// After a command that ran the general way: moves to `next` (kept inside the
// code, which its handler may have replaced) and tells whether to go on; the
// frame must still be on top.
inline StatementExit StatementEnd(ScriptEngine& engine, ScriptFrame& f, const ScriptHooks& hooks,
                                  SystemData& system, int32_t next) {
    const int32_t codeCount = ScriptFrameCodeCount(f);
    f.nextPc = next;
    if (next < 0 || next > codeCount) next = codeCount;
    f.pc = next;
    if (f.skipMode == 2 && hooks.isSkipping && hooks.isSkipping(engine)) {
        f.pc = codeCount;
        return StatementExit::kEnd;
    }
    if (ScriptEngineTop(engine) != &f) return StatementExit::kEnd;
    if (RequestPending(system)) return StatementExit::kRequest;
    return next >= codeCount ? StatementExit::kEnd : StatementExit::kNext;
}

// How many planned statements run between two looks at the requests and the
// pause gate.
constexpr int kPlannedPollInterval = 128;

// The state a run of planned statements keeps at hand, handed to the quick
// loop below and taken back from it.
struct QuickState {
    int32_t pc;
    int untilPoll;
    uint32_t seen;  // ModeWatch
    bool due;
    uint8_t alreadyRead;
    const ScriptPlanStatement* lastTarget;
};

// The integer a plain operand reads, as PlanIntegerRead gives it; false for
// one this loop leaves to the general planned path (a Flag index out of
// range, which shows a box there; a GlobalFlag; a temporary).
[[gnu::always_inline]] inline bool QuickRead(const uint8_t* data, const int32_t* flags,
                                             const ScriptPlanOperand& o, int32_t& v) {
    if (o.form == ScriptPlanForm::kLiteral) {
        v = DataCellRead(data, o.offset);
        return true;
    }
    if (o.form == ScriptPlanForm::kFlag) {
        const uint32_t index = static_cast<uint32_t>(DataCellRead(data, o.offset));
        if (index >= static_cast<uint32_t>(kFlagCount)) return false;
        v = flags[index];
        return true;
    }
    if (o.form == ScriptPlanForm::kZero) {
        v = 0;
        return true;
    }
    return false;
}

// Runs, one after another, the planned statements of the kinds loops are
// made of (a word, an assignment over literals and Flags into a Flag or a
// temporary, an If, a jump, an "else") for as long as they come and no look
// at the requests is due, with what comes before every statement (the mode
// hook when its epoch moved, the read flag).  It gives what the general
// planned path gives statement for statement; it is a function of its own so
// that its few values stay in registers.  Anything else (another kind, a
// box to show, a store the plan does not know) is left to the general path
// before the statement begins.  The frame's position is written when it
// returns: between, nothing but this loop runs on the thread and no other
// thread reads the frame while the thread is not parked.  Returns whether a
// statement ran; q.pc is then where the next one stands (maybe the end).
// kFlags: the frame has a read flag for every statement (without, it has
// none; a frame with fewer is left to the general path).  Aligned to a cache
// line so that where its kinds' code falls against the lines, which moves
// its speed by a tenth or more, does not change with the size of whatever
// the linker puts before it.
template <bool kWatch, bool kFlags>
[[gnu::noinline, gnu::aligned(64)]] bool RunQuickStatements(ScriptEngine& engine, ScriptFrame& f,
                                                            const ScriptHooks& hooks,
                                                            const std::atomic<uint32_t>* epoch,
                                                            QuickState& q) {
    const int32_t codeCount = ScriptFrameCodeCount(f);
    const ScriptPlanStatement* const plan = f.plan.data();
    const ScriptPlanOperand* const operands = f.planOperands.data();
    const uint8_t* const data = f.script.data.data();
    int32_t* const flags = engine.Flag.data();
    ScriptRecord* const records = f.script.records.data();
    Value* const temps = f.temps.data();
    const size_t tempCount = f.temps.size();
    uint8_t* const readFlags = f.readFlags;
    int32_t pc = q.pc;
    int untilPoll = q.untilPoll;
    uint32_t seen = q.seen;
    bool due = q.due;
    uint8_t alreadyRead = q.alreadyRead;
    const ScriptPlanStatement* lastTarget = q.lastTarget;
    // A call that is due anyway: `seen` is made a value the epoch, which
    // only counts up, cannot have, so the first statement calls the hook,
    // as it would with `due` (and once only, though the call moves it).
    if constexpr (kWatch) {
        if (due) {
            seen = epoch->load(std::memory_order_relaxed) - 1;
            due = false;
        }
    }
    // `waiting`: the target whose result the statement stores (an
    // assignment's "="), which the general path has made pending by then.
    const auto watchAt = [&](uint32_t position, const ScriptPlanStatement* waiting = nullptr)
        __attribute__((always_inline)) {
        if constexpr (kWatch) {
            if (epoch->load(std::memory_order_relaxed) != seen) [[unlikely]] {
                // The hook sees the frame at the statement, as it would
                // from the general path.
                f.pc = f.nextPc = static_cast<int32_t>(position);
                if (waiting) {
                    f.pending = 1;
                    f.pendingTarget = waiting->index;
                }
                seen = ModeInputCancelCall(engine, hooks, epoch);
                // The store below takes the result at once.
                if (waiting) f.pending = 0;
            }
        }
    };
    const auto begin = [&](uint32_t position, const ScriptPlanStatement* waiting = nullptr)
        __attribute__((always_inline)) {
        watchAt(position, waiting);
        if constexpr (kFlags) {
            const uint8_t read = readFlags[position];
            if (read != alreadyRead) [[unlikely]]
                engine.currentStatementAlreadyRead = alreadyRead = read;
            if (read != 1) [[unlikely]]
                readFlags[position] = 1;
        } else if (alreadyRead != 0) [[unlikely]] {
            engine.currentStatementAlreadyRead = alreadyRead = 0;
        }
    };
    // Each kind's code ends in a dispatch of its own (the next statement's
    // kind picks the label), so the processor learns each kind's successor
    // apart, as it cannot through one shared switch.  An assignment takes two
    // looks off the count, every other statement one; none may reach a look
    // here.  The plan past the end is a kind this loop leaves.
    static const void* const kKinds[] = {
        &&leave,     // kUndecoded
        &&leave,     // kGeneric
        &&word,      // kWord
        &&elseWord,  // kElse
        &&leave,     // kTarget
        &&assign,    // kAssign
        &&leave,     // kEvaluate
        &&ifWord,    // kIf
        &&jump,      // kJump
    };
    static_assert(sizeof kKinds / sizeof kKinds[0] ==
                  static_cast<size_t>(ScriptPlanKind::kJump) + 1);
#define VEXA_QUICK_NEXT()                                  \
    do {                                                   \
        if (untilPoll <= 3) goto leave;                    \
        goto* kKinds[static_cast<uint8_t>(plan[pc].kind)]; \
    } while (0)
    VEXA_QUICK_NEXT();
word : {
    begin(static_cast<uint32_t>(pc));
    --untilPoll;
    pc = plan[pc].next;
    VEXA_QUICK_NEXT();
}
elseWord : {
    const uint32_t at = static_cast<uint32_t>(pc);
    begin(at);
    --untilPoll;
    pc = PlanElseNext(f, at, codeCount, plan[pc].next);
    VEXA_QUICK_NEXT();
}
ifWord : {
    const ScriptPlanStatement& ps = plan[pc];
    int32_t v;
    const ScriptPlanOperand& o = operands[ps.index];
    if (o.form == ScriptPlanForm::kTemporary) {
        v = records[o.record].type == kRecordTemporaryInteger && o.offset < tempCount
                ? temps[o.offset].integer
                : 0;
    } else if (!QuickRead(data, flags, o, v)) {
        goto leave;
    }
    begin(static_cast<uint32_t>(pc));
    --untilPoll;
    pc = v == 0 ? ScriptFollowingBlockEnd(f, ps.next) : ps.next;
    VEXA_QUICK_NEXT();
}
jump : {
    const ScriptPlanStatement& ps = plan[pc];
    int32_t to = ps.jumpTo;
    if (!ps.targetFixed && !ScriptWordTarget(f, records[ps.index], &to)) goto leave;
    begin(static_cast<uint32_t>(pc));
    --untilPoll;
    pc = to;
    VEXA_QUICK_NEXT();
}
assign : {
    const ScriptPlanStatement& ps = plan[pc];
    const ScriptPlanStatement& e = plan[pc + 1];
    if (e.hasTemporaries || e.binaryOp == '\0') goto leave;
    const ScriptPlanOperand* eo = operands + e.index;
    int32_t a, b, third = 0;
    if (!QuickRead(data, flags, eo[0], a) || !QuickRead(data, flags, eo[1], b)) goto leave;
    if (e.secondOp != '\0' && !QuickRead(data, flags, eo[2], third)) goto leave;
    // Where the result goes, checked before anything is done.
    uint32_t storeIndex = 0;
    if (ps.storeForm == ScriptPlanForm::kFlag) {
        storeIndex = static_cast<uint32_t>(DataCellRead(data, ps.storeOffset));
        if (storeIndex >= static_cast<uint32_t>(kFlagCount)) goto leave;
    } else if (ps.storeForm != ScriptPlanForm::kTemporary || ps.storeOffset >= tempCount) {
        goto leave;
    }
    const uint32_t at = static_cast<uint32_t>(pc);
    // The target and its "=": when both were read and so was the statement
    // before, marking changes nothing, and one look at both bytes does.
    uint16_t pair = 0;
    if constexpr (kFlags) std::memcpy(&pair, readFlags + at, 2);
    if (kFlags && pair == 0x0101 && alreadyRead == 1) {
        watchAt(at);
        watchAt(at + 1, &ps);
    } else {
        begin(at);
        begin(at + 1, &ps);
    }
    f.pendingTarget = ps.index;
    lastTarget = &ps;
    const int32_t value = ApplyPlannedOperators(e, a, b, third);
    if (ps.storeForm == ScriptPlanForm::kFlag) {
        flags[storeIndex] = value;
    } else {
        PlannedTemporaryStore(records, temps, ps, value);
    }
    untilPoll -= 2;
    pc = e.next;
    if (ps.ifFollows) {
        // The If on the temporary just stored, which reads it back as this
        // value; an assignment leaves three or more on the count.
        const ScriptPlanStatement& condition = plan[pc];
        begin(static_cast<uint32_t>(pc));
        --untilPoll;
        pc = value == 0 ? ScriptFollowingBlockEnd(f, condition.next) : condition.next;
    }
    VEXA_QUICK_NEXT();
}
#undef VEXA_QUICK_NEXT
leave:
    q.seen = seen;
    q.due = due;
    // Every statement run takes one off the count or more.
    if (untilPoll == q.untilPoll) return false;
    f.pc = f.nextPc = pc;
    q.pc = pc;
    q.untilPoll = untilPoll;
    q.alreadyRead = alreadyRead;
    q.lastTarget = lastTarget;
    return true;
}

// Runs the top frame's statements from their plans for as long as plans
// cover them, with what comes before and after every statement; each plan
// gives what binding the arguments and calling the handler gives, boxes
// included.  kNext: the statement at f.pc must run the general way (asked
// before it starts).  Planned statements call no handler, so the script, its
// plan table, the frame stack, the hooks and the layer list stay as they
// are meanwhile; `kHooks` is false when no per-statement hook is installed.
//
// Nothing but these statements runs on this thread meanwhile, so a request
// or a hold can only come from another thread, at a moment of its own: the
// requests and the pause gate are looked at every kPlannedPollInterval
// statements and when the run ends, which a few nanoseconds later is the
// same as after every statement.  A statement that waited (for the player
// to close a box, or in the pause gate) is different: the requests are
// looked at right after it, as they always were.
template <bool kHooks, bool kWatch = false>
StatementExit RunPlannedStatements(ScriptEngine& engine, ScriptFrame& f, const ScriptHooks& hooks,
                                   SystemData& system) {
    const int32_t codeCount = ScriptFrameCodeCount(f);
    ScriptPlanStatement* const plan = f.plan.data();
    int32_t pc = f.pc;
    if (pc < 0 || pc >= codeCount) {
        f.pc = codeCount;
        return StatementExit::kEnd;
    }
    // Inside a choice's interrupt body only some commands run, which the
    // general way sorts out.  Only a handler changes this.
    const bool interrupt = engine.interruptMode == 1;
    uint8_t* const readFlags = f.readFlags;
    // No read flags: no position has one.
    const uint32_t readFlagCount = readFlags ? f.readFlagCount : 0;
    // What the engine says of the current statement's read flag, as this
    // run last set it: it is stored only when it changes.  Nothing else sets
    // it while planned statements run (it is taken again after the gate).
    uint8_t alreadyRead = engine.currentStatementAlreadyRead;
    // Marks the statement at `position` read, as ReadFlagMark does.
    const auto readFlagMark = [&](uint32_t position) __attribute__((always_inline)) {
        if (position >= readFlagCount) [[unlikely]] {
            if (alreadyRead != 0) engine.currentStatementAlreadyRead = alreadyRead = 0;
            return;
        }
        const uint8_t read = readFlags[position];
        if (read != alreadyRead) engine.currentStatementAlreadyRead = alreadyRead = read;
        if (read != 1) readFlags[position] = 1;
    };
    const ScriptPlanStatement* lastTarget = nullptr;  // the last target statement run here
    int untilPoll = kPlannedPollInterval;             // statements left before the next look
    bool looked = true;                               // at the requests, since the last statement
    // The first planned statement, and the first after each look at the
    // requests, call the mode hook whatever its epoch says: what it watches
    // besides input (the modes other threads set) is seen that often.
    ModeWatch watch;
    watch.epoch = hooks.modeInputEpoch;
    PlanContext c = PlanContextOf(engine, f, &untilPoll);
    // Leaving after planned statements ran: a request set meanwhile is seen
    // as it would have been after the last of them.
    const auto leave = [&](StatementExit exit) {
        if (exit == StatementExit::kRequest || looked) return exit;
        return RequestPending(system) ? StatementExit::kRequest : exit;
    };
    // Which hooks are there and the frame's skip mode: only handlers change
    // them, and none runs here (the pause gate lets other threads look at
    // the state; they are taken again after it).
    struct Present {
        bool modeInputCancel, isSkipping, layerSpeed;
    } present{};
    int32_t skipMode = 0;
    const auto retake = [&]() {
        present = {hooks.modeInputCancel != nullptr, hooks.isSkipping != nullptr,
                   hooks.layerSpeedSet != nullptr && hooks.layerListAttached != nullptr};
        skipMode = f.skipMode;
        alreadyRead = engine.currentStatementAlreadyRead;
    };
    retake();
    // The pause gate.  When it held the thread, a request may have come
    // meanwhile: the requests are looked at after the next statement, as
    // after any statement that waited.
    // False when the run must leave for the general way: the watching form
    // was chosen for a frame in no skip mode with the mode hook and its epoch.
    const auto gate = [&]() {
        if (!engine.holdRequested.load() && !engine.parked.load()) return true;
        ScriptEnginePauseGateSlow(engine);
        retake();
        untilPoll = 1;
        if constexpr (kWatch) {
            if (skipMode != 0 || !present.modeInputCancel || hooks.modeInputEpoch != watch.epoch)
                return false;
            LayerSpeedNormal(engine, hooks);
        }
        return true;
    };
    if (!gate()) return StatementExit::kNext;
    bool quick = !kHooks;  // whether the quick loop may take the next statement
    enum class QuickFlags { kEvery, kNone, kSome };
    const QuickFlags quickFlags = !readFlags ? QuickFlags::kNone
                                  : readFlagCount >= static_cast<uint32_t>(codeCount)
                                      ? QuickFlags::kEvery
                                      : QuickFlags::kSome;
    for (;;) {
        if constexpr (!kHooks) {
            if (quick && !interrupt && f.pending == 0 && untilPoll > 3) {
                QuickState q{pc, untilPoll, watch.seen, watch.due, alreadyRead, lastTarget};
                const bool ran =
                    quickFlags == QuickFlags::kEvery
                        ? RunQuickStatements<kWatch, true>(engine, f, hooks, watch.epoch, q)
                    : quickFlags == QuickFlags::kNone
                        ? RunQuickStatements<kWatch, false>(engine, f, hooks, watch.epoch, q)
                        : false;
                watch.seen = q.seen;
                watch.due = q.due;
                if (ran) {
                    pc = q.pc;
                    untilPoll = q.untilPoll;
                    alreadyRead = q.alreadyRead;
                    lastTarget = q.lastTarget;
                    looked = false;
                    if (pc >= codeCount) return leave(StatementExit::kEnd);
                }
            }
            // The statement at pc is one the quick loop left: it runs below,
            // and the quick loop may take the one after it.
            quick = false;
        }
        ScriptPlanStatement& ps = plan[pc];
        const uint32_t at = static_cast<uint32_t>(pc);
        // What StatementBegin does, with what it reads kept at hand; the mode
        // hook is called only when its epoch moved or `watch` says it is due.
        const auto beginAt = [&](uint32_t position) __attribute__((always_inline)) {
            if constexpr (kWatch) {
                if (watch.due || watch.epoch->load(std::memory_order_relaxed) != watch.seen)
                    [[unlikely]] {
                    watch.seen = ModeInputCancelCall(engine, hooks, watch.epoch);
                    watch.due = false;
                }
            }
            if constexpr (kHooks) {
                if (present.modeInputCancel &&
                    (watch.due || !watch.epoch ||
                     watch.epoch->load(std::memory_order_relaxed) != watch.seen)) {
                    watch.seen = ModeInputCancelCall(engine, hooks, watch.epoch);
                    watch.due = false;
                }
                bool skipping = false;
                if (skipMode != 0 && present.isSkipping) {
                    skipping = hooks.isSkipping(engine);
                    if (skipping && skipMode == 2) {
                        f.pc = codeCount;
                        return false;
                    }
                }
                if (present.layerSpeed && hooks.layerListAttached(engine))
                    hooks.layerSpeedSet(engine, skipping && skipMode == 1);
            }
            readFlagMark(position);
            return true;
        };
        const auto begin = [&]() __attribute__((always_inline)) {
            return beginAt(at);
        };
        // The end of a statement that goes on at `to`: false when the run
        // must end (with `exit`).
        StatementExit exit = StatementExit::kNext;
        const auto end = [&](int32_t to) __attribute__((always_inline)) {
            f.nextPc = to;
            f.pc = to;
            if constexpr (kHooks) {
                if (skipMode == 2 && present.isSkipping && hooks.isSkipping(engine)) {
                    f.pc = codeCount;
                    exit = leave(StatementExit::kEnd);
                    return false;
                }
            }
            looked = false;
            if (--untilPoll == 0) {
                untilPoll = kPlannedPollInterval;
                looked = true;
                watch.due = true;
                if (RequestPending(system)) {
                    exit = StatementExit::kRequest;
                    return false;
                }
                if (to < codeCount && !gate()) {
                    exit = StatementExit::kNext;
                    return false;
                }
            }
            if (to >= codeCount) {
                exit = leave(StatementExit::kEnd);
                return false;
            }
            return true;
        };
        int32_t next = ps.next;
        // The kinds in the order loops have most of them; nothing that runs
        // here reads which command runs, so currentCommand stays as it is.
        const ScriptPlanKind kind = ps.kind;
        if (kind == ScriptPlanKind::kEvaluate) {
            if (interrupt || (ps.hasTemporaries && !PlanTemporariesReady(f, ps)))
                return leave(StatementExit::kNext);
            if (!begin()) return leave(StatementExit::kEnd);
            int32_t value;
            if (PlanEvaluate(c, ps, value)) [[likely]] {
                PendingStoreInteger(c, value, lastTarget);
            } else {
                const Value none;  // a result of no kind
                PendingStore(c, &none);
            }
        } else if (kind == ScriptPlanKind::kAssign) {
            // The target, then the "=" after it, each with its own before and
            // after; the "=" knows where its result goes.
            if (!begin()) return leave(StatementExit::kEnd);
            f.pending = 1;
            f.pendingTarget = ps.index;
            lastTarget = &ps;
            if (!end(pc + 1)) return exit;
            pc = pc + 1;
            const ScriptPlanStatement& e = plan[pc];
            if (interrupt || (e.hasTemporaries && !PlanTemporariesReady(f, e)))
                return leave(StatementExit::kNext);
            if (!beginAt(static_cast<uint32_t>(pc))) return leave(StatementExit::kEnd);
            int32_t value;
            if (PlanEvaluate(c, e, value)) [[likely]] {
                f.pending = 0;
                if (!PlannedStore(c, ps, value)) {
                    f.pending = 1;
                    PendingStoreInteger(c, value, nullptr);
                }
            } else {
                const Value none;  // a result of no kind
                PendingStore(c, &none);
            }
            next = e.next;
        } else if (kind == ScriptPlanKind::kTarget) {
            if (!begin()) return leave(StatementExit::kEnd);
            f.pending = 1;
            f.pendingTarget = ps.index;
            lastTarget = &ps;
        } else if (kind == ScriptPlanKind::kWord) {
            if (!begin()) return leave(StatementExit::kEnd);
            f.pending = 0;
        } else if (kind == ScriptPlanKind::kIf) {
            if (interrupt) return leave(StatementExit::kNext);
            if (!begin()) return leave(StatementExit::kEnd);
            // A condition that designates no integer counts as 0.
            const bool skip = PlanIntegerRead(c, c.operands[ps.index]) == 0;
            PendingStore(c, nullptr);
            if (skip) next = ScriptFollowingBlockEnd(f, next);
        } else if (kind == ScriptPlanKind::kJump) {
            // A label without a place is left to the handler and its box.
            if (interrupt || !ScriptWordTarget(f, f.script.records[ps.index], &next))
                return leave(StatementExit::kNext);
            if (!begin()) return leave(StatementExit::kEnd);
            PendingStore(c, nullptr);
        } else if (kind == ScriptPlanKind::kElse) {
            if (!begin()) return leave(StatementExit::kEnd);
            f.pending = 0;
            next = PlanElseNext(f, at, codeCount, next);
        } else if (kind == ScriptPlanKind::kUndecoded) {
            PlanDecode(f, at, ps);
            c.operands = f.planOperands.data();  // they may have moved
            quick = !kHooks;
            continue;
        } else {
            return leave(StatementExit::kNext);
        }
        // Every plan's next position lies inside the code: its own end, or
        // a label or brace position that ScriptWordTarget checked.
        if (!end(next)) return exit;
        pc = next;
        quick = !kHooks;
    }
}

StatementExit RunPlannedStatements(ScriptEngine& engine, ScriptFrame& f, const ScriptHooks& hooks,
                                   SystemData& system) {
    PlanEnsure(f);
    // The usual case of a game: the mode hook with its epoch and a frame in
    // no skip mode.  The statements then only compare the epoch, and the
    // hook's call stays off their path, as does the layer speed, which in no
    // skip mode is always the normal one.
    if (hooks.modeInputCancel && hooks.modeInputEpoch && f.skipMode == 0) {
        LayerSpeedNormal(engine, hooks);
        return RunPlannedStatements<false, true>(engine, f, hooks, system);
    }
    const bool layerHook = LayerSpeedHooked(engine, hooks);
    if (hooks.modeInputCancel || hooks.isSkipping || layerHook)
        return RunPlannedStatements<true>(engine, f, hooks, system);
    return RunPlannedStatements<false>(engine, f, hooks, system);
}

[[gnu::cold, gnu::noinline]] void ParameterOverflowBox(uint32_t n) {
    char text[80];
    std::snprintf(text, sizeof text, "ParameterCount \n\n [%d]", static_cast<int>(n));
    StopBox(text, "Parameter Area OverFlow");
}

}  // namespace

ScriptVariable ScriptVariableOf(const char* name) {
    if (!name) return ScriptVariable::kNone;
    if (std::strcmp(name, "Flag") == 0) return ScriptVariable::kFlag;
    if (std::strcmp(name, "GlobalFlag") == 0) return ScriptVariable::kGlobalFlag;
    if (std::strcmp(name, "String") == 0) return ScriptVariable::kString;
    if (std::strcmp(name, "GlobalString") == 0) return ScriptVariable::kGlobalString;
    if (std::strcmp(name, kProtagonistName) == 0) return ScriptVariable::kProtagonist;
    if (std::strcmp(name, "tempglobalstring") == 0) return ScriptVariable::kTempGlobal;
    if (std::strcmp(name, kGeneralStringName) == 0) return ScriptVariable::kGeneral;
    return ScriptVariable::kNone;
}

bool ScriptExecute(ScriptEngine& engine) {
    ScriptFrame* frame = ScriptEngineTop(engine);
    if (!frame) return true;
    ScriptFrame& f = *frame;
    ScriptHooks& hooks = ScriptHooksGlobal();
    SystemData& system = ScriptEngineSystem(engine);
    Binding binding;
    Value evaluated;  // the evaluator's result, kept here to spare the heap
    for (;;) {
        switch (RunPlannedStatements(engine, f, hooks, system)) {
            case StatementExit::kEnd:
                return true;
            case StatementExit::kRequest:
                return false;
            case StatementExit::kNext:
                break;
        }
        // A command that runs the general way (every other statement has a
        // plan): its arguments are bound and its handler called.
        const int32_t codeCount = ScriptFrameCodeCount(f);
        const uint32_t pc = static_cast<uint32_t>(f.pc);
        // A text statement is read or unread as it was when it began: its
        // read byte, set at its first run, must not make the rest of an
        // unread message count as read (and be skipped).  Another frame may
        // have run in between (a script started from a page-full wait).
        const bool continuing = StrOutUnderWay(f);
        if (continuing) engine.currentStatementAlreadyRead = f.strOutAlreadyRead;
        if (!StatementBegin(engine, f, hooks, pc, codeCount)) return true;
        if (continuing) {
            engine.currentStatementAlreadyRead = f.strOutAlreadyRead;
        } else {
            f.strOutAlreadyRead = engine.currentStatementAlreadyRead;
        }

        const uint32_t recordIndex = f.script.code[pc];
        ScriptRecord* record = ScriptRecordAt(f, recordIndex);
        if (!record) {
            // Only a position inside a statement can get here (the loader
            // checked every statement start): end the frame.
            std::fprintf(stderr, "vexa: %s: no statement at position %u; the script ends\n",
                         f.name.c_str(), pc);
            f.pc = codeCount;
            return true;
        }

        {
            int position = -1;
            if (record->aux >= 1 && static_cast<int>(record->aux) <= CommandTableCount()) {
                position = static_cast<int>(record->aux) - 1;
            } else {
                const char* name = ScriptDataText(f, record->nameOffset);
                position = name ? CommandTableFind(name) : -1;
                if (position >= 0) record->aux = static_cast<uint32_t>(position) + 1;
            }
            if (pc + 1 >= static_cast<uint32_t>(codeCount)) {
                f.pc = codeCount;
                return true;
            }
            const uint32_t n = f.script.code[pc + 1];
            if (n > static_cast<uint32_t>(codeCount) - pc - 2) {
                std::fprintf(stderr,
                             "vexa: %s: arguments at %u run past the code; the script ends\n",
                             f.name.c_str(), pc);
                f.pc = codeCount;
                return true;
            }
            int count = static_cast<int>(n);
            if (n > static_cast<uint32_t>(kArgumentCapacity)) {
                ParameterOverflowBox(n);
                count = kArgumentCapacity;  // the rest are never bound
            }
            binding.bound = count;
            for (int k = 0; k < count; ++k)
                BindOne(engine, f, binding, k, f.script.code[pc + 2 + k]);

            const CommandEntry* entry = &CommandTableEntry(position);
            if (engine.interruptMode == 1 && entry->flag != 1) entry = &CommandTableEntry(-1);
            f.nextPc = static_cast<int32_t>(pc + 2 + n);
            const bool callsNothing = entry->name[0] == '\0' || (entry->name[0] == '=' && n == 0);
            if (!callsNothing) {
                const int called = entry == &CommandTableEntry(-1) ? -1 : position;
                std::unique_ptr<Value> owned;
                const Value* result = nullptr;
                engine.currentCommand = called;
                // What was bound belongs to the script the frame holds now.
                const ScriptPlanKey bound = PlanKeyOf(f);
                if (entry->handler == &CommandEvaluate) {
                    // The evaluator touches no frame: its result can live here.
                    if (ScriptEvaluate(count, binding.arguments, evaluated)) result = &evaluated;
                } else {
                    owned = entry->handler(engine, count, binding.arguments);
                    result = owned.get();
                }
                engine.currentCommand = -1;
                if (!FrameOnStack(engine, frame)) return true;
                if (!SameScript(bound, f)) {
                    // The handler gave the frame another script, which goes on
                    // where the handler put it: the cells copied out of the
                    // old one, its texts and its waiting target are gone with
                    // it and are never applied to the new one.
                    f.pending = 0;
                    binding.Clear();
                    PlanEnsure(f);
                    goto statementEnd;
                }
                WriteBackCells(f, binding);

                if (CommandTableIsTextOutput(called) && CommandTableIsBuilt(called)) {
                    bool again = false;
                    const ScriptArgument* a = binding.arguments.items.data();
                    constexpr int kNameOut = kCommandTextOutputFirst + 3;
                    if (count >= 1 && (count == 1 || called == kNameOut)) {
                        again = TextLeft(a[0], f.strOutPositions[0]);
                    } else if (count >= 2) {
                        const int pairs = std::min(count / 2, kStrOutPositionCount);
                        for (int k = 0; k < pairs && !again; ++k) {
                            again =
                                TextLeft(a[2 * k + 1], f.strOutPositions[static_cast<size_t>(k)]);
                        }
                    }
                    if (again) {
                        f.nextPc = static_cast<int32_t>(pc);
                    } else {
                        f.strOutPositions.fill(0);
                    }
                }

                if (f.pending) {
                    StoreResult(engine, f, f.pendingTarget, result);
                    f.pending = 0;
                }
            }
            binding.Clear();
        }

    statementEnd:
        switch (StatementEnd(engine, f, hooks, system, f.nextPc)) {
            case StatementExit::kEnd:
                return true;
            case StatementExit::kRequest:
                return false;
            case StatementExit::kNext:
                break;
        }
    }
}

bool ScriptRun(ScriptEngine& engine) {
    SystemData& system = ScriptEngineSystem(engine);
    ScriptHooks& hooks = ScriptHooksGlobal();
    bool result = true;
    for (;;) {
        ScriptEnginePauseGate(engine);
        if (system.loadRequest) {
            const int32_t slot = system.loadSlot;
            if (hooks.loadSlot) {
                hooks.loadSlot(engine, slot);
            } else {
                NotBuiltSayText("vexa: loading save slot " + std::to_string(slot) +
                                " is not built yet");
            }
            system.loadRequest = false;
        }
        bool stopped = false;
        while (ScriptFrame* frame = ScriptEngineTop(engine)) {
            ScriptExecute(engine);
            if (system.loadRequest) {
                while (!engine.frames.empty()) ScriptFramePop(engine, engine.frames.back().get());
                break;
            }
            if (system.titleRequest) {
                while (!engine.frames.empty()) ScriptFramePop(engine, engine.frames.back().get());
                if (hooks.titleSoundsStop) hooks.titleSoundsStop(engine);
                break;
            }
            // The frame may now lie below one its last statement pushed; it
            // goes from under it and the new one runs on in its place.
            if (FrameOnStack(engine, frame) && frame->pc >= ScriptFrameCodeCount(*frame)) {
                ScriptFramePop(engine, frame);
            }
            if (system.stopNow) {
                stopped = true;
                break;
            }
        }
        if (stopped) {
            result = false;
            break;
        }
        if (!system.loadRequest) break;
    }
    ScriptEngineParkedSet(engine);
    return result;
}

ScriptOperand ScriptOperandResolve(ScriptEngine& engine, ScriptFrame& frame, uint32_t recordIndex) {
    ScriptOperand o;
    const ScriptRecord* record = ScriptRecordAt(frame, recordIndex);
    if (!record) return o;
    int32_t value = 0;
    switch (record->type) {
        case kRecordWord:
            if (const char* name = ScriptDataText(frame, record->nameOffset)) {
                o.kind = ScriptArgumentKind::kWord;
                o.text = name;
            }
            break;
        case kRecordNamedCell:
        case kRecordIntegerLiteral:
            if (ScriptDataCellGet(frame.script, record->valueOffset, &value)) {
                o.kind = ScriptArgumentKind::kInteger;
                o.integer = value;
            }
            break;
        case kRecordTextConstant:
        case kRecordTextLiteral:
            if (const char* text = ScriptDataText(frame, record->valueOffset)) {
                o.kind = ScriptArgumentKind::kText;
                o.text = text;
            }
            break;
        case kRecordTextVariable: {
            const ScriptVariable v = VariableOf(frame, recordIndex);
            const std::string* text = nullptr;
            if (v == ScriptVariable::kProtagonist) {
                o.hold = ProtagonistNameGet(ScriptEngineSystem(engine));
                text = o.hold.get();
            } else if (v == ScriptVariable::kTempGlobal) {
                text = engine.tempGlobalString.get();
            } else if (v == ScriptVariable::kGeneral) {
                text = engine.generalString.get();
            }
            if (text) {
                o.kind = ScriptArgumentKind::kText;
                o.text = text->c_str();
            }
            break;
        }
        case kRecordIndexedInteger:
            if (const int32_t* cell =
                    IndexedIntegerCell(engine, frame, recordIndex, *record, IndexPath::kOperand)) {
                o.kind = ScriptArgumentKind::kInteger;
                o.integer = *cell;
            }
            break;
        case kRecordIndexedText: {
            const ScriptVariable v = VariableOf(frame, recordIndex);
            const int32_t index = IndexOf(frame, *record);
            if (v == ScriptVariable::kString) {
                if (!TextIndexInRange(v, index, IndexPath::kOperand)) break;
                if (const std::string* text = engine.String[static_cast<size_t>(index)].get()) {
                    o.kind = ScriptArgumentKind::kText;
                    o.text = text->c_str();
                }
            } else if (v == ScriptVariable::kGlobalString) {
                if (!TextIndexInRange(v, index, IndexPath::kOperand)) break;
                o.hold = GlobalStringGet(ScriptEngineSystem(engine), index);
                if (o.hold) {
                    o.kind = ScriptArgumentKind::kText;
                    o.text = o.hold->c_str();
                }
            }
            break;
        }
        case kRecordTemporaryInteger:
            if (record->valueOffset < frame.temps.size()) {
                o.kind = ScriptArgumentKind::kInteger;
                o.integer = frame.temps[record->valueOffset].integer;
            }
            break;
        case kRecordTemporaryText:
            if (record->valueOffset < frame.temps.size()) {
                o.kind = ScriptArgumentKind::kText;
                o.text = frame.temps[record->valueOffset].text.c_str();
            }
            break;
        default:
            break;
    }
    return o;
}

}  // namespace vexa
