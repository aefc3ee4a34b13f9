// The order in which the engine's locks nest, outermost first.  A thread that
// holds one of them may take only locks further down this list; taking one
// further up (or waiting for a thread that may need it) can deadlock.
//
//  1. The frame lock (FrameLockGuard, core/frame_thread.h): the frame thread
//     holds it for a whole pass (tick and present), and every change the
//     frame thread can see of the layer list, the layers, their sprites and
//     the dirty rectangle is made under it.  It is outermost because the
//     frame client's tick and present reach everything below.  Nothing that
//     holds it waits for the window thread, which takes it to paint and
//     from inside hook calls.
//  2. The hook lock (classWindow::hookLock_): guards the hook slots and the
//     list of calls under way.  Hooks are called outside it, and a hook's
//     call on the window thread may take the frame lock; so HookRemove,
//     which waits for such a call to end, is never called by another thread
//     while it holds the frame lock, and nothing takes the frame lock while
//     it holds the hook lock (IsBusy, asked under it, takes no lock).  A
//     holder of the frame lock may take it for the slot bookkeeping.
//  3. The sound lock (SoundLockGuard, sound/sound_lock.h): guards the sound
//     slots, groups, ramps and the streaming bookkeeping of their buffers;
//     the sound thread holds it for a whole tick.  It stands below the frame
//     and hook locks because a movie frame presented under the frame lock
//     reads the audio clock; it takes nothing above itself.  The audio
//     callback does not take it (see the mixer lock below), so the audio
//     never waits for a tick or a frame.
//  4. The surface list lock (SurfaceList::lock, graphics/surface.h): a leaf.
//     Every Surface made or freed joins or leaves the list, which happens
//     under the frame lock (a layer's picture swapped or freed) and could
//     happen under the sound lock (a movie's frame surface).
//
// Leaves that are taken under the frame lock and take nothing themselves:
//  - the frame counting mutex (FrameThread::frameMutex): the frame thread
//    counts a pass begun and finished while it holds the frame lock;
//  - an archive's loadLock: a file read while the frame lock is held (the
//    animation tick loads a picture whose name was recorded earlier);
//  - SystemData's text and cursor locks, which only copy what they guard;
//  - the mixer lock (sound/sound_device.cpp): every buffer operation takes
//    it briefly, under the sound lock or not, and the audio thread takes it
//    for each pass it mixes; nothing is taken or waited for while it is held.
//
// Pairs that nest only among themselves:
//  - AlreadyData: fileLock, then listLock (a load or save holds the file for
//    its whole run and links records as it goes); never the other way.
//  - a worker thread's stateMutex is a leaf, taken alone.
//
// Ranks 1 to 4 are checked while Debug builds run (LockRankEnter below); the
// leaves and pairs are held to this list by reading.
#pragma once

#include <cstdint>

#include "platform/threads.h"

namespace vexa {

struct FrameThread;

// The ranks of the list above, outermost first.
enum class LockRank : uint8_t {
    Frame = 1,
    Hook = 2,
    Sound = 3,
    SurfaceList = 4,
};

// The order checked while the program runs: in builds with
// VEXA_LOCK_ORDER_CHECK (Debug builds) every thread counts the locks of each
// rank it holds, and taking a lock whose rank stands above one it holds
// stops the program, naming both, before it can deadlock.  Re-entering the
// frame lock is in order.  Elsewhere these cost nothing.
#ifdef VEXA_LOCK_ORDER_CHECK
void LockRankEnter(LockRank rank);
void LockRankLeave(LockRank rank);
inline constexpr bool kLockOrderChecked = true;
#else
inline void LockRankEnter(LockRank) {}
inline void LockRankLeave(LockRank) {}
inline constexpr bool kLockOrderChecked = false;
#endif

// Counts a lock of the rank as held for its scope (around a std::unique_lock
// that waits on a condition variable).
class LockRankHold {
  public:
    explicit LockRankHold(LockRank rank) : rank_(rank) { LockRankEnter(rank_); }
    ~LockRankHold() { LockRankLeave(rank_); }
    LockRankHold(const LockRankHold&) = delete;
    LockRankHold& operator=(const LockRankHold&) = delete;

  private:
    LockRank rank_;
};

// std::lock_guard for a mutex that stands in the order.
template <class Mutex>
class RankedGuard {
  public:
    RankedGuard(Mutex& mutex, LockRank rank) : rank_(rank), mutex_(mutex) { mutex_.lock(); }
    ~RankedGuard() { mutex_.unlock(); }
    RankedGuard(const RankedGuard&) = delete;
    RankedGuard& operator=(const RankedGuard&) = delete;

  private:
    LockRankHold rank_;  // checked before the mutex is waited for
    Mutex& mutex_;
};

// Proof that the caller holds the frame lock.  Only FrameLockGuard makes one,
// so a function that takes `const FrameLocked&` cannot be called without the
// lock: the rule "under the frame lock" is checked by the compiler.  Hand it
// on by reference; it is good for as long as the guard that made it lives.
class FrameLocked {
  public:
    FrameLocked(const FrameLocked&) = delete;
    FrameLocked& operator=(const FrameLocked&) = delete;

  private:
    friend class FrameLockGuard;
    FrameLocked() = default;
};

// Holds a frame thread's frame lock (re-entrant: a holder may make another
// guard further in) for its scope, and hands out the token.
class FrameLockGuard {
  public:
    // The process-wide frame thread's lock.
    FrameLockGuard();
    explicit FrameLockGuard(FrameThread& frame);
    ~FrameLockGuard() { section_.Leave(); }
    FrameLockGuard(const FrameLockGuard&) = delete;
    FrameLockGuard& operator=(const FrameLockGuard&) = delete;

    const FrameLocked& token() const { return token_; }

  private:
    LockRankHold rank_{LockRank::Frame};  // checked before the lock is waited for
    platform::CriticalSection& section_;
    FrameLocked token_;
};

}  // namespace vexa
