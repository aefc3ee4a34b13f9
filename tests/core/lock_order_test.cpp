// The run-time check of the lock order: a lock taken while one further in is
// held stops the program, naming both; going inward and re-entering the
// frame lock do not.  Only Debug builds carry the check.

#include "core/lock_order.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "core/frame_thread.h"

namespace vexa {
namespace {

class LockOrderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!kLockOrderChecked) GTEST_SKIP() << "the lock order is checked in Debug builds only";
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    std::mutex hookMutex;
    std::mutex listMutex;
};

TEST_F(LockOrderTest, ALockTakenOutsideOneHeldFurtherInStopsTheProgram) {
    struct Case {
        const char* name;
        LockRank held;
        LockRank taken;
        const char* report;
    };
    const Case cases[] = {
        {"frame under hook", LockRank::Hook, LockRank::Frame,
         "the frame lock is taken while the hook lock is held"},
        {"frame under surface list", LockRank::SurfaceList, LockRank::Frame,
         "the frame lock is taken while the surface list lock is held"},
        {"frame under sound", LockRank::Sound, LockRank::Frame,
         "the frame lock is taken while the sound lock is held"},
        {"hook under sound", LockRank::Sound, LockRank::Hook,
         "the hook lock is taken while the sound lock is held"},
        {"hook under surface list", LockRank::SurfaceList, LockRank::Hook,
         "the hook lock is taken while the surface list lock is held"},
        {"sound under surface list", LockRank::SurfaceList, LockRank::Sound,
         "the sound lock is taken while the surface list lock is held"},
    };
    for (const Case& c : cases) {
        EXPECT_DEATH(
            {
                RankedGuard inner(listMutex, c.held);
                if (c.taken == LockRank::Frame) {
                    FrameLockGuard outer;
                } else {
                    RankedGuard outer(hookMutex, c.taken);
                }
            },
            c.report)
            << c.name;
    }
}

TEST_F(LockOrderTest, InwardNestingAndReEnteringTheFrameLockPass) {
    EXPECT_EXIT(
        {
            {
                FrameLockGuard frame;
                FrameLockGuard again;  // the frame lock is re-entrant
                RankedGuard hook(hookMutex, LockRank::Hook);
                RankedGuard list(listMutex, LockRank::SurfaceList);
            }
            // Everything above was let go, so the counts are back at zero:
            // the frame lock may be taken after a leaf was held and released.
            { RankedGuard list(listMutex, LockRank::SurfaceList); }
            { FrameLockGuard frame; }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vexa
