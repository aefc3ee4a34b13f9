// The integer path of the evaluator ("="), over operands already read.  The
// executor's statement plans and ScriptEvaluate share it, so both give the
// same value.
#pragma once

#include <cstdint>

#include "script/command_table.h"

namespace vexa {

// An item with `op` set is an operator word ("*", "/", "%", "+", "-", "<", "=",
// ">"), any other item is an operand's value.
struct ScriptIntegerItem {
    char op;
    int32_t value;
};
int32_t ScriptEvaluateIntegerItems(const ScriptIntegerItem* items, int count);
// The same in two halves, for expressions that run many times: the order in
// which the operators apply depends on the items' operators alone.  A step
// with `op` unset pushes the `value`-th value of the items (negated when
// `negate` is set); any other applies its operator.  At most
// 2 * kArgumentCapacity steps come from kArgumentCapacity items.
inline constexpr int kScriptIntegerStackSize = kArgumentCapacity + 1;
struct ScriptIntegerStep {
    char op;
    bool negate;
    uint16_t value;
};
int ScriptIntegerStepsBuild(const ScriptIntegerItem* items, int count, ScriptIntegerStep* steps);

// One operator of the integer path on two values: signed 32-bit arithmetic
// that wraps like the machine's, without the undefined behaviour of
// overflowing int; a division by 0 gives 0.
inline int32_t ScriptApplyOperator(char op, int32_t a, int32_t b) {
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

inline int32_t ScriptNegate(int32_t v) {
    return static_cast<int32_t>(0u - static_cast<uint32_t>(v));
}

inline int32_t ScriptIntegerStepsRun(const ScriptIntegerStep* steps, int count,
                                     const int32_t* values) {
    // Every push adds one and every operator takes two and gives one, so
    // 2 * kArgumentCapacity steps never hold more than this.
    int32_t stack[kScriptIntegerStackSize];
    int depth = 0;
    stack[depth++] = 0;
    for (int k = 0; k < count; ++k) {
        const ScriptIntegerStep& step = steps[k];
        if (step.op == '\0') {
            const int32_t value = values[step.value];
            stack[depth++] = step.negate ? ScriptNegate(value) : value;
        } else {
            // The stack is never read below its bottom.
            const int32_t b = depth > 0 ? stack[--depth] : 0;
            const int32_t a = depth > 0 ? stack[--depth] : 0;
            stack[depth++] = ScriptApplyOperator(step.op, a, b);
        }
    }
    return depth == 0 ? 0 : stack[depth - 1];
}
// The precedence of an operator of the integer path; 0 for any other
// character (a word that takes no part in the expression).
int ScriptOperatorPrecedence(char op);

}  // namespace vexa
