/*
 * Checks that an engine makes a subsystem's state on first request, keeps one per type and
 * destroys it along with itself. The test states count themselves in a shared global as they are
 * built and destroyed, so a leaked or doubled state shows up as a wrong number. One test goes
 * through creation, reset and destruction on two engines; the other lets several threads make the
 * first request together.
 */
#include "script/subsystem_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "script/script_engine.h"

namespace vexa::test {
namespace {

// A plain int, reset at the start of each check and read only when no other thread is running.
int gLive = 0;

struct CountedState : SubsystemState {
    CountedState() { ++gLive; }
    ~CountedState() override { --gLive; }
    int value = 0;
};

// Its 7 differs from CountedState's 0, so a mix-up of the two slots would show.
struct OtherState : SubsystemState {
    int value = 7;
};

TEST(SubsystemSlots, EachTypeHasOneStatePerEngineMadeOnFirstUseAndDestroyedWithIt) {
    gLive = 0;
    {
        auto a = std::make_unique<ScriptEngine>();
        auto b = std::make_unique<ScriptEngine>();
        EXPECT_EQ(gLive, 0) << "nothing is made before it is asked for";
        CountedState& first = a->State<CountedState>();
        first.value = 5;
        EXPECT_EQ(&a->State<CountedState>(), &first);
        EXPECT_EQ(gLive, 1);
        EXPECT_EQ(b->State<CountedState>().value, 0) << "another engine has its own";
        EXPECT_EQ(gLive, 2);
        EXPECT_EQ(a->State<OtherState>().value, 7);
        EXPECT_EQ(a->State<CountedState>().value, 5) << "another type does not touch it";

        // Reset destroys the object that first refers to, so from here on only fresh may be used.
        CountedState& fresh = a->slots.Reset<CountedState>();
        EXPECT_EQ(fresh.value, 0);
        EXPECT_EQ(&a->State<CountedState>(), &fresh);
        EXPECT_EQ(gLive, 2) << "the old state went when the new one came";
        b.reset();
        EXPECT_EQ(gLive, 1);
    }
    EXPECT_EQ(gLive, 0);
}

// The window thread may ask for a state while the game thread does: both
// get the same one.
TEST(SubsystemSlots, ThreadsAskingFirstAtOnceGetTheSameState) {
    // Each round needs a new engine, since a first request happens only once per engine.
    for (int round = 0; round < 20; ++round) {
        gLive = 0;
        auto engine = std::make_unique<ScriptEngine>();
        std::atomic<bool> go{false};
        // Sized before the threads start, so the vector never moves and each thread writes only
        // its own element.
        std::vector<CountedState*> seen(4, nullptr);
        std::vector<std::thread> threads;
        for (size_t t = 0; t < seen.size(); ++t)
            threads.emplace_back([&, t] {
                // Holds the threads until all are started, so that their requests come close
                // together.
                while (!go.load()) {
                }
                seen[t] = &engine->State<CountedState>();
            });
        go = true;
        // Joining comes before the checks because it makes the threads' writes to seen and gLive
        // visible here.
        for (std::thread& t : threads) t.join();
        for (CountedState* s : seen) EXPECT_EQ(s, seen[0]);
        EXPECT_EQ(gLive, 1);
        engine.reset();
        EXPECT_EQ(gLive, 0);
    }
}

}  // namespace
}  // namespace vexa::test
