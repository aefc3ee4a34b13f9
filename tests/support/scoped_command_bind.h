// A test's own handler for a command, for one scope.  The handler the
// command had before is put back at the end, so that a test run again
// (--gtest_repeat) or a later test finds the command as the install left it,
// not unbound.
#pragma once

#include <string>
#include <string_view>

#include "script/command_table.h"

namespace vexa::test {

class ScopedCommandBind {
  public:
    ScopedCommandBind(std::string_view name, CommandHandler handler)
        : name_(name), previous_(CommandTableEntry(CommandTableFind(name)).handler) {
        bound_ = CommandTableBind(name, handler);
    }
    ~ScopedCommandBind() {
        if (bound_) CommandTableBind(name_, previous_);
    }
    ScopedCommandBind(const ScopedCommandBind&) = delete;
    ScopedCommandBind& operator=(const ScopedCommandBind&) = delete;

    bool bound() const { return bound_; }

  private:
    std::string name_;
    CommandHandler previous_;
    bool bound_ = false;
};

}  // namespace vexa::test
