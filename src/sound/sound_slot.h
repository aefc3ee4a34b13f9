// Numbered sound slots and the manager that owns them.  A slot plays one or
// more sound files one after the other as one sound, from one static buffer
// holding all of it or from a streaming buffer that the sound thread keeps
// filling; it has a volume of its own, an optional loop with a loop-start
// file, and volume ramps (fades, fade-to-stop, fade-to-delete).
//
// Every slot, the slot list and the groups are guarded by the sound lock
// (sound/sound_thread.h), which is recursive: each operation here takes it,
// and the sound thread holds it for a whole tick.  A slot pointer handed out
// by the manager stays valid while the caller holds the lock, or until the
// caller itself deletes the slot: the sound thread removes only slots that
// are flagged for removal, which lookups never return.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "script/script_engine.h"
#include "script/subsystem_state.h"
#include "sound/sound_device.h"
#include "sound/sound_group.h"
#include "sound/sound_source.h"

namespace vexa {

struct ScriptEngine;

// Bytes of a streaming buffer (4 s of 44.1 kHz 16-bit stereo, whatever the
// format) and the most one refill appends (half a second of the same).
inline constexpr uint32_t kSoundStreamBufferBytes = 705600;
inline constexpr uint32_t kSoundStreamFeedBytes = 88200;

struct SoundSlot {
    int32_t id = 0;
    SoundManager* owner = nullptr;
    uint8_t playing = 0;
    uint8_t loop = 0;
    int32_t volume = 1000;
    int32_t loopStart = 0;  // as given; a value outside the records loops from 0
    uint32_t currentRecord = 0;
    double rampStep = 0.0;  // volume units per ms; 0 = no ramp
    int32_t rampTarget = 0;
    double rampCarry = 0.0;  // see SoundGroup::rampCarry
    uint8_t stopAtRampEnd = 0;
    int32_t volumeAfterStop = 1000;
    uint8_t removeWhenStopped = 0;
    uint8_t streaming = 0;
    std::vector<SoundRecord> records;
    std::unique_ptr<DSoundBuffer> buffer;
    std::vector<uint8_t> feedScratch;  // one refill's bytes, kept between ticks
};

struct SoundManager {
    SoundManager();
    ~SoundManager();
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    std::list<SoundSlot> slots;  // creation order
    std::map<int32_t, SoundGroup> groups;
    std::vector<int32_t> restrainTriggers;
    std::vector<int32_t> restrainedGroups;
    int32_t restrainLevel = 1000;  // 1000 = restraint off
};

// The manager of a script engine.
struct SoundState : SubsystemState {
    SoundManager manager;
};
inline SoundManager& SoundManagerOf(ScriptEngine& engine) {
    return engine.State<SoundState>().manager;
}

// --- manager operations (each under the sound lock) ---
// The oldest slot with the id that is not flagged for removal, or null.
SoundSlot* SoundManagerFindSlot(SoundManager& manager, int32_t id);
SoundSlot* SoundManagerGetOrCreateSlot(SoundManager& manager, int32_t id);
// Every slot with the id, flagged or not, is stopped and destroyed.
bool SoundManagerDeleteSlot(SoundManager& manager, int32_t id);
void SoundManagerClearSlots(SoundManager& manager);
// A new slot with the source's id and files, played once from a static
// buffer and removed when it ends; the source is not touched.
SoundSlot* SoundManagerPlayCopy(SoundManager& manager, SoundSlot* source);
// One tick of the sound thread: restraint, every ramp, refills, volumes,
// removal of finished flagged slots.
bool SoundManagerUpdate(SoundManager* manager, uint32_t dt);

// --- slot operations (a null slot does nothing) ---
bool SoundSlotLoad(SoundSlot* slot, const char* nameList);
bool SoundSlotPlay(SoundSlot* slot);
bool SoundSlotStop(SoundSlot* slot);
// 0 not playing, 1 playing once, 2 playing looped.
int32_t SoundSlotPlayState(SoundSlot* slot);
void SoundSlotVolumeToFade(SoundSlot* slot, int32_t target, int32_t ms);
void SoundSlotStopToFade(SoundSlot* slot, int32_t ms);
void SoundSlotDeleteToFade(SoundSlot* slot, int32_t ms);
// ms > 0: a fade-out of ms, then a wait of ms in slices of at most 100 ms
// that ends early when `interrupted` says so; ms <= 0: stopped at once.
// `sleep` sleeps one slice (the engine's safe sleep for commands).
bool SoundSlotStopAndWait(SoundSlot* slot, int32_t ms, const std::function<bool()>& interrupted,
                          const std::function<void(uint32_t)>& sleep);
// The wait of StopAndWait alone: `ms` in slices of at most 100 ms, ending
// early when `interrupted` says so.  It holds no lock and touches no slot.
void SoundWaitSliced(uint32_t ms, const std::function<bool()>& interrupted,
                     const std::function<void(uint32_t)>& sleep);
void SoundSlotApplyVolume(SoundSlot* slot);
std::string SoundSlotNameList(SoundSlot* slot);
uint32_t SoundSlotRecordCount(SoundSlot* slot);
uint32_t SoundSlotReadPcm(SoundSlot* slot, uint8_t* destination, uint32_t n);
bool SoundSlotFeed(SoundSlot* slot);
bool SoundSlotFadeStep(SoundSlot* slot, uint32_t dt);

}  // namespace vexa
