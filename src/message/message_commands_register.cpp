#include "message/message_commands_register.h"

#include "message/key_wait.h"
#include "message/layer_list_state.h"
#include "message/modes.h"
#include "message/text_output.h"
#include "message/text_window.h"
#include "script/script_engine.h"

namespace vexa {

void MessageCommandsRegister() {
    ScriptHooksGlobal().layerListAttached = [](ScriptEngine& engine) { return EngineLayerList(engine) != nullptr; };
    ModesInstall();
    TextOutputCommandsBind();
    TextWindowCommandsBind();
    KeyWaitCommandsBind();
}

}  // namespace vexa
