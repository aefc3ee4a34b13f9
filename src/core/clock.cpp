#include "core/clock.h"

#include <atomic>

#include "platform/threads.h"

namespace vexa {

namespace {

// Null: the real clock.  An installed clock's member that is still empty
// stands for the real one (the guard filled the others from the clock below).
std::atomic<const Clock*> gClock{nullptr};

}  // namespace

uint32_t ClockNow() {
    const Clock* clock = gClock.load(std::memory_order_acquire);
    return clock && clock->now ? clock->now() : platform::TickCount();
}

void ClockSleep(uint32_t milliseconds) {
    const Clock* clock = gClock.load(std::memory_order_acquire);
    if (clock && clock->sleep) {
        clock->sleep(milliseconds);
    } else {
        platform::SleepMs(milliseconds);
    }
}

ScopedTestClock::ScopedTestClock(Clock clock)
    : clock_(std::move(clock)), previous_(gClock.load(std::memory_order_acquire)) {
    if (previous_) {
        if (!clock_.now) clock_.now = previous_->now;
        if (!clock_.sleep) clock_.sleep = previous_->sleep;
    }
    gClock.store(&clock_, std::memory_order_release);
}

ScopedTestClock::~ScopedTestClock() {
    gClock.store(previous_, std::memory_order_release);
}

}  // namespace vexa
