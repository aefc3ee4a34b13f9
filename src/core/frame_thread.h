// The frame clock: every interval (16 ms) the frame thread advances the game
// window's layer animations and presents them, inside the frame lock.  It
// reads the time and sleeps between frames by the engine's clock (core/clock.h).
//
// The game window is reached through a client: `tick(elapsed ms)` advances the
// animations and says whether anything changed, `present()` hands the picture
// over to be shown (it must not wait for the window thread: the frame lock is
// held).  The window code installs its client with FrameThreadSetClient; tests
// install their own.
//
// Two flags of the game window steer it, kept here so that the frame thread
// reads them without reaching into the window:
// - paintSuppressed (a movie plays, a rule-image transition runs): no tick and
//   no present;
// - presentHeld (DrawStop, a transition, a load, instant text, a choice being
//   built): the tick runs, nothing is presented.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "core/lock_order.h"
#include "core/worker_thread.h"
#include "platform/threads.h"

namespace vexa {

struct SystemData;

// Both run with the frame lock held; the frame thread hands them its token.
struct FrameClient {
    std::function<bool(const FrameLocked&, uint32_t elapsedMs)>
        tick;  // true when something changed
    std::function<void(const FrameLocked&)> present;
};

enum class FrameWaitResult {
    FrameDone,   // a frame that began after the call has been completed
    Suppressed,  // paint is suppressed: no frame comes; returned after one interval
    Request,     // a load, title, quit or stop-now request arrived
    NotRunning,  // the frame thread is not running (or the caller is the frame thread)
    TimedOut,    // no frame within the bound (the frame lock held too long)
    LockHeld,    // the caller holds the frame lock: no frame can begin; after one interval
};

struct FrameThread : WorkerThread {
    FrameThread();
    ~FrameThread() override;

    std::atomic<int32_t> interval{16};  // ms
    std::atomic<bool> paintSuppressed{false};
    std::atomic<bool> presentHeld{false};
    // Direct3D mode presents every frame; software mode only on a change.
    std::atomic<bool> presentEveryFrame{false};

    // Set once per completed frame, as the original's frame-done event.
    platform::Event frameDone{false};

    // Frame counting for waits; guarded by frameMutex.
    std::mutex frameMutex;
    std::condition_variable frameCv;
    uint64_t framesBegun = 0;     // passes that entered the frame lock
    uint64_t framesFinished = 0;  // passes that completed tick and present
    uint64_t presents = 0;        // present() calls
    FrameClient client;           // changed only under the frame lock
};

// The process-wide frame thread (never destroyed: the thread may still be
// running when the process exits).
FrameThread& FrameThreadGlobal();
// The critical section that guards the layer list, the layers, their sprites
// and every drawing: the frame thread's own.  Hold it through FrameLockGuard,
// which hands out the token the guarded functions ask for; the section
// itself serves only probes that try it without keeping it.
platform::CriticalSection& FrameLock();

// Starts the frame thread's loop on `frame`.
bool FrameThreadStartOn(FrameThread& frame);

// Installs the game window's tick and present (empty functions = nothing
// attached; the frame thread then says so once on standard error).
void FrameThreadSetClient(FrameThread& frame, FrameClient client);

// Returns once a frame that began after the call has been completed (ticked,
// and presented when it had something to present), or after one interval
// while paint is suppressed or while the caller itself holds the frame lock
// (the lock may be entered again, and such a caller is paced by the interval
// as a frame would pace it), or when `requests` (may be null) holds a load,
// title, quit or stop-now request, or after `boundMs` at the most.
FrameWaitResult FrameThreadWaitFrame(FrameThread& frame, const SystemData* requests,
                                     uint32_t boundMs = 1000);

// Frames completed so far (tests and benchmarks count with it).
uint64_t FrameThreadFramesFinished(FrameThread& frame);
uint64_t FrameThreadPresents(FrameThread& frame);

}  // namespace vexa
