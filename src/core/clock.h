// The engine's one clock: the wrapping millisecond count every timed thing
// reads (waits, the frame thread's elapsed time, play time, random seeds) and
// the sleep that paces the frame thread and text output.
//
// The real clock is platform::TickCount and platform::SleepMs.  Tests replace
// it with ScopedTestClock, which puts the previous clock back when it goes
// out of scope, so an assertion that fails half-way cannot leave its fake
// time in force for the next test.
//
// Threads: the clock in force is read through an atomic pointer, so the frame
// thread may read it while a test installs another.  A test clock must outlive
// every thread that may still read it: stop them before the guard goes.
#pragma once

#include <cstdint>
#include <functional>

namespace vexa {

struct Clock {
    // Milliseconds, wrapping at 2^32; compare two readings only by their
    // unsigned difference.  Empty: the clock below it (at the bottom, the real one).
    std::function<uint32_t()> now;
    // Sleeps `ms` (the frame thread between frames, text output between
    // characters).  Empty: the sleep of the clock below it.
    std::function<void(uint32_t ms)> sleep;
};

// The clock in force.
uint32_t ClockNow();
void ClockSleep(uint32_t milliseconds);

// Installs `clock` for as long as the guard lives.  Guards nest: the inner
// one's empty members take the outer one's, so a test can replace only the
// sleep or only the time.
class ScopedTestClock {
  public:
    explicit ScopedTestClock(Clock clock);
    ~ScopedTestClock();
    ScopedTestClock(const ScopedTestClock&) = delete;
    ScopedTestClock& operator=(const ScopedTestClock&) = delete;

  private:
    Clock clock_;
    const Clock* previous_;
};

}  // namespace vexa
