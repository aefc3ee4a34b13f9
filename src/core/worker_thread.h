// The thread object shared by the game, frame, watcher and sound threads: a
// quit request the thread's loop polls, a start and a bounded stop.
//
// A stop never kills a thread.  When the thread has not ended within the
// time-out, the stop says so (on standard error and by its result) and the
// object stays busy: ThreadStart refuses to start a second thread on it until
// the first has really ended, and a later ThreadStop collects it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/threads.h"

namespace vexa {

struct WorkerThread;

// The thread's procedure; it receives the object itself.
using ThreadRoutine = std::function<uint32_t(WorkerThread&)>;

// Results of ThreadStop with the original's wait codes.
enum class ThreadStopResult : uint32_t {
    Stopped = 0x00,     // the thread has ended (WAIT_OBJECT_0)
    NotStarted = 0x80,  // there was no thread (WAIT_ABANDONED)
    TimedOut = 0x102,   // still running after the time-out (WAIT_TIMEOUT)
};

struct WorkerThread {
    WorkerThread() = default;
    // Stops the thread with a wait of at most 1000 ms.  A thread that is
    // still running then is reported and left to the process's exit; objects
    // whose threads may outlive them are therefore never destroyed (see
    // FrameThreadGlobal).
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // The object's critical section (the frame lock in the frame thread; the
    // watcher's lock; the game thread does not use it).
    platform::CriticalSection section;
    // 1 asks the thread's loop to end; polled at least once per pass.
    std::atomic<bool> quitRequest{false};
    ThreadRoutine routine;
    std::atomic<uint32_t> threadId{0};
    // Name used in reports ("game thread", "frame thread" ...).
    const char* name = "worker thread";

    // Internal state; use the functions below.
    std::mutex stateMutex;
    std::condition_variable stateChanged;
    std::thread thread;    // joinable from start until collected
    bool running = false;  // the routine has not returned yet
};

// quit := 0; starts a thread running the routine with the object.  False when
// there is no routine, when the thread cannot be made, or when a thread of an
// earlier start is still running (it timed out on its stop).
bool ThreadStart(WorkerThread& thread);
// Stores the routine, then ThreadStart.
bool ThreadStartWith(WorkerThread& thread, ThreadRoutine routine);
// quit := 1; waits at most `timeoutMs` for the thread to end.
ThreadStopResult ThreadStop(WorkerThread& thread, uint32_t timeoutMs);
// True from a successful start until the routine returns.
bool ThreadIsRunning(WorkerThread& thread);
// True when called on the object's own thread.
bool ThreadIsCurrent(WorkerThread& thread);
// The quit request as the thread's loop polls it.
inline bool ThreadQuitRequested(const WorkerThread& thread) {
    return thread.quitRequest.load();
}

}  // namespace vexa
