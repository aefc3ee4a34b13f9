// The sound script commands: load, play, stop and fade numbered sounds, set
// their volumes and loop flags, and manage groups, silence, automode-skip
// values and restraint.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "core/clock.h"
#include "core/not_built.h"
#include "core/system_data.h"
#include "script/command_table.h"
#include "script/script_engine.h"
#include "script/script_frame.h"
#include "sound/sound_install.h"
#include "sound/sound_slot.h"
#include "sound/sound_thread.h"

namespace vexa {

namespace {

using Args = ScriptArguments;
using Result = std::unique_ptr<Value>;

// The length of a fade, in milliseconds, when a script names none.
constexpr int32_t kDefaultMs = 1000;
// Waiting commands look at their conditions once per slice, so a request or a skip is noticed
// after about 100 ms at the latest.
constexpr uint32_t kSoundWaitSlice = 100;

int32_t Int(const Args& a, int n, int k) {
    return ArgumentInteger(a, n, k);
}

int32_t MsOr(const Args& a, int n, int k) {
    return n > k ? Int(a, n, k) : kDefaultMs;
}

SoundManager& Manager(ScriptEngine& engine) {
    return SoundManagerOf(engine);
}

bool Skipping(ScriptEngine& engine) {
    // Without an installed hook the script counts as not skipping.
    auto hook = ScriptHooksGlobal().isSkipping;
    return hook && hook(engine);
}

// A sleep of a waiting command: the window thread may read the engine
// meanwhile (a save from the menu), as in every other wait.
void SafeSleep(ScriptEngine& engine, uint32_t ms) {
    engine.parked.store(true);
    ClockSleep(ms);
    ScriptEnginePauseGate(engine);
}

// Whether a started sound is muted because the script skips now.
bool MutedBySkip(ScriptEngine& engine, int32_t id) {
    // Two conditions must hold first: the sound is marked for muting and the running frame allows
    // skipping. Then one of three is enough: skip mode is on, skipping of read text is on and this
    // statement was read before, or the skip key is held.
    if (!SoundManagerIsMutedWhileSkipping(Manager(engine), id)) return false;
    ScriptFrame* frame = ScriptEngineTop(engine);
    if (!frame || frame->skipMode == 0) return false;
    SystemData& data = ScriptEngineSystem(engine);
    if (data.skipMode.load()) return true;
    if (data.alreadySkipMode.load() && engine.currentStatementAlreadyRead) return true;
    auto held = SoundHooksGlobal().skipKeyHeld;
    return held && held(engine);
}

// A fresh slot n holding the names: any slot n before goes, fading or not.
SoundSlot* SlotReplace(ScriptEngine& engine, int32_t id, const char* names) {
    SoundManager& manager = Manager(engine);
    // The lock nests, since callers such as SoundPlayLoopCommand hold it already. A caller that
    // goes on using the returned slot must hold it too, or the sound thread could get at the slot
    // in between.
    SoundLockGuard hold;
    SoundManagerDeleteSlot(manager, id);
    SoundSlot* slot = SoundManagerGetOrCreateSlot(manager, id);
    SoundSlotLoad(slot, names);
    return slot;
}

// Group −n of the silence commands.  The negation wraps, so INT_MIN names
// itself rather than overflowing.
int32_t SilenceGroupOf(int32_t n) {
    // For example, 7 gives group -7. SoundGroupSet refuses negative numbers, so a silence group
    // made for a positive sound number cannot collide with a group the script defines.
    return static_cast<int32_t>(0u - static_cast<uint32_t>(n));
}

Result SoundLoadCommand(ScriptEngine& e, int n, Args& a) {
    // Without a name list the slot is made without files.
    if (n < 1) return nullptr;
    SlotReplace(e, Int(a, n, 0), ArgumentText(a, n, 1));
    return nullptr;
}

Result SoundLoadStreamCommand(ScriptEngine& e, int n, Args& a) {
    if (n < 1) return nullptr;
    // Held across the whole setup so that the sound thread cannot meet the new slot before its
    // loop start and streaming flag are set.
    SoundLockGuard hold;
    SoundSlot* slot = SlotReplace(e, Int(a, n, 0), ArgumentText(a, n, 1));
    slot->loopStart = n >= 3 ? Int(a, n, 2) : 0;
    slot->streaming = 1;
    return nullptr;
}

Result SoundDeleteCommand(ScriptEngine& e, int n, Args& a) {
    if (n >= 1) SoundManagerDeleteSlot(Manager(e), Int(a, n, 0));
    return nullptr;
}

Result SoundDeleteToFadeCommand(ScriptEngine& e, int n, Args& a) {
    if (n < 1) return nullptr;
    SoundLockGuard hold;
    SoundSlotDeleteToFade(SoundManagerFindSlot(Manager(e), Int(a, n, 0)), MsOr(a, n, 1));
    return nullptr;
}

void PlayExisting(ScriptEngine& e, int32_t id) {
    SoundLockGuard hold;
    SoundSlot* slot = SoundManagerFindSlot(Manager(e), id);
    if (!slot || MutedBySkip(e, id)) return;
    // While drawing is skipped a one-shot sound is left out, but a loop still starts because it
    // would go on sounding after the skip.
    if (ScriptEngineSystem(e).skipNoDraw.load() && !slot->loop) return;
    SoundSlotPlay(slot);
}

void PlayNamed(ScriptEngine& e, int32_t id, const char* names) {
    SoundManager& manager = Manager(e);
    if (SoundManagerIsCutOnAdvance(manager, id)) {
        // The hook is asked only for a slot that is cut on advance, and the fade of those slots
        // begins only when it answers true.
        auto take = SoundHooksGlobal().voicePendingTake;
        if (take && take(e)) SoundManagerStopCutOnAdvanceToFade(manager, 100);
    }
    bool sounding = false;
    {
        SoundLockGuard hold;
        // The lock covers just this look at the old slot. Sleeping under it would hold up the
        // sound thread, which has to run the fade.
        sounding = SoundSlotPlayState(SoundManagerFindSlot(manager, id)) != 0;
    }
    // Gives a sound still playing under this number one slice, as long as the 100 ms fade above,
    // before SlotReplace deletes it.
    if (sounding) SafeSleep(e, kSoundWaitSlice);

    std::string played;
    {
        SoundLockGuard hold;
        SoundSlot* slot = SlotReplace(e, id, names);
        const bool noDraw = ScriptEngineSystem(e).skipNoDraw.load();
        if (!MutedBySkip(e, id) && !(noDraw && !slot->loop)) SoundSlotPlay(slot);
        // Copied under the lock, because the slot may be gone by the time the hooks below run. It
        // is taken even when the sound was not started, so a muted voice can still reach the
        // history.
        played = SoundSlotNameList(slot);
    }

    ScriptFrame* frame = ScriptEngineTop(e);
    // Sounds played by a system script are kept out of the history.
    if (frame && frame->systemScript) return;
    SoundHooks& hooks = SoundHooksGlobal();
    if (!hooks.historyVoiceHolds || !hooks.historyVoiceHolds(e, manager, id)) return;
    if (hooks.pendingVoiceAdd)
        hooks.pendingVoiceAdd(e, played);
    else
        NotBuiltSay("vexa: not built yet, skipped: %s", "the history's voice of a line");
}

Result SoundPlayCommand(ScriptEngine& e, int n, Args& a) {
    // One argument plays the slot as it is loaded; two or more load the names into a fresh slot
    // first. Without arguments nothing happens.
    if (n == 1) PlayExisting(e, Int(a, n, 0));
    if (n >= 2) PlayNamed(e, Int(a, n, 0), ArgumentText(a, n, 1));
    return nullptr;
}

Result SoundPlayOneOnlyCommand(ScriptEngine& e, int n, Args& a) {
    if (n < 1) return nullptr;
    SoundPlayCommand(e, n, a);
    SoundLockGuard hold;
    // Looked up again because SoundPlayCommand gives up the lock and may have replaced the slot.
    // The flag is set even when the sound was muted and did not start.
    if (SoundSlot* slot = SoundManagerFindSlot(Manager(e), Int(a, n, 0)))
        slot->removeWhenStopped = 1;
    return nullptr;
}

Result SoundPlayLoopCommand(ScriptEngine& e, int n, Args& a) {
    if (n < 1) return nullptr;
    SoundLockGuard hold;
    // With names a fresh slot is made; with the number alone a loaded one is used. Neither path
    // asks MutedBySkip, so loops start while the script skips.
    SoundSlot* slot = n >= 2 ? SlotReplace(e, Int(a, n, 0), ArgumentText(a, n, 1))
                             : SoundManagerFindSlot(Manager(e), Int(a, n, 0));
    if (!slot) return nullptr;
    slot->loop = 1;
    SoundSlotPlay(slot);
    return nullptr;
}

Result SoundStopCommand(ScriptEngine& e, int n, Args& a) {
    if (n < 1) return nullptr;
    // A negative time is no wait (not 49 days): the sound stops at once.
    const int32_t ms = n >= 2 ? std::max(Int(a, n, 1), 0) : kDefaultMs;
    // With the number alone the command fades and waits for 1000 ms; with a time of 0, or while
    // skipping, it neither fades nor waits.
    const bool atOnce = ms == 0 || Skipping(e);
    {
        // The slot is used only under the lock; the wait that follows needs
        // nothing of it, and the sound thread runs the fade meanwhile.
        SoundLockGuard hold;
        SoundSlot* slot = SoundManagerFindSlot(Manager(e), Int(a, n, 0));
        if (!slot) return nullptr;
        if (atOnce) {
            SoundSlotStop(slot);
            return nullptr;
        }
        SoundSlotStopToFade(slot, ms);
    }
    // A pending request can end this wait early; the fade is already under way and does not depend
    // on it.
    SoundWaitSliced(
        static_cast<uint32_t>(ms), [&e] { return ScriptRequestPending(e); },
        [&e](uint32_t slice) { SafeSleep(e, slice); });
    return nullptr;
}

Result SoundStopToFadeCommand(ScriptEngine& e, int n, Args& a) {
    if (n < 1) return nullptr;
    SoundLockGuard hold;
    SoundSlotStopToFade(SoundManagerFindSlot(Manager(e), Int(a, n, 0)), MsOr(a, n, 1));
    return nullptr;
}

Result SoundStopAllCommand(ScriptEngine& e, int, Args&) {
    SoundLockGuard hold;
    // Every slot gets a fade of 500 ms, and the command returns without waiting for any of them.
    for (SoundSlot& slot : Manager(e).slots) SoundSlotStopToFade(&slot, 500);
    return nullptr;
}

Result SoundLoopSetCommand(ScriptEngine& e, int n, Args& a) {
    if (n < 2) return nullptr;
    SoundLockGuard hold;
    if (SoundSlot* slot = SoundManagerFindSlot(Manager(e), Int(a, n, 0)))
        slot->loop = Int(a, n, 1) != 0 ? 1 : 0;
    return nullptr;
}

Result SoundLoopGetCommand(ScriptEngine& e, int n, Args& a) {
    SoundLockGuard hold;
    SoundSlot* slot = n >= 1 ? SoundManagerFindSlot(Manager(e), Int(a, n, 0)) : nullptr;
    return ValueInteger(slot && slot->loop ? 1 : 0);
}

Result SoundVolumeCommand(ScriptEngine& e, int n, Args& a) {
    // Both arguments are needed: with the number alone the answer is 0, not the current volume.
    if (n != 2) return ValueInteger(0);
    SoundLockGuard hold;
    SoundSlot* slot = SoundManagerFindSlot(Manager(e), Int(a, n, 0));
    if (!slot) return ValueInteger(0);
    slot->volume = Int(a, n, 1);
    SoundSlotApplyVolume(slot);
    return ValueInteger(slot->volume);
}

Result SoundVolumeToFadeCommand(ScriptEngine& e, int n, Args& a) {
    if (n < 2) return nullptr;
    SoundLockGuard hold;
    SoundSlotVolumeToFade(SoundManagerFindSlot(Manager(e), Int(a, n, 0)), Int(a, n, 1),
                          MsOr(a, n, 2));
    return nullptr;
}

Result SoundPlayWaitCommand(ScriptEngine& e, int n, Args& a) {
    if (n < 1) return nullptr;
    const int32_t id = Int(a, n, 0);
    SoundManager& manager = Manager(e);
    // The slot is looked up again on every pass: it may be deleted meanwhile.
    auto playsOnce = [&] {
        SoundLockGuard hold;
        // Only state 1 is waited for, whereas PlayNamed takes every nonzero state as sounding. The
        // lock is released on return, so the sleep below does not hold it.
        return SoundSlotPlayState(SoundManagerFindSlot(manager, id)) == 1;
    };
    while (playsOnce()) {
        // A skip or a request ends the wait but leaves the sound playing.
        if (ScriptRequestPending(e) || Skipping(e)) break;
        SafeSleep(e, kSoundWaitSlice);
    }
    return nullptr;
}

Result SoundPlayCheckCommand(ScriptEngine& e, int n, Args& a) {
    if (n < 1) return ValueInteger(0);
    SoundLockGuard hold;
    return ValueInteger(SoundSlotPlayState(SoundManagerFindSlot(Manager(e), Int(a, n, 0))));
}

Result SoundSilentSetCommand(ScriptEngine& e, int n, Args& a) {
    if (n != 2) return nullptr;
    const int32_t id = Int(a, n, 0);
    const int32_t group = SilenceGroupOf(id);
    SoundManager& manager = Manager(e);
    SoundLockGuard hold;
    // The group is made on first use and covers this one sound: for 7 it is group -7 with the
    // range 7 to 7. The second lookup then finds it.
    if (!SoundManagerFindGroup(manager, group)) SoundManagerGroupSet(manager, group, id, id);
    // Exactly 1 silences; every other value lifts the silence.
    SoundGroupSilentSet(*SoundManagerFindGroup(manager, group), Int(a, n, 1) == 1);
    return nullptr;
}

Result SoundSilentGetCommand(ScriptEngine& e, int n, Args& a) {
    if (n != 1) return ValueInteger(0);
    SoundLockGuard hold;
    SoundGroup* group = SoundManagerFindGroup(Manager(e), SilenceGroupOf(Int(a, n, 0)));
    return ValueInteger(group && group->silent ? 1 : 0);
}

Result SoundGroupSetCommand(ScriptEngine& e, int n, Args& a) {
    // Negative numbers are refused because the silence commands keep their own groups there.
    if (n != 3 || Int(a, n, 0) < 0) return nullptr;
    SoundManagerGroupSet(Manager(e), Int(a, n, 0), Int(a, n, 1), Int(a, n, 2));
    return nullptr;
}

SoundGroup* GroupArg(ScriptEngine& e, int n, Args& a) {
    // The pointer leads into the manager's groups, so callers take the sound lock before calling
    // and keep it while they use the result.
    return n >= 1 ? SoundManagerFindGroup(Manager(e), Int(a, n, 0)) : nullptr;
}

Result SoundGroupVolumeSetCommand(ScriptEngine& e, int n, Args& a) {
    SoundLockGuard hold;
    SoundGroup* group = GroupArg(e, n, a);
    // One argument reads the volume and two set it. A missing group or a longer argument list
    // gives 0 and changes nothing.
    if (!group || (n != 1 && n != 2)) return ValueInteger(0);
    if (n == 1) return ValueInteger(group->volume);
    return ValueInteger(SoundGroupVolumeSet(*group, Int(a, n, 1)));
}

Result SoundGroupVolumeSetToFadeCommand(ScriptEngine& e, int n, Args& a) {
    if (n < 2 || n > 3) return nullptr;
    SoundLockGuard hold;
    if (SoundGroup* group = GroupArg(e, n, a))
        SoundGroupVolumeToFade(*group, Int(a, n, 1), MsOr(a, n, 2));
    return nullptr;
}

Result SoundGroupVolumeGetCommand(ScriptEngine& e, int n, Args& a) {
    SoundLockGuard hold;
    SoundGroup* group = GroupArg(e, n, a);
    return ValueInteger(group && n == 1 ? group->volume : 0);
}

Result SoundGroupSilentSetCommand(ScriptEngine& e, int n, Args& a) {
    SoundLockGuard hold;
    SoundGroup* group = GroupArg(e, n, a);
    if (!group || (n != 1 && n != 2)) return ValueInteger(0);
    // The state is returned after the change, so with two arguments the script gets the new
    // setting and with one the current setting.
    if (n == 2) SoundGroupSilentSet(*group, Int(a, n, 1) == 1);
    return ValueInteger(group->silent ? 1 : 0);
}

Result SoundGroupSilentSetToFadeCommand(ScriptEngine& e, int n, Args& a) {
    if (n < 2 || n > 3) return nullptr;
    SoundLockGuard hold;
    if (SoundGroup* group = GroupArg(e, n, a))
        SoundGroupVolumeToFade(*group, Int(a, n, 1) == 1 ? 1 : 0, MsOr(a, n, 2));
    return nullptr;
}

Result SoundGroupSilentGetCommand(ScriptEngine& e, int n, Args& a) {
    SoundLockGuard hold;
    SoundGroup* group = GroupArg(e, n, a);
    return ValueInteger(group && n == 1 && group->silent ? 1 : 0);
}

Result SoundGroupAutomodeSkipSetCommand(ScriptEngine& e, int n, Args& a) {
    SoundLockGuard hold;
    SoundGroup* group = GroupArg(e, n, a);
    if (!group || (n != 1 && n != 2)) return ValueInteger(0);
    // The same pattern as for the group volume: the number alone reads, a second argument sets.
    if (n == 1) return ValueInteger(group->automodeSkip);
    return ValueInteger(SoundGroupAutomodeSkipSet(*group, Int(a, n, 1)));
}

Result SoundGroupAutomodeSkipGetCommand(ScriptEngine& e, int n, Args& a) {
    SoundLockGuard hold;
    SoundGroup* group = GroupArg(e, n, a);
    return ValueInteger(group && n == 1 ? group->automodeSkip : 0);
}

Result SoundGroupRestrainTargetCommand(ScriptEngine& e, int n, Args& a) {
    if (n < 1) return nullptr;
    SoundManager& manager = Manager(e);
    SoundLockGuard hold;
    manager.restrainLevel = Int(a, n, 0);
    // With the level alone the groups named earlier stay. Otherwise the list is replaced:
    // arguments 50, 2, 3 set level 50 and groups 2 and 3.
    if (n >= 2) {
        manager.restrainedGroups.clear();
        // Starts at 1 because argument 0 is the level, and stops at the capacity of the argument
        // array even if n were larger.
        for (int k = 1; k < n && k < kArgumentCapacity; ++k)
            manager.restrainedGroups.push_back(Int(a, n, k));
    }
    return nullptr;
}

constexpr CommandBinding kSoundCommands[] = {
    {"SoundLoad", SoundLoadCommand},
    {"SoundLoadStream", SoundLoadStreamCommand},
    {"SoundDelete", SoundDeleteCommand},
    {"SoundDeleteToFade", SoundDeleteToFadeCommand},
    {"SoundPlayLoop", SoundPlayLoopCommand},
    {"SoundPlay", SoundPlayCommand},
    {"SoundPlayOneOnly", SoundPlayOneOnlyCommand},
    {"SoundStop", SoundStopCommand},
    {"SoundStopToFade", SoundStopToFadeCommand},
    {"SoundLoopSet", SoundLoopSetCommand},
    {"SoundLoopGet", SoundLoopGetCommand},
    {"SoundVolume", SoundVolumeCommand},
    {"SoundVolumeToFade", SoundVolumeToFadeCommand},
    {"SoundStopALL", SoundStopAllCommand},
    {"SoundPlayCheck", SoundPlayCheckCommand},
    {"SoundSilentSet", SoundSilentSetCommand},
    {"SoundSilentGet", SoundSilentGetCommand},
    {"SoundGroupSet", SoundGroupSetCommand},
    {"SoundGroupVolumeSet", SoundGroupVolumeSetCommand},
    {"SoundGroupVolumeGet", SoundGroupVolumeGetCommand},
    {"SoundGroupSilentSet", SoundGroupSilentSetCommand},
    {"SoundGroupSilentGet", SoundGroupSilentGetCommand},
    {"SoundGroupAutomodeSkipSet", SoundGroupAutomodeSkipSetCommand},
    {"SoundGroupAutomodeSkipGet", SoundGroupAutomodeSkipGetCommand},
    {"SoundGroupRestrainTarget", SoundGroupRestrainTargetCommand},
    {"SoundPlayWait", SoundPlayWaitCommand},
    {"SoundGroupVolumeSetToFade", SoundGroupVolumeSetToFadeCommand},
    {"SoundGroupSilentSetToFade", SoundGroupSilentSetToFadeCommand},
};

}  // namespace

std::span<const CommandBinding> SoundCommands() {
    // The span points at a table with static storage, so it stays valid for the life of the
    // program.
    return kSoundCommands;
}

}  // namespace vexa
