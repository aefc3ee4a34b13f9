// The sound script commands: their argument forms, their results and the
// bad input a script can give them.
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "script/script_frame.h"
#include "sound/sound_rig.h"

namespace vexa::test {
namespace {

// Each test sends script commands through Call or CallInt, lets time pass with Tick or Ticks, then
// reads the slots and groups in Manager() or the sound that came out. The waits a command makes
// are added up in slept, which tests set back to 0 just before the command they measure. One tick
// is 100 ms: a 1000 ms fade from 400 to 600 stands at 500 after 5 ticks.
class SoundCommandsTest : public SoundRig {
  protected:
    // m.wav lasts 3000 ms, long enough to be still sounding at the end of the tests that need it.
    // v.wav and w.wav last 300 ms, so they run out within a few ticks.
    SoundCommandsTest() {
        File("m.wav", Level(5000, 3000));
        File("v.wav", Level(5000, 300));
        File("w.wav", Level(5000, 300));
    }
    // Look the slot up again after each command. Loading or playing with a name list replaces the
    // slot of that number, and a slot fading out for removal is no longer found, so an old pointer
    // may not be kept.
    SoundSlot* Slot(int32_t id) { return SoundManagerFindSlot(Manager(), id); }
};

TEST_F(SoundCommandsTest, LoadAndPlayFormsMakeAFreshSlotEachTime) {
    Call("SoundLoad", {5, std::string("m.wav")});
    SoundSlot* first = Slot(5);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CallInt("SoundPlayCheck", {5}), 0) << "loaded, not played";
    Call("SoundPlay", {5});
    EXPECT_EQ(CallInt("SoundPlayCheck", {5}), 1);
    // Slot 5 is sounding here too, but no name list is given, so the same slot is played again
    // without the 100 ms pause. The total of 100 checked below depends on that.
    Call("SoundPlayLoop", {5});
    EXPECT_EQ(CallInt("SoundPlayCheck", {5}), 2);
    EXPECT_EQ(CallInt("SoundLoopGet", {5}), 1);

    Call("SoundPlayLoop", {6, std::string("m.wav")});
    EXPECT_EQ(CallInt("SoundPlayCheck", {6}), 2);
    Call("SoundPlay", {6, std::string("v.wav")});
    EXPECT_EQ(CallInt("SoundPlayCheck", {6}), 1) << "a new slot, without the old loop";
    EXPECT_EQ(SoundSlotNameList(Slot(6)), "v.wav");
    EXPECT_EQ(slept, 100u) << "playing over a sounding slot pauses 100 ms first";

    // Without a name list the slot has no files.
    Call("SoundLoad", {7});
    ASSERT_NE(Slot(7), nullptr);
    EXPECT_EQ(SoundSlotRecordCount(Slot(7)), 0u);
    Call("SoundLoadStream", {8});
    ASSERT_NE(Slot(8), nullptr);
    EXPECT_EQ(Slot(8)->streaming, 1);
    // Without any argument nothing is made.
    const size_t before = Manager().slots.size();
    Call("SoundLoad", {});
    Call("SoundLoadStream", {});
    Call("SoundPlay", {});
    EXPECT_EQ(Manager().slots.size(), before);
}

TEST_F(SoundCommandsTest, ALoadedStreamKeepsItsLoopStartAndPlaysWhateverItIs) {
    // From the second round on, slot 9 is still looping from the round before, so every load also
    // replaces a sounding stream.
    for (const int32_t loopStart : {0, 1, 7, -3, INT_MIN}) {
        Call("SoundLoadStream", {9, std::string("v.wav\tw.wav"), loopStart});
        ASSERT_NE(Slot(9), nullptr);
        EXPECT_EQ(Slot(9)->loopStart, loopStart) << "saves store what the script gave";
        Call("SoundLoopSet", {9, 1});
        Call("SoundPlay", {9});
        // 12 ticks are 1200 ms, twice the 600 ms of both files together, so the slot has had to go
        // back to its loop start before the state and the peak are read.
        Ticks(12);
        EXPECT_EQ(CallInt("SoundPlayCheck", {9}), 2) << loopStart;
        EXPECT_GT(PeakOfLast(100), 2000) << loopStart;
    }
    Call("SoundLoadStream", {10, std::string("v.wav")});
    EXPECT_EQ(Slot(10)->loopStart, 0);
}

TEST_F(SoundCommandsTest, StopWaitsOnlyWhenNotSkippingAndForNoNegativeTime) {
    // Without a time the wait is 1000 ms. Zero and negative times, down to INT_MIN, must give 0
    // and not turn into a huge unsigned wait.
    struct Case {
        std::vector<Arg> args;
        bool skipping;
        uint32_t waited;
    } cases[] = {
        {{1}, false, 1000},       {{1, 300}, false, 300}, {{1, 0}, false, 0},  {{1, -1}, false, 0},
        {{1, INT_MIN}, false, 0}, {{1}, true, 0},         {{1, 300}, true, 0},
    };
    for (const Case& c : cases) {
        system.skipMode = c.skipping;
        // The hook is global and its lambda captures nothing, so it reaches the flag through the
        // engine it is given. It has to be cleared after the loop or later tests would see it.
        ScriptHooksGlobal().isSkipping = [](ScriptEngine& e) {
            return ScriptEngineSystem(e).skipMode.load();
        };
        // The name list makes a fresh slot for each case, so no volume or fade is left over from
        // the last one.
        Call("SoundPlayLoop", {1, std::string("m.wav")});
        // Reset after the play command, because playing can pause as well and only the wait of
        // SoundStop is to be counted.
        slept = 0;
        Call("SoundStop", c.args);
        // One tick is all the stop gets after the wait. When skipping with 300 ms asked for, the
        // sound must still be off after these 100 ms, so the fade time is not played out either.
        Tick();
        EXPECT_EQ(slept, c.waited);
        EXPECT_EQ(CallInt("SoundPlayCheck", {1}), 0);
        ASSERT_NE(Slot(1), nullptr) << "stopped, not deleted";
        EXPECT_EQ(Slot(1)->volume, 1000) << "the volume is back for the next play";
    }
    ScriptHooksGlobal().isSkipping = nullptr;
    system.skipMode = false;

    // A request to load, quit or go to the title ends the wait.
    Call("SoundPlayLoop", {1, std::string("m.wav")});
    // Set after the sound is started and before the stop. With 100000 ms asked for, at most 100 ms
    // may pass before the request is noticed.
    system.titleRequest = true;
    slept = 0;
    Call("SoundStop", {1, 100000});
    EXPECT_LE(slept, 100u);
    system.titleRequest = false;
    // A missing slot and no argument: nothing, no wait.
    slept = 0;
    Call("SoundStop", {99});
    Call("SoundStop", {});
    EXPECT_EQ(slept, 0u);
}

TEST_F(SoundCommandsTest, FadeCommandsReachTheirTargetsAndStopAllStopsEverySlot) {
    Call("SoundPlayLoop", {1, std::string("m.wav")});
    Call("SoundPlayLoop", {2, std::string("m.wav")});
    Call("SoundVolume", {2, 0});
    Call("SoundPlayLoop", {3, std::string("m.wav")});
    Call("SoundVolumeToFade", {1, 400, 200});
    // The fade takes 200 ms, so the third tick also checks that the volume rests on its target and
    // does not run past it.
    Ticks(3);
    EXPECT_EQ(Slot(1)->volume, 400);
    Call("SoundVolumeToFade", {1, 600});
    // From 400 to 600 in 1000 ms is 0.2 per ms, so 500 ms add 100 and give 500.
    Ticks(5);
    EXPECT_EQ(Slot(1)->volume, 500) << "1000 ms by default";
    Call("SoundDeleteToFade", {3, 200});
    EXPECT_EQ(Slot(3), nullptr) << "fading out for removal: no longer found";
    Call("SoundStopALL", {});
    // Slot 3 is still fading for its removal when the stop is sent. 700 ms cover both its 200 ms
    // and the stop of the other two, which stay in the list.
    Ticks(7);
    EXPECT_EQ(CallInt("SoundPlayCheck", {1}), 0);
    EXPECT_EQ(CallInt("SoundPlayCheck", {2}), 0) << "also the one at volume 0";
    EXPECT_EQ(Manager().slots.size(), 2u) << "the one fading for removal is gone";
    Tick();
    EXPECT_EQ(PeakOfLast(100), 0);
}

TEST_F(SoundCommandsTest, SoundVolumeStoresAnyValueAndTheDeviceKeepsAPlayableOne) {
    Call("SoundPlayLoop", {1, std::string("m.wav")});
    Call("SoundVolume", {1, 500});
    // Only the sign is checked, because the number depends on the volume law the device was opened
    // with.
    const int32_t device = DSoundBufferVolume(Slot(1)->buffer.get());
    EXPECT_LT(device, 0);
    // 1000 is full volume, so 5000 asks for five times full and the negative ones for less than
    // silence. The slot stores them unchanged while the buffer refuses them.
    for (const int32_t v : {-500, 5000, INT_MIN, INT_MAX}) {
        EXPECT_EQ(CallInt("SoundVolume", {1, v}), v);
        EXPECT_EQ(Slot(1)->volume, v);
        EXPECT_EQ(DSoundBufferVolume(Slot(1)->buffer.get()), device)
            << v << ": refused, the buffer keeps its volume";
        // The tick runs with the unplayable value stored. If it changed the buffer's volume, the
        // device check of the next round would show it.
        Tick();
    }
    EXPECT_EQ(CallInt("SoundVolume", {1}), 0) << "another count";
    // If the third argument were simply ignored, this would return 2.
    EXPECT_EQ(CallInt("SoundVolume", {1, 2, 3}), 0);
    EXPECT_EQ(CallInt("SoundVolume", {77, 2}), 0) << "no slot";
}

TEST_F(SoundCommandsTest, LoopFlagsReadBackAsZeroOrOne) {
    EXPECT_EQ(CallInt("SoundLoopGet", {7}), 0);
    Call("SoundLoad", {7, std::string("v.wav")});
    Call("SoundLoopSet", {7, 3});
    EXPECT_EQ(CallInt("SoundLoopGet", {7}), 1);
    Call("SoundLoopSet", {7});
    EXPECT_EQ(CallInt("SoundLoopGet", {7}), 1) << "one argument changes nothing";
    Call("SoundLoopSet", {7, 0});
    EXPECT_EQ(CallInt("SoundLoopGet", {7}), 0);
}

TEST_F(SoundCommandsTest, SilenceOfOneSoundUsesTheGroupOfItsNegatedNumber) {
    // The group is made before sound 4 exists. Silence belongs to the number and not to a slot, so
    // it also applies to the slot played later.
    Call("SoundSilentSet", {4, 1});
    SoundGroup* g = SoundManagerFindGroup(Manager(), -4);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->low, 4);
    EXPECT_EQ(g->high, 4);
    EXPECT_EQ(CallInt("SoundSilentGet", {4}), 1);
    EXPECT_EQ(CallInt("SoundSilentGet", {5}), 0);
    Call("SoundPlay", {4, std::string("m.wav")});
    Call("SoundPlay", {5, std::string("m.wav")});
    EXPECT_EQ(SoundSlotEffectiveVolume(*Slot(4)), 0);
    EXPECT_EQ(SoundSlotEffectiveVolume(*Slot(5)), 1000);
    Call("SoundSilentSet", {4, 2});
    EXPECT_EQ(CallInt("SoundSilentGet", {4}), 0) << "only 1 silences";

    // The most negative number names itself rather than overflowing.
    Call("SoundSilentSet", {INT_MIN, 1});
    EXPECT_EQ(CallInt("SoundSilentGet", {INT_MIN}), 1);
    ASSERT_NE(SoundManagerFindGroup(Manager(), INT_MIN), nullptr);
    // Only the exact forms count.
    Call("SoundSilentSet", {6});
    Call("SoundSilentSet", {6, 1, 1});
    EXPECT_EQ(SoundManagerFindGroup(Manager(), -6), nullptr);
    EXPECT_EQ(CallInt("SoundSilentGet", {4, 0}), 0);
}

TEST_F(SoundCommandsTest, GroupCommandsGiveZeroForMissingGroupsAndUnlistedCounts) {
    // Negative numbers are kept for the groups that silence one sound, such as -4 for sound 4, so
    // a script cannot make such a group itself.
    Call("SoundGroupSet", {-1, 0, 10});
    EXPECT_EQ(SoundManagerFindGroup(Manager(), -1), nullptr);
    Call("SoundGroupSet", {2, 0, 10, 5});
    EXPECT_EQ(SoundManagerFindGroup(Manager(), 2), nullptr);
    Call("SoundGroupSet", {2, 0, 10});
    ASSERT_NE(SoundManagerFindGroup(Manager(), 2), nullptr);

    // The rows run in order on the same group 2 and build on each other: the 700 stored by one row
    // is what the next one reads. A new row in the middle can change the results below it.
    struct Case {
        const char* name;
        std::vector<Arg> args;
        int32_t result;
    } cases[] = {
        {"SoundGroupVolumeSet", {2}, 1000},       {"SoundGroupVolumeSet", {2, 700}, 700},
        {"SoundGroupVolumeGet", {2}, 700},        {"SoundGroupVolumeSet", {2, -50}, -50},
        {"SoundGroupVolumeGet", {2}, -50},        {"SoundGroupVolumeGet", {2, 1}, 0},
        {"SoundGroupVolumeSet", {3, 700}, 0},     {"SoundGroupSilentSet", {2}, 0},
        {"SoundGroupSilentSet", {2, 1}, 1},       {"SoundGroupSilentGet", {2}, 1},
        {"SoundGroupSilentSet", {2, 5}, 0},       {"SoundGroupSilentGet", {3}, 0},
        {"SoundGroupAutomodeSkipSet", {2, 6}, 6}, {"SoundGroupAutomodeSkipSet", {2}, 6},
        {"SoundGroupAutomodeSkipGet", {2}, 6},    {"SoundGroupAutomodeSkipGet", {}, 0},
        {"SoundGroupAutomodeSkipSet", {3, 6}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CallInt(c.name, c.args), c.result) << c.name;

    // The table left the volume at -50. It is put back to 1000 so that the ramp to 0 has a real
    // distance to cover in its two ticks.
    SoundGroupVolumeSet(*SoundManagerFindGroup(Manager(), 2), 1000);
    Call("SoundGroupVolumeSetToFade", {2, 0, 200});
    Ticks(2);
    EXPECT_EQ(CallInt("SoundGroupVolumeGet", {2}), 0);
    // A ramp of no time lands on its target on the next tick, without first
    // moving by the whole difference per millisecond of that tick.
    Call("SoundGroupSilentSetToFade", {2, 1, 0});
    Tick();
    EXPECT_EQ(CallInt("SoundGroupVolumeGet", {2}), 1) << "the flag 1 ramps to volume 1";
    EXPECT_EQ(SoundManagerFindGroup(Manager(), 2)->rampStep, 0.0) << "and the ramp is over";
    EXPECT_EQ(CallInt("SoundGroupSilentGet", {2}), 0) << "the flag is untouched";
    Call("SoundGroupVolumeSetToFade", {2, 400, -5});
    Tick();
    EXPECT_EQ(CallInt("SoundGroupVolumeGet", {2}), 400) << "a negative time is no time";
    // Too few or too many arguments: no ramp.
    Call("SoundGroupVolumeSetToFade", {2});
    Call("SoundGroupVolumeSetToFade", {3, 500});
    Call("SoundGroupVolumeSetToFade", {2, 900, 100, 7});
    Call("SoundGroupSilentSetToFade", {2, 0, 100, 7});
    // One tick is enough to expose a ramp that was wrongly accepted: 400 to 900 in 100 ms would
    // already have arrived at 900.
    Tick();
    EXPECT_EQ(CallInt("SoundGroupVolumeGet", {2}), 400);
}

TEST_F(SoundCommandsTest, RestrainTargetSetsTheLevelAndOnlyAListReplacesTheGroups) {
    // The first argument is the level and the rest are group numbers. Neither group 2 nor group 3
    // exists in this test; the numbers are stored all the same.
    Call("SoundGroupRestrainTarget", {500, 2, 3});
    EXPECT_EQ(Manager().restrainLevel, 500);
    EXPECT_EQ(Manager().restrainedGroups, (std::vector<int32_t>{2, 3}));
    Call("SoundGroupRestrainTarget", {300});
    EXPECT_EQ(Manager().restrainLevel, 300);
    EXPECT_EQ(Manager().restrainedGroups, (std::vector<int32_t>{2, 3}));
    Call("SoundGroupRestrainTarget", {});
    EXPECT_EQ(Manager().restrainLevel, 300);
}

TEST_F(SoundCommandsTest, PlayOneOnlyRemovesTheSlotWhenItEnds) {
    Call("SoundPlayOneOnly", {5, std::string("v.wav")});
    EXPECT_EQ(CallInt("SoundPlayCheck", {5}), 0) << "no longer found by number";
    ASSERT_EQ(Manager().slots.size(), 1u);
    // The number no longer leads to the slot, so it is taken straight from the list.
    EXPECT_EQ(SoundSlotPlayState(&Manager().slots.front()), 1);
    Ticks(5);
    EXPECT_TRUE(Manager().slots.empty());
}

TEST_F(SoundCommandsTest, PlayWaitWaitsForASoundThatPlaysOnce) {
    Call("SoundPlay", {5, std::string("v.wav")});
    slept = 0;
    Call("SoundPlayWait", {5});
    EXPECT_GE(slept, 300u);
    // The file lasts 300 ms; the limit leaves two more ticks for the end to be noticed.
    EXPECT_LE(slept, 500u);
    EXPECT_EQ(CallInt("SoundPlayCheck", {5}), 0);
    // A looping sound, a missing one and a request do not wait.
    Call("SoundPlayLoop", {6, std::string("v.wav")});
    slept = 0;
    Call("SoundPlayWait", {6});
    Call("SoundPlayWait", {99});
    Call("SoundPlay", {7, std::string("m.wav")});
    // m.wav would keep the command waiting for 3000 ms, so a total of 0 shows that the request is
    // looked at before the first sleep.
    system.quitRequest = true;
    Call("SoundPlayWait", {7});
    system.quitRequest = false;
    EXPECT_EQ(slept, 0u);
}

TEST_F(SoundCommandsTest, SkippingMutesTheGroupsThatAreNotStartedWhileSkipping) {
    // Skipping counts only when the system flag is on and the top frame allows it. The test
    // changes one of them at a time, so the frame starts out allowing it.
    ScriptFramePush(engine)->skipMode = 1;
    Call("SoundGroupSet", {1, 100, 199});
    Call("SoundGroupAutomodeSkipSet", {1, 2});
    system.skipMode = true;
    Call("SoundPlay", {100, std::string("v.wav")});
    EXPECT_EQ(CallInt("SoundPlayCheck", {100}), 0) << "muted, but loaded";
    EXPECT_EQ(SoundSlotNameList(Slot(100)), "v.wav");
    Call("SoundPlay", {200, std::string("v.wav")});
    EXPECT_EQ(CallInt("SoundPlayCheck", {200}), 1) << "not in such a group";
    // A frame that does not allow skipping plays it.
    ScriptEngineTop(engine)->skipMode = 0;
    // No name list is given, so this plays the files that were loaded while the sound was muted.
    // The system is still skipping.
    Call("SoundPlay", {100});
    EXPECT_EQ(CallInt("SoundPlayCheck", {100}), 1);
    // SkipNoDraw plays only looping slots.
    system.skipMode = false;
    system.skipNoDraw = true;
    Call("SoundPlay", {300, std::string("v.wav")});
    EXPECT_EQ(CallInt("SoundPlayCheck", {300}), 0);
    Call("SoundLoopSet", {300, 1});
    Call("SoundPlay", {300});
    EXPECT_EQ(CallInt("SoundPlayCheck", {300}), 2);
    system.skipNoDraw = false;
    ScriptFramePop(engine, ScriptEngineTop(engine));
}

TEST_F(SoundCommandsTest, AVoiceAfterAKeyWaitCutsTheVoiceBefore) {
    // Static, because a lambda without captures can reach no local variable. The hook hands the
    // flag out once and clears it, so only the first voice after a key wait cuts the others.
    static bool pending = false;
    SoundHooksGlobal().voicePendingTake = [](ScriptEngine&) {
        const bool was = pending;
        pending = false;
        return was;
    };
    Call("SoundGroupSet", {1, 100, 199});
    Call("SoundGroupAutomodeSkipSet", {1, 4});
    Call("SoundPlay", {100, std::string("m.wav")});
    Call("SoundPlay", {101, std::string("m.wav")});
    Ticks(2);
    EXPECT_EQ(CallInt("SoundPlayCheck", {100}), 1) << "no key wait between: both play";
    // Sounds 100 and 101 have played about 200 of their 3000 ms, so if they are silent two ticks
    // later they were cut and did not just end.
    pending = true;
    Call("SoundPlay", {102, std::string("m.wav")});
    Ticks(2);
    EXPECT_EQ(CallInt("SoundPlayCheck", {100}), 0);
    EXPECT_EQ(CallInt("SoundPlayCheck", {101}), 0);
    EXPECT_EQ(CallInt("SoundPlayCheck", {102}), 1);
    SoundHooksGlobal().voicePendingTake = nullptr;
}

TEST_F(SoundCommandsTest, VoicesOfTheHistoryGroupsAreNotedForTheLine) {
    static std::vector<std::string> noted;
    // The list is static and outlives the test, so a repeated run in the same process would start
    // with the old entries.
    noted.clear();
    SoundHooks& hooks = SoundHooksGlobal();
    hooks.historyVoiceHolds = [](ScriptEngine&, SoundManager& m, int32_t id) {
        return SoundManagerGroupHoldsId(m, 1, id);
    };
    hooks.pendingVoiceAdd = [](ScriptEngine&, const std::string& names) { noted.push_back(names); };
    ScriptFrame* frame = ScriptFramePush(engine);
    frame->skipMode = 1;
    Call("SoundGroupSet", {1, 100, 199});
    Call("SoundGroupAutomodeSkipSet", {1, 2});
    Call("SoundPlay", {100, std::string("v.wav\tw.wav")});
    Call("SoundPlay", {200, std::string("m.wav")});
    // Muted by skipping, still noted.
    system.skipMode = true;
    Call("SoundPlay", {101, std::string("w.wav")});
    system.skipMode = false;
    // A system script's voices are not.
    frame->systemScript = 1;
    Call("SoundPlay", {102, std::string("v.wav")});
    // A name list is noted whole, with its tab, as one entry. Sound 200 is missing because group 1
    // holds only 100 to 199, and 102 because its frame is a system script.
    EXPECT_EQ(noted, (std::vector<std::string>{"v.wav\tw.wav", "w.wav"}));
    hooks.historyVoiceHolds = nullptr;
    hooks.pendingVoiceAdd = nullptr;
    ScriptFramePop(engine, frame);
}

TEST_F(SoundCommandsTest, AReturnToTheTitleFadesEverySoundAndRemovesIt) {
    Call("SoundPlayLoop", {1, std::string("m.wav")});
    Call("SoundPlay", {2, std::string("m.wav")});
    SoundTitleStop(engine);
    // The command itself waits out the fade, so both the looping and the single sound are gone
    // from the list before any further tick.
    EXPECT_EQ(slept, 700u);
    EXPECT_TRUE(Manager().slots.empty());
    Tick();
    EXPECT_EQ(PeakOfLast(100), 0);
}

}  // namespace
}  // namespace vexa::test
