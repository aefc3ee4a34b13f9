// Sound groups and the volume model: numbered ranges of sound numbers with a
// volume, a silent flag and an automode-skip value, the one master volume,
// the effective volume of a slot, group ramps and restraint (music lowered
// while a voice plays).
//
// Everything here is guarded by the sound lock (sound/sound_thread.h); the
// functions that change a group take it themselves.
#pragma once

#include <cstdint>
#include <vector>

namespace vexa {

struct SoundManager;
struct SoundSlot;

// Automode-skip bits of a group.  The value 1 means both.
inline constexpr int32_t kSoundGroupNotWhileSkipping = 2;
inline constexpr int32_t kSoundGroupCutOnAdvance = 4;

struct SoundGroup {
    int32_t low = 0;   // lowest sound number of the range
    int32_t high = 0;  // highest sound number (inclusive)
    int32_t volume = 1000;
    uint8_t silent = 0;
    int32_t automodeSkip = 0;
    double rampStep = 0.0;  // volume units per ms; 0 = no ramp
    int32_t rampTarget = 0;
    // The part of a step that a slow rising ramp could not yet show; kept so
    // that a ramp of less than one unit per tick still moves and ends.
    double rampCarry = 0.0;
    // A ramp of no time: the next tick puts the volume on the target rather
    // than moving it by the whole difference per millisecond of the tick.
    uint8_t rampAtOnce = 0;
    uint8_t changed = 0;  // a direct change, reported once by the next tick
};

// The process-wide master volume record (only its volume and ramp count).
SoundGroup& SoundMasterVolume();

bool SoundGroupRangeSet(SoundGroup& group, int32_t low, int32_t high);
int32_t SoundGroupAutomodeSkipSet(SoundGroup& group, int32_t value);
// Ends a running ramp at its target, then stores the value.
int32_t SoundGroupVolumeSet(SoundGroup& group, int32_t volume);
bool SoundGroupSilentSet(SoundGroup& group, bool silent);
// A silent group takes the target at once; otherwise a ramp of `ms` starts
// (ms <= 0: the whole difference on the next tick).
void SoundGroupVolumeToFade(SoundGroup& group, int32_t target, int32_t ms);
// One tick of `dt` ms; true when the volume moved or a direct change was
// pending.  A ramp may pass its target for one tick: scripts read that.
bool SoundGroupFadeStep(SoundGroup& group, uint32_t dt);

// --- the group side of the manager ---
// A new group (volume 1000) is made and true returned; an existing one only
// takes the new range.
bool SoundManagerGroupSet(SoundManager& manager, int32_t group, int32_t low, int32_t high);
SoundGroup* SoundManagerFindGroup(SoundManager& manager, int32_t group);
bool SoundManagerGroupHoldsId(SoundManager& manager, int32_t group, int32_t id);
// The product of the volumes of every group that holds the id, per mille.
int32_t SoundManagerGroupVolumeOf(SoundManager& manager, int32_t id);
bool SoundManagerIsSilencedByGroup(SoundManager& manager, int32_t id);
bool SoundManagerIsCutOnAdvance(SoundManager& manager, int32_t id);
bool SoundManagerIsMutedWhileSkipping(SoundManager& manager, int32_t id);
// Fades out every slot that plays once and is cut when the text advances.
void SoundManagerStopCutOnAdvanceToFade(SoundManager& manager, int32_t ms);
// Whether such a slot plays and is heard (automatic mode waits for it).
bool SoundManagerIsCutOnAdvancePlaying(SoundManager& manager);
bool SoundManagerRestrainTriggerAdd(SoundManager& manager, const int32_t* groups, int32_t count);

// Master, group and slot volume combined, per mille; 0 when a group holding
// the slot's number is silent.
int32_t SoundSlotEffectiveVolume(SoundSlot& slot);

// Truncates toward zero into the int32 range: a ramp or a product of script
// volumes may leave it, and converting such a double is undefined.
int32_t SoundTruncate(double value);

}  // namespace vexa
