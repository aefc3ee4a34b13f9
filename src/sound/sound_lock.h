// The sound lock: the one process-wide recursive lock that guards every
// sound slot list, slot, group, the master volume and their ramps, and the
// streaming bookkeeping of the slots' buffers (DSoundBuffer's fields).  The
// sound thread holds it for a whole tick; commands and the input wait take
// it around each change.
//
// It is built before main and never destroyed, so an object that is torn
// down at process exit (a manager, a thread object) may still take it.
//
// It stands third in core/lock_order.h (after the frame and hook locks).
// The mixer's own lock (sound/sound_device.h) is a leaf below it: buffer
// operations take that one briefly, under this lock or without it, and the
// audio thread takes only that one, so mixing never waits for a tick.
#pragma once

#include "core/lock_order.h"
#include "platform/threads.h"

namespace vexa {

platform::CriticalSection& SoundLock();

// Holds the sound lock for its scope (re-entrant).
class SoundLockGuard {
  public:
    SoundLockGuard() : guard_(SoundLock(), LockRank::Sound) {}
    SoundLockGuard(const SoundLockGuard&) = delete;
    SoundLockGuard& operator=(const SoundLockGuard&) = delete;

  private:
    RankedGuard<platform::CriticalSection> guard_;
};

}  // namespace vexa
