#include "core/frame_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "core/clock.h"
#include "core/system_data.h"
#include "platform/threads.h"

using namespace vexa;
using namespace std::chrono_literals;

namespace {

// How long a wait for a frame may take before the test gives up: a guard
// against a hang only, as a loaded machine running a sanitizer build can
// stall the frame thread for well over the default second.
constexpr uint32_t kFrameBound = 60000;

// A frame thread with a short interval and a client that records what each
// tick saw.
struct Rig {
    FrameThread frame;
    std::atomic<int> scene{0};         // changed by the "game thread" under the frame lock
    std::atomic<int> tickedScene{-1};  // the scene the last tick saw
    std::atomic<int> presentedScene{-1};
    std::atomic<int> ticks{0};
    std::atomic<int> presents{0};
    std::atomic<bool> changeEveryTick{true};

    Rig() {
        frame.interval = 2;
        FrameThreadSetClient(frame, FrameClient{[this](const FrameLocked&, uint32_t) {
                                                    tickedScene = scene.load();
                                                    ++ticks;
                                                    return changeEveryTick.load();
                                                },
                                                [this](const FrameLocked&) {
                                                    presentedScene = tickedScene.load();
                                                    ++presents;
                                                }});
    }
    ~Rig() { ThreadStop(frame, 5000); }
};

}  // namespace

TEST(FrameThread, WaitFrameReturnsOnlyAfterAFrameThatSawTheChange) {
    Rig rig;
    ASSERT_TRUE(FrameThreadStartOn(rig.frame));
    for (int i = 1; i <= 50; ++i) {
        {
            FrameLockGuard hold(rig.frame);
            rig.scene = i;
        }
        ASSERT_EQ(FrameThreadWaitFrame(rig.frame, nullptr, kFrameBound),
                  FrameWaitResult::FrameDone);
        ASSERT_EQ(rig.tickedScene.load(), i);
        ASSERT_EQ(rig.presentedScene.load(), i);
    }
}

TEST(FrameThread, AFrameUnderWayWhenTheWaitBeginsDoesNotCount) {
    FrameThread frame;
    frame.interval = 1;
    std::mutex gateMutex;
    std::condition_variable gateCv;
    int allowedTicks = 0;  // ticks that may finish
    std::atomic<int> ticksEntered{0};
    FrameThreadSetClient(frame, FrameClient{[&](const FrameLocked&, uint32_t) {
                                                ++ticksEntered;
                                                std::unique_lock<std::mutex> hold(gateMutex);
                                                const int mine = ticksEntered.load();
                                                gateCv.wait(hold,
                                                            [&] { return allowedTicks >= mine; });
                                                return true;
                                            },
                                            [](const FrameLocked&) {}});
    ASSERT_TRUE(FrameThreadStartOn(frame));
    while (ticksEntered.load() < 1) platform::SleepMs(1);  // frame 1 is under way

    auto wait =
        std::async(std::launch::async, [&] { return FrameThreadWaitFrame(frame, nullptr, 60000); });
    // Frame 1 ends; the wait must go on until frame 2 has ended.
    platform::SleepMs(20);
    {
        std::lock_guard<std::mutex> hold(gateMutex);
        allowedTicks = 1;
    }
    gateCv.notify_all();
    while (ticksEntered.load() < 2) platform::SleepMs(1);
    EXPECT_EQ(wait.wait_for(50ms), std::future_status::timeout);
    EXPECT_EQ(FrameThreadFramesFinished(frame), 1u);
    {
        std::lock_guard<std::mutex> hold(gateMutex);
        allowedTicks = 1 << 30;
    }
    gateCv.notify_all();
    EXPECT_EQ(wait.get(), FrameWaitResult::FrameDone);
    EXPECT_GE(FrameThreadFramesFinished(frame), 2u);
    ThreadStop(frame, 5000);
}

TEST(FrameThread, SoftwareModePresentsOnlyOnChangeAndDirect3DModeEveryFrame) {
    Rig rig;
    rig.changeEveryTick = false;
    ASSERT_TRUE(FrameThreadStartOn(rig.frame));
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(FrameThreadWaitFrame(rig.frame, nullptr, kFrameBound),
                  FrameWaitResult::FrameDone);
    EXPECT_GE(rig.ticks.load(), 5);
    EXPECT_EQ(rig.presents.load(), 0);

    rig.frame.presentEveryFrame = true;
    FrameThreadWaitFrame(rig.frame, nullptr, kFrameBound);
    const int before = rig.presents.load();
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(FrameThreadWaitFrame(rig.frame, nullptr, kFrameBound),
                  FrameWaitResult::FrameDone);
    EXPECT_GE(rig.presents.load() - before, 5);
}

TEST(FrameThread, PresentHeldTicksButPresentsNothing) {
    Rig rig;
    rig.frame.presentHeld = true;
    ASSERT_TRUE(FrameThreadStartOn(rig.frame));
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(FrameThreadWaitFrame(rig.frame, nullptr, kFrameBound),
                  FrameWaitResult::FrameDone);
    EXPECT_GE(rig.ticks.load(), 5);
    EXPECT_EQ(rig.presents.load(), 0);
    rig.frame.presentHeld = false;
    FrameThreadWaitFrame(rig.frame, nullptr, kFrameBound);
    EXPECT_GE(rig.presents.load(), 1);
}

TEST(FrameThread, PaintSuppressedNeitherTicksNorPresentsAndWaitsEndAfterAnInterval) {
    Rig rig;
    rig.frame.paintSuppressed = true;
    ASSERT_TRUE(FrameThreadStartOn(rig.frame));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(FrameThreadWaitFrame(rig.frame, nullptr, 60000), FrameWaitResult::Suppressed);
    }
    EXPECT_EQ(rig.ticks.load(), 0);
    EXPECT_EQ(rig.presents.load(), 0);
    EXPECT_EQ(rig.frame.frameDone.Wait(0), platform::WaitResult::TimedOut);
    EXPECT_EQ(FrameThreadFramesFinished(rig.frame), 0u);
}

TEST(FrameThread, ARequestEndsTheWaitWhileNoFrameCanBeDrawn) {
    Rig rig;
    auto data = std::make_unique<SystemData>();
    SystemDataInit(*data, nullptr);
    ASSERT_TRUE(FrameThreadStartOn(rig.frame));
    // Holding the frame lock keeps every frame from being drawn.
    FrameLockGuard hold(rig.frame);
    std::atomic<bool>* requests[] = {&data->loadRequest, &data->titleRequest, &data->quitRequest,
                                     &data->stopNow};
    for (auto* request : requests) {
        auto wait = std::async(std::launch::async,
                               [&] { return FrameThreadWaitFrame(rig.frame, data.get(), 60000); });
        EXPECT_EQ(wait.wait_for(30ms), std::future_status::timeout);
        *request = true;
        EXPECT_EQ(wait.get(), FrameWaitResult::Request);
        *request = false;
    }
}

TEST(FrameThread, WaitWithoutARunningThreadReturnsAtOnce) {
    FrameThread frame;
    EXPECT_EQ(FrameThreadWaitFrame(frame, nullptr, 60000), FrameWaitResult::NotRunning);
}

TEST(FrameThread, ElapsedTimeFollowsTheClockAcrossSuppressedFrames) {
    std::atomic<uint32_t> fakeNow{1000};
    // Before the thread, so the clock outlives it however the test ends.
    ScopedTestClock clock(Clock{[&] { return fakeNow.load(); },
                                [&](uint32_t) {
                                    fakeNow += 16;
                                    platform::SleepMs(1);
                                }});
    FrameThread frame;
    frame.interval = 1;
    std::mutex seenMutex;
    std::vector<uint32_t> elapsed;
    FrameThreadSetClient(frame, FrameClient{[&](const FrameLocked&, uint32_t e) {
                                                std::lock_guard<std::mutex> hold(seenMutex);
                                                elapsed.push_back(e);
                                                return false;
                                            },
                                            [](const FrameLocked&) {}});
    ASSERT_TRUE(FrameThreadStartOn(frame));
    for (int i = 0; i < 3; ++i) FrameThreadWaitFrame(frame, nullptr, kFrameBound);
    frame.paintSuppressed = true;
    platform::SleepMs(30);
    frame.paintSuppressed = false;
    FrameThreadWaitFrame(frame, nullptr, kFrameBound);
    ThreadStop(frame, 5000);
    const uint32_t last = fakeNow.load();

    std::lock_guard<std::mutex> hold(seenMutex);
    ASSERT_GE(elapsed.size(), 4u);
    // The first pass measures from the start of the thread to its first time
    // stamp; every later one the sleep before it, and the first pass after the
    // suppressed ones covers them all, so the sum follows the clock.
    EXPECT_EQ(elapsed[0], 0u);
    EXPECT_EQ(elapsed[1], 16u);
    uint64_t sum = 0;
    for (uint32_t e : elapsed) sum += e;
    EXPECT_LE(sum, last - 1000u);
    EXPECT_GE(sum + 16u * 2, last - 1000u);
    EXPECT_TRUE(std::any_of(elapsed.begin(), elapsed.end(), [](uint32_t e) { return e > 16u; }));
}

TEST(FrameThread, AWaitFromInsideAFrameReturnsAtOnce) {
    FrameThread frame;
    frame.interval = 1;
    std::promise<FrameWaitResult> seen;
    std::atomic<bool> asked{false};
    FrameThreadSetClient(
        frame, FrameClient{[&](const FrameLocked&, uint32_t) {
                               if (!asked.exchange(true)) {
                                   seen.set_value(FrameThreadWaitFrame(frame, nullptr, 2000));
                               }
                               return false;
                           },
                           [](const FrameLocked&) {}});
    ASSERT_TRUE(FrameThreadStartOn(frame));
    // Waiting for its own next frame would only run out the bound (TimedOut).
    EXPECT_EQ(seen.get_future().get(), FrameWaitResult::NotRunning);
    ThreadStop(frame, 5000);
}

TEST(FrameThread, AWaitWhileHoldingTheFrameLockReturnsAfterAnInterval) {
    Rig rig;
    ASSERT_TRUE(FrameThreadStartOn(rig.frame));
    ASSERT_EQ(FrameThreadWaitFrame(rig.frame, nullptr, kFrameBound), FrameWaitResult::FrameDone);
    {
        // A command that changes layers under the lock and waits for a frame
        // before it lets go: no frame can begin, so none is waited for.
        FrameLockGuard hold(rig.frame);
        const uint64_t before = FrameThreadFramesFinished(rig.frame);
        EXPECT_EQ(FrameThreadWaitFrame(rig.frame, nullptr, 60000), FrameWaitResult::LockHeld);
        EXPECT_EQ(FrameThreadFramesFinished(rig.frame), before);
    }
    EXPECT_EQ(FrameThreadWaitFrame(rig.frame, nullptr, kFrameBound), FrameWaitResult::FrameDone);
}
