/*
 * Binds the save commands to the script engine and fills the hooks through which the run loop and
 * the message code reach the save functions.
 */
#include "save/save_install.h"

#include <span>

#include "message/message_state.h"
#include "save/save_display.h"
#include "save/save_file.h"
#include "save/save_history.h"
#include "save/save_slots.h"
#include "script/command_table.h"
#include "script/script_engine.h"

namespace vexa {

bool SaveInstall(std::string* error) {
    const std::span<const CommandBinding> tables[] = {SaveSlotCommands(), SaveFileCommands(),
                                                      SaveDisplayCommands()};
    // The first table that fails ends the install with its error. Tables before it stay bound, and
    // no hook has been set yet.
    for (const std::span<const CommandBinding> table : tables)
        if (!CommandTableInstall(table, error)) return false;
    ScriptHooksGlobal().loadSlot = [](ScriptEngine& engine, int32_t slot) {
        SaveDataLoadServe(engine, slot);
    };
    SaveHistoryLinkInstall();
    // Slot 0 written here is the one SaveDataSaveFromMenu later copies during a choice.
    MessageHooksGlobal().saveSlotZero = [](ScriptEngine& engine) {
        return SaveDataWriteSlot(0, engine);
    };
    MessageHooksGlobal().saveTemporary = [](ScriptEngine& engine) {
        return SaveDataWriteNamed(kSaveTemporaryName, engine, nullptr);
    };
    return true;
}

}  // namespace vexa
