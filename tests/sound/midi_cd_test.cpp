// MIDI music rendered into the mixer, its repeat and stop, files it refuses,
// the CD-audio state the commands keep, and the volume dialog's lines.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/archive.h"
#include "midi_fixtures.h"
#include "script/script_engine.h"
#include "sound/midi_player.h"
#include "sound/mixer_volume.h"
#include "sound_rig.h"

namespace vexa::test {
namespace {

constexpr size_t kFramesPerMs = 441;  // per 10 ms: see Window

class MidiTest : public SoundRig {
  protected:
    MidiTest() {
        DSoundLineVolumeSet(DSoundLine::Wave, kDSoundLineVolumeMax);
        DSoundLineVolumeSet(DSoundLine::Music, kDSoundLineVolumeMax);
    }
    ~MidiTest() override {
        MidiStop();
        CDPlayerReset();
        DSoundLineVolumeSet(DSoundLine::Wave, kDSoundLineVolumeMax);
        DSoundLineVolumeSet(DSoundLine::Music, kDSoundLineVolumeMax);
    }

    // Peak over [fromMs, toMs) of everything mixed so far.
    int32_t Peak(uint32_t fromMs, uint32_t toMs) const {
        const size_t from = std::min(mixed.size(), size_t{fromMs} * kFramesPerMs / 10 * 2);
        const size_t to = std::min(mixed.size(), size_t{toMs} * kFramesPerMs / 10 * 2);
        int32_t peak = 0;
        for (size_t i = from; i < to; ++i)
            peak = std::max(peak, std::abs(static_cast<int32_t>(mixed[i])));
        return peak;
    }
};

// A loud chord long enough to hear: 400 ms of middle C.
const std::vector<MidiNote> kSong = {{60, 400}, {64, 400}};

TEST_F(MidiTest, SongPlaysIntoTheMixerOnTheMusicLine) {
    folder.Write("song.mid", MidiBytes(kSong));
    ASSERT_TRUE(MidiPlay("song.mid"));
    EXPECT_TRUE(MidiIsOpen());
    EXPECT_EQ(MidiFileName(), "song.mid");
    MixMs(500);
    EXPECT_GT(Peak(0, 500), 300) << "the synthesizer's notes reach the output";
    EXPECT_GT(MidiPositionTicks(), 0);

    // The music line's volume scales the song; the wave line leaves it alone.
    DSoundLineVolumeSet(DSoundLine::Wave, 0);
    MixMs(100);
    EXPECT_GT(Peak(500, 600), 300);
    DSoundLineVolumeSet(DSoundLine::Music, 0);
    MixMs(100);
    EXPECT_EQ(Peak(600, 700), 0);
}

TEST_F(MidiTest, SongStartsAgainAtItsEnd) {
    // 150 ms of sound, then 350 ms of rest: the song is 500 ms long.
    folder.Write("short.mid", MidiBytes({{72, 150}}, 350));
    ASSERT_TRUE(MidiPlay("short.mid"));
    // The sound thread keeps the buffer filled while the mixer plays.
    for (int i = 0; i < 15; ++i) Tick();
    EXPECT_GE(MidiReplayCount(), 2u);
    // Each repeat sounds its note again where the song starts over.
    for (uint32_t start : {0u, 500u, 1000u}) {
        SCOPED_TRACE(start);
        EXPECT_GT(Peak(start, start + 100), 300);
    }
    // The rest before each repeat is (nearly) silent once the note has died.
    EXPECT_LT(Peak(420, 495), Peak(500, 600) / 4);
}

TEST_F(MidiTest, StopSilencesAtOnceAndNothingStartsIt) {
    folder.Write("short.mid", MidiBytes({{72, 150}}, 50));
    ASSERT_TRUE(MidiPlay("short.mid"));
    MixMs(100);
    EXPECT_TRUE(MidiStop());
    EXPECT_TRUE(MidiStop()) << "a second stop is harmless";
    EXPECT_FALSE(MidiIsOpen());
    EXPECT_EQ(MidiFileName(), "");
    mixed.clear();
    for (int i = 0; i < 5; ++i) Tick();
    EXPECT_EQ(Peak(0, 500), 0);
    EXPECT_TRUE(MidiReplay()) << "nothing is kept to replay";
    EXPECT_FALSE(MidiIsOpen());
}

TEST_F(MidiTest, RefusedFilesLeaveNothingOpenAndStopThePreviousSong) {
    const std::string good = MidiBytes(kSong);
    std::string truncated = good.substr(0, good.size() - 5);
    std::string noTracks = good;
    noTracks[11] = 0;  // track count 0
    std::string shortHeader = good.substr(0, 12);
    const struct {
        const char* name;
        std::string bytes;  // empty: the file is not written
    } cases[] = {
        {"missing.mid", ""},          {"wave.mid", WavBytes(Level(1000, 10))},
        {"truncated.mid", truncated}, {"notracks.mid", noTracks},
        {"header.mid", shortHeader},
    };
    folder.Write("good.mid", good);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.bytes.empty()) folder.Write(c.name, c.bytes);
        ASSERT_TRUE(MidiPlay("good.mid"));
        EXPECT_FALSE(MidiPlay(c.name));
        EXPECT_FALSE(MidiIsOpen());
        EXPECT_EQ(MidiFileName(), "");
        mixed.clear();
        MixMs(100);
        EXPECT_EQ(Peak(0, 100), 0) << "the previous song stopped";
    }
}

TEST_F(MidiTest, SongsAreReadFromDiskNeverFromTheArchives) {
    ArchiveListReset();
    folder.Write("data01.vxc", ArchiveBytes({{"packed.mid", MidiBytes(kSong)},
                                             {"both.mid", "not a song at all"}}));
    folder.Write("both.mid", MidiBytes(kSong));
    EXPECT_TRUE(MidiPlay("both.mid")) << "the disk's copy plays, not the archive's";
    EXPECT_EQ(MidiFileName(), "both.mid");
    EXPECT_FALSE(MidiPlay("packed.mid")) << "a song only in an archive is not found";
    EXPECT_FALSE(MidiIsOpen());
    ArchiveListReset();
}

TEST_F(MidiTest, WithoutASoundFontMidiIsSilentAndSaysSoOnce) {
    folder.Write("song.mid", MidiBytes(kSong));
    setenv("VEXA_SOUNDFONT", "/nonexistent/none.sf2", 1);
    MidiRelease();  // the synthesizer is made again at the next song
    testing::internal::CaptureStderr();
    EXPECT_FALSE(MidiPlay("song.mid"));
    EXPECT_FALSE(MidiPlay("song.mid"));
    const std::string said = testing::internal::GetCapturedStderr();
    unsetenv("VEXA_SOUNDFONT");
    MidiRelease();
    EXPECT_FALSE(MidiIsOpen());
    const size_t first = said.find("MIDI music is silent");
    ASSERT_NE(first, std::string::npos) << said;
    EXPECT_NE(said.find("/nonexistent/none.sf2"), std::string::npos) << said;
    EXPECT_EQ(said.find("MIDI music is silent", first + 1), std::string::npos) << said;
    ASSERT_TRUE(MidiPlay("song.mid")) << "a SoundFont found later is used";
}

TEST_F(MidiTest, CommandsPlayAndStopMidi) {
    folder.Write("song.mid", MidiBytes(kSong));
    EXPECT_EQ(CallInt("MIDIPlay", {std::string("song.mid")}), -999);
    EXPECT_TRUE(MidiIsOpen());
    Call("MIDIStop", {});
    EXPECT_FALSE(MidiIsOpen());
    Call("MIDIPlay", {});  // no file: nothing
    EXPECT_FALSE(MidiIsOpen());
}

// ---------------------------------------------------------------- CD audio

TEST_F(MidiTest, CdCommandsKeepTrackAndModeInEngineAndPlayer) {
    CDPlayer& cd = CDPlayerGlobal();
    Call("CD", {5, 1});
    EXPECT_EQ(engine.cdTrack, 5);
    EXPECT_EQ(engine.cdPlayMode, 1);
    EXPECT_EQ(cd.track, 5);
    EXPECT_EQ(cd.playMode, 1u);

    // The same track again is recorded once: its mode does not change.
    Call("CD", {5, 0});
    EXPECT_EQ(engine.cdPlayMode, 0);
    EXPECT_EQ(cd.playMode, 1u);

    // A mode other than 1 is 0; one argument keeps the engine's mode.
    Call("CD", {7, 3});
    EXPECT_EQ(cd.track, 7);
    EXPECT_EQ(cd.playMode, 0u);
    Call("CDPlayMode", {1});
    EXPECT_EQ(engine.cdPlayMode, 1);
    EXPECT_EQ(CDPlayModeGet(), 1u);
    Call("CD", {8});
    EXPECT_EQ(cd.track, 8);
    EXPECT_EQ(cd.playMode, 1u);

    Call("CD", {0});
    EXPECT_EQ(engine.cdTrack, 0);
    EXPECT_EQ(cd.track, 0);

    // Other argument counts do nothing.
    Call("CD", {4, 1, 2});
    Call("CD", {});
    EXPECT_EQ(engine.cdTrack, 0);
    EXPECT_EQ(cd.track, 0);
    Call("CDPlayTime", {1, 2});
    EXPECT_EQ(cd.track, 0);
}

TEST_F(MidiTest, CdWhileSkippingStopsFirstThenPlays) {
    ScriptHooksGlobal().isSkipping = [](ScriptEngine&) { return true; };
    Call("CD", {3, 1});
    EXPECT_EQ(CDPlayerGlobal().track, 3);
    // Asked again while skipping, the same track is stopped and asked anew,
    // so its new mode holds.
    Call("CD", {3, 0});
    EXPECT_EQ(CDPlayerGlobal().track, 3);
    EXPECT_EQ(CDPlayerGlobal().playMode, 0u);
    Call("CD", {0});
    EXPECT_EQ(CDPlayerGlobal().track, 0);
    ScriptHooksGlobal().isSkipping = nullptr;
}

TEST_F(MidiTest, LeavingSilenceKeepsOnlyALoopingTrack) {
    const struct {
        int32_t mode;
        int32_t trackAfter;
    } cases[] = {{1, 6}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        CDPlayerReset();
        Call("CD", {6, c.mode});
        Call("CDSilentSet", {9});
        EXPECT_EQ(CallInt("CDSilentGet", {}), 1);
        EXPECT_EQ(CDPlayerGlobal().track, 6) << "silence alone keeps the track";
        Call("CDSilentSet", {0});
        EXPECT_EQ(CallInt("CDSilentGet", {}), 0);
        EXPECT_EQ(CDPlayerGlobal().track, c.trackAfter);
    }
}

TEST_F(MidiTest, OnlyTheFirstCdNameSetCounts) {
    Call("CDNameSet", {std::string("NO SUCH DISC")});
    EXPECT_TRUE(CDPlayerGlobal().named);
    EXPECT_EQ(CDPlayerGlobal().drive, "");
    CDPlayerGlobal().drive = "marker";
    Call("CDNameSet", {std::string("")});  // an empty name would match any disc
    EXPECT_EQ(CDPlayerGlobal().drive, "marker");
}

TEST_F(MidiTest, CdWaitWaitsOnlyForAPositiveTime) {
    static uint32_t waited;
    waited = 0;
    SoundHooks& hooks = SoundHooksGlobal();
    auto saved = hooks.screenWait;
    hooks.screenWait = [](ScriptEngine&, uint32_t ms) { waited += ms; };
    Call("CDWait", {0});
    Call("CDWait", {-5});
    EXPECT_EQ(waited, 0u);
    Call("CDWait", {250});
    EXPECT_EQ(waited, 250u);
    hooks.screenWait = saved;
}

// ---------------------------------------------------------------- volume

TEST_F(MidiTest, MixerLinesOfTheVolumeDialog) {
    MixerVolume wave, cd, other;
    ASSERT_TRUE(MixerVolumeFind(wave, kMixerComponentWaveOut));
    ASSERT_TRUE(MixerVolumeFind(cd, kMixerComponentCompactDisc));
    EXPECT_FALSE(MixerVolumeFind(other, 0x1004));
    EXPECT_EQ(MixerVolumeGet(other), 0);
    MixerVolumeSet(other, 500);  // harmless

    EXPECT_EQ(MixerVolumeGet(wave), 1000);
    const struct {
        int32_t position;
        int32_t read;
    } cases[] = {{500, 500}, {0, 0}, {1000, 1000}, {-20, 0}, {4000, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        MixerVolumeSet(wave, c.position);
        EXPECT_EQ(MixerVolumeGet(wave), c.read);
        EXPECT_EQ(MixerVolumeGet(cd), 1000) << "the lines are apart";
    }

    // The wave line scales a slot's samples: half the position, half the level.
    File("tone.wav", Level(8000, 300));
    Call("SoundPlay", {1, std::string("tone.wav")});
    MixerVolumeSet(wave, 1000);
    MixMs(50);
    const int32_t full = PeakOfLast(50);
    MixerVolumeSet(wave, 500);
    MixMs(50);
    EXPECT_NEAR(PeakOfLast(50), full / 2, 2);
    MixerVolumeSet(cd, 0);
    MixMs(50);
    EXPECT_NEAR(PeakOfLast(50), full / 2, 2) << "the CD line leaves wave output alone";
}

TEST_F(MidiTest, VolumeDialogWithoutAPlayerSaysItsLinesAndChangesNothing) {
    DSoundLineVolumeSet(DSoundLine::Music, 300);
    testing::internal::CaptureStderr();
    VolumeDialogShow();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("[\xe9\x9f\xb3\xe9\x87\x8f\xe8\xa8\xad\xe5\xae\x9a]"), std::string::npos)
        << said;  // "音量設定"
    EXPECT_NE(said.find("1000"), std::string::npos) << said;
    EXPECT_NE(said.find("300"), std::string::npos) << said;
    EXPECT_EQ(DSoundLineVolume(DSoundLine::Music), 300);
    EXPECT_EQ(DSoundLineVolume(DSoundLine::Wave), 1000);
}

}  // namespace
}  // namespace vexa::test
