/*
 * Binds the sound, movie and MIDI/CD command tables and gives the script engine the fade-out that
 * it runs on the return to the title.
 */
#include "sound/sound_install.h"

#include "core/clock.h"
#include "script/script_engine.h"
#include "sound/movie.h"
#include "sound/sound_slot.h"
#include "sound/sound_thread.h"

namespace vexa {

SoundHooks& SoundHooksGlobal() {
    static SoundHooks hooks;
    return hooks;
}

void SoundTitleStop(ScriptEngine& engine) {
    SoundManager& manager = SoundManagerOf(engine);
    {
        SoundLockGuard hold;
        for (SoundSlot& slot : manager.slots) SoundSlotStopToFade(&slot, 500);
    }
    ClockSleep(700);
    SoundManagerClearSlots(manager);
}

bool SoundInstall(std::string* error) {
    // The first table that fails ends the install, so the title hook is set after all three are
    // bound.
    if (!CommandTableInstall(SoundCommands(), error)) return false;
    if (!CommandTableInstall(MovieCommands(), error)) return false;
    if (!CommandTableInstall(MidiCdCommands(), error)) return false;
    ScriptHooksGlobal().titleSoundsStop = &SoundTitleStop;
    return true;
}

}  // namespace vexa
