// Sound slots: lookups, playing from static and streaming buffers, the
// reading of a slot's files (loops, loop starts), and the volume ramps as
// the sound thread advances them in virtual time.
#include <climits>
#include <string>
#include <vector>

#include "sound/sound_rig.h"

namespace vexa::test {
namespace {

using SoundSlots = SoundRig;

// A slot of one or more files made here, loaded by name.
SoundSlot* Loaded(SoundManager& manager, int32_t id, const char* names) {
    // A number already in use gives the same slot again, and loading replaces its list. The
    // manager owns the slot, so the pointer is good until the slot is deleted.
    SoundSlot* slot = SoundManagerGetOrCreateSlot(manager, id);
    SoundSlotLoad(slot, names);
    return slot;
}

TEST_F(SoundSlots, LookupsFindTheOldestSlotNotFadingOutForRemoval) {
    SoundManager& m = Manager();
    SoundSlot* older = SoundManagerGetOrCreateSlot(m, 3);
    // A second slot with the same number, as PlayCopy makes one.
    SoundSlot& newer = m.slots.emplace_back();
    // Appending directly skips the setup that SoundManagerGetOrCreateSlot does, so number and
    // owner are filled in here. `older` is used again below, so the container must not move its
    // elements when it grows.
    newer.id = 3;
    newer.owner = &m;
    EXPECT_EQ(SoundManagerFindSlot(m, 3), older);
    EXPECT_EQ(SoundManagerGetOrCreateSlot(m, 3), older);
    SoundSlotDeleteToFade(older, 500);
    EXPECT_EQ(SoundManagerFindSlot(m, 3), &newer);
    SoundManagerDeleteSlot(m, 3);
    EXPECT_EQ(SoundManagerFindSlot(m, 3), nullptr);
    EXPECT_TRUE(m.slots.empty()) << "deleting removes the flagged slot too";
}

TEST_F(SoundSlots, LoadSplitsTheNameListAtTabsAndGivesItBack) {
    struct Case {
        const char* names;
        uint32_t records;
    } cases[] = {{"a.wav", 1}, {"a.wav\tb.wav", 2}, {"a.wav\t\tc.wav", 3}, {"", 0}};
    // None of these files exists, so loading just splits the names and opening waits until later.
    // Two tabs in a row keep an empty name as a record of its own, which lets the list be joined
    // again exactly. The same slot is reused, so the counts also show that a load replaces the old
    // records.
    for (const Case& c : cases) {
        SoundSlot* slot = Loaded(Manager(), 1, c.names);
        EXPECT_EQ(SoundSlotRecordCount(slot), c.records) << c.names;
        EXPECT_EQ(SoundSlotNameList(slot), c.names);
    }
    SoundSlot* slot = Loaded(Manager(), 1, nullptr);
    EXPECT_EQ(SoundSlotRecordCount(slot), 0u);
    EXPECT_FALSE(SoundSlotPlay(slot)) << "a slot without files does not play";
}

TEST_F(SoundSlots, AStaticSlotPlaysItsFilesOnceAndEnds) {
    File("a.wav", Level(8000, 150));
    File("b.wav", Level(-8000, 150));
    SoundSlot* slot = Loaded(Manager(), 1, "a.wav\tb.wav");
    ASSERT_TRUE(SoundSlotPlay(slot));
    EXPECT_EQ(SoundSlotPlayState(slot), 1);
    // Just the mixer runs in this test, so a static slot moves to its next file and ends without
    // the sound thread. The files last 300 ms together: at 250 ms the second is sounding, at 350
    // ms both are done.
    MixMs(100);
    EXPECT_GT(PeakOfLast(100), 4000) << "at full volume the file is heard";
    MixMs(150);
    EXPECT_EQ(SoundSlotPlayState(slot), 1);
    MixMs(100);
    EXPECT_EQ(SoundSlotPlayState(slot), 0) << "both files played out";
    MixMs(100);
    EXPECT_EQ(PeakOfLast(100), 0);
}

TEST_F(SoundSlots, AStaticSlotWhoseFilesGiveNoSoundPlaysNothing) {
    folder.Write("junk.wav", "RIFF\x04\x00\x00\x00JUNK");
    SoundSlot* slot = Loaded(Manager(), 1, "junk.wav\tmissing.wav");
    // The result tells whether the slot has records, not whether anything is heard: two unusable
    // files still give true, while an empty list gives false.
    EXPECT_TRUE(SoundSlotPlay(slot));
    EXPECT_EQ(SoundSlotPlayState(slot), 0);
    Tick();
    EXPECT_EQ(PeakOfLast(100), 0);
}

// What a looping streaming slot reads: one letter per 100-byte block of
// PCM, each file's samples being its own value.
std::string ReadPattern(SoundSlot* slot, int blocks) {
    std::string seen;
    std::vector<uint8_t> block(100);
    for (int i = 0; i < blocks; ++i) {
        const uint32_t got = SoundSlotReadPcm(slot, block.data(), 100);
        if (got == 0) break;
        int16_t first = 0;
        std::memcpy(&first, block.data(), 2);
        // The first sample tells which file the block began in; '?' marks a value that belongs to
        // neither.
        seen += first == 100 ? 'A' : first == 200 ? 'B' : '?';
    }
    return seen;
}

TEST_F(SoundSlots, ALoopingStreamGoesBackToItsLoopStart) {
    // 100 bytes of each file: 50 samples.
    File("a.wav", std::vector<int16_t>(50, 100));
    File("b.wav", std::vector<int16_t>(50, 200));
    struct Case {
        int32_t loopStart;
        uint8_t loop;
        const char* read;
    } cases[] = {
        {1, 1, "ABBBBB"},
        {0, 1, "ABABAB"},
        // A loop start that names no file (a script's or a save's value)
        // loops the whole list instead of reading outside the records.
        {2, 1, "ABABAB"},
        {-1, 1, "ABABAB"},
        {INT_MAX, 1, "ABABAB"},
        // Not looping, reading stops where a file ends.
        {1, 0, "A"},
    };
    for (const Case& c : cases) {
        SoundSlot* slot = Loaded(Manager(), 1, "a.wav\tb.wav");
        // Reads follow straight after without SoundSlotPlay, so the flags are set by hand. One
        // 100-byte read takes exactly one file, which makes each letter one step through the list.
        slot->streaming = 1;
        slot->loop = c.loop;
        slot->loopStart = c.loopStart;
        for (SoundRecord& record : slot->records) SoundRecordWaveFormat(record, nullptr);
        EXPECT_EQ(ReadPattern(slot, 6), c.read) << "loop start " << c.loopStart;
    }
}

TEST_F(SoundSlots, ALoopingStreamWithoutAnyDataEndsInsteadOfSpinning) {
    folder.Write("junk.wav", "not a sound");
    SoundSlot* slot = Loaded(Manager(), 1, "junk.wav\tmissing.wav");
    slot->streaming = 1;
    slot->loop = 1;
    std::vector<uint8_t> block(1000);
    // With no data in any file, going round the list can never fill the block, so the read has to
    // give up and return 0.
    EXPECT_EQ(SoundSlotReadPcm(slot, block.data(), 1000), 0u);
    // Played, it ends like a stream whose data ran out.
    ASSERT_TRUE(SoundSlotPlay(slot));
    // Six seconds, longer than the 4-second buffer, so the end is reached even if the buffer has
    // to play through first.
    Ticks(60);
    EXPECT_EQ(SoundSlotPlayState(slot), 0);
}

TEST_F(SoundSlots, AStreamingSlotIsRefilledByTheSoundThreadAndStopsAtTheEnd) {
    // Longer than the 4-second buffer, so refills must happen.
    File("long.wav", Level(6000, 6000));
    SoundSlot* slot = Loaded(Manager(), 1, "long.wav");
    slot->streaming = 1;
    ASSERT_TRUE(SoundSlotPlay(slot));
    EXPECT_EQ(SoundSlotPlayState(slot), 1);
    // At 5.5 s the first buffer is used up but the 6 s file is not, so this sound must come from a
    // refill. The next 30 ticks reach 8.5 s, well past the end.
    Ticks(55);
    EXPECT_GT(PeakOfLast(100), 3000) << "still sounding after the first buffer's length";
    Ticks(30);
    EXPECT_EQ(SoundSlotPlayState(slot), 0) << "stopped once the data ran out";
    EXPECT_EQ(PeakOfLast(100), 0);
    // A second play starts again at the beginning.
    ASSERT_TRUE(SoundSlotPlay(slot));
    Tick();
    EXPECT_GT(PeakOfLast(100), 3000);
}

TEST_F(SoundSlots, RampsMoveOncePerTickAndEndAtTheirTarget) {
    SoundSlot* slot = SoundManagerGetOrCreateSlot(Manager(), 1);
    // 500 in ten ticks is 50 a tick; the two ticks beyond the ten show that the volume then stays
    // put.
    SoundSlotVolumeToFade(slot, 500, 1000);
    std::vector<int32_t> seen;
    for (int i = 0; i < 12; ++i) {
        Tick();
        seen.push_back(slot->volume);
    }
    EXPECT_EQ(seen,
              (std::vector<int32_t>{950, 900, 850, 800, 750, 700, 650, 600, 550, 500, 500, 500}));
    EXPECT_EQ(slot->rampStep, 0.0);

    SoundSlotVolumeToFade(slot, 1000, 0);
    Tick();
    EXPECT_EQ(slot->volume, 1000) << "a ramp of 0 ms ends on the next tick";
}

TEST_F(SoundSlots, ASlowRisingRampStillMovesAndEnds) {
    // 0 to 1000 over 200 s is half a unit per tick: truncated every tick
    // it would never move.
    SoundSlot* slot = SoundManagerGetOrCreateSlot(Manager(), 1);
    slot->volume = 0;
    SoundSlotVolumeToFade(slot, 1000, 200000);
    Ticks(1000);
    EXPECT_NEAR(slot->volume, 500, 2);
    // 2010 ticks in all, ten more than the 2000 the ramp needs, as room for rounding.
    Ticks(1010);
    EXPECT_EQ(slot->volume, 1000);
    EXPECT_EQ(slot->rampStep, 0.0);
}

TEST_F(SoundSlots, AFadeToStopStopsThePlayAndPutsTheVolumeBack) {
    File("a.wav", Level(8000, 3000));
    SoundSlot* slot = Loaded(Manager(), 1, "a.wav");
    slot->volume = 800;
    ASSERT_TRUE(SoundSlotPlay(slot));
    SoundSlotStopToFade(slot, 1000);
    Tick();
    // Tick mixes before the sound thread makes its pass, so this peak still belongs to the
    // starting volume of 800.
    const int32_t early = PeakOfLast(100);
    Ticks(5);
    EXPECT_LT(slot->volume, 800);
    EXPECT_LE(PeakOfLast(100), early) << "the output falls with the fade";
    // Twelve ticks since the fade began, two more than it needs. The file lasts 3 s, so the stop
    // is the fade's doing. The volume must return to 800, or the next play would be silent.
    Ticks(6);
    EXPECT_EQ(SoundSlotPlayState(slot), 0);
    EXPECT_EQ(slot->volume, 800);
    Tick();
    EXPECT_EQ(PeakOfLast(100), 0);
}

// From 0 to 0 the step is 0, which is also the value of a slot with no ramp, so such a fade needs
// handling of its own. A looping slot would otherwise play on unheard, as it has no end to stop
// at.
TEST_F(SoundSlots, FadesOutFromVolumeZeroEndAtOnce) {
    File("a.wav", Level(8000, 200));
    for (const bool remove : {false, true}) {
        SCOPED_TRACE(remove ? "DeleteToFade" : "StopToFade");
        SoundSlot* slot = Loaded(Manager(), 1, "a.wav");
        slot->loop = 1;
        slot->volume = 0;
        ASSERT_TRUE(SoundSlotPlay(slot));
        ASSERT_EQ(SoundSlotPlayState(slot), 2);
        if (remove)
            SoundSlotDeleteToFade(slot, 1000);
        else
            SoundSlotStopToFade(slot, 1000);
        Tick();
        if (remove) {
            // The slot is destroyed by now and `slot` dangles, so just the list may be looked at.
            EXPECT_TRUE(Manager().slots.empty()) << "a looping slot faded from 0 is removed";
        } else {
            EXPECT_EQ(SoundSlotPlayState(slot), 0);
            // If the flag stayed set, a later plain volume fade would stop the sound when it
            // ended.
            EXPECT_EQ(slot->stopAtRampEnd, 0) << "no stop is left to fire at a later fade";
        }
        SoundManagerDeleteSlot(Manager(), 1);
    }
}

TEST_F(SoundSlots, StopAndWaitFadesOutInSlicesAndEndsEarlyWhenAsked) {
    File("a.wav", Level(8000, 5000));
    SoundSlot* slot = Loaded(Manager(), 1, "a.wav");
    ASSERT_TRUE(SoundSlotPlay(slot));
    std::vector<uint32_t> slices;
    auto sleep = [&](uint32_t ms) {
        slices.push_back(ms);
        // Sleeping on the rig's clock runs a tick for every 100 ms, which is what moves the fade
        // on during the wait.
        ClockSleep(ms);
    };
    EXPECT_TRUE(SoundSlotStopAndWait(slot, 250, {}, sleep));
    EXPECT_EQ(slices, (std::vector<uint32_t>{100, 100, 50}));
    // The 250 ms of slices ran two ticks and left 50 ms over. At 400 a tick the volume has gone to
    // 600 and 200, so the fade needs a further tick to end.
    Ticks(2);
    EXPECT_EQ(SoundSlotPlayState(slot), 0);

    ASSERT_TRUE(SoundSlotPlay(slot));
    slices.clear();
    int asked = 0;
    // The question comes before each slice: two answers of no allow two sleeps, and the third ends
    // the wait. The call still returns true.
    EXPECT_TRUE(SoundSlotStopAndWait(
        slot, 100000, [&] { return ++asked > 2; }, sleep));
    EXPECT_EQ(slices.size(), 2u) << "a request ends the wait";

    // No time, or a negative one: stopped at once, no sleep.
    for (const int32_t ms : {0, -1, INT_MIN}) {
        ASSERT_TRUE(SoundSlotPlay(slot));
        slices.clear();
        EXPECT_TRUE(SoundSlotStopAndWait(slot, ms, {}, sleep));
        EXPECT_TRUE(slices.empty()) << ms;
        EXPECT_EQ(SoundSlotPlayState(slot), 0) << ms;
    }
}

TEST_F(SoundSlots, APlayCopySoundsBesideItsSourceAndGoesWhenItEnds) {
    File("click.wav", Level(5000, 200));
    SoundSlot* source = Loaded(Manager(), 4, "click.wav");
    source->loop = 1;
    source->volume = 300;
    // The copy shares the source's number and files but not its settings: it starts at volume 1000
    // without looping, whatever the source holds. Lookups by number still give the source, being
    // the older.
    SoundSlot* copy = SoundManagerPlayCopy(Manager(), source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->id, 4);
    EXPECT_EQ(copy->volume, 1000);
    EXPECT_EQ(copy->loop, 0);
    EXPECT_EQ(SoundSlotPlayState(copy), 1);
    EXPECT_EQ(SoundSlotPlayState(source), 0) << "the source is not touched";
    EXPECT_EQ(SoundManagerFindSlot(Manager(), 4), source);
    // The click lasts 200 ms and the removal is left to the sound thread's pass, so `copy` must
    // not be used after these ticks.
    Ticks(4);
    EXPECT_EQ(Manager().slots.size(), 1u) << "the copy is removed once it has played";
}

}  // namespace
}  // namespace vexa::test
