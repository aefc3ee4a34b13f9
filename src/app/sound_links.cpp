/*
 * Connects the sound, message and selecter code through hook tables, so that each side calls a
 * function pointer. The installer fills the three tables; the functions above it are small
 * adapters that find the manager, message state or window link when called. State stays with the
 * engine or the sound slot, and nothing is cached here.
 */
#include "app/sound_links.h"

#include <algorithm>

#include "core/not_built.h"
#include "core/system_data.h"
#include "graphics/layer_list_state.h"
#include "message/message_state.h"
#include "message/selecter.h"
#include "message/window_link.h"
#include "script/script_engine.h"
#include "sound/sound_install.h"
#include "sound/sound_slot.h"

namespace vexa {

namespace {

void StopCutOnAdvance(ScriptEngine& engine, int32_t fadeMs) {
    SoundManagerStopCutOnAdvanceToFade(SoundManagerOf(engine), fadeMs);
}

bool CutOnAdvancePlaying(ScriptEngine& engine) {
    return SoundManagerIsCutOnAdvancePlaying(SoundManagerOf(engine));
}

void SelecterPlay(SoundSlot* slot) {
    SoundSlotPlay(slot);
}

void SelecterStop(SoundSlot* slot) {
    SoundSlotStop(slot);
}

void SelecterPlayCopy(SoundSlot* slot) {
    // A copy is played through the manager that owns the slot, so a null slot or one without an
    // owner plays nothing.
    if (slot && slot->owner) SoundManagerPlayCopy(*slot->owner, slot);
}

bool SkipKeyHeld(ScriptEngine& engine) {
    MessageWindowLink* link = MessageWindowLinkGet();
    // Without an installed link, or with the game window in the background, the key list isn't
    // consulted and skipping reads as not held.
    return link && link->IsForeground() && KeyListIsHeld(ScriptEngineSystem(engine).KeyInSkip);
}

// Reading the mark also clears it, so a second call gives false until something sets it again.
bool VoicePendingTake(ScriptEngine& engine) {
    MessageState& state = MessageStateOf(engine);
    const bool pending = state.voicePending != 0;
    state.voicePending = 0;
    return pending;
}

bool HistoryVoiceHolds(ScriptEngine& engine, SoundManager& manager, int32_t id) {
    const MessageState& state = MessageStateOf(engine);
    // The stored count is capped at the array's size, so a count that is too large can't lead the
    // loop past the last group.
    const uint32_t count =
        std::min<uint32_t>(state.historySoundGroupCount, state.historySoundGroups.size());
    for (uint32_t i = 0; i < count; ++i)
        if (SoundManagerGroupHoldsId(manager, static_cast<int32_t>(state.historySoundGroups[i]),
                                     id))
            return true;
    return false;
}

void PendingVoiceAdd(ScriptEngine& engine, const std::string& names) {
    MessageHooks& hooks = MessageHooksGlobal();
    // Both hooks are needed, because adding a voice reads the pending text and writes it back
    // whole; with either one unset the names are reported and dropped.
    if (!hooks.pendingVoiceGet || !hooks.pendingVoiceSet) {
        MessageNotBuilt("the history's voice of a line");
        return;
    }
    std::string voice = hooks.pendingVoiceGet(engine);
    // Entries are separated by a tab, with none in front of the first: "a" followed by "b" is
    // stored as "a", tab, "b".
    if (!voice.empty()) voice += '\t';
    voice += names;
    hooks.pendingVoiceSet(engine, voice);
}

}  // namespace

// Only assigns pointers, replacing what those hooks held before, so it has no way to fail and
// leaves the error parameter unused.
bool SoundLinksInstall(std::string*) {
    MessageHooks& message = MessageHooksGlobal();
    message.stopCutOnAdvance = &StopCutOnAdvance;
    message.cutOnAdvancePlaying = &CutOnAdvancePlaying;
    SelecterSoundHooks& selecter = SelecterSoundHooksGlobal();
    selecter.play = &SelecterPlay;
    selecter.stop = &SelecterStop;
    selecter.playCopy = &SelecterPlayCopy;
    SoundHooks& sound = SoundHooksGlobal();
    sound.skipKeyHeld = &SkipKeyHeld;
    sound.voicePendingTake = &VoicePendingTake;
    sound.historyVoiceHolds = &HistoryVoiceHolds;
    sound.pendingVoiceAdd = &PendingVoiceAdd;
    sound.gameWindow = &EngineGameWindow;
    return true;
}

}  // namespace vexa
