// The result of a command or an expression: nothing, an integer or a text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vexa {

enum ValueKind : uint32_t {
    kValueNone = 0,
    kValueInteger = 1,
    kValueText = 2,
};

struct Value {
    uint32_t kind = kValueNone;
    int32_t integer = 0;
    std::string text;  // Shift-JIS bytes; meaningful for kind 2 only
};

// The integer result of a command.
inline std::unique_ptr<Value> ValueInteger(int32_t n) {
    auto v = std::make_unique<Value>();
    v->kind = kValueInteger;
    v->integer = n;
    return v;
}

}  // namespace vexa
