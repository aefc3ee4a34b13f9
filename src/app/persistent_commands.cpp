#include "app/persistent_commands.h"

#include <memory>

#include "core/already_data.h"
#include "core/class_window.h"
#include "core/system_data.h"
#include "app/system_file.h"
#include "script/command_table.h"
#include "script/value.h"

namespace vexa {

namespace {

// Without an application window (no window thread runs: tools, tests) the
// caller is the only thread there is, and writes the file itself.
int32_t WriteThroughApplicationWindow(uint32_t message) {
    if (classWindow* window = ApplicationWindowGet()) {
        return window->Send(message, 0, 0) ? 1 : 0;
    }
    if (message == pm::kSystemDataWrite) return SystemDataFileSave(SystemDataGlobal()) ? 1 : 0;
    return AlreadyDataFileSave(AlreadyDataGlobal()) ? 1 : 0;
}

std::unique_ptr<Value> CommandSystemDataWrite(ScriptEngine&, int, ScriptArguments&) {
    return ValueInteger(WriteThroughApplicationWindow(pm::kSystemDataWrite));
}

std::unique_ptr<Value> CommandAlreadyDataWrite(ScriptEngine&, int, ScriptArguments&) {
    return ValueInteger(WriteThroughApplicationWindow(pm::kAlreadyDataWrite));
}

constexpr CommandBinding kAppCommands[] = {
    {"SystemDataWrite", CommandSystemDataWrite},
    {"AlreadyDataWrite", CommandAlreadyDataWrite},
};

}  // namespace

bool AppCommandsInstall(std::string* error) {
    return CommandTableInstall(kAppCommands, error);
}

}  // namespace vexa
