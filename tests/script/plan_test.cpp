// Statement plans against the general way: the same script must leave the
// same variables, temporaries, data cells, pending target, boxes, read flags
// and statement order whether "=", If and ScriptJump run from their plans or
// are bound and called as any command.  Then what plans must see anew (cells
// a handler wrote, a script or handler that changed), and requests and the
// pause while only planned statements run.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <tuple>

#include "script/command_table.h"
#include "script/script_commands.h"
#include "script/script_fixture.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace vexa::test {
namespace {

// A script written as space-separated tokens, one statement at a time:
//   12, -3        a new integer literal
//   F5, F-1       Flag[5], Flag[-1];  G5: GlobalFlag[5];  S5: String[5]
//   T0            temporary 0 (one record, shared by every use)
//   @x            the literal or named cell defined as x (Literal, NamedInt)
//   F@x, G@x      Flag or GlobalFlag indexed by x's cell
//   "ab"          a text literal (no spaces)
//   Flag          a bare Flag;  tempglobalstring: the named string
//   anything else a word (operators, labels, "else")
class Script {
  public:
    ScriptBuilder b;

    void Literal(const std::string& name, int32_t value) { cells_[name] = b.Int(value); }
    void NamedInt(const std::string& name, int32_t value) {
        cells_[name] = b.NamedInt(name, value);
    }

    uint32_t Token(const std::string& t) {
        const auto number = [](const std::string& s, size_t from) {
            return static_cast<int32_t>(std::stoll(s.substr(from)));
        };
        const bool digits = t.find_first_not_of("-0123456789") == std::string::npos;
        if (digits && t != "-" && t.find_first_of("0123456789") != std::string::npos)
            return b.Int(number(t, 0));
        if (t.size() >= 2 && t.front() == '"' && t.back() == '"')
            return b.Str(t.substr(1, t.size() - 2));
        if (t[0] == '@') return cells_.at(t.substr(1));
        if (t.size() >= 3 && (t[0] == 'F' || t[0] == 'G') && t[1] == '@')
            return b.VariableAt(t[0] == 'F' ? "Flag" : "GlobalFlag", cells_.at(t.substr(2)));
        const bool indexed =
            t.size() >= 2 && t.find_first_not_of("-0123456789", 1) == std::string::npos;
        if (indexed && t[0] == 'F') return b.Flag(number(t, 1));
        if (indexed && t[0] == 'G') return b.Variable("GlobalFlag", number(t, 1));
        if (indexed && t[0] == 'S') return b.Variable("String", number(t, 1));
        if (indexed && t[0] == 'T') {
            auto it = temps_.find(t);
            return it != temps_.end() ? it->second : temps_[t] = b.Temp();
        }
        if (t == "Flag") return b.BareFlag();
        if (t == "tempglobalstring") return b.Named(t);
        if (t == "{") return b.Brace("{");
        if (t == "}") return b.Brace("}");
        return b.Word(t);
    }
    std::vector<uint32_t> Tokens(const std::string& text) {
        std::vector<uint32_t> out;
        std::istringstream in(text);
        for (std::string t; in >> t;) out.push_back(Token(t));
        return out;
    }
    // target = expression, as the compiler writes it: the target, then "=".
    void Set(const std::string& target, const std::string& expression) {
        b.Statement(Token(target));
        b.Call("=", Tokens(expression));
    }
    void Command(const std::string& name, const std::string& arguments = "") {
        b.Call(name, Tokens(arguments));
    }
    // Each token a statement of its own ("{", "}", "else", a lone target).
    void Statements(const std::string& text) {
        for (uint32_t r : Tokens(text)) b.Statement(r);
    }
    void Label(const std::string& name) { b.Label(name); }
    // A label for the statement that comes next, without a statement of its
    // own (so it can name the "=" of an assignment).
    void Place(const std::string& name) {
        b.CellSet(b.script.records[b.Word(name)].valueOffset, static_cast<int32_t>(b.Position()));
    }
    void If(const std::string& condition) {
        Command("If", condition);
        Statements("{");
    }

  private:
    std::map<std::string, uint32_t> temps_;
    std::map<std::string, uint32_t> cells_;
};

// The general way for the commands that have plans: thin wrappers, so that
// the statement is bound and its handler called.
std::unique_ptr<Value> EvaluateBound(ScriptEngine& e, int count, ScriptArguments& a) {
    return CommandEvaluate(e, count, a);
}
std::unique_ptr<Value> IfBound(ScriptEngine& e, int count, ScriptArguments& a) {
    return CommandIf(e, count, a);
}
std::unique_ptr<Value> JumpBound(ScriptEngine& e, int count, ScriptArguments& a) {
    return CommandScriptJump(e, count, a);
}

// Binds handlers for a scope and puts the table's own ones back after it.
class HandlersBound {
  public:
    explicit HandlersBound(std::vector<std::pair<const char*, CommandHandler>> handlers)
        : handlers_(std::move(handlers)) {
        for (const auto& [name, handler] : handlers_) EXPECT_TRUE(CommandTableBind(name, handler));
    }
    ~HandlersBound() {
        for (const auto& h : handlers_) CommandTableBind(h.first, nullptr);
    }

  private:
    std::vector<std::pair<const char*, CommandHandler>> handlers_;
};

enum class Way {
    kPlans,            // no per-statement hook
    kPlansHooked,      // with the mode hook, which records the statement order
    kPlansWatched,     // the same hook with an epoch it moves at every call, as a
                       // pending press does: called before every statement still
    kHandlersRebound,  // "=", If, if and ScriptJump bound to wrappers (hooked)
    kInterruptMode,    // interruptMode 1: "=" and If leave their plans (hooked)
};
const char* WayName(Way way) {
    switch (way) {
        case Way::kPlans:
            return "plans";
        case Way::kPlansHooked:
            return "plans with the mode hook";
        case Way::kPlansWatched:
            return "plans with the mode hook and its epoch";
        case Way::kHandlersRebound:
            return "handlers rebound";
        case Way::kInterruptMode:
            return "interrupt mode";
    }
    return "?";
}

// The statement order: the top frame's position when each statement began,
// with what currentStatementAlreadyRead held then (the statement before's).
std::vector<std::pair<int32_t, uint8_t>> gTrace;
// What else the hook sees of the frame at each statement: its next
// position and the result it waits to store (an assignment's target is
// pending when its "=" begins).
std::vector<std::tuple<int32_t, uint8_t, uint32_t>> gTraceFrame;
void TraceStatement(ScriptEngine& engine) {
    const ScriptFrame* top = ScriptEngineTop(engine);
    gTrace.push_back({top ? top->pc : -1, engine.currentStatementAlreadyRead});
    gTraceFrame.push_back({top ? top->nextPc : -1, top ? top->pending : 0,
                           top && top->pending ? top->pendingTarget : 0});
}
std::atomic<uint32_t> gTraceEpoch{0};
void TraceStatementMovingEpoch(ScriptEngine& engine) {
    TraceStatement(engine);
    gTraceEpoch.fetch_add(1);
}

// Read flags handed to the frame: what the test put there before the run.
std::vector<uint8_t> gReadFlags;
bool gReadFlagsGiven = true;  // false: the store hands the frame none
uint8_t* GiveReadFlags(const std::string&, uint32_t size) {
    if (!gReadFlagsGiven) return nullptr;
    gReadFlags.resize(size, 0);
    return gReadFlags.data();
}
uint8_t* GiveNoReadFlags(const std::string&, uint32_t) {
    return nullptr;
}

struct Outcome {
    std::vector<int32_t> flags;
    std::vector<int32_t> globalFlags;
    std::map<int, std::string> strings;
    std::string tempGlobal = "<unset>";
    std::vector<std::tuple<uint32_t, int32_t, std::string>> temps;
    std::vector<uint32_t> recordTypes;  // the temporaries' kinds live here
    std::vector<uint8_t> data;          // literal and named cells
    uint8_t pending = 0;
    uint32_t pendingTarget = 0;
    int32_t pc = 0;
    std::vector<std::pair<std::string, std::string>> boxes;
    std::vector<uint8_t> readFlags;
    uint8_t lastAlreadyRead = 0;
    std::vector<std::pair<int32_t, uint8_t>> trace;
    std::vector<std::tuple<int32_t, uint8_t, uint32_t>> traceFrame;
    int plannedCommands = 0;  // statements that ran from an "=", If or jump plan
};

// Whether every command of the script runs inside an interrupt body (so
// interrupt mode changes nothing but the way "=" and If run).
bool AllRunInInterrupts(const CompiledScript& s) {
    for (const ScriptRecord& r : s.records) {
        if (r.type != kRecordCommand) continue;
        const char* name = reinterpret_cast<const char*>(s.data.data() + r.nameOffset);
        const int position = CommandTableFind(name);
        if (position >= 0 && CommandTableEntry(position).flag != 1) return false;
    }
    return true;
}

using Setup = void (*)(ScriptEngine&, SystemData&);

void PresetVariables(ScriptEngine& engine, SystemData& system) {
    for (int k = 1; k <= 20; ++k) engine.Flag[static_cast<size_t>(k)] = 99;
    engine.Flag[90] = 7;
    engine.Flag[91] = -3;
    engine.Flag[92] = 0;
    engine.Flag[65535] = 12;
    system.GlobalFlag[5] = 11;
    system.GlobalFlag[9999] = 40;
}

// Skipping on (skip mode 2) ends the frame: from the `after`-th statement
// on (seen when it begins), or once a statement changed Flag[flag] (seen
// when it ends).
struct Skip {
    size_t after = 0;
    int flag = 0;
};
Skip gSkip;
int32_t gSkipFlagBefore = 0;
bool SkipsNow(ScriptEngine& engine) {
    if (gSkip.after != 0 && gTrace.size() >= gSkip.after) return true;
    return gSkip.flag != 0 && engine.Flag[static_cast<size_t>(gSkip.flag)] != gSkipFlagBefore;
}

Outcome RunWay(const CompiledScript& script, Way way, Setup setup = &PresetVariables,
               std::vector<uint8_t> readFlagsBefore = {}, Skip skip = {}) {
    Outcome o;
    auto system = std::make_unique<SystemData>();
    auto engine = std::make_unique<ScriptEngine>();
    engine->system = system.get();
    if (setup) setup(*engine, *system);
    std::unique_ptr<HandlersBound> bound;
    if (way == Way::kHandlersRebound) {
        bound = std::make_unique<HandlersBound>(std::vector<std::pair<const char*, CommandHandler>>{
            {"=", &EvaluateBound}, {"If", &IfBound}, {"if", &IfBound}, {"ScriptJump", &JumpBound}});
    }
    if (way == Way::kInterruptMode) engine->interruptMode = 1;
    ScriptHooks& hooks = ScriptHooksGlobal();
    gTrace.clear();
    gTraceFrame.clear();
    if (way != Way::kPlans) hooks.modeInputCancel = &TraceStatement;
    if (way == Way::kPlansWatched) {
        hooks.modeInputCancel = &TraceStatementMovingEpoch;
        hooks.modeInputEpoch = &gTraceEpoch;
    }
    gSkip = skip;
    gSkipFlagBefore = engine->Flag[static_cast<size_t>(skip.flag)];
    const bool skipping = skip.after != 0 || skip.flag != 0;
    if (skipping) hooks.isSkipping = &SkipsNow;
    gReadFlags = readFlagsBefore;
    ScriptReadFlagsProviderSet(&GiveReadFlags);
    {
        MessageBoxRecorder recorder;
        ScriptFrame* frame = ScriptFramePush(*engine);
        EXPECT_TRUE(ScriptFrameInstall(*frame, "plan.vxs", script));
        if (skipping) frame->skipMode = 2;
        for (int i = 0; i < 1000 && ScriptEngineTop(*engine) == frame &&
                        frame->pc < ScriptFrameCodeCount(*frame);
             ++i)
            ScriptExecute(*engine);
        EXPECT_EQ(ScriptEngineTop(*engine), frame) << WayName(way);
        for (const Value& v : frame->temps) o.temps.push_back({v.kind, v.integer, v.text});
        for (const ScriptRecord& r : frame->script.records) o.recordTypes.push_back(r.type);
        o.data = frame->script.data;
        o.pending = frame->pending;
        o.pendingTarget = frame->pending ? frame->pendingTarget : 0;
        o.pc = frame->pc;
        for (const ScriptPlanStatement& ps : frame->plan) {
            o.plannedCommands += ps.kind == ScriptPlanKind::kEvaluate ||
                                 ps.kind == ScriptPlanKind::kAssign ||
                                 ps.kind == ScriptPlanKind::kIf || ps.kind == ScriptPlanKind::kJump;
        }
        for (const auto& box : recorder.boxes()) o.boxes.push_back({box.text, box.caption});
    }
    ScriptReadFlagsProviderSet(&GiveNoReadFlags);
    hooks.modeInputCancel = nullptr;
    hooks.modeInputEpoch = nullptr;
    hooks.isSkipping = nullptr;
    gSkip = {};
    bound.reset();
    o.flags = engine->Flag;
    o.globalFlags.assign(system->GlobalFlag.begin(), system->GlobalFlag.end());
    for (size_t k = 0; k < engine->String.size(); ++k) {
        if (engine->String[k]) o.strings[static_cast<int>(k)] = *engine->String[k];
    }
    if (engine->tempGlobalString) o.tempGlobal = *engine->tempGlobalString;
    o.readFlags = gReadFlags;
    o.lastAlreadyRead = engine->currentStatementAlreadyRead;
    o.trace = gTrace;
    o.traceFrame = gTraceFrame;
    return o;
}

// The indexes where two tables differ, a few of them, for the message.
std::string Differences(const std::vector<int32_t>& want, const std::vector<int32_t>& got) {
    std::ostringstream out;
    int shown = 0;
    for (size_t k = 0; k < want.size() && k < got.size() && shown < 8; ++k) {
        if (want[k] == got[k]) continue;
        out << " [" << k << "] " << want[k] << " vs " << got[k];
        ++shown;
    }
    return out.str();
}

void ExpectSame(const Outcome& want, const Outcome& got, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_TRUE(want.flags == got.flags) << "Flag:" << Differences(want.flags, got.flags);
    EXPECT_TRUE(want.globalFlags == got.globalFlags)
        << "GlobalFlag:" << Differences(want.globalFlags, got.globalFlags);
    EXPECT_EQ(want.strings, got.strings);
    EXPECT_EQ(want.tempGlobal, got.tempGlobal);
    EXPECT_EQ(want.temps, got.temps);
    EXPECT_EQ(want.recordTypes, got.recordTypes);
    EXPECT_EQ(want.data, got.data);
    EXPECT_EQ(want.pending, got.pending);
    EXPECT_EQ(want.pendingTarget, got.pendingTarget);
    EXPECT_EQ(want.pc, got.pc);
    EXPECT_EQ(want.boxes, got.boxes);
    EXPECT_EQ(want.readFlags, got.readFlags);
    EXPECT_EQ(want.lastAlreadyRead, got.lastAlreadyRead);
    if (!want.trace.empty() && !got.trace.empty()) {
        EXPECT_EQ(want.trace, got.trace);
        EXPECT_EQ(want.traceFrame, got.traceFrame);
    }
}

// Runs the script every way and compares each with the rebound handlers.
void ExpectPlansMatchTheGeneralWay(const CompiledScript& script, Setup setup = &PresetVariables) {
    // Some statements were read before: the read flags must keep and give
    // them the same way.
    std::vector<uint8_t> readBefore(script.code.size());
    for (size_t k = 0; k < readBefore.size(); ++k) readBefore[k] = k % 3 == 0;
    const Outcome general = RunWay(script, Way::kHandlersRebound, setup, readBefore);
    // The table's own handlers are back, or the ways below compare nothing.
    EXPECT_EQ(CommandTableEntry(CommandTableFind("=")).handler, &CommandEvaluate);
    EXPECT_EQ(CommandTableEntry(CommandTableFind("If")).handler, &CommandIf);
    EXPECT_EQ(CommandTableEntry(CommandTableFind("ScriptJump")).handler, &CommandScriptJump);
    EXPECT_EQ(general.plannedCommands, 0);
    EXPECT_FALSE(general.trace.empty());
    for (Way way : {Way::kPlans, Way::kPlansHooked, Way::kPlansWatched, Way::kInterruptMode}) {
        if (way == Way::kInterruptMode && !AllRunInInterrupts(script)) continue;
        const Outcome got = RunWay(script, way, setup, readBefore);
        if (way != Way::kInterruptMode) {
            EXPECT_GT(got.plannedCommands, 0) << WayName(way);
        }
        ExpectSame(general, got, WayName(way));
    }
    // A frame the read-flag store gave nothing.
    gReadFlagsGiven = false;
    const Outcome unmarked = RunWay(script, Way::kHandlersRebound, setup);
    for (Way way : {Way::kPlans, Way::kPlansWatched})
        ExpectSame(unmarked, RunWay(script, way, setup),
                   std::string(WayName(way)) + ", no read flags");
    gReadFlagsGiven = true;
    // Skipping that ends the frame part way, inside a run of planned
    // statements: it must end at the same statement.
    const Skip skips[] = {{3, 0}, {12, 0}, {general.trace.size() - 1, 0}, {0, 1}, {0, 3}, {0, 9}};
    for (const Skip& skip : skips) {
        const Outcome want = RunWay(script, Way::kHandlersRebound, setup, readBefore, skip);
        const Outcome got = RunWay(script, Way::kPlansHooked, setup, readBefore, skip);
        ExpectSame(want, got,
                   "skipping from statement " + std::to_string(skip.after) + " or once Flag[" +
                       std::to_string(skip.flag) + "] changed");
    }
}

struct PlanCase {
    const char* name;
    void (*build)(Script&);
};
void PrintTo(const PlanCase& c, std::ostream* out) {
    *out << c.name;
}

// Integer expressions, each into a Flag that held 99.
void SetAll(Script& s, std::initializer_list<const char*> expressions) {
    int target = 1;
    for (const char* e : expressions) s.Set("F" + std::to_string(target++), e);
}

// Sum of 64 ones: 127 arguments, then one more operator (128, the limit) and
// two more (130, past it: the general way's box on both sides).
std::string Ones(int operators) {
    std::string e = "1";
    for (int k = 1; k < 64; ++k) e += " + 1";
    for (int k = 63; k < operators; ++k) e += " +";
    return e;
}

const PlanCase kExpressionCases[] = {
    {"Precedence",
     [](Script& s) {
         SetAll(s, {"2 + 3 * 4", "2 * 3 + 4", "20 - 6 / 2 - 1", "7 % 3 * 5 + 1 < 9",
                    "F90 * F91 + F90", "F90 - F91 * 2", "1 + 2 = 3", "10 - 2 - 3", "2 * 3 * 4",
                    "100 / 10 / 5", "1 + 2 * 3 - 4"});
     }},
    {"SignsAndLeadingOperators",
     [](Script& s) {
         SetAll(s, {"5 * - 3", "5 - - 3", "- 4 + 1", "5 + + - - 2", "- - 7", "3 -", "* 4", "- F90",
                    "2 * - F91 + 1", "3 4", "3 + 4 5", "- 2 * 3", "+ 2 3", "* 2 3 + 4", "2 + 3 4 *",
                    "4 / - - 2"});
     }},
    {"DivisionAndWrapping",
     [](Script& s) {
         SetAll(s, {"7 / 0", "7 % 0", "-2147483648 / -1", "-2147483648 % -1", "2147483647 + 1",
                    "-2147483648 * -1", "0 / 0", "-7 / 2", "-7 % 2", "1 + 7 / 0", "100 / F92",
                    "65536 * 65536", "-2147483648 - 1", "- -2147483648", "F90 % F92 + 1",
                    "0 / 5 * 3"});
     }},
    {"Comparisons",
     [](Script& s) {
         SetAll(s, {"3 < 4", "4 < 3", "3 = 3", "3 > 4", "1 < 2 = 1", "2 > 1 + 1", "F90 = 7",
                    "F91 < F90 < 2", "1 = 1 = 1 = 0", "-1 < 0", "F92 > -1"});
     }},
    {"LongExpressions",
     [](Script& s) {
         SetAll(s, {"1 + 2 + 3 + 4 + 5", "2 * 3 - 4 * 5 + 6 / 2 % 4",
                    "F90 * F90 - F91 * F91 + F90 / F91 % 4 - 1", "1 - 2 * 3 + 4 * - 5 - - 6 / 2",
                    "1 < 2 + 3 * 4 - 5"});
         s.Set("F6", Ones(63));
         s.Set("F7", Ones(64));
         s.Set("F8", Ones(66));
     }},
    {"WordsAndFormsThatTakeNoPart",
     [](Script& s) {
         SetAll(s, {"+", "*", "foo", "foo 3", "3 foo 4", "3 + foo 4", "else", "Flag", "Flag + 2",
                    "2 * Flag", "foo + 3"});
     }},
    {"FlagIndexesOutsideTheirRanges",
     [](Script& s) {
         SetAll(s, {"F-1 + F65536", "G10000 * 2", "G5 + G-7", "F-1 * F-2", "F-1 + F-2 + F-3",
                    "F-1 + F-2 + F-3 + F-4", "F65535", "G9999 + 5"});
         s.Set("G-1", "3");
         s.Set("F70000", "1");
         s.Set("G9999", "G9999 + 5");
         s.Set("F-2", "F-3");
         s.Set("F65535", "4");
         s.Set("G0", "F65535");
         s.Set("F-4", "1 + 2");
         s.Set("G10000", "G-2 - F65536");
         s.If("F-6");
         s.Set("F10", "1");
         s.Statements("}");
         s.If("G10001");
         s.Set("F11", "1");
         s.Statements("}");
     }},
    {"IndexesFromCells",
     [](Script& s) {
         s.NamedInt("i", 3);
         s.Literal("L", 5);
         s.Set("F@i", "10");
         s.Set("F8", "F@i + @i");
         s.Set("@i", "@i + 1");
         s.Set("F@i", "20");
         s.Set("G@i", "7");
         s.Set("F9", "G@i + F@i");
         s.Set("@L", "70000");
         s.Set("F@L", "1");
         s.Set("F10", "F@L");
         s.Set("@i", "-1");
         s.Set("F11", "F@i + G@i");
         s.If("F@i");
         s.Set("F12", "1");
         s.Statements("}");
     }},
    {"TargetsOfEveryForm",
     [](Script& s) {
         s.Literal("L", 5);
         s.NamedInt("n", 6);
         s.Set("@L", "3");
         s.Set("F1", "@L");
         s.Set("@n", "@n * 7");
         s.Set("F2", "@n");
         s.Set("T0", "4");
         s.Set("F3", "T0");
         s.Statements("F4");  // a target that another target replaces
         s.Set("F5", "8");
         s.Statements("F6 foo");  // a word in between: the result goes nowhere
         s.Command("=", "9");
         s.Statements("F7 \"txt\"");
         s.Command("=", "10");
         s.Command("=", "11");  // nothing waits
         s.Set("S1", "5");      // an integer is never a text
         s.Set("tempglobalstring", "6");
         s.Set("Flag", "3");
         s.Statements("F8");  // a command without a result
         s.Command("=");
         s.Command("If", "1");
         s.Statements("{ }");
         s.Set("T1", "3");
         s.Statements("T1");  // now it holds nothing
         s.Command("=");
         s.Command("If", "1");
         s.Statements("{ }");
         s.Set("F9", "T1 + 2");
         s.Set("F10", "2 + T1");
         s.Set("F11", "T1");
         s.Set("F12", "T1 * T1 + 1");
         s.Set("T2", "T1");
         s.Set("F-7", "T0");       // the store's box
         s.Set("F-8", "F-9 + 1");  // the operand's box, then the store's
     }},
};

const PlanCase kFlowCases[] = {
    {"TemporariesAsConditions",
     [](Script& s) {
         s.Set("T0", "3 > 2");
         s.If("T0");
         s.Set("F1", "1");
         s.Statements("}");
         s.Set("T1", "0");
         s.If("T1");
         s.Set("F2", "1");
         s.Statements("} else {");
         s.Set("F3", "1");
         s.Statements("}");
         s.Statements("T2");  // a command without a result empties it
         s.Command("=");
         s.Command("If", "1");
         s.Statements("{ }");
         s.If("T2");
         s.Set("F4", "1");
         s.Statements("} else {");
         s.Set("F5", "1");
         s.Statements("}");
         s.Set("T3", "\"x\"");
         s.If("T3");
         s.Set("F6", "1");
         s.Statements("} else {");
         s.Set("F7", "1");
         s.Statements("}");
         s.If("Flag");
         s.Set("F8", "1");
         s.Statements("}");
         s.If("G5");
         s.Set("F9", "T0 + T0 * T0");
         s.Statements("}");
         s.Set("F10", "T0 * 5 + T1 - 2");
         s.Set("T0", "T0 + 1");
         s.Set("F11", "T0");
     }},
    {"TemporariesHoldingTexts",
     [](Script& s) {
         s.Set("T0", "\"ab\" \"cd\"");
         s.Set("S1", "T0 \"ef\"");
         s.Set("T1", "T0");
         s.Set("F1", "T0");
         s.Set("F2", "1 + T0");
         s.Set("F3", "T0 + 1");
         s.Set("F4", "T1 = \"abcd\"");
         s.Set("T2", "T1 \"!\"");
         s.Set("S2", "T2");
         s.Set("T0", "5");
         s.Set("F5", "T0 + 1");
         s.Set("T3", "\"\"");  // an empty join: no result
         s.Set("F6", "T3 + 4");
         s.Set("T1", "T0 * 2");  // a text temporary gets an integer
         s.Set("F7", "T1 - 1");
         s.Set("tempglobalstring", "T2");
     }},
    {"ATemporaryThatTurnsIntoAText",
     [](Script& s) {
         // The same "=" sees T5 as an integer on the first pass and as a
         // text on the second.
         s.Set("F20", "0");
         s.Set("F21", "0");
         s.Label("loop");
         s.Set("F20", "F20 + 1");
         s.Set("T5", "F20");
         s.If("F21");
         s.Set("T5", "\"z\"");
         s.Statements("}");
         s.Set("F22", "T5 + 10");
         s.Set("F23", "10 + T5");
         s.Set("T6", "T5");
         s.Set("F21", "1");
         s.Set("T7", "F20 < 3");
         s.If("T7");
         s.Command("ScriptJump", "loop");
         s.Statements("}");
     }},
    {"NestedBlocks",
     [](Script& s) {
         // If(F90) { If(F92) { F1 } else { F2 } } else { F3 } F4
         // If(F92) { F5 } else { If(F91) { F6 } else { F7 } } F8
         s.If("F90");
         s.If("F92");
         s.Set("F1", "1");
         s.Statements("} else {");
         s.Set("F2", "2");
         s.Statements("} } else {");
         s.Set("F3", "3");
         s.Statements("}");
         s.Set("F4", "4");
         s.Command("if", "F92");
         s.Statements("{");
         s.Set("F5", "5");
         s.Statements("} else {");
         s.If("F91");
         s.Set("F6", "6");
         s.Statements("} else {");
         s.Set("F7", "7");
         s.Statements("} }");
         s.Set("F8", "8");
         s.Statements("else {");  // an "else" reached by normal flow
         s.Set("F9", "9");
         s.Statements("}");
         s.Statements("else");  // one with no block after it
         s.Set("F10", "10");
     }},
    {"LabelsAndJumpsBack",
     [](Script& s) {
         s.NamedInt("i", 100);
         s.Set("F1", "0");
         s.Label("loop");
         s.Set("F1", "F1 + @i");
         s.Set("F@i", "@i * 2");
         s.Set("@i", "@i + 1");
         s.Set("T0", "@i < 110");
         s.If("T0");
         s.Command("ScriptJump", "loop");
         s.Statements("}");
         s.Command("ScriptJump", "over");
         s.Set("F2", "2");  // jumped over
         s.Label("over");
         s.Set("F3", "3");
         s.Statements("F6");  // a target waits; a jump takes it
         s.Command("ScriptJump", "bare");
         s.Statements("F7");
         s.Place("bare");  // the "=" of F7 = 7, reached without its target
         s.Command("=", "7");
         s.Statements("F4");
         s.Command("ScriptJump", "last");
         s.Set("F5", "5");
         s.Label("last");  // at the end of the code
     }},
    {"LabelsWithNoPlace",
     [](Script& s) {
         s.Set("F1", "1");
         s.Command("ScriptJump", "nowhere");
         s.Set("F2", "2");
         s.Command("ScriptJump", "5");  // not a label
         s.Set("F3", "3");
         s.Statements("F4");
         s.Command("ScriptJump", "nowhere");
         s.Command("=", "4");
         s.Command("ScriptJump");  // no label at all
         s.Set("F5", "5");
     }},
};

void Build(const PlanCase& c, CompiledScript& out) {
    Script s;
    c.build(s);
    s.b.Link();
    out = s.b.script;
}

class PlanCaseTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanCaseTest, PlansGiveWhatTheGeneralWayGives) {
    CompiledScript script;
    Build(GetParam(), script);
    ExpectPlansMatchTheGeneralWay(script);
}

INSTANTIATE_TEST_SUITE_P(Expressions, PlanCaseTest, ::testing::ValuesIn(kExpressionCases),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Flow, PlanCaseTest, ::testing::ValuesIn(kFlowCases),
                         [](const auto& info) { return std::string(info.param.name); });

const PlanCase& CaseNamed(const char* name) {
    for (const PlanCase& c : kFlowCases) {
        if (std::string(c.name) == name) return c;
    }
    ADD_FAILURE() << "no case " << name;
    return kFlowCases[0];
}

// A few results that the comparison alone would not catch if both ways went
// wrong together.
TEST(PlanResults, LoopsAndTemporariesGiveTheirValues) {
    CompiledScript loop;
    Build(CaseNamed("LabelsAndJumpsBack"), loop);
    const Outcome a = RunWay(loop, Way::kPlans);
    EXPECT_EQ(a.flags[1], 1045);  // 100 + 101 + ... + 109
    for (int k = 100; k < 110; ++k) EXPECT_EQ(a.flags[static_cast<size_t>(k)], 2 * k) << k;
    EXPECT_EQ(a.flags[2], 99);  // jumped over
    EXPECT_EQ(a.flags[3], 3);
    EXPECT_EQ(a.flags[4], 99);  // the jump took the waiting target
    EXPECT_EQ(a.flags[5], 99);
    EXPECT_EQ(a.flags[6], 99);
    EXPECT_EQ(a.flags[7], 99);
    EXPECT_EQ(a.pc, static_cast<int32_t>(loop.code.size()));

    CompiledScript turns;
    Build(CaseNamed("ATemporaryThatTurnsIntoAText"), turns);
    const Outcome t = RunWay(turns, Way::kPlans);
    EXPECT_EQ(t.flags[20], 3);
    EXPECT_EQ(t.flags[22], 0);   // T5 + 10 with a text first: a text, which no Flag holds
    EXPECT_EQ(t.flags[23], 10);  // 10 + T5: the text takes no part
    ASSERT_EQ(t.temps.size(), 3u);
    EXPECT_EQ(t.temps[1], std::make_tuple(uint32_t{kValueText}, 0, std::string("z")));  // T6
    EXPECT_EQ(t.temps[2], std::make_tuple(uint32_t{kValueInteger}, 0, std::string()));  // T7

    CompiledScript nested;
    Build(CaseNamed("NestedBlocks"), nested);
    const Outcome n = RunWay(nested, Way::kPlans);
    const int32_t blocks[] = {99, 2, 99, 4, 99, 6, 99, 8, 99, 10};  // F1..F10
    for (int k = 0; k < 10; ++k) EXPECT_EQ(n.flags[static_cast<size_t>(k + 1)], blocks[k]) << k + 1;

    CompiledScript texts;
    Build(CaseNamed("TemporariesHoldingTexts"), texts);
    const Outcome x = RunWay(texts, Way::kPlans);
    EXPECT_EQ(x.strings.at(1), "abcdef");
    EXPECT_EQ(x.strings.at(2), "abcd!");
    EXPECT_EQ(x.flags[4], 1);  // T1 = "abcd"
    EXPECT_EQ(x.flags[5], 6);
    EXPECT_EQ(x.flags[7], 9);
    EXPECT_EQ(x.tempGlobal, "abcd!");

    CompiledScript targets;
    for (const PlanCase& c : kExpressionCases) {
        if (std::string(c.name) == "TargetsOfEveryForm") Build(c, targets);
    }
    const Outcome g = RunWay(targets, Way::kPlans);
    EXPECT_EQ(g.flags[1], 3);   // the literal's cell took 3
    EXPECT_EQ(g.flags[2], 42);  // the named cell 6 * 7
    EXPECT_EQ(g.flags[3], 4);
    EXPECT_EQ(g.flags[4], 99);  // replaced by F5 as the target
    EXPECT_EQ(g.flags[5], 8);
    EXPECT_EQ(g.flags[6], 99);  // a word, then a text, stand between target and "="
    EXPECT_EQ(g.flags[7], 99);
    EXPECT_EQ(g.flags[8], 99);  // If gives no result
    EXPECT_EQ(g.flags[9], 0);   // an empty first temporary: a result of no kind, read as 0
    EXPECT_EQ(g.flags[10], 2);  // 2 + nothing
    EXPECT_EQ(g.strings.count(1), 0u);
    EXPECT_EQ(g.tempGlobal, "<unset>");
}

// --- cells a handler writes ---

// NowScriptStateGet(cell, n): adds n to its first argument's cell.
std::unique_ptr<Value> AddToCell(ScriptEngine&, int count, ScriptArguments& arguments) {
    *ArgumentCell(arguments, count, 0) += ArgumentInteger(arguments, count, 1);
    return nullptr;
}

TEST(PlanCells, ALiteralAHandlerWroteIsReadAnewAsValueIndexAndCondition) {
    HandlersBound probe({{"NowScriptStateGet", &AddToCell}});
    // loop: F100 += 1; Flag[L] = L * 10 + F100; If(L) { F99 += 1 };
    //       add(L, 1); T0 = F100 < 3; If(T0) jump loop.   F98 = L
    // then: loop2: If(Z) { F97 += 1; add(Z, -1); jump loop2 }
    Script s;
    s.Literal("L", 5);
    s.Literal("Z", 2);
    s.Set("F100", "0");
    s.Label("loop");
    s.Set("F100", "F100 + 1");
    s.Set("F@L", "@L * 10 + F100");
    s.If("@L");
    s.Set("F99", "F99 + 1");
    s.Statements("}");
    s.Command("NowScriptStateGet", "@L 1");
    s.Set("T0", "F100 < 3");
    s.If("T0");
    s.Command("ScriptJump", "loop");
    s.Statements("}");
    s.Set("F98", "@L");
    s.Label("loop2");
    s.If("@Z");
    s.Set("F97", "F97 + 1");
    s.Command("NowScriptStateGet", "@Z -1");
    s.Command("ScriptJump", "loop2");
    s.Statements("}");
    s.b.Link();
    const Outcome o = RunWay(s.b.script, Way::kPlans, nullptr);
    EXPECT_EQ(o.flags[5], 51);
    EXPECT_EQ(o.flags[6], 62);
    EXPECT_EQ(o.flags[7], 73);
    EXPECT_EQ(o.flags[98], 8);
    EXPECT_EQ(o.flags[99], 3);
    EXPECT_EQ(o.flags[97], 2);  // two passes, then Z is 0
    ExpectPlansMatchTheGeneralWay(s.b.script, nullptr);
}

TEST(PlanCells, AnOperatorWordWhoseNameAStoreRewroteIsReadAnew) {
    // The word's name shares its bytes with literal L's cell (43 is "+"), as
    // an image the loader accepts may have it; "L = 45" makes it "-".
    // loop: F1 = 3 <op> 2; F31 = F31 * 10 + F1; L = 45; F30 += 1;
    //       T0 = F30 < 2; If(T0) jump loop.
    Script s;
    s.Literal("L", 43);
    const uint32_t op = s.b.Add(kRecordWord, s.b.script.records[s.Token("@L")].valueOffset,
                                s.b.Cell(-1), 0xFFFFFFFFu);
    s.Label("loop");
    s.b.Statement(s.Token("F1"));
    s.b.Call("=", {s.Token("3"), op, s.Token("2")});
    s.Set("F31", "F31 * 10 + F1");
    s.Set("@L", "45");
    s.Set("F30", "F30 + 1");
    s.Set("T0", "F30 < 2");
    s.If("T0");
    s.Command("ScriptJump", "loop");
    s.Statements("}");
    s.b.Link();
    const Outcome o = RunWay(s.b.script, Way::kPlans, nullptr);
    EXPECT_EQ(o.flags[31], 51);  // 3 + 2, then 3 - 2
    ExpectPlansMatchTheGeneralWay(s.b.script, nullptr);
}

// --- read flags ---

TEST(PlanReadFlags, EveryStatementRunMarksItsPositionAndReadsWhatItHeld) {
    // F1 = 1; If(F1) { F2 = 2 } else { F3 = 3 }
    // loop: F4 = F4 + 1; T0 = F4 < 2; If(T0) { jump loop } "text"
    // `runs` lists the statement starts in the order they run.
    Script s;
    std::vector<uint32_t> runs;
    std::vector<uint32_t> pass;
    const auto set = [&](std::vector<uint32_t>& into, const char* target, const char* e) {
        into.push_back(s.b.Position());
        into.push_back(s.b.Position() + 1);  // the "=" of the target
        s.Set(target, e);
    };
    const auto one = [&](std::vector<uint32_t>* into, const auto& write) {
        if (into) into->push_back(s.b.Position());
        write();
    };
    set(runs, "F1", "1");
    one(&runs, [&] { s.Command("If", "F1"); });
    one(&runs, [&] { s.Statements("{"); });
    const uint32_t readBeforeAt = s.b.Position();  // F2's target: marked before the run
    set(runs, "F2", "2");
    one(&runs, [&] { s.Statements("}"); });
    one(&runs, [&] { s.Statements("else"); });
    one(nullptr, [&] { s.Statements("{"); });
    one(nullptr, [&] { s.Set("F3", "3"); });
    one(nullptr, [&] { s.Statements("}"); });
    one(&pass, [&] { s.Label("loop"); });
    set(pass, "F4", "F4 + 1");
    const uint32_t readBeforeToo = s.b.Position() + 1;  // T0's "="
    set(pass, "T0", "F4 < 2");
    one(&pass, [&] { s.Command("If", "T0"); });
    const uint32_t open = s.b.Position();
    s.Statements("{");
    const uint32_t jump = s.b.Position();
    s.Command("ScriptJump", "loop");
    const uint32_t close = s.b.Position();
    s.Statements("}");
    const uint32_t text = s.b.Position();
    s.Statements("\"text\"");
    s.b.Link();
    runs.insert(runs.end(), pass.begin(), pass.end());
    runs.insert(runs.end(), {open, jump});
    runs.insert(runs.end(), pass.begin(), pass.end());
    runs.insert(runs.end(), {close, text});

    std::vector<uint8_t> before(s.b.script.code.size(), 0);
    before[readBeforeAt] = 1;
    before[readBeforeToo] = 1;
    std::vector<uint8_t> after = before;
    std::vector<uint8_t> alreadyRead;  // what each statement in `runs` must see
    for (uint32_t pc : runs) {
        alreadyRead.push_back(after[pc]);
        after[pc] = 1;
    }
    for (Way way : {Way::kPlans, Way::kPlansHooked, Way::kPlansWatched, Way::kHandlersRebound}) {
        SCOPED_TRACE(WayName(way));
        const Outcome o = RunWay(s.b.script, way, nullptr, before);
        EXPECT_EQ(o.readFlags, after);  // argument words are never marked
        EXPECT_EQ(o.lastAlreadyRead, alreadyRead.back());
        if (way == Way::kPlans) continue;
        ASSERT_EQ(o.trace.size(), runs.size());
        for (size_t k = 0; k < runs.size(); ++k) {
            EXPECT_EQ(o.trace[k].first, static_cast<int32_t>(runs[k])) << k;
            // The hook runs before the statement's own mark: it sees the
            // statement before's.
            if (k > 0) {
                EXPECT_EQ(o.trace[k].second, alreadyRead[k - 1]) << k;
            }
        }
    }
}

// --- requests and the pause while only planned statements run ---

struct RequestCase {
    const char* name;
    std::atomic<bool> SystemData::*request;
    bool hooked;
    bool setBeforeTheRun;
    bool returns;     // what ScriptRun gives
    bool framesLeft;  // whether the frame stays on the stack
};
void PrintTo(const RequestCase& c, std::ostream* out) {
    *out << c.name;
}

class PlanRequestTest : public ScriptTest, public ::testing::WithParamInterface<RequestCase> {
  protected:
    ~PlanRequestTest() override { ScriptHooksGlobal().modeInputCancel = nullptr; }

    // Reads Flag[1] while the game thread is held; false when it never parked.
    bool HeldFlag(int32_t* value) {
        if (!ScriptEnginePauseAndWait(*engine, 10000)) return false;
        *value = Flag(1);
        return true;
    }
    // Lets the game thread run until Flag[1] passes `than` (bounded); it is
    // held again on return.
    bool MovesPast(int32_t than) {
        const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
        while (std::chrono::steady_clock::now() < deadline) {
            ScriptEngineResume(*engine);
            platform::SleepMs(2);
            int32_t now = 0;
            if (HeldFlag(&now) && now > than) return true;
        }
        return false;
    }
    // The loop runs, stands still while held and goes on after the resume.
    void HoldAndResume() {
        int32_t held = 0;
        ASSERT_TRUE(MovesPast(0)) << "the loop never ran, or never stood still for the hold";
        ASSERT_TRUE(HeldFlag(&held));
        platform::SleepMs(20);
        int32_t still = 0;
        ASSERT_TRUE(HeldFlag(&still));
        EXPECT_EQ(still, held) << "a statement ran while the engine was held";
        EXPECT_EQ(result.load(), -1);
        EXPECT_TRUE(MovesPast(held)) << "the loop did not go on after the resume";
    }
    std::atomic<int> result{-1};
};

void CountForever(ScriptEngine&) {}

TEST_P(PlanRequestTest, ALoopOfPlannedStatementsSeesRequestsAndTheHold) {
    const RequestCase& c = GetParam();
    if (c.hooked) ScriptHooksGlobal().modeInputCancel = &CountForever;
    // loop: Flag[1] = Flag[1] + 1; ScriptJump(loop)
    Script s;
    s.Label("loop");
    s.Set("F1", "F1 + 1");
    s.Command("ScriptJump", "loop");
    ScriptFrame* frame = ScriptFramePush(*engine);
    ASSERT_TRUE(ScriptFrameInstall(*frame, "loop.vxs", s.b.script));
    if (c.setBeforeTheRun) (*system.*c.request) = true;
    std::thread game([&] { result = ScriptRun(*engine) ? 1 : 0; });
    int32_t held = 0;
    if (!c.setBeforeTheRun) {
        HoldAndResume();
        // Not an ASSERT: the game thread must still be stopped and joined.
        EXPECT_TRUE(HeldFlag(&held));  // still held: the request comes meanwhile
    }
    (*system.*c.request) = true;
    ScriptEngineResume(*engine);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (result.load() < 0 && std::chrono::steady_clock::now() < deadline) platform::SleepMs(5);
    if (result.load() < 0) {
        // The loop never looks: nothing else can end it.
        std::fprintf(stderr, "%s: the planned loop never saw the request\n", c.name);
        std::abort();
    }
    game.join();
    if (HasFatalFailure()) return;
    // A request that came while the thread was held is seen after the next
    // statement, as after any statement that waited: the loop adds to
    // Flag[1] once more at most.
    if (!c.setBeforeTheRun) {
        EXPECT_LE(Flag(1), held + 1);
    }
    EXPECT_EQ(result.load(), c.returns ? 1 : 0);
    EXPECT_EQ(engine->frames.size(), c.framesLeft ? 1u : 0u);
    if (c.framesLeft) {
        // It stopped between two statements: at one of the loop's starts.
        // Which one depends on how often the hold let a statement run (see
        // LoopHoldTest below), so any of them may come.
        const int32_t pc = engine->frames.back()->pc;
        EXPECT_TRUE(pc == 0 ||  // the label "loop"
                    pc == 1 ||  // the target Flag[1]
                    pc == 2 ||  // its "=" (3 arguments at 4..6)
                    pc == 7)    // ScriptJump (1 argument at 9)
            << pc;
        EXPECT_GT(Flag(1), 0);
    }
}

const RequestCase kRequestCases[] = {
    {"StopNow", &SystemData::stopNow, false, false, false, true},
    {"StopNowHooked", &SystemData::stopNow, true, false, false, true},
    {"StopNowBeforeTheRun", &SystemData::stopNow, false, true, false, true},
    {"TitleRequest", &SystemData::titleRequest, false, false, true, false},
    {"TitleRequestHooked", &SystemData::titleRequest, true, false, true, false},
    {"LoadRequest", &SystemData::loadRequest, false, false, true, false},
};
INSTANTIATE_TEST_SUITE_P(Requests, PlanRequestTest, ::testing::ValuesIn(kRequestCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the loop above stands when it is held decides where a stop set
// meanwhile leaves it.  Its code words:
//   0  loop                  the label, a statement of its own
//   1  Flag[1]               the target, which the "=" after it stores into
//   2  =  3  Flag[1] + 1     the "=", its argument count and arguments
//   7  ScriptJump  1  loop
// so its statements start at 0, 1, 2 and 7.  A run of planned statements is
// held where it looks at the requests, every 128 statements, a multiple of
// the loop's four; after the resume it looks after the next statement and
// from there every 128 again, so each hold that lets a statement run moves
// the next one a statement on.  The stop is seen after that one statement.
struct HoldCase {
    const char* name;
    int32_t heldAt;
    int32_t stopsAt;
    int32_t added;     // what that statement adds to Flag[1]
    bool targetWaits;  // whether Flag[1] waits for its "=" where it stops
};
void PrintTo(const HoldCase& c, std::ostream* out) {
    *out << c.name;
}

class LoopHoldTest : public ScriptTest,
                     public ::testing::WithParamInterface<std::tuple<HoldCase, bool>> {
  protected:
    ~LoopHoldTest() override { ScriptHooksGlobal().modeInputCancel = nullptr; }
};

TEST_P(LoopHoldTest, AStopSetWhileHeldIsSeenAfterTheNextStatement) {
    const auto& [c, hooked] = GetParam();
    if (hooked) ScriptHooksGlobal().modeInputCancel = &CountForever;
    Script s;
    s.Label("loop");
    s.Set("F1", "F1 + 1");
    s.Command("ScriptJump", "loop");
    ScriptFrame* frame = ScriptFramePush(*engine);
    ASSERT_TRUE(ScriptFrameInstall(*frame, "loop.vxs", s.b.script));
    std::atomic<int> result{-1};
    std::thread game([&] { result = ScriptRun(*engine) ? 1 : 0; });
    // Hold and resume until the loop is held at the case's position; while
    // it is held its frame and flags may be read.  Flag[1] above 0: held
    // inside the run, not before its first statement.
    bool there = false;
    int32_t before = 0;
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (!there && std::chrono::steady_clock::now() < deadline) {
        if (!ScriptEnginePauseAndWait(*engine, 10000)) break;
        before = Flag(1);
        there = frame->pc == c.heldAt && before > 0;
        if (!there) ScriptEngineResume(*engine);
    }
    system->stopNow = true;
    ScriptEngineResume(*engine);
    const auto stopDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (result.load() < 0 && std::chrono::steady_clock::now() < stopDeadline)
        platform::SleepMs(5);
    if (result.load() < 0) {
        std::fprintf(stderr, "%s: the planned loop never saw the request\n", c.name);
        std::abort();
    }
    game.join();
    ASSERT_TRUE(there) << "the loop was never held at " << c.heldAt;
    EXPECT_EQ(result.load(), 0);
    ASSERT_EQ(engine->frames.size(), 1u);
    EXPECT_EQ(frame->pc, c.stopsAt);
    EXPECT_EQ(Flag(1), before + c.added);
    // Run on from here, the target must still wait for its "=", and nothing
    // may wait anywhere else.
    EXPECT_EQ(frame->pending, c.targetWaits ? 1 : 0);
    if (c.targetWaits) {
        EXPECT_EQ(frame->pendingTarget, s.b.script.code[1]);
    }
}

const HoldCase kHoldCases[] = {
    {"HeldAtTheLabel", 0, 1, 0, false},
    {"HeldAtTheTarget", 1, 2, 0, true},
    {"HeldAtTheAssignment", 2, 7, 1, false},
    {"HeldAtTheJump", 7, 0, 0, false},
};
INSTANTIATE_TEST_SUITE_P(Positions, LoopHoldTest,
                         ::testing::Combine(::testing::ValuesIn(kHoldCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Hooked" : "");
                         });

// A box holds the game thread while the window thread runs; the window
// closed meanwhile sets stop-now, which the statement after the box's must
// see, planned or not.
class BoxThatStops : public MessageBoxRecorder {
  public:
    SystemData* system = nullptr;
    platform::MbResult Show(const platform::MessageBoxRequest& request) override {
        if (system) system->stopNow = true;
        return MessageBoxRecorder::Show(request);
    }
};

TEST(PlanRequests, AStopSetWhileABoxWasUpEndsTheRunAfterThatStatement) {
    // Five statements that each show the out-of-range box: F1 = F-1 + 1.
    Script s;
    for (int k = 0; k < 5; ++k) s.Set("F1", "F-1 + 1");
    for (bool general : {true, false}) {
        SCOPED_TRACE(general ? "general way" : "plans");
        std::unique_ptr<HandlersBound> bound;
        if (general)
            bound = std::make_unique<HandlersBound>(
                std::vector<std::pair<const char*, CommandHandler>>{{"=", &EvaluateBound}});
        auto system = std::make_unique<SystemData>();
        auto engine = std::make_unique<ScriptEngine>();
        engine->system = system.get();
        BoxThatStops boxes;
        boxes.system = system.get();
        ScriptFrame* frame = ScriptFramePush(*engine);
        ASSERT_TRUE(ScriptFrameInstall(*frame, "stop.vxs", s.b.script));
        EXPECT_FALSE(ScriptExecute(*engine));
        EXPECT_EQ(boxes.count(), 1u);
        EXPECT_EQ(frame->pc, 6);  // after the first assignment
    }
}

// --- plans never outlive their script or handlers ---

// The same shape with another operator and other values, so that the sizes
// of code, records and data match and a plan made for one would fit the
// other: F1 = 3 op 2; add(L, 1); F2 = F1 op 10; F3 = L; F4 = marker.
CompiledScript Shape(const char* op, int32_t literal, int32_t marker) {
    Script s;
    s.Literal("L", literal);
    s.Set("F1", std::string("3 ") + op + " 2");
    s.Command("NowScriptStateGet", "@L 1");
    s.Set("F2", std::string("F1 ") + op + " 10");
    s.Set("F3", "@L");
    s.Set("F4", std::to_string(marker));
    return s.b.script;
}

CompiledScript gSecond;
int gInstalls = 0;
// add(cell, n), and the first time, the second script in place of the first.
std::unique_ptr<Value> AddThenInstall(ScriptEngine& engine, int count, ScriptArguments& a) {
    *ArgumentCell(a, count, 0) += ArgumentInteger(a, count, 1);
    if (gInstalls++ == 0) {
        EXPECT_TRUE(ScriptFrameInstall(*ScriptEngineTop(engine), "second.vxs", gSecond));
    }
    return nullptr;
}

TEST(PlanScripts, AScriptInstalledByAHandlerRunsAsItself) {
    const CompiledScript first = Shape("+", 100, 1);
    gSecond = Shape("*", 200, 2);
    ASSERT_EQ(first.code.size(), gSecond.code.size());
    ASSERT_EQ(first.records.size(), gSecond.records.size());
    ASSERT_EQ(first.data.size(), gSecond.data.size());
    HandlersBound probe({{"NowScriptStateGet", &AddThenInstall}});
    gInstalls = 0;
    const Outcome o = RunWay(first, Way::kPlans, nullptr);
    EXPECT_EQ(gInstalls, 2);
    EXPECT_EQ(o.flags[1], 6);   // 3 * 2: the second script's operator
    EXPECT_EQ(o.flags[2], 60);  // 6 * 10
    EXPECT_EQ(o.flags[4], 2);
}

// After the handler, the cell copies it was given belong to a script that
// is gone; written back at their offsets they would land in the new one.
TEST(PlanScripts, AHandlerThatReplacedTheScriptLeavesItsCellsAlone) {
    // The first script's add(L, 1) ends after its handler put the second
    // script in: its copy of L (101) belongs to a script that is gone and
    // must not land in the second one's L (200, then 201 after its own add;
    // 102 when the copy lands).
    const CompiledScript first = Shape("+", 100, 1);
    gSecond = Shape("*", 200, 2);
    HandlersBound probe({{"NowScriptStateGet", &AddThenInstall}});
    gInstalls = 0;
    const Outcome o = RunWay(first, Way::kPlans, nullptr);
    EXPECT_EQ(o.flags[3], 201);
}

// add(cell, n) that gives 77, and the first time puts the second script in.
std::unique_ptr<Value> AddThenInstallGiving(ScriptEngine& engine, int count, ScriptArguments& a) {
    AddThenInstall(engine, count, a);
    return ValueInteger(77);
}

// The first script waits for the handler's result in F6; in the second one
// the record at that place is the literal M, which must not receive it.
TEST(PlanScripts, AHandlerThatReplacedTheScriptDropsTheWaitingTarget) {
    Script one;
    one.Literal("L", 100);
    one.Statements("F6");  // record 1: the target of the call's result
    one.Command("NowScriptStateGet", "@L 1");
    Script two;
    two.Literal("L", 100);
    two.Literal("M", 5);  // record 1 here
    two.Command("NowScriptStateGet", "@L 1");
    two.Set("F5", "@M");
    ASSERT_EQ(one.b.script.code[0], 1u);
    ASSERT_EQ(two.b.script.records[1].type, kRecordIntegerLiteral);
    gSecond = two.b.script;
    HandlersBound probe({{"NowScriptStateGet", &AddThenInstallGiving}});
    gInstalls = 0;
    const Outcome o = RunWay(one.b.script, Way::kPlans, nullptr);
    EXPECT_EQ(gInstalls, 2);
    EXPECT_EQ(o.flags[5], 5);  // M as the second script has it
    EXPECT_EQ(o.flags[6], 0);  // nothing of the second script waited for F6
}

class PlanFileTest : public ScriptTest {
  protected:
    void WriteImage(const std::string& name, const CompiledScript& script) {
        const auto image = ImageWrite(script);
        dir.Write(name, std::string(image.begin(), image.end()));
    }
    TempDir dir;
};

TEST_F(PlanFileTest, CallsAndJumpsToOtherFilesRunEachFileAsItself) {
    // main: i = 0; loop: If(i % 2) { call a } else { call b }; i += 1;
    //       If(i < 4) jump loop; jump "a.vxs"
    // a: F0 = F0 * 10 + 2      b: F0 = F0 * 10 - 1   (same sizes)
    Script a, b;
    a.Set("F0", "F0 * 10 + 2");
    b.Set("F0", "F0 * 10 - 1");
    ASSERT_EQ(a.b.script.data.size(), b.b.script.data.size());
    WriteImage("a.vxs", a.b.script);
    WriteImage("b.vxs", b.b.script);
    Script m;
    m.NamedInt("i", 0);
    m.Label("loop");
    m.Set("T0", "@i % 2");
    m.If("T0");
    m.Command("ScriptCall", "\"a.vxs\"");
    m.Statements("} else {");
    m.Command("ScriptCall", "\"b.vxs\"");
    m.Statements("}");
    m.Set("@i", "@i + 1");
    m.Set("T1", "@i < 4");
    m.If("T1");
    m.Command("ScriptJump", "loop");
    m.Statements("}");
    m.Command("ScriptJump", "\"a.vxs\"");
    m.b.Link();
    WriteImage("main.vxs", m.b.script);
    int32_t want = 0;
    for (int i = 0; i < 4; ++i) want = i % 2 ? want * 10 + 2 : want * 10 - 1;
    want = want * 10 + 2;
    ScriptCallFile(*engine, "main.vxs");
    ASSERT_TRUE(ScriptRun(*engine));
    EXPECT_EQ(Flag(0), want);
    EXPECT_TRUE(engine->frames.empty());
    EXPECT_EQ(boxes.count(), 0u);
}

// "=" bound anew while the script runs: ten times what it gives.
std::unique_ptr<Value> TimesTen(ScriptEngine& engine, int count, ScriptArguments& a) {
    auto v = CommandEvaluate(engine, count, a);
    if (v && v->kind == kValueInteger) v->integer *= 10;
    return v;
}
std::unique_ptr<Value> BindTimesTen(ScriptEngine&, int, ScriptArguments&) {
    CommandTableBind("=", &TimesTen);
    return nullptr;
}

TEST(PlanScripts, AHandlerBoundWhileTheScriptRunsIsCalledFromThenOn) {
    HandlersBound restore({{"=", nullptr}});
    HandlersBound probe({{"NowScriptStateGet", &BindTimesTen}});
    // loop: F1 = F1 + 1; T0 = F1 < 3; If(T0) { bind; jump loop }
    Script s;
    s.Label("loop");
    s.Set("F1", "F1 + 1");
    s.Set("T0", "F1 < 3");
    s.If("T0");
    s.Command("NowScriptStateGet");
    s.Command("ScriptJump", "loop");
    s.Statements("}");
    s.b.Link();
    const Outcome o = RunWay(s.b.script, Way::kPlans, nullptr);
    EXPECT_EQ(o.flags[1], 20);  // 1, then (1 + 1) * 10; T0 = 0 * 10 ends it
    ASSERT_EQ(o.temps.size(), 1u);
    EXPECT_EQ(std::get<1>(o.temps[0]), 0);
}

}  // namespace
}  // namespace vexa::test
