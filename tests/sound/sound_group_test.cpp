// Sound groups, the effective volume, group ramps, restraint and the sound
// thread's registration places.
#include <climits>
#include <vector>

#include "sound/sound_rig.h"

namespace vexa::test {
namespace {

using SoundGroups = SoundRig;

// Volumes count in thousandths, and the volumes of the groups whose range holds the slot's number
// all multiply. Slot 7 lies in groups 1 and 2, so its second case gives 0.5 * 0.8 * 0.5 * 0.5 =
// 0.1, or 100. A product too large for int32_t comes out as INT_MAX.
TEST_F(SoundGroups, TheEffectiveVolumeMultipliesMasterGroupsAndSlot) {
    SoundManager& m = Manager();
    SoundManagerGroupSet(m, 1, 0, 10);
    SoundManagerGroupSet(m, 2, 5, 20);
    SoundManagerGroupSet(m, 3, 30, 40);
    SoundManagerFindGroup(m, 1)->volume = 500;
    SoundManagerFindGroup(m, 2)->volume = 500;
    SoundManagerFindGroup(m, 3)->volume = 0;
    struct Case {
        int32_t id;
        int32_t master;
        int32_t slot;
        int32_t effective;
    } cases[] = {
        {7, 1000, 1000, 250},  // in groups 1 and 2
        {3, 1000, 1000, 500},  // in group 1 only
        {50, 1000, 1000, 1000},
        {7, 500, 800, 100},
        {35, 1000, 1000, 0},
        // Volumes a script stored or a ramp overshot: no overflow.
        {50, INT_MAX, INT_MAX, INT_MAX},
        {50, -1000, 1000, -1000},
    };
    for (const Case& c : cases) {
        SoundMasterVolume().volume = c.master;
        SoundSlot* slot = SoundManagerGetOrCreateSlot(m, c.id);
        slot->volume = c.slot;
        EXPECT_EQ(SoundSlotEffectiveVolume(*slot), c.effective) << c.id << " " << c.master;
    }
    // The last case left the master at -1000. Slot 7 still holds its 800, so the 0 comes from the
    // silent group 2 alone; slot 3 is outside that group.
    SoundMasterVolume().volume = 1000;
    SoundGroupSilentSet(*SoundManagerFindGroup(m, 2), true);
    EXPECT_EQ(SoundSlotEffectiveVolume(*SoundManagerFindSlot(m, 7)), 0);
    EXPECT_EQ(SoundSlotEffectiveVolume(*SoundManagerFindSlot(m, 3)), 500);
}

// A tick is 100 ms, so going from 1000 to 0 in 150 ms moves 666.67 a tick: 333.33, then -333.33,
// seen truncated. The tick after the target was passed sets the volume to the target.
TEST_F(SoundGroups, AGroupRampMayPassItsTargetForOneTick) {
    SoundManagerGroupSet(Manager(), 1, 0, 0);
    SoundGroup& g = *SoundManagerFindGroup(Manager(), 1);
    SoundGroupVolumeToFade(g, 0, 150);
    std::vector<int32_t> seen;
    for (int i = 0; i < 4; ++i) {
        Tick();
        seen.push_back(g.volume);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{333, -333, 0, 0}));
    EXPECT_EQ(g.rampStep, 0.0);
}

TEST_F(SoundGroups, SilenceAndDirectChangesEndARamp) {
    SoundManagerGroupSet(Manager(), 1, 0, 0);
    SoundGroup& g = *SoundManagerFindGroup(Manager(), 1);
    SoundGroupVolumeToFade(g, 200, 1000);
    Tick();
    // The ramp has taken one step of 80, to 920; silencing must finish it, not freeze it there.
    SoundGroupSilentSet(g, true);
    EXPECT_EQ(g.volume, 200) << "the ramp ends at its target";
    EXPECT_EQ(g.silent, 1);
    // A silent group takes a fade's target at once.
    SoundGroupVolumeToFade(g, 0, 1000);
    EXPECT_EQ(g.volume, 0);
    EXPECT_EQ(g.rampStep, 0.0);
    SoundGroupSilentSet(g, false);
    SoundGroupVolumeToFade(g, 900, 1000);
    Tick();
    // The new ramp stands at 90 here. Unless the direct set cancels it, the next tick would move
    // the volume on from 40 towards 900.
    EXPECT_EQ(SoundGroupVolumeSet(g, 40), 40);
    Tick();
    EXPECT_EQ(g.volume, 40);
}

TEST_F(SoundGroups, ASlowGroupRampStillArrives) {
    SoundManagerGroupSet(Manager(), 1, 0, 0);
    SoundGroup& g = *SoundManagerFindGroup(Manager(), 1);
    g.volume = 0;
    // This is a third of a unit per tick, which truncating to an integer every tick would lose.
    // The way takes 3000 ticks; ten more leave room for rounding.
    SoundGroupVolumeToFade(g, 1000, 300000);
    Ticks(3010);
    EXPECT_EQ(g.volume, 1000);
    EXPECT_EQ(g.rampStep, 0.0);
}

TEST_F(SoundGroups, RestraintLowersTheMusicWhileAVoicePlaysOnce) {
    File("music.wav", Level(4000, 4000));
    File("voice.wav", Level(4000, 450));
    SoundManager& m = Manager();
    SoundManagerGroupSet(m, 1, 100, 199);  // voices
    SoundManagerGroupSet(m, 2, 0, 99);     // music
    const int32_t triggers[] = {1};
    SoundManagerRestrainTriggerAdd(m, triggers, 1);
    m.restrainLevel = 300;
    m.restrainedGroups = {2};
    SoundGroup& music = *SoundManagerFindGroup(m, 2);

    SoundSlot* voice = SoundManagerGetOrCreateSlot(m, 100);
    SoundSlotLoad(voice, "voice.wav");
    ASSERT_TRUE(SoundSlotPlay(voice));
    Ticks(3);
    EXPECT_EQ(music.volume, 300) << "one tick to notice, 200 ms down";
    // The 450 ms voice runs out during the fifth tick. The music then has 700 to regain in 500 ms,
    // or 140 a tick, so two more ticks find it part of the way up.
    Ticks(3);
    EXPECT_EQ(SoundSlotPlayState(voice), 0);
    Ticks(2);
    EXPECT_GT(music.volume, 300);
    EXPECT_LT(music.volume, 1000) << "it comes back over 500 ms";
    Ticks(5);
    EXPECT_EQ(music.volume, 1000);

    // A looping sound of the trigger group does not restrain.
    voice->loop = 1;
    ASSERT_TRUE(SoundSlotPlay(voice));
    Ticks(5);
    EXPECT_EQ(music.volume, 1000);
}

TEST_F(SoundGroups, CutOnAdvanceFadesOnlySoundsThatPlayOnce) {
    File("voice.wav", Level(4000, 3000));
    SoundManager& m = Manager();
    SoundManagerGroupSet(m, 1, 100, 199);
    for (const int32_t value : {1, 4, 6}) {
        SoundManagerFindGroup(m, 1)->automodeSkip = value;
        EXPECT_TRUE(SoundManagerIsCutOnAdvance(m, 100)) << value;
    }
    SoundManagerFindGroup(m, 1)->automodeSkip = 2;
    EXPECT_FALSE(SoundManagerIsCutOnAdvance(m, 100));
    EXPECT_TRUE(SoundManagerIsMutedWhileSkipping(m, 100));
    SoundManagerFindGroup(m, 1)->automodeSkip = 4;

    SoundSlot* once = SoundManagerGetOrCreateSlot(m, 100);
    SoundSlotLoad(once, "voice.wav");
    SoundSlot* looped = SoundManagerGetOrCreateSlot(m, 101);
    SoundSlotLoad(looped, "voice.wav");
    looped->loop = 1;
    SoundSlotPlay(once);
    SoundSlotPlay(looped);
    EXPECT_TRUE(SoundManagerIsCutOnAdvancePlaying(m));
    // Both files last 3000 ms, so a stop within two ticks comes from the 100 ms fade. The looped
    // slot is in the same group and must go on playing, in state 2.
    SoundManagerStopCutOnAdvanceToFade(m, 100);
    Ticks(2);
    EXPECT_EQ(SoundSlotPlayState(once), 0);
    EXPECT_EQ(SoundSlotPlayState(looped), 2);
    EXPECT_FALSE(SoundManagerIsCutOnAdvancePlaying(m));
}

TEST_F(SoundGroups, TheThreadHasTenPlacesAndTicksOnlyRegisteredManagers) {
    // This rig's own manager holds one place already.
    SoundManager& mine = Manager();
    EXPECT_TRUE(SoundThreadHolds(&mine));
    EXPECT_TRUE(SoundThreadAdd(&mine, 1));
    // One removal has to be enough after two additions, so adding a manager that is already held
    // must not take a second place.
    SoundThreadRemove(&mine);
    EXPECT_FALSE(SoundThreadHolds(&mine)) << "a manager registered twice had one place";

    std::vector<std::unique_ptr<SoundManager>> others;
    // Constructing a SoundManager registers it, so these fill all the places, including the one
    // just freed.
    for (int i = 0; i < kSoundThreadPlaces; ++i) others.push_back(std::make_unique<SoundManager>());
    EXPECT_TRUE(SoundThreadAdd(&mine, 1)) << "no room, but still true";
    EXPECT_FALSE(SoundThreadHolds(&mine));
    SoundSlot* slot = SoundManagerGetOrCreateSlot(mine, 1);
    SoundSlotVolumeToFade(slot, 0, 0);
    Tick();
    EXPECT_EQ(slot->volume, 1000) << "an eleventh manager is not ticked";

    // Destroying the managers frees their places. The 0 ms fade is still pending in the slot and
    // ends on the first pass that reaches it.
    others.clear();
    SoundThreadAdd(&mine, 1);
    Tick();
    EXPECT_EQ(slot->volume, 0);
}

}  // namespace
}  // namespace vexa::test
