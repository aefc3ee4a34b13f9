// The sound system's start and end: the real sound thread ticks the
// registered managers, stops when the system is released, and a manager
// that goes after that unregisters from a thread object that is still there.
#include "sound/sound_thread.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/system_data.h"
#include "platform/threads.h"
#include "script/script_engine.h"
#include "sound/sound_slot.h"

namespace vexa::test {
namespace {

TEST(SoundSystem, TheThreadTicksFromInitUntilReleaseAndAManagerMayGoAfterIt) {
    SystemData system;
    auto engine = std::make_unique<ScriptEngine>();
    engine->system = &system;
    SoundManager& manager = SoundManagerOf(*engine);
    SoundSlot* slot = SoundManagerGetOrCreateSlot(manager, 1);
    SoundSlotVolumeToFade(slot, 0, 0);

    std::string error;
    // Whether a device opens depends on the machine; the thread runs anyway.
    SoundSystemInit(false, &error);
    EXPECT_TRUE(SoundThreadRunning());
    for (;;) {
        {
            SoundLockGuard hold;
            if (slot->volume == 0) break;
        }
        platform::SleepMs(10);
    }
    EXPECT_TRUE(SoundSystemRelease());
    EXPECT_FALSE(SoundThreadRunning());

    // Torn down after the thread stopped, as the engine is at exit.
    engine.reset();
    EXPECT_FALSE(SoundThreadHolds(&manager));
}

}  // namespace
}  // namespace vexa::test
