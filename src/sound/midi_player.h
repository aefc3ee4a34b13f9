// MIDI music and the CD-audio state.
//
// MIDI: one song at a time, process-wide, rendered by the synthesizer of
// platform/midi_synth.h into a looping streamed buffer of our mixer on its
// music line.  The sound thread refills the buffer on each pass
// (MidiRefill); when the song has played its last event it starts again from
// the beginning (MidiReplay), so music repeats until MidiStop, another
// MidiPlay or the end of the program.  The file is read from disk only, never
// from the archives.  Without a SoundFont or without the
// synthesizer the first MidiPlay says so in one line on standard error, and
// MIDI stays silent.
//
// CD audio: the CDPlayer records the track asked for, its play mode, the
// silent flag and the chosen drive, which the commands, the save files and
// the session handling read back.  No CD is played from it.
//
// Everything here is guarded by the sound lock (sound/sound_lock.h); each
// function takes it.
#pragma once

#include <cstdint>
#include <string>

namespace vexa {

// --- MIDI

// Stops what plays, then opens and plays the file.  False, with a line on
// standard error, when it is missing, not a MIDI file, or cut short; nothing
// is open then.  The name is kept for MidiReplay.
bool MidiPlay(const char* file);
// Stops and closes; the kept name is freed.  Always true.
bool MidiStop();
// MidiStop at program exit; frees the synthesizer too.
bool MidiRelease();
// Plays the kept song again from its start; true (nothing when none is kept).
bool MidiReplay();

// The sound thread's step: renders what the buffer has room for, replaying
// the song at its end.  Harmless with nothing open.
void MidiRefill();

// Whether a song is open (the original's device id is not -1), and its name.
bool MidiIsOpen();
std::string MidiFileName();
// How often the open song has started again at its end (tests, the demo).
uint32_t MidiReplayCount();
// The song's position in MIDI ticks (0 when none is open).
int32_t MidiPositionTicks();

// --- CD audio

struct CDPlayer {
    int32_t track = 0;      // 0: none
    uint32_t playMode = 0;  // 1: loop
    uint8_t silent = 0;
    std::string drive;   // the root of the chosen drive; empty until chosen
    bool named = false;  // CDNameSet has run once
};

// The one process-wide player (tests read and reset it).
CDPlayer& CDPlayerGlobal();
// Forgets everything, as at the start of the process (tests).
void CDPlayerReset();

bool CDPlayerPlayRequest(int32_t track, uint32_t mode);
bool CDPlayerStopRequest();
bool CDPlayerStopRequestReset();
uint32_t CDPlayModeGet();
void CDPlayModeSet(uint32_t mode);
void CDPlayerSilentSet(uint8_t flag);
// The first CD drive whose volume label begins with `name` (without regard to
// case) becomes the drive; false when none does.
bool CDDriveFindByVolumeName(const char* name);
void CDPlayerShutdown();

}  // namespace vexa
