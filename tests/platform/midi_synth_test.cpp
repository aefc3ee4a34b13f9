// The synthesizer's check of MIDI bytes and its SoundFont search.

#include "platform/midi_synth.h"

#include <gtest/gtest.h>

#include <string>

namespace vexa::platform {
namespace {

// A header for one track at 96 ticks a quarter, then one track chunk.
std::string Header(uint8_t tracks = 1) {
    // The length is given because the literal contains zero bytes, which would otherwise end it
    // early. The 11 bytes stop in the middle of the big-endian track count, whose low byte is
    // `tracks`.
    return std::string("MThd\0\0\0\6\0\0\0", 11) + static_cast<char>(tracks) +
           std::string("\0\x60", 2);
}
// `announced` is written big-endian and need not match the events, which lets a case claim more
// data than it has.
std::string Track(const std::string& events, uint32_t announced) {
    std::string s = "MTrk";
    for (int shift = 24; shift >= 0; shift -= 8)
        s += static_cast<char>((announced >> shift) & 0xFF);
    return s + events;
}
// Delta time 0 followed by the end-of-track event FF 2F 00.
const std::string kEnd("\0\xFF\x2F\0", 4);

TEST(MidiDataCheck, AcceptsWholeFilesAndRefusesCutOrForeignOnes) {
    // An unknown chunk does not count as a track. The length near 4 GiB is chosen for its
    // overflow: added in 32 bits to the 22 bytes before the events, 0xFFFFFFF8 wraps to 14 and
    // would seem to fit.
    const struct {
        const char* what;
        std::string bytes;
        bool ok;
    } cases[] = {
        {"one track", Header() + Track(kEnd, 4), true},
        {"an unknown chunk is stepped over",
         Header() + Track("", 0).replace(0, 4, "XFIL") + Track(kEnd, 4), true},
        {"empty", "", false},
        {"a WAV file", "RIFF\x10\0\0\0WAVEfmt ", false},
        {"header only", Header(), false},
        {"no tracks", Header(0) + Track(kEnd, 4), false},
        {"zero division", std::string("MThd\0\0\0\6\0\0\0\1\0\0", 14) + Track(kEnd, 4), false},
        {"header longer than the file", std::string("MThd\0\0\1\0\0\0\0\1\0\x60", 14), false},
        {"track cut short", Header() + Track(kEnd, 40), false},
        {"track length near 4 GiB", Header() + Track(kEnd, 0xFFFFFFF8u), false},
        {"second track missing", Header(2) + Track(kEnd, 4), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        EXPECT_EQ(
            MidiDataCheck(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &why),
            c.ok);
        // A reason is given exactly when the data is refused.
        EXPECT_EQ(why.empty(), c.ok) << why;
    }
}

TEST(MidiSynthCreate, WithoutASoundFontSaysWhichItTried) {
    std::string why;
    MidiSynthPtr synth = MidiSynthCreate(44100, {"/nonexistent/a.sf2", "/nonexistent/b.sf2"}, &why);
    EXPECT_EQ(synth, nullptr);
    EXPECT_NE(why.find("/nonexistent/a.sf2"), std::string::npos) << why;
    EXPECT_NE(why.find("/nonexistent/b.sf2"), std::string::npos) << why;
}

}  // namespace
}  // namespace vexa::platform
