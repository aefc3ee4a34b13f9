// The one audio output stream of the program, on SDL2's audio subsystem.
//
// The engine mixes every sound itself (sound/sound_device.h); this is only
// the pipe to the sound card: once open, SDL's audio thread calls the pull
// function whenever it needs more samples, and whatever the function writes
// is what the player hears.  The stream is fixed at 44,100 frames a second,
// two channels, signed 16-bit samples in the machine's byte order; SDL
// converts to whatever the device really takes.
//
// SDL_AUDIODRIVER chooses the driver as usual: "dummy" plays into nothing at
// real-time pace, "disk" writes the stream to SDL_DISKAUDIOFILE.  Tests that
// want exact samples do not open the output at all and mix by hand.
#pragma once

#include <cstdint>
#include <string>

namespace vexa::platform {

constexpr uint32_t kAudioOutputRate = 44100;
constexpr uint32_t kAudioOutputChannels = 2;

// Fills `frames` frames (frames * 2 interleaved samples, left first) at
// `out`.  Runs on SDL's audio thread; it must not wait for anything that may
// wait for the audio (a frame, the window thread).
using AudioPull = void (*)(void* user, int16_t* out, uint32_t frames);

// Opens the default output device and starts pulling.  False, with the
// reason in `error`, when SDL's audio cannot start or no device opens (no
// driver, no sound card, a driver name that does not exist): the caller then
// runs silent.  Opening while open fails.
bool AudioOutputOpen(AudioPull pull, void* user, std::string* error);

// Stops pulling and closes the device; when it returns, the pull function
// is not running and will not be called again.  Harmless when not open.
void AudioOutputClose();

bool AudioOutputIsOpen();

}  // namespace vexa::platform
