/*
 * Computes sound volumes per mille from numbered ranges of sound numbers, the master record and
 * the slot's own value. Setters store a value or start a ramp, SoundGroupFadeStep moves that ramp
 * on each tick, and its result tells SoundManagerUpdate to apply the volumes of the sounding slots
 * again. Queries about a sound number walk the manager's groups, because ranges may overlap and
 * one number can belong to several. The functions that change or query groups take the re-entrant
 * sound lock themselves, so they can call one another while it is held.
 */
#include "sound/sound_group.h"

#include <cmath>
#include <limits>

#include "sound/sound_slot.h"
#include "sound/sound_thread.h"

namespace vexa {

namespace {

bool Holds(const SoundGroup& group, int32_t id) {
    return group.low <= id && id <= group.high;
}

// The value 1 shares no bit with the mask, so it needs a test of its own; 4 and 6 pass through the
// mask.
bool CutOnAdvanceValue(int32_t value) {
    return value == 1 || (value & kSoundGroupCutOnAdvance) != 0;
}

bool NotWhileSkippingValue(int32_t value) {
    return value == 1 || (value & kSoundGroupNotWhileSkipping) != 0;
}

// A step of 0 means that no ramp runs and rampTarget is stale, so the volume must stay as it is.
// The setters call this first, or the next tick would move the value they are about to store.
void RampEnd(SoundGroup& group) {
    if (group.rampStep == 0.0) return;
    group.rampStep = 0.0;
    group.rampCarry = 0.0;
    group.rampAtOnce = 0;
    group.volume = group.rampTarget;
}

}  // namespace

// The bounds are compared as doubles before the cast: 3e9 gives 2147483647, -1.9 gives -1, and a
// NaN, which fails both comparisons, is caught first.
int32_t SoundTruncate(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

SoundGroup& SoundMasterVolume() {
    static SoundGroup master;
    return master;
}

bool SoundGroupRangeSet(SoundGroup& group, int32_t low, int32_t high) {
    SoundLockGuard hold;
    group.low = low;
    group.high = high;
    return true;
}

int32_t SoundGroupAutomodeSkipSet(SoundGroup& group, int32_t value) {
    SoundLockGuard hold;
    group.automodeSkip = value;
    return value;
}

int32_t SoundGroupVolumeSet(SoundGroup& group, int32_t volume) {
    SoundLockGuard hold;
    RampEnd(group);
    group.volume = volume;
    group.changed = 1;
    return volume;
}

bool SoundGroupSilentSet(SoundGroup& group, bool silent) {
    SoundLockGuard hold;
    RampEnd(group);
    group.silent = silent ? 1 : 0;
    group.changed = 1;
    return silent;
}

void SoundGroupVolumeToFade(SoundGroup& group, int32_t target, int32_t ms) {
    SoundLockGuard hold;
    // SoundGroupSilentSet has ended the ramp, and none starts here while the group is silent, so
    // there is no step to clear.
    if (group.silent) {
        group.volume = target;
        return;
    }
    group.rampTarget = target;
    group.rampCarry = 0.0;
    const double difference = static_cast<double>(target) - group.volume;
    // Going from 1000 to 400 in 300 ms gives a step of -2 per ms. A target equal to the volume
    // gives 0, which is no ramp.
    group.rampStep = ms <= 0 ? difference : difference / ms;
    group.rampAtOnce = ms <= 0 ? 1 : 0;
}

bool SoundGroupFadeStep(SoundGroup& group, uint32_t dt) {
    const bool changed = group.changed != 0;
    group.changed = 0;
    if (group.rampStep == 0.0) return changed;
    // The ramp goes on while the target still lies ahead. With a step of -2 and ticks of 16 ms, a
    // fade from 1000 to 400 reaches 424, then 392, and the tick after that falls through and lands
    // on 400.
    const bool rising = group.rampStep > 0.0 && group.rampTarget > group.volume;
    const bool falling = group.rampStep < 0.0 && group.rampTarget < group.volume;
    if ((rising || falling) && !group.rampAtOnce) {
        // With a step of 0.0625 and ticks of 4 ms, three ticks gather 0.75 in the carry and the
        // fourth raises the volume by one.
        const double moved = dt * group.rampStep + group.rampCarry;
        const int32_t v = SoundTruncate(moved + group.volume);
        // Less than a unit this tick: keep the fraction, or a slow ramp would
        // stay where it is for ever.
        group.rampCarry = v == group.volume ? moved : 0.0;
        group.volume = v;
        return true;
    }
    group.rampStep = 0.0;
    group.rampCarry = 0.0;
    group.rampAtOnce = 0;
    group.volume = group.rampTarget;
    return true;
}

bool SoundManagerGroupSet(SoundManager& manager, int32_t number, int32_t low, int32_t high) {
    SoundLockGuard hold;
    auto found = manager.groups.find(number);
    if (found != manager.groups.end()) {
        // Volume, silent flag, skip value and a running ramp stay as they were; false here means
        // that the group existed, not that the call failed.
        found->second.low = low;
        found->second.high = high;
        return false;
    }
    SoundGroup group;
    group.low = low;
    group.high = high;
    manager.groups.emplace(number, group);
    return true;
}

SoundGroup* SoundManagerFindGroup(SoundManager& manager, int32_t number) {
    SoundLockGuard hold;
    auto found = manager.groups.find(number);
    return found == manager.groups.end() ? nullptr : &found->second;
}

bool SoundManagerGroupHoldsId(SoundManager& manager, int32_t number, int32_t id) {
    SoundLockGuard hold;
    const SoundGroup* group = SoundManagerFindGroup(manager, number);
    return group && Holds(*group, id);
}

int32_t SoundManagerGroupVolumeOf(SoundManager& manager, int32_t id) {
    SoundLockGuard hold;
    // Two groups at 500 that both hold the id give 250; an id that no group holds stays at 1000.
    int32_t g = 1000;
    for (const auto& [number, group] : manager.groups)
        if (Holds(group, id)) g = SoundTruncate(group.volume * static_cast<double>(g) / 1000.0);
    return g;
}

bool SoundManagerIsSilencedByGroup(SoundManager& manager, int32_t id) {
    SoundLockGuard hold;
    for (const auto& [number, group] : manager.groups)
        if (Holds(group, id) && group.silent) return true;
    return false;
}

bool SoundManagerIsCutOnAdvance(SoundManager& manager, int32_t id) {
    SoundLockGuard hold;
    for (const auto& [number, group] : manager.groups)
        if (Holds(group, id) && CutOnAdvanceValue(group.automodeSkip)) return true;
    return false;
}

bool SoundManagerIsMutedWhileSkipping(SoundManager& manager, int32_t id) {
    SoundLockGuard hold;
    for (const auto& [number, group] : manager.groups)
        if (Holds(group, id) && NotWhileSkippingValue(group.automodeSkip)) return true;
    return false;
}

void SoundManagerStopCutOnAdvanceToFade(SoundManager& manager, int32_t ms) {
    SoundLockGuard hold;
    // Play state 1 is a sound that plays once, so loops go on. The call starts a ramp and removes
    // nothing, which keeps this walk over the list valid.
    for (SoundSlot& slot : manager.slots)
        if (SoundSlotPlayState(&slot) == 1 && SoundManagerIsCutOnAdvance(manager, slot.id))
            SoundSlotStopToFade(&slot, ms);
}

bool SoundManagerIsCutOnAdvancePlaying(SoundManager& manager) {
    SoundLockGuard hold;
    for (SoundSlot& slot : manager.slots)
        if (SoundSlotPlayState(&slot) == 1 && !SoundManagerIsSilencedByGroup(manager, slot.id) &&
            SoundManagerIsCutOnAdvance(manager, slot.id))
            return true;
    return false;
}

bool SoundManagerRestrainTriggerAdd(SoundManager& manager, const int32_t* groups, int32_t count) {
    SoundLockGuard hold;
    // The numbers are added behind those already there, duplicates included; a null list adds
    // nothing and still gives true.
    for (int32_t i = 0; groups && i < count; ++i) manager.restrainTriggers.push_back(groups[i]);
    return true;
}

int32_t SoundSlotEffectiveVolume(SoundSlot& slot) {
    SoundLockGuard hold;
    if (!slot.owner) return 0;
    const int32_t g = SoundManagerGroupVolumeOf(*slot.owner, slot.id);
    // The result is truncated after each factor: group 500 and master 800 give 400, and a slot
    // volume of 900 then gives 360.
    const int32_t a = SoundTruncate(g * static_cast<double>(SoundMasterVolume().volume) / 1000.0);
    const int32_t eff = SoundTruncate(a * static_cast<double>(slot.volume) / 1000.0);
    return SoundManagerIsSilencedByGroup(*slot.owner, slot.id) ? 0 : eff;
}

}  // namespace vexa
