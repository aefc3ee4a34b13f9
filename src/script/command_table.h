// The command table: every command's name, its handler and whether it may run
// inside the interrupt bodies of a choice.  Whether a word is a command decides
// how it compiles, so every name is present even where the handler is not
// built yet.
#pragma once

#include <string_view>

namespace vexa {

// Position of the command named exactly (with case) `name`, or -1.
int CommandTableFind(std::string_view name);

}  // namespace vexa
