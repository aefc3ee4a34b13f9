// The program's sound reaches the audio output: a game that plays a tone
// and waits for it writes non-silent samples through SDL's disk driver; a
// game whose output cannot be opened is told so and runs on silent.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/sjis.h"
#include "sound/midi_fixtures.h"
#include "support/temp_dir.h"
#include "whole/whole_support.h"

namespace vexa::test {
namespace {

// Half a second of a 440 Hz square wave, 16-bit stereo at 44.1 kHz.
std::string ToneWav() {
    // Appends the low `bytes` bytes of `v`, lowest first, as the WAV format wants its numbers:
    // 44100 (0xAC44) in four bytes gives 44 AC 00 00.
    auto put = [](std::string& s, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const uint32_t frames = 22050;
    std::string s = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36, and with 88200 bytes of samples the field holds 88236.
    put(s, 36 + frames * 4, 4);
    s += "WAVEfmt ";
    put(s, 16, 4);
    put(s, 1, 2);
    put(s, 2, 2);
    put(s, 44100, 4);
    put(s, 176400, 4);
    put(s, 4, 2);
    put(s, 16, 2);
    s += "data";
    put(s, frames * 4, 4);
    for (uint32_t i = 0; i < frames; ++i) {
        // The sign flips after 50 frames, so a period is 100 frames. The cast keeps the two's
        // complement bits: -12000 becomes 0xD120.
        const uint16_t v = (i / 50) % 2 ? 12000 : static_cast<uint16_t>(-12000);
        put(s, v, 2);
        put(s, v, 2);
    }
    return s;
}

TEST(WholeProgramSound, APlayedSoundComesOutOfTheAudioOutput) {
    TempDir dir;
    dir.Write("tone.wav", ToneWav());
    dir.Write("start.vxs", "SoundPlay(1, \"tone.wav\");\r\nSoundPlayWait(1);\r\nWait(200);\r\n");
    const std::string out = (dir.path() / "mixed.raw").string();
    // The disk driver writes the mixed samples to the named file instead of a device, so the test
    // can read back what would have been heard.
    RunResult run = RunVexa(dir.path(), {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", out}});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<uint8_t> bytes = ReadBytes(out);
    // ReadBytes gives an empty vector for a file that cannot be opened, so a run that wrote no
    // sound stops here.
    ASSERT_GT(bytes.size(), 4000u) << run.output;
    int32_t peak = 0;
    size_t loud = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Joins two bytes, low one first; the cast brings the sign back, so 0x20 and 0xD1 give
        // -12000.
        const int16_t v = static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8));
        peak = std::max(peak, std::abs(static_cast<int32_t>(v)));
        if (std::abs(static_cast<int32_t>(v)) > 3000) ++loud;
    }
    EXPECT_GT(peak, 6000) << "the tone is heard at full volume";
    // Most of half a second of stereo samples, not a click.
    EXPECT_GT(loud, 22050u) << run.output;
}

TEST(WholeProgramSound, AMidiSongComesOutOfTheAudioOutput) {
    TempDir dir;
    dir.Write("song.mid", MidiBytes({{60, 300}, {67, 300}}));
    dir.Write("start.vxs", "MIDIPlay(\"song.mid\");\r\nWait(700);\r\nMIDIStop();\r\n");
    const std::string out = (dir.path() / "mixed.raw").string();
    RunResult run = RunVexa(dir.path(), {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", out}});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("MIDI"), std::string::npos) << run.output;
    const std::vector<uint8_t> bytes = ReadBytes(out);
    // No size check is needed here: with no samples the peak stays 0 and fails the last
    // expectation.
    int32_t peak = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        peak = std::max(
            peak,
            std::abs(static_cast<int32_t>(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)))));
    EXPECT_GT(peak, 300) << "the synthesizer's notes are heard";
}

TEST(WholeProgramSound, WithoutAnOutputThePlayerIsToldAndTheGameRunsSilent) {
    TempDir dir;
    dir.Write("tone.wav", ToneWav());
    // The flag comes after SoundPlayWait, so the wait must also return without an output; if it
    // hung, the run's time-out would make the exit status non-zero.
    dir.Write("start.vxs",
              "SoundPlay(1, \"tone.wav\");\r\nSoundPlayWait(1);\r\nGlobalFlag[5] = 9;\r\n");
    RunResult run = RunVexa(dir.path(), {{"SDL_AUDIODRIVER", "no-such-driver"}});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // "確認" / "DirectSoundが使用出来ませんでした。サウンドオフにて起動します"
    EXPECT_NE(run.output.find(platform::Cp932ToUtf8("\x8a\x6d\x94\x46")), std::string::npos)
        << run.output;
    // Only the start of the sentence is matched, converted to UTF-8 as the program prints it.
    EXPECT_NE(run.output.find(platform::Cp932ToUtf8(
                  "DirectSound\x82\xaa\x8e\x67\x97\x70\x8f\x6f\x97\x88\x82\xdc\x82\xb9\x82\xf1")),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(dir.Exists("System.dat")) << "the game ran on to its end";
}

}  // namespace
}  // namespace vexa::test
