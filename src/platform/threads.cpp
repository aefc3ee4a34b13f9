/*
 * Implements a waitable event on a mutex and a condition variable, plus a millisecond clock and a
 * sleep. Set and Wait share signalled_ under mutex_, so a Set made before the Wait is still seen.
 * TickCount reads a steady clock, which changes to the system time do not move.
 */
#include "platform/threads.h"

#include <chrono>
#include <thread>

namespace vexa::platform {

Event::Event(bool manualReset, bool initiallySet)
    : signalled_(initiallySet), manualReset_(manualReset) {}

void Event::Set() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = true;
    }
    if (manualReset_) {
        cv_.notify_all();
    } else {
        cv_.notify_one();
    }
}

void Event::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
}

bool Event::IsSet() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return signalled_;
}

WaitResult Event::Wait(uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [this] { return signalled_; };
    if (milliseconds == kInfinite) {
        cv_.wait(lock, ready);
    } else if (!cv_.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
        return WaitResult::TimedOut;
    }
    // Still under the lock, so one Set of an auto-reset event lets just one waiter through.
    if (!manualReset_) signalled_ = false;
    return WaitResult::Signalled;
}

namespace {

uint32_t SteadyTicks() {
    using namespace std::chrono;
    static const steady_clock::time_point start = steady_clock::now();
    auto ms = duration_cast<milliseconds>(steady_clock::now() - start).count();
    // Keeps the low 32 bits: from 0xFFFFFFFB to 5 the unsigned difference is 10.
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

}  // namespace

uint32_t TickCount() {
    return SteadyTicks();
}

void SleepMs(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace vexa::platform
