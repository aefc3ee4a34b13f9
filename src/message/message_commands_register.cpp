#include "message/message_commands_register.h"

#include <span>

#include "graphics/layer_list_state.h"
#include "message/key_wait.h"
#include "message/modes.h"
#include "message/selection.h"
#include "message/text_output.h"
#include "message/text_window.h"
#include "script/command_table.h"
#include "script/script_engine.h"

namespace vexa {

bool MessageInstall(std::string* error) {
    const std::span<const CommandBinding> tables[] = {ModeCommands(), TextOutputCommands(),
                                                      TextWindowCommands(), KeyWaitCommands(),
                                                      SelectionCommands()};
    for (const std::span<const CommandBinding> table : tables)
        if (!CommandTableInstall(table, error)) return false;
    ScriptHooksGlobal().layerListAttached = [](ScriptEngine& engine) {
        return EngineLayerList(engine) != nullptr;
    };
    ModesInstall();
    return true;
}

}  // namespace vexa
