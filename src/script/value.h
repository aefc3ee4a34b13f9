// The result of a command or an expression: nothing, an integer or a text.
#pragma once

#include <cstdint>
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

}  // namespace vexa
