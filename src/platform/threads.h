// Kernel services the engine needs: events with timed waits, a re-entrant
// lock, the wrapping millisecond clock and sleep.  Threads themselves are
// std::thread; the engine's thread objects live in app/.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace vexa::platform {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

enum class WaitResult { Signalled, TimedOut };

// A manual- or auto-reset event.  An auto-reset event releases one waiter and
// falls back to unsignalled; a manual-reset one stays set until Reset.
class Event {
  public:
    explicit Event(bool manualReset, bool initiallySet = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // kInfinite waits for ever.  Tells a signal from a time-out.
    WaitResult Wait(uint32_t milliseconds);

  private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_;
    const bool manualReset_;
};

// A critical section: may be entered again by the thread that holds it.
// Satisfies Lockable, so std::lock_guard and std::unique_lock work on it.
class CriticalSection {
  public:
    void Enter() {
        mutex_.lock();
        Entered();
    }
    void Leave() {
        if (--depth_ == 0) owner_.store(std::thread::id(), std::memory_order_relaxed);
        mutex_.unlock();
    }
    bool TryEnter() {
        if (!mutex_.try_lock()) return false;
        Entered();
        return true;
    }
    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }

    // True when the calling thread holds it: a wait for what another thread
    // can only do under this lock would then never be served.
    bool HeldByCurrentThread() const {
        return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

  private:
    void Entered() {
        if (depth_++ == 0) owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }

    std::recursive_mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    int depth_ = 0;  // guarded by mutex_
};

// Milliseconds since an arbitrary start, wrapping at 2^32 like the original's
// timer; compare two readings only by their unsigned difference.
uint32_t TickCount();

void SleepMs(uint32_t milliseconds);

}  // namespace vexa::platform
