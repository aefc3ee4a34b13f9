// The sound slots in a save: the record each slot leaves, what a load
// rebuilds and restarts, and records that lie about where they are.
#include "sound/sound_save_record.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "sound/sound_rig.h"

namespace vexa::test {
namespace {

using SoundRecords = SoundRig;

struct Written {
    std::vector<uint8_t> file;
    uint32_t first = 0, count = 0;
    bool result = false;
};

// Writes after `prefix` bytes, so that positions are shown to be absolute.
Written Write(SoundManager& m, size_t prefix = 10) {
    Written w;
    w.file.assign(prefix, 0xEE);
    w.result = SoundManagerWriteState(m, &w.file, &w.first, &w.count);
    return w;
}

uint32_t U32(const std::vector<uint8_t>& f, size_t at) {
    return platform::LoadU32Le(f.data() + at);
}

// A record is 32 bytes: its size at 0, the next record's position at 4, the slot number at 8, the
// playing and loop bytes at 12 and 13, the name list's position at 16 and length at 20, the volume
// at 24 and the loop start at 28. Positions count from the start of the file. Here the first
// record is at 10, its 12 bytes of names (terminator included) at 42, and the second record at 54.
TEST_F(SoundRecords, EachSlotLeavesItsRecordAndNameList) {
    File("a.wav", Level(8000, 300));
    File("b.wav", Level(8000, 300));
    SoundManager& m = Manager();
    SoundSlot* music = SoundManagerGetOrCreateSlot(m, 4);
    SoundSlotLoad(music, "a.wav\tb.wav");
    music->loop = 1;
    music->loopStart = 1;
    music->volume = 600;
    ASSERT_TRUE(SoundSlotPlay(music));
    SoundSlot* voice = SoundManagerGetOrCreateSlot(m, 9);
    SoundSlotLoad(voice, "b.wav");
    ASSERT_TRUE(SoundSlotPlay(voice));
    SoundSlot* leaving = SoundManagerGetOrCreateSlot(m, 11);
    SoundSlotLoad(leaving, "b.wav");
    SoundSlotPlay(leaving);
    // No tick runs between this call and the write, so the slot is still in the list and has to be
    // skipped by its removal flag.
    SoundSlotDeleteToFade(leaving, 500);

    Written w = Write(m);
    ASSERT_TRUE(w.result);
    EXPECT_EQ(w.first, 10u);
    EXPECT_EQ(w.count, 2u) << "the slot fading out to be removed is not stored";
    const size_t r = w.first;
    EXPECT_EQ(U32(w.file, r), 32u);
    EXPECT_EQ(static_cast<int32_t>(U32(w.file, r + 8)), 4);
    EXPECT_EQ(w.file[r + 12], 1) << "playing";
    EXPECT_EQ(w.file[r + 13], 1) << "loop";
    EXPECT_EQ(w.file[r + 15], 0);
    EXPECT_EQ(U32(w.file, r + 16), r + 32) << "the name list follows the record";
    EXPECT_EQ(U32(w.file, r + 20), std::strlen("a.wav\tb.wav") + 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(w.file.data() + r + 32), "a.wav\tb.wav");
    EXPECT_EQ(static_cast<int32_t>(U32(w.file, r + 24)), 600);
    EXPECT_EQ(static_cast<int32_t>(U32(w.file, r + 28)), 1);
    const size_t second = U32(w.file, r + 4);
    EXPECT_EQ(second, r + 32 + std::strlen("a.wav\tb.wav") + 1);
    EXPECT_EQ(static_cast<int32_t>(U32(w.file, second + 8)), 9);
    EXPECT_EQ(w.file[second + 13], 0);
    // The last record's next position is the end of the file, 54 + 32 + 6 = 92 here, not a zero
    // mark. A reader needs the count to know where to stop.
    EXPECT_EQ(U32(w.file, second + 4), w.file.size());
}

TEST_F(SoundRecords, ARampIsStoredAsItWillEnd) {
    File("a.wav", Level(8000, 2000));
    SoundManager& m = Manager();
    SoundSlot* stopping = SoundManagerGetOrCreateSlot(m, 1);
    SoundSlotLoad(stopping, "a.wav");
    stopping->volume = 700;
    SoundSlotPlay(stopping);
    SoundSlotStopToFade(stopping, 1000);
    SoundSlot* fading = SoundManagerGetOrCreateSlot(m, 2);
    SoundSlotLoad(fading, "a.wav");
    SoundSlotPlay(fading);
    SoundSlotVolumeToFade(fading, 250, 1000);
    // One tick puts both ramps midway, at 630 and 925, so a writer that stored the current volumes
    // would fail the checks below.
    Tick();

    Written w = Write(m, 0);
    ASSERT_EQ(w.count, 2u);
    EXPECT_EQ(w.file[12], 0) << "a fade to stop is saved stopped";
    EXPECT_EQ(static_cast<int32_t>(U32(w.file, 24)), 700)
        << "at the volume it keeps after the stop";
    const size_t second = U32(w.file, 4);
    EXPECT_EQ(w.file[second + 12], 1);
    EXPECT_EQ(static_cast<int32_t>(U32(w.file, second + 24)), 250)
        << "a fade is saved at its target";
}

TEST_F(SoundRecords, AnEmptySlotListWritesNothing) {
    Written w = Write(Manager());
    // False means that there was nothing to store. The position stays 0 even though the file
    // already holds 10 bytes, so it must not be used without the count.
    EXPECT_FALSE(w.result);
    EXPECT_EQ(w.first, 0u);
    EXPECT_EQ(w.count, 0u);
    EXPECT_EQ(w.file.size(), 10u);
}

TEST_F(SoundRecords, ALoadRebuildsEverySlotAndRestartsOnlyTheLoopingOnes) {
    File("m.wav", Level(8000, 2000));
    File("v.wav", Level(8000, 2000));
    SoundManager& m = Manager();
    SoundSlot* music = SoundManagerGetOrCreateSlot(m, 4);
    SoundSlotLoad(music, "m.wav");
    music->loop = 1;
    music->volume = 600;
    SoundSlotPlay(music);
    SoundSlot* voice = SoundManagerGetOrCreateSlot(m, 9);
    SoundSlotLoad(voice, "v.wav");
    SoundSlotPlay(voice);
    Written w = Write(m);

    SoundManagerClearSlots(m);
    SoundSlot* stray = SoundManagerGetOrCreateSlot(m, 30);
    SoundSlotLoad(stray, "v.wav");
    std::vector<SoundSaved> saved;
    ASSERT_TRUE(SoundManagerParseState(w.file, w.first, w.count, &saved));
    // Parsing fills the list without touching the manager; this step then replaces all its slots.
    // A save that is refused can so be dropped before anything is lost.
    SoundManagerRestoreState(m, saved);

    EXPECT_EQ(SoundManagerFindSlot(m, 30), nullptr) << "slots not in the save are gone";
    ASSERT_EQ(m.slots.size(), 2u);
    EXPECT_EQ(m.slots.front().id, 4) << "the saved order";
    SoundSlot* music2 = SoundManagerFindSlot(m, 4);
    EXPECT_EQ(SoundSlotPlayState(music2), 2) << "playing, looping";
    EXPECT_EQ(music2->currentRecord, 0u) << "from the start of its first file";
    EXPECT_EQ(music2->volume, 600);
    // Mixing alone runs no pass of the sound thread, so the sound heard here was started by the
    // restore itself.
    MixMs(100);
    EXPECT_GT(PeakOfLast(100), 0) << "and is heard (quietly: 600 per mille under the volume law)";
    EXPECT_EQ(music2->loop, 1);
    SoundSlot* voice2 = SoundManagerFindSlot(m, 9);
    ASSERT_NE(voice2, nullptr);
    EXPECT_EQ(SoundSlotNameList(voice2), "v.wav") << "its files are loaded";
    // Its record does say playing; the missing loop flag is what keeps it from restarting.
    EXPECT_EQ(SoundSlotPlayState(voice2), 0) << "a sound that played once stays silent";
}

TEST_F(SoundRecords, RecordsThatPointOutsideTheFileAreRefused) {
    File("a.wav", Level(8000, 100));
    SoundManager& m = Manager();
    SoundSlotLoad(SoundManagerGetOrCreateSlot(m, 1), "a.wav");
    SoundSlotLoad(SoundManagerGetOrCreateSlot(m, 2), "a.wav");
    const Written w = Write(m, 0);
    ASSERT_EQ(w.count, 2u);
    std::vector<SoundSaved> saved;
    // The unchanged file parses, so each refusal below is due to the one thing changed. Its
    // records start at 0 and 38 and it ends at 76.
    ASSERT_TRUE(SoundManagerParseState(w.file, w.first, w.count, &saved));

    struct Case {
        const char* what;
        // SIZE_MAX leaves the bytes alone, for the case where the count is the lie. The next
        // position 0xFFFFFFF0 plus a 32-byte record wraps to 16 in 32 bits, so an end check done
        // in uint32_t would let it through. A next position of 0 would lead back to the first
        // record.
        size_t at;  // the word changed (-1: the file cut short)
        uint32_t value;
        uint32_t count;
    } cases[] = {
        {"a count that lies", SIZE_MAX, 0, 5},
        {"a name list past the end", 16, 0xFFFFFF00u, 2},
        {"a name list longer than the file", 20, 0x7FFFFFFFu, 2},
        {"a next record that goes backwards", 4, 0, 2},
        {"a next record past the end", 4, 0xFFFFFFF0u, 2},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> f = w.file;
        if (c.at != SIZE_MAX) platform::StoreU32Le(f.data() + c.at, c.value);
        EXPECT_FALSE(SoundManagerParseState(f, 0, c.count, &saved)) << c.what;
    }
    // 40 bytes hold the whole first record and its names but just 2 bytes of the second, at 38.
    std::vector<uint8_t> cut(w.file.begin(), w.file.begin() + 40);
    EXPECT_FALSE(SoundManagerParseState(cut, 0, 2, &saved)) << "cut short";
}

}  // namespace
}  // namespace vexa::test
