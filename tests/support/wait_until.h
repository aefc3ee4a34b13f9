// Waiting in a test for a state another thread reaches: a script on its own
// thread, a worker, the frame thread.  The bound only keeps a broken test
// from hanging; a passing test never waits it out, so it is long enough for
// a loaded machine running a sanitizer build, where a thread can stall for
// seconds.
#pragma once

#include <chrono>
#include <thread>

namespace vexa::test {

inline constexpr std::chrono::milliseconds kHangGuard{60000};

// True as soon as the condition holds; false once the bound has passed
// without it.  The condition is read again after the bound, so that a state
// reached during the last sleep still counts.
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds bound = kHangGuard) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace vexa::test
