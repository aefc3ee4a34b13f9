#include "core/worker_thread.h"

#include <chrono>
#include <cstdio>
#include <system_error>

namespace vexa {

namespace {

std::atomic<uint32_t> g_nextThreadId{1};

// Joins a thread whose routine has returned.  Called with stateMutex held by
// the caller's unique_lock, which is released around the join.
void CollectFinished(WorkerThread& t, std::unique_lock<std::mutex>& hold) {
    if (!t.thread.joinable() || t.running) return;
    std::thread finished = std::move(t.thread);
    hold.unlock();
    finished.join();  // the routine has returned: this is only the thread's exit
    hold.lock();
}

}  // namespace

WorkerThread::~WorkerThread() {
    if (ThreadStop(*this, 1000) == ThreadStopResult::TimedOut) {
        std::unique_lock<std::mutex> hold(stateMutex);
        if (thread.joinable()) {
            std::fprintf(
                stderr, "%s: still running at its object's end; it is left to the process's exit\n",
                name);
            thread.detach();
        }
    }
}

bool ThreadStart(WorkerThread& t) {
    std::unique_lock<std::mutex> hold(t.stateMutex);
    CollectFinished(t, hold);
    if (t.thread.joinable()) {
        std::fprintf(stderr, "%s: not started again: the earlier thread is still running\n",
                     t.name);
        return false;
    }
    if (!t.routine) {
        std::fprintf(stderr, "%s: no routine to run\n", t.name);
        return false;
    }
    t.quitRequest = false;
    t.running = true;
    t.threadId = g_nextThreadId.fetch_add(1);
    try {
        t.thread = std::thread([&t] {
            // Copy the routine so a later ThreadStartWith cannot change it under us.
            ThreadRoutine routine;
            {
                std::lock_guard<std::mutex> lock(t.stateMutex);
                routine = t.routine;
            }
            routine(t);
            // Notify under the lock: once the stopper sees `running` false it
            // only joins, so nothing of the object is touched after the unlock.
            std::lock_guard<std::mutex> lock(t.stateMutex);
            t.running = false;
            t.stateChanged.notify_all();
        });
    } catch (const std::system_error& e) {
        t.running = false;
        std::fprintf(stderr, "%s: cannot start a thread: %s\n", t.name, e.what());
        return false;
    }
    return true;
}

bool ThreadStartWith(WorkerThread& t, ThreadRoutine routine) {
    {
        std::lock_guard<std::mutex> hold(t.stateMutex);
        if (t.thread.joinable() && t.running) {
            std::fprintf(stderr, "%s: not started again: the earlier thread is still running\n",
                         t.name);
            return false;
        }
        t.routine = std::move(routine);
    }
    return ThreadStart(t);
}

ThreadStopResult ThreadStop(WorkerThread& t, uint32_t timeoutMs) {
    t.quitRequest = true;
    std::unique_lock<std::mutex> hold(t.stateMutex);
    if (!t.thread.joinable()) return ThreadStopResult::NotStarted;
    if (t.thread.get_id() == std::this_thread::get_id()) {
        // A thread stopping itself cannot wait for its own end.
        return ThreadStopResult::TimedOut;
    }
    const bool ended = t.stateChanged.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                               [&t] { return !t.running; });
    if (!ended) {
        std::fprintf(stderr, "%s: did not end within %u ms; left running\n", t.name,
                     static_cast<unsigned>(timeoutMs));
        return ThreadStopResult::TimedOut;
    }
    CollectFinished(t, hold);
    return ThreadStopResult::Stopped;
}

bool ThreadIsRunning(WorkerThread& t) {
    std::lock_guard<std::mutex> hold(t.stateMutex);
    return t.thread.joinable() && t.running;
}

bool ThreadIsCurrent(WorkerThread& t) {
    std::lock_guard<std::mutex> hold(t.stateMutex);
    return t.thread.joinable() && t.thread.get_id() == std::this_thread::get_id();
}

}  // namespace vexa
