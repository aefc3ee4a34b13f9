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

// Signed 32-bit arithmetic that wraps like the machine's, without the
// undefined behaviour of overflowing int.
int32_t Apply(char op, int32_t a, int32_t b) {
    const uint32_t ua = static_cast<uint32_t>(a);
    const uint32_t ub = static_cast<uint32_t>(b);
    switch (op) {
        case '*':
            return static_cast<int32_t>(ua * ub);
        case '/':
            if (a == 0 || b == 0) return 0;
            if (a == INT32_MIN && b == -1) return INT32_MIN;  // the quotient wraps
            return a / b;
        case '%':
            if (b == 0) return 0;
            if (b == -1) return 0;  // includes INT32_MIN % -1
            return a % b;
        case '+':
            return static_cast<int32_t>(ua + ub);
        case '-':
            return static_cast<int32_t>(ua - ub);
        case '<':
            return a < b ? 1 : 0;
        case '=':
            return a == b ? 1 : 0;
        case '>':
            return a > b ? 1 : 0;
        default:
            return b;
    }
}

int32_t Negate(int32_t v) {
    return static_cast<int32_t>(0u - static_cast<uint32_t>(v));
}

// Operators by precedence with a leading 0, so an expression that begins with
// an operator applies it to 0.  A "+" or "-" that stands where an operand is
// expected after another operator is the operand's sign: a * -b is a * (-b).
// Each operator is applied as soon as it would leave the operator stack, in
// one pass; missing operands (two operators in a row at the end) count as 0,
// and the value of the expression is the last value left.
void IntegerPath(int count, const ScriptArguments& arguments, Value& v) {
    struct Pending {
        char op;
        int precedence;
    };
    // At most kArgumentCapacity arguments reach a handler: fixed arrays on
    // the stack hold every operand and operator.
    std::array<int32_t, kArgumentCapacity + 1> values;
    std::array<Pending, kArgumentCapacity> stack;
    size_t valueCount = 0, stackCount = 0;
    values[valueCount++] = 0;
    const auto apply = [&](char op) {
        // The value stack is never read below its bottom.
        const int32_t b = valueCount > 0 ? values[--valueCount] : 0;
        const int32_t a = valueCount > 0 ? values[--valueCount] : 0;
        values[valueCount++] = Apply(op, a, b);
    };
    bool afterOperator = false;
    bool negateNext = false;
    for (int k = 0; k < count; ++k) {
        const ScriptArgument& a = arguments.items[k];
        if (a.recordType == kRecordWord) {
            const char op = a.text ? a.text[0] : '\0';
            const int p = Precedence(op);
            if (p == 0) continue;
            if (afterOperator && (op == '+' || op == '-')) {
                if (op == '-') negateNext = !negateNext;
                continue;
            }
            while (stackCount > 0 && stack[stackCount - 1].precedence >= p)
                apply(stack[--stackCount].op);
            stack[stackCount++] = {op, p};
            afterOperator = true;
        } else if (IsIntegerForm(a.recordType)) {
            int32_t value = IntegerOf(a);
            if (negateNext) value = Negate(value);
            negateNext = false;
            values[valueCount++] = value;
            afterOperator = false;
        }
    }
    while (stackCount > 0) apply(stack[--stackCount].op);
    v.kind = kValueInteger;
    v.integer = valueCount == 0 ? 0 : values[valueCount - 1];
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
    if (count == 3 && IsIntegerForm(first.recordType)) {
        // The common "a op b": what the general path gives, without its stacks.
        const ScriptArgument& o = arguments.items[1];
        const ScriptArgument& second = arguments.items[2];
        const char op = o.recordType == kRecordWord && o.text ? o.text[0] : '\0';
        if (Precedence(op) != 0 && IsIntegerForm(second.recordType)) {
            v.kind = kValueInteger;
            v.integer = Apply(op, IntegerOf(first), IntegerOf(second));
            return true;
        }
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

void ScriptSkipFollowingBlock(ScriptEngine& engine) {
    ScriptFrame* frame = ScriptEngineTop(engine);
    if (!frame) return;
    const int32_t codeCount = ScriptFrameCodeCount(*frame);
    if (frame->nextPc < 0 || frame->nextPc >= codeCount) return;
    const uint32_t word = frame->script.code[static_cast<size_t>(frame->nextPc)];
    const ScriptRecord* brace = ScriptRecordAt(*frame, word);
    if (!brace || brace->type != kRecordWord || !(ScriptRecordTag(*frame, word) & kTagOpenBrace))
        return;
    int32_t target = 0;
    // A brace the linker could not match keeps -1 and skips nothing.
    if (ScriptWordTarget(*frame, *brace, &target)) frame->nextPc = target;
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
