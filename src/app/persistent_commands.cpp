/*
 * Lets scripts write the two persistent files and gives them 1 for success or 0 for failure. Both
 * commands pass a message number to one helper, which looks for the application window on each
 * call. With a window the message is sent there and its answer becomes the result; without one the
 * helper saves the file itself.
 */
#include "app/persistent_commands.h"

#include <memory>

#include "app/runtime.h"
#include "app/system_file.h"
#include "core/already_data.h"
#include "core/class_window.h"
#include "core/system_data.h"
#include "script/command_table.h"
#include "script/script_engine.h"
#include "script/value.h"

namespace vexa {

namespace {

// Without an application window (no window thread runs: tools, tests) the
// caller is the only thread there is, and writes the file itself.
int32_t WriteThroughApplicationWindow(ScriptEngine& engine, uint32_t message) {
    if (classWindow* window = ApplicationWindowGet()) {
        return window->Send(message, 0, 0) ? 1 : 0;
    }
    // Only two messages reach this point, so whatever is not the system file's message saves the
    // read flags; a third message would need its own branch.
    if (message == pm::kSystemDataWrite)
        return SystemDataFileSave(ScriptEngineSystem(engine)) ? 1 : 0;
    return AlreadyDataFileSave(RuntimeGet().already) ? 1 : 0;
}

std::unique_ptr<Value> CommandSystemDataWrite(ScriptEngine& engine, int, ScriptArguments&) {
    return ValueInteger(WriteThroughApplicationWindow(engine, pm::kSystemDataWrite));
}

std::unique_ptr<Value> CommandAlreadyDataWrite(ScriptEngine& engine, int, ScriptArguments&) {
    return ValueInteger(WriteThroughApplicationWindow(engine, pm::kAlreadyDataWrite));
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
