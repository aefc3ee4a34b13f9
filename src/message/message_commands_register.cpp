/*
 * Connects the message commands to the interpreter and fills the hook tables through which other
 * parts reach them. The command tables are bound first, so a failed binding returns before a hook
 * is set here. The captureless lambdas then convert to plain function pointers, and each looks up
 * its state from the engine passed to it.
 */
#include "message/message_commands_register.h"

#include <span>

#include "graphics/layer_list_state.h"
#include "graphics/transition.h"
#include "message/history.h"
#include "message/input_areas.h"
#include "message/key_wait.h"
#include "message/message_state.h"
#include "message/modes.h"
#include "message/selection.h"
#include "message/text_box.h"
#include "message/text_output.h"
#include "message/text_window.h"
#include "script/command_table.h"
#include "script/script_engine.h"
#include "sound/sound_install.h"

namespace vexa {

bool MessageInstall(std::string* error) {
    const std::span<const CommandBinding> tables[] = {
        ModeCommands(),      TextOutputCommands(), TextWindowCommands(), KeyWaitCommands(),
        SelectionCommands(), HistoryCommands(),    InputAreaCommands(),  TextBoxCommands()};
    // Stops at the first table that fails; the tables bound before it are not taken back here.
    for (const std::span<const CommandBinding> table : tables)
        if (!CommandTableInstall(table, error)) return false;
    ScriptHooksGlobal().layerListAttached = [](ScriptEngine& engine) {
        return EngineLayerList(engine) != nullptr;
    };
    // Choices appear through the transition their script chose.
    MessageHooksGlobal().transition = [](ScriptEngine& engine, int32_t type, int32_t duration) {
        // An engine without a game window gets no transition, and the call simply returns.
        if (classWindow* window = EngineGameWindow(engine))
            TransitionRun(*window, type, duration, nullptr);
    };
    ScriptHooksGlobal().historyClear = &HistoryClear;
    MessageHooks& hooks = MessageHooksGlobal();
    hooks.historyView = &HistoryKeyWaitView;
    hooks.pendingVoiceGet = [](ScriptEngine& engine) {
        return HistoryStateOf(engine).pendingVoice;
    };
    hooks.pendingVoiceSet = [](ScriptEngine& engine, const std::string& voice) {
        HistoryStateOf(engine).pendingVoice = voice;
    };
    SoundHooksGlobal().screenWait = &ScreenClickWait;
    ModesInstall();
    InputAreasInstall();
    return true;
}

}  // namespace vexa
