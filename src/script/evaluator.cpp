// The run-time evaluator ("=") and the commands that skip a block in braces.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "script/script_commands.h"
#include "script/script_engine.h"
#include "script/script_frame.h"

namespace vexa {

namespace {

bool IsIntegerForm(uint32_t type) {
    return type == kRecordNamedCell || type == kRecordIntegerLiteral ||
           type == kRecordIntegerVariable || type == kRecordIndexedInteger ||
           type == kRecordTemporaryInteger;
}

bool IsTextForm(uint32_t type) {
    return type == kRecordTextConstant || type == kRecordTextLiteral ||
           type == kRecordTextVariable || type == kRecordIndexedText ||
           type == kRecordTemporaryText;
}

// A form that designates no storage (a bare Flag, an index out of range)
// counts as 0.
int32_t IntegerOf(const ScriptArgument& a) {
    return a.kind == ScriptArgumentKind::kInteger && a.cell ? *a.cell : 0;
}

int Precedence(char op) {
    switch (op) {
        case '*':
        case '/':
        case '%':
            return 9;
        case '+':
        case '-':
            return 8;
        case '<':
        case '=':
        case '>':
            return 7;
        default:
            return 0;  // not an operator of the integer path: ignored
    }
}

}  // namespace

int ScriptOperatorPrecedence(char op) {
    return Precedence(op);
}

// Operators by precedence with a leading 0, so an expression that begins with
// an operator applies it to 0.  A "+" or "-" that stands where an operand is
// expected after another operator is the operand's sign: a * -b is a * (-b).
// Each operator is applied as soon as it would leave the operator stack, in
// one pass; missing operands (two operators in a row at the end) count as 0,
// and the value of the expression is the last value left.  Which operator
// applies when depends on the operators alone, so the order is worked out
// once here and ScriptIntegerStepsRun replays it on the values.
int ScriptIntegerStepsBuild(const ScriptIntegerItem* items, int count, ScriptIntegerStep* steps) {
    struct Pending {
        char op;
        int precedence;
    };
    if (count > kArgumentCapacity) count = kArgumentCapacity;
    std::array<Pending, kArgumentCapacity> stack;
    size_t stackCount = 0;
    int stepCount = 0;
    uint16_t valueNumber = 0;
    bool afterOperator = false;
    bool negateNext = false;
    for (int k = 0; k < count; ++k) {
        const ScriptIntegerItem& item = items[k];
        if (item.op != '\0') {
            const char op = item.op;
            const int p = Precedence(op);
            if (p == 0) continue;
            if (afterOperator && (op == '+' || op == '-')) {
                if (op == '-') negateNext = !negateNext;
                continue;
            }
            while (stackCount > 0 && stack[stackCount - 1].precedence >= p)
                steps[stepCount++] = {stack[--stackCount].op, false, 0};
            stack[stackCount++] = {op, p};
            afterOperator = true;
        } else {
            steps[stepCount++] = {'\0', negateNext, valueNumber++};
            negateNext = false;
            afterOperator = false;
        }
    }
    while (stackCount > 0) steps[stepCount++] = {stack[--stackCount].op, false, 0};
    return stepCount;
}

int32_t ScriptEvaluateIntegerItems(const ScriptIntegerItem* items, int count) {
    if (count > kArgumentCapacity) count = kArgumentCapacity;
    if (count == 3 && items[0].op == '\0' && items[2].op == '\0' && Precedence(items[1].op) != 0) {
        // The common "a op b": what the steps give, without working them out.
        return ScriptApplyOperator(items[1].op, items[0].value, items[2].value);
    }
    std::array<ScriptIntegerStep, 2 * kArgumentCapacity> steps;
    std::array<int32_t, kArgumentCapacity> values;
    int valueCount = 0;
    for (int k = 0; k < count; ++k) {
        if (items[k].op == '\0') values[valueCount++] = items[k].value;
    }
    const int stepCount = ScriptIntegerStepsBuild(items, count, steps.data());
    return ScriptIntegerStepsRun(steps.data(), stepCount, values.data());
}

namespace {

// The integer path over bound arguments: operator words and integer forms
// become items; every other argument takes no part.
void IntegerPath(int count, const ScriptArguments& arguments, Value& v) {
    std::array<ScriptIntegerItem, kArgumentCapacity> items;
    int n = 0;
    for (int k = 0; k < count; ++k) {
        const ScriptArgument& a = arguments.items[k];
        if (a.recordType == kRecordWord) {
            const char op = a.text ? a.text[0] : '\0';
            if (Precedence(op) != 0) items[n++] = {op, 0};
        } else if (IsIntegerForm(a.recordType)) {
            items[n++] = {'\0', IntegerOf(a)};
        }
    }
    v.kind = kValueInteger;
    v.integer = ScriptEvaluateIntegerItems(items.data(), n);
}

bool HasText(const ScriptArgument& a) {
    return IsTextForm(a.recordType) && a.kind == ScriptArgumentKind::kText && a.text;
}

bool TextPath(int count, const ScriptArguments& arguments, Value& v) {
    int firstEquals = -1, secondEquals = -1;
    for (int k = 0; k < count; ++k) {
        const ScriptArgument& a = arguments.items[k];
        if (a.recordType == kRecordWord && a.text && a.text[0] == '=' && a.text[1] == '\0') {
            if (firstEquals < 0) {
                firstEquals = k;
            } else {
                secondEquals = k;
                break;
            }
        }
    }
    if (firstEquals >= 0) {
        std::string left, right;
        const int end = secondEquals >= 0 ? secondEquals : count;
        for (int k = 0; k < firstEquals; ++k) {
            if (HasText(arguments.items[k])) left += arguments.items[k].text;
        }
        for (int k = firstEquals + 1; k < end; ++k) {
            if (HasText(arguments.items[k])) right += arguments.items[k].text;
        }
        v.kind = kValueInteger;
        v.integer = left == right ? 1 : 0;
        return true;
    }
    v.text.clear();
    for (int k = 0; k < count; ++k) {
        if (HasText(arguments.items[k])) v.text += arguments.items[k].text;
    }
    if (v.text.empty()) return false;
    v.kind = kValueText;
    v.integer = 0;
    return true;
}

}  // namespace

bool ScriptEvaluate(int count, const ScriptArguments& arguments, Value& v) {
    v.kind = kValueNone;
    v.integer = 0;
    v.text.clear();
    if (count <= 0) return false;
    // The vector holds no more; the executor never binds more.
    if (count > kArgumentCapacity) count = kArgumentCapacity;
    const ScriptArgument& first = arguments.items[0];
    if (count == 1) {
        if (IsIntegerForm(first.recordType)) {
            v.kind = kValueInteger;
            v.integer = IntegerOf(first);
            return true;
        }
        if (IsTextForm(first.recordType)) {
            if (!HasText(first)) return false;
            v.kind = kValueText;
            v.text = first.text;
            return true;
        }
        return true;  // a Value of kind 0
    }
    if (first.recordType == kRecordWord || IsIntegerForm(first.recordType)) {
        IntegerPath(count, arguments, v);
        return true;
    }
    if (IsTextForm(first.recordType)) return TextPath(count, arguments, v);
    return true;
}

std::unique_ptr<Value> CommandEvaluate(ScriptEngine&, int count, ScriptArguments& arguments) {
    auto v = std::make_unique<Value>();
    if (!ScriptEvaluate(count, arguments, *v)) return nullptr;
    return v;
}

int32_t ScriptFollowingBlockEnd(ScriptFrame& frame, int32_t next) {
    const int32_t codeCount = ScriptFrameCodeCount(frame);
    if (next < 0 || next >= codeCount) return next;
    const uint32_t word = frame.script.code[static_cast<size_t>(next)];
    const ScriptRecord* brace = ScriptRecordAt(frame, word);
    if (!brace || brace->type != kRecordWord || !(ScriptRecordTag(frame, word) & kTagOpenBrace))
        return next;
    int32_t target = 0;
    // A brace the linker could not match keeps -1 and skips nothing.
    return ScriptWordTarget(frame, *brace, &target) ? target : next;
}

void ScriptSkipFollowingBlock(ScriptEngine& engine) {
    ScriptFrame* frame = ScriptEngineTop(engine);
    if (frame) frame->nextPc = ScriptFollowingBlockEnd(*frame, frame->nextPc);
}

// A condition that designates no integer (a text, a bare Flag, a temporary
// without a value) counts as 0.
std::unique_ptr<Value> CommandIf(ScriptEngine& engine, int count, ScriptArguments& arguments) {
    if (count >= 1 && ArgumentInteger(arguments, count, 0) == 0) ScriptSkipFollowingBlock(engine);
    return nullptr;
}

std::unique_ptr<Value> CommandTte(ScriptEngine& engine, int count, ScriptArguments& arguments) {
    if (count < 1) return nullptr;
    const uint32_t limit = static_cast<uint32_t>(ArgumentInteger(arguments, count, 0));
    std::atomic<uint32_t>& tte = ScriptTteValue();
    const uint32_t t = tte.load();
    if (t != 0 && t < limit) {
        tte = 0;
    } else {
        ScriptSkipFollowingBlock(engine);
    }
    return nullptr;
}

std::unique_ptr<Value> CommandCaseKind(ScriptEngine& engine, int, ScriptArguments&) {
    ScriptSkipFollowingBlock(engine);
    return nullptr;
}

}  // namespace vexa
