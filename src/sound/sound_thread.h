// The sound thread and the start and end of the sound system.
//
// The sound lock is sound/sound_lock.h's: it exists before main and is never
// destroyed, so a manager destroyed late in the process (or in a process
// that ended before the sound system started) still takes it.
//
// The sound thread wakes every 100 ms and ticks every registered manager with
// the time since its last pass.  Its object is never destroyed either:
// shutdown stops the thread explicitly (SoundSystemRelease), and a manager
// destroyed after that unregisters from an object that is still there.
#pragma once

#include <cstdint>
#include <string>

#include "sound/sound_lock.h"

namespace vexa {

struct SoundManager;

inline constexpr uint32_t kSoundThreadInterval = 100;  // ms
inline constexpr int kSoundThreadPlaces = 10;

// A manager already registered keeps its one place; with all ten places
// taken nothing happens (and the result is still true).
bool SoundThreadAdd(SoundManager* manager, uint32_t active);
bool SoundThreadRemove(SoundManager* manager);
// Whether the manager has a place (tests).
bool SoundThreadHolds(SoundManager* manager);

// One pass of the thread: every active manager is ticked with the clock's
// time since the previous pass (core/clock.h).  The thread calls it after
// each sleep; a test calls it by hand under a test clock.
void SoundThreadPass();
// The next pass measures its time from now.
void SoundThreadPassReset();

bool SoundThreadStart();
// Asks the thread to end and waits at most 1000 ms.
void SoundThreadStop();
bool SoundThreadRunning();

// Opens the sound device (with the configuration's volume law) and starts
// the sound thread whatever the device did; true when the device opened.
bool SoundSystemInit(bool logarithmicVolume, std::string* error);
// Stops the thread, then closes the device.
bool SoundSystemRelease();

}  // namespace vexa
