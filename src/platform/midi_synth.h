// The MIDI synthesizer: FluidSynth with a General MIDI SoundFont, playing a
// standard MIDI file held in memory and rendering it as 16-bit stereo PCM
// on demand.  It has no thread and no output of its own: the sound layer
// pulls samples into a streamed buffer of our mixer (sound/midi_player.h),
// so the mixer's volumes and the sound thread's pace apply to it.
//
// The synthesizer's time is the samples rendered: the song advances only as
// fast as Render is called.  Nothing here is thread-safe; the caller guards
// a synthesizer with one lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vexa::platform {

struct MidiSynth;
struct MidiSynthDeleter {
    void operator()(MidiSynth* synth) const;
};
using MidiSynthPtr = std::unique_ptr<MidiSynth, MidiSynthDeleter>;

// The SoundFonts tried in order: VEXA_SOUNDFONT when set (alone), else the
// General MIDI SoundFonts the Debian packages install.
std::vector<std::string> MidiSoundFontCandidates();

// A synthesizer rendering at `rate` frames a second with the first SoundFont
// of `soundFonts` that loads.  Null, with the reason in `error`, when none
// loads.
MidiSynthPtr MidiSynthCreate(uint32_t rate, const std::vector<std::string>& soundFonts,
                             std::string* error);

// Whether the bytes are a standard MIDI file whose header and track chunks
// all lie within them: "MThd" with a header of at least 6 bytes, at least one
// track, a non-zero time division, and every announced "MTrk" chunk whole.
// False with the reason in `error`.
bool MidiDataCheck(const uint8_t* data, size_t size, std::string* error);

// Starts the song from its beginning, stopping whatever played.  The bytes
// are copied.  False (nothing playing) when MidiDataCheck refuses them.
bool MidiSynthPlay(MidiSynth& synth, const uint8_t* data, size_t size, std::string* error);
// Stops the song and silences every voice at once.  Harmless when stopped.
void MidiSynthStop(MidiSynth& synth);
// A song was started and has not been stopped; it may have ended.
bool MidiSynthHasSong(const MidiSynth& synth);
// The song has reached its last event (its length in ticks).  Notes may
// still ring out.
bool MidiSynthEnded(const MidiSynth& synth);
// The song's position and length in MIDI ticks; 0 without a song.
int32_t MidiSynthPositionTicks(const MidiSynth& synth);
int32_t MidiSynthLengthTicks(const MidiSynth& synth);

// Renders `frames` frames (left first) at `out`, advancing the song.
// Silence, still rendered, after the song or without one.
void MidiSynthRender(MidiSynth& synth, int16_t* out, uint32_t frames);

}  // namespace vexa::platform
