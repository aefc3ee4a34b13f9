#include "core/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/threads.h"

using namespace vexa;

namespace {

// How long a stop may take before it counts as timed out: a guard only, as
// a loaded machine can keep a polling thread from running for seconds.
constexpr uint32_t kStopBound = 60000;

// A routine that polls the quit request like every loop of the engine.
uint32_t PollUntilQuit(WorkerThread& t) {
    while (!ThreadQuitRequested(t)) platform::SleepMs(1);
    return 0;
}

}  // namespace

TEST(WorkerThread, StopWithoutStartReportsNotStartedAtOnce) {
    WorkerThread t;
    EXPECT_EQ(ThreadStop(t, 5000), ThreadStopResult::NotStarted);
    EXPECT_TRUE(t.quitRequest.load());
}

TEST(WorkerThread, StartRunsTheRoutineUntilStopAndCanStartAgain) {
    WorkerThread t;
    std::atomic<int> runs{0};
    ASSERT_TRUE(ThreadStartWith(t, [&](WorkerThread& self) {
        ++runs;
        return PollUntilQuit(self);
    }));
    EXPECT_EQ(ThreadStop(t, kStopBound), ThreadStopResult::Stopped);
    EXPECT_FALSE(ThreadIsRunning(t));
    // The quit request is cleared by the next start.
    ASSERT_TRUE(ThreadStart(t));
    EXPECT_EQ(ThreadStop(t, kStopBound), ThreadStopResult::Stopped);
    EXPECT_EQ(runs.load(), 2);
}

TEST(WorkerThread, RoutineThatEndsByItselfLeavesTheObjectReusable) {
    WorkerThread t;
    std::atomic<int> runs{0};
    ASSERT_TRUE(ThreadStartWith(t, [&](WorkerThread&) {
        ++runs;
        return 0u;
    }));
    while (ThreadIsRunning(t)) platform::SleepMs(1);
    ASSERT_TRUE(ThreadStart(t));
    EXPECT_EQ(ThreadStop(t, kStopBound), ThreadStopResult::Stopped);
    EXPECT_EQ(runs.load(), 2);
}

TEST(WorkerThread, StopThatTimesOutLeavesTheThreadRunningAndBlocksASecondStart) {
    WorkerThread t;
    std::atomic<bool> release{false};
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    std::atomic<int> runs{0};
    ASSERT_TRUE(ThreadStartWith(t, [&](WorkerThread&) {
        const int now = ++running;
        if (now > maxRunning) maxRunning = now;
        ++runs;
        // Ignores the quit request until the test lets it go.
        while (!release.load()) platform::SleepMs(1);
        --running;
        return 0u;
    }));
    while (runs.load() == 0) platform::SleepMs(1);

    EXPECT_EQ(ThreadStop(t, 30), ThreadStopResult::TimedOut);
    EXPECT_TRUE(ThreadIsRunning(t));
    EXPECT_FALSE(ThreadStart(t));
    EXPECT_FALSE(ThreadStartWith(t, [](WorkerThread&) { return 0u; }));
    EXPECT_EQ(runs.load(), 1);

    release = true;
    EXPECT_EQ(ThreadStop(t, kStopBound), ThreadStopResult::Stopped);
    EXPECT_EQ(maxRunning.load(), 1);
    // Collected: the object takes a new thread again.
    release = false;
    ASSERT_TRUE(ThreadStart(t));
    release = true;
    EXPECT_EQ(ThreadStop(t, kStopBound), ThreadStopResult::Stopped);
    EXPECT_EQ(runs.load(), 2);
    EXPECT_EQ(maxRunning.load(), 1);
}

TEST(WorkerThread, StartWithoutRoutineFails) {
    WorkerThread t;
    EXPECT_FALSE(ThreadStart(t));
    EXPECT_EQ(ThreadStop(t, 10), ThreadStopResult::NotStarted);
}

TEST(WorkerThread, AThreadStoppingItselfIsNotKeptWaitingForItsOwnEnd) {
    WorkerThread t;
    std::atomic<int> result{-1};
    ASSERT_TRUE(ThreadStartWith(t, [&](WorkerThread& self) {
        // Waiting for its own end would never come back with no bound at all.
        result = static_cast<int>(ThreadStop(self, platform::kInfinite));
        return 0u;
    }));
    EXPECT_EQ(ThreadStop(t, platform::kInfinite), ThreadStopResult::Stopped);
    EXPECT_EQ(result.load(), static_cast<int>(ThreadStopResult::TimedOut));
    EXPECT_TRUE(t.quitRequest.load());
}
