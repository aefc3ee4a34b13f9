#include "script/interpreter.h"

#include <cstdio>
#include <cstring>

#include "app/system_data.h"
#include "platform/messagebox.h"
#include "script/script_commands.h"
#include "script/script_engine.h"
#include "script/script_frame.h"

namespace vexa {

namespace {

constexpr char kProtagonistName[] = "\x8e\xe5\x90\x6c\x8c\xf6";  // 主人公
constexpr char kGeneralStringName[] =
    "\x94\xc4\x97\x70\x95\xb6\x8e\x9a\x95\xcf\x90\x94";  // 汎用文字変数

void StopBox(const char* text, const char* caption) {
    platform::MessageBoxShow(text, caption, platform::MbButtons::Ok, platform::MbIcon::Stop);
}

enum class IndexPath { kBinding, kStore, kOperand };

// The out-of-range box of one access path.  The store path shows none for
// texts, as it always has.
[[gnu::cold, gnu::noinline]] void IndexBox(IndexPath path, ScriptVariable variable,
                                           int32_t index) {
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
            const ScriptVariable v =
                VariableOf(frame, recordIndex);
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
            const ScriptVariable which =
                VariableOf(frame, target);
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
            const ScriptVariable which =
                VariableOf(frame, target);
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
        const int32_t codeCount = ScriptFrameCodeCount(f);
        if (f.pc < 0 || f.pc >= codeCount) {
            f.pc = codeCount;
            return true;
        }
        ScriptEnginePauseGate(engine);
        if (hooks.modeInputCancel) hooks.modeInputCancel(engine);
        const bool skipping = hooks.isSkipping && hooks.isSkipping(engine);
        if (skipping && f.skipMode == 2) {
            f.pc = codeCount;
            return true;
        }
        if (engine.layerList && hooks.layerSpeedSet)
            hooks.layerSpeedSet(engine, skipping && f.skipMode == 1);

        const uint32_t pc = static_cast<uint32_t>(f.pc);
        if (f.readFlags && pc < f.readFlagCount) {
            engine.currentStatementAlreadyRead = f.readFlags[pc];
            f.readFlags[pc] = 1;
        } else {
            engine.currentStatementAlreadyRead = 0;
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

        if (record->type != kRecordCommand) {
            switch (record->type) {
                case kRecordWord:
                case kRecordTextConstant:
                case kRecordTextLiteral:
                    f.pending = 0;
                    break;
                default:
                    f.pending = 1;
                    f.pendingTarget = recordIndex;
                    break;
            }
            f.nextPc = static_cast<int32_t>(pc) + 1;
            if (record->type == kRecordWord && pc + 1 < static_cast<uint32_t>(codeCount) &&
                (ScriptRecordTag(f, recordIndex) & kTagElse)) {
                const uint32_t braceIndex = f.script.code[pc + 1];
                const ScriptRecord* brace = ScriptRecordAt(f, braceIndex);
                int32_t target = 0;
                if (brace && (ScriptRecordTag(f, braceIndex) & kTagOpenBrace) &&
                    ScriptWordTarget(f, *brace, &target) && target < codeCount) {
                    f.nextPc = target + 1;
                }
            }
        } else {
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
                if (entry->handler == &CommandEvaluate) {
                    // The evaluator touches no frame: its result can live here.
                    if (ScriptEvaluate(count, binding.arguments, evaluated)) result = &evaluated;
                } else {
                    owned = entry->handler(engine, count, binding.arguments);
                    result = owned.get();
                }
                engine.currentCommand = -1;
                if (!FrameOnStack(engine, frame)) return true;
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

        // A handler may have given the frame other code.
        const int32_t codeNow = ScriptFrameCodeCount(f);
        f.pc = f.nextPc;
        if (f.pc < 0 || f.pc > codeNow) f.pc = codeNow;
        if (f.skipMode == 2 && hooks.isSkipping && hooks.isSkipping(engine)) {
            f.pc = codeNow;
            return true;
        }
        if (ScriptEngineTop(engine) != frame) return true;
        if (system.stopNow.load() || system.loadRequest.load() || system.titleRequest.load() ||
            system.quitRequest.load())
            return false;
        if (f.pc >= codeNow) return true;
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
                std::fprintf(stderr, "vexa: loading save slot %d is not built yet\n", slot);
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
            const ScriptVariable v =
                VariableOf(frame, recordIndex);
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
