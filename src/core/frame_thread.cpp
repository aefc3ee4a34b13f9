#include "core/frame_thread.h"

#include <chrono>
#include <cstdio>
#include <new>

#include "core/clock.h"
#include "core/system_data.h"

namespace vexa {

namespace {

uint32_t FrameProc(WorkerThread& base) {
    auto& f = static_cast<FrameThread&>(base);
    uint32_t previous = ClockNow();
    bool toldDetached = false;
    while (!f.quitRequest.load()) {
        const uint32_t stamp = ClockNow();
        const int32_t interval = f.interval.load();
        const uint32_t pause = interval > 0 ? static_cast<uint32_t>(interval) : 1u;
        ClockSleep(pause);
        if (f.quitRequest.load()) break;
        if (f.paintSuppressed.load()) {
            // Waiters look at the flag again.  `previous` stays where it was: the
            // first tick afterwards covers the suppressed time, so timed
            // animations keep to the clock.
            f.frameCv.notify_all();
            continue;
        }
        FrameLockGuard frameHold(f);
        {
            std::lock_guard<std::mutex> hold(f.frameMutex);
            ++f.framesBegun;
        }
        const uint32_t elapsed = stamp - previous;
        previous = stamp;
        bool changed = false;
        if (f.client.tick) {
            changed = f.client.tick(frameHold.token(), elapsed);
        } else if (!toldDetached) {
            std::fprintf(
                stderr,
                "frame thread: no game window attached; frames are counted, nothing is drawn\n");
            toldDetached = true;
        }
        bool presented = false;
        if (!f.presentHeld.load() && (changed || f.presentEveryFrame.load())) {
            if (f.client.present) {
                f.client.present(frameHold.token());
                presented = true;
            }
        }
        {
            std::lock_guard<std::mutex> hold(f.frameMutex);
            ++f.framesFinished;
            if (presented) ++f.presents;
        }
        f.frameCv.notify_all();
        f.frameDone.Set();
    }
    return 0;
}

}  // namespace

FrameThread::FrameThread() {
    name = "frame thread";
}

FrameThread::~FrameThread() {
    // Stop here, before this object's own members go: the loop uses them.
    ThreadStop(*this, 1000);
}

FrameThread& FrameThreadGlobal() {
    static FrameThread* frame = [] {
        alignas(FrameThread) static unsigned char storage[sizeof(FrameThread)];
        return ::new (static_cast<void*>(storage)) FrameThread();
    }();
    return *frame;
}

platform::CriticalSection& FrameLock() {
    return FrameThreadGlobal().section;
}

FrameLockGuard::FrameLockGuard() : FrameLockGuard(FrameThreadGlobal()) {}

FrameLockGuard::FrameLockGuard(FrameThread& frame) : section_(frame.section) {
    section_.Enter();
}

bool FrameThreadStartOn(FrameThread& frame) {
    return ThreadStartWith(frame, FrameProc);
}

void FrameThreadSetClient(FrameThread& frame, FrameClient client) {
    // Under the frame lock, so a pass under way finishes with the old client.
    FrameLockGuard hold(frame);
    frame.client = std::move(client);
}

FrameWaitResult FrameThreadWaitFrame(FrameThread& f, const SystemData* requests, uint32_t boundMs) {
    using Clock = std::chrono::steady_clock;
    // Waits see requests within this slice; requests have no wake-up of their own.
    constexpr auto kSlice = std::chrono::milliseconds(5);
    const auto start = Clock::now();
    const auto bound = start + std::chrono::milliseconds(boundMs);
    const int32_t interval = f.interval.load();
    const auto suppressedBound = start + std::chrono::milliseconds(interval > 0 ? interval : 1);

    // The frame thread waiting for its own next frame would only wait out the
    // bound: nothing can begin while it waits.
    if (ThreadIsCurrent(f)) return FrameWaitResult::NotRunning;
    // Nor can one begin while the caller holds the frame lock; it would only
    // run out the bound.
    if (f.section.HeldByCurrentThread()) {
        platform::SleepMs(static_cast<uint32_t>(interval > 0 ? interval : 1));
        return FrameWaitResult::LockHeld;
    }

    std::unique_lock<std::mutex> hold(f.frameMutex);
    // A pass that has already begun may not see a change made before this
    // call: only a pass that begins later counts.
    const uint64_t target = f.framesBegun + 1;
    for (;;) {
        if (f.framesFinished >= target) return FrameWaitResult::FrameDone;
        if (requests && SystemRequestPending(*requests)) return FrameWaitResult::Request;
        hold.unlock();
        const bool running = ThreadIsRunning(f);
        hold.lock();
        if (!running) return FrameWaitResult::NotRunning;
        const auto now = Clock::now();
        if (f.paintSuppressed.load() && now >= suppressedBound) return FrameWaitResult::Suppressed;
        if (now >= bound) return FrameWaitResult::TimedOut;
        f.frameCv.wait_for(hold, kSlice);
    }
}

uint64_t FrameThreadFramesFinished(FrameThread& f) {
    std::lock_guard<std::mutex> hold(f.frameMutex);
    return f.framesFinished;
}

uint64_t FrameThreadPresents(FrameThread& f) {
    std::lock_guard<std::mutex> hold(f.frameMutex);
    return f.presents;
}

}  // namespace vexa
