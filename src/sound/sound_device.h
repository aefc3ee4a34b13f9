// The sound device: our own mixer standing where the original had
// DirectSound.  One device is opened at start-up; each playing sound slot
// owns one DSoundBuffer, a secondary buffer in the slot's PCM format, and
// the mixer adds every playing buffer into the one output stream (44,100 Hz,
// stereo, 16-bit: the original's primary format) that platform/audio_output
// hands to SDL.
//
// A buffer keeps the original's semantics: volume in hundredths of a
// decibel (0 = as recorded, -10000 = silence), pan, frequency, play once or
// loop, a play cursor and a write cursor in bytes within the buffer, status.
// The wrapper around it keeps the running positions a streaming slot needs
// to keep a looping buffer filled ahead of the play position and to stop it
// once the data has run out (DSoundBufferWritable).
//
// Without a device (no output could be opened) every buffer is created
// without its device buffer and every operation on it does nothing: the game
// runs silent.
//
// Driving by hand: DSoundCreate with `output` false opens the device without
// SDL, and nothing is mixed until DSoundMix is called, so a test or a bench
// mixes exactly the frames it asks for and reads every output sample.
//
// Threads and locks: the wrapper's own fields are the caller's to guard (the
// sound slots use them under the sound lock, sound/sound_lock.h).  The
// mixer's state (the list of device buffers, their data, cursors, volumes
// and status) is guarded by the mixer lock, a leaf below the sound lock that
// the audio thread takes for each pass; so every operation here is safe to
// call from any thread, with or without the sound lock, as long as the
// wrapper itself is alive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sound/sound_source.h"

namespace vexa {

// The output stream's format, the original's primary buffer.
constexpr uint32_t kDSoundOutputRate = 44100;
constexpr uint32_t kDSoundOutputChannels = 2;

// Volumes and pans in hundredths of a decibel.
constexpr int32_t kDSoundVolumeMin = -10000;  // silence
constexpr int32_t kDSoundVolumeMax = 0;
constexpr int32_t kDSoundPanLeft = -10000;  // right channel silent
constexpr int32_t kDSoundPanRight = 10000;  // left channel silent

// Status bits, as the original's device reports them.
constexpr uint32_t kDSoundStatusPlaying = 1;
constexpr uint32_t kDSoundStatusLooping = 4;

// Buffer sizes a device buffer may have (bytes).
constexpr uint32_t kDSoundBufferMinBytes = 4;
constexpr uint32_t kDSoundBufferMaxBytes = 0x0FFFFFFF;

struct DSoundOptions {
    // The configuration's SoundVolumeType: volume factors map to decibels
    // logarithmically instead of linearly (DSoundVolumeFromFactor).
    bool logarithmicVolume = false;
    // Open SDL's audio output and mix on its thread.  False: no output; the
    // mixer runs only inside DSoundMix.
    bool output = true;
};

// Opens the device.  False when the output cannot be opened (the reason in
// `error`, when given): there is then no device, and the caller tells the
// player that the game runs without sound.  Opening while open closes first.
bool DSoundCreate(const DSoundOptions& options = {}, std::string* error = nullptr);
// Closes the output and the device.  Buffers still alive stop sounding and
// do nothing from then on; deleting them later frees only their memory.
// Always false.
bool DSoundRelease();
bool DSoundIsOpen();

// Mixes `frames` output frames into `out` (frames * 2 samples, left first),
// advancing every playing buffer as the audio thread does.  Writes silence
// without a device.  Tests and benches call it on a device opened without
// output; on one with output it competes with the audio thread.
void DSoundMix(int16_t* out, uint32_t frames);

// The device volume for a volume factor: 0 (exactly) gives -10000; any other
// f gives trunc(g * 10000 - 10000) with g = f, or g = log10(f * 10000) / 4
// when `logarithmic`.  False, with *hundredths untouched, when the value is
// not a number or lies outside -10000..0 (a factor outside 0..1), which the
// device refuses.
bool DSoundVolumeFromFactor(double factor, bool logarithmic, int32_t* hundredths);

// The mixer's two lines, as a system mixer has them: every buffer plays on
// the wave-output line (voices, effects, music slots) unless it is put on the
// music line, which carries the MIDI synthesizer (the CD-audio line of the
// volume dialog).  A line's volume scales its buffers' samples linearly,
// kDSoundLineVolumeMax being unchanged and 0 silence.
enum class DSoundLine : uint8_t { Wave = 0, Music = 1 };
constexpr int32_t kDSoundLineVolumeMax = 1000;
// Clamped to 0..kDSoundLineVolumeMax.  Kept across DSoundRelease/DSoundCreate.
void DSoundLineVolumeSet(DSoundLine line, int32_t value);
int32_t DSoundLineVolume(DSoundLine line);

// The device buffer behind a wrapper (the original's IDirectSoundBuffer).
struct DSoundDeviceBuffer;

// One secondary buffer and its streaming bookkeeping.  All running
// positions are byte counts from the start of playback in one unwrapped
// scale: the play position is playBase + lastPlayCursor, the device's write
// position writeBase + lastWriteCursor, and a byte appended at running
// position w lands at buffer offset w % size.
struct DSoundBuffer {
    DSoundBuffer();
    ~DSoundBuffer();  // releases the device buffer: it stops sounding at once
    DSoundBuffer(const DSoundBuffer&) = delete;
    DSoundBuffer& operator=(const DSoundBuffer&) = delete;

    PcmFormat format;                            // as created
    std::unique_ptr<DSoundDeviceBuffer> buffer;  // null when creation failed
    uint32_t size = 0;                           // bytes
    uint32_t writePosition = 0;                  // bytes appended, not wrapped
    uint32_t lastWriteCursor = 0;                // the device's write cursor at the last Writable
    uint32_t writeBase = 0;                      // added to the write cursor for its wraps
    uint32_t lastPlayCursor = 0;                 // the device's play cursor at the last Writable
    uint32_t playBase = 0;                       // added to the play cursor for its wraps
    int32_t endPosition = 0;                     // running position at which the data ends
    uint8_t endSet = 0;                          // 1 once the end position is set
};

// A new wrapper with a device buffer of `size` bytes in `format`, silent
// (all zero), stopped, at volume 0 (as recorded).  Never null; the device
// buffer is null (and every operation does nothing) without a device, for
// a format no buffer takes (PcmFormatIsPlayable) or a size outside
// kDSoundBufferMinBytes..kDSoundBufferMaxBytes.  Writes wrap at `size`; a
// last partial frame (a size that is not a whole number of frames) is never
// played.
std::unique_ptr<DSoundBuffer> DSoundBufferCreate(const PcmFormat& format, uint32_t size);
// Frees the wrapper (and its device buffer) and nulls the pointer.
void DSoundBufferDelete(std::unique_ptr<DSoundBuffer>& buffer);

// Every operation below does nothing, giving false or 0, for a null wrapper
// or one without a device buffer.

// Starts playing from the play cursor: once to the end of the buffer (then
// the buffer stops and its cursor goes back to 0), or looping endlessly.
bool DSoundBufferPlay(DSoundBuffer* buffer, bool looping);
// Stops; the cursor stays where it is.
bool DSoundBufferStop(DSoundBuffer* buffer);
// Status bits: kDSoundStatusPlaying, with kDSoundStatusLooping when looping.
uint32_t DSoundBufferStatus(const DSoundBuffer* buffer);
bool DSoundBufferIsPlaying(const DSoundBuffer* buffer);

// Puts the buffer on a line (the wave-output line when created).
bool DSoundBufferLineSet(DSoundBuffer* buffer, DSoundLine line);

// Sets the volume for a factor (DSoundVolumeFromFactor with the device's
// volume law).  A factor the device refuses leaves the volume as it was and
// gives false.
bool DSoundBufferSetVolume(DSoundBuffer* buffer, double factor);
// The device's own calls, in hundredths of a decibel: a volume outside
// -10000..0 or a pan outside -10000..10000 is refused (false, unchanged).
bool DSoundBufferSetVolumeHundredths(DSoundBuffer* buffer, int32_t hundredths);
int32_t DSoundBufferVolume(const DSoundBuffer* buffer);  // 0 without a device buffer
bool DSoundBufferSetPan(DSoundBuffer* buffer, int32_t pan);
int32_t DSoundBufferPan(const DSoundBuffer* buffer);
// Playback rate in samples a second; 0 goes back to the format's rate.  A
// rate outside 100..200,000 is refused.
bool DSoundBufferSetFrequency(DSoundBuffer* buffer, uint32_t samplesPerSec);
uint32_t DSoundBufferFrequency(const DSoundBuffer* buffer);

// The device's cursors, in bytes within the buffer: the play cursor is the
// next byte the mixer takes; the write cursor is where it is safe to write
// (everything before it has been mixed already).  Either may be null.
bool DSoundBufferCurrentPosition(const DSoundBuffer* buffer, uint32_t* playCursor,
                                 uint32_t* writeCursor);

// Copies n bytes into the buffer at `offset` (wrapping at the end, as one
// lock of two regions and its unlock); the bytes written.  Nothing and 0
// for null data or n = 0; n is cut to the buffer's size.
uint32_t DSoundBufferWrite(DSoundBuffer* buffer, uint32_t offset, const void* data, uint32_t n);
// The same as a success flag, on the device buffer itself.
bool DSoundLockWrite(DSoundDeviceBuffer* buffer, uint32_t offset, const void* data, uint32_t n);
// Writes at writePosition % size and advances writePosition by what was
// written.
uint32_t DSoundBufferAppend(DSoundBuffer* buffer, const void* data, uint32_t n);
// The first call sets the end position to the write position; later calls
// change nothing.  True when the wrapper has a device buffer.
bool DSoundBufferSetEndPosition(DSoundBuffer* buffer);
// Bytes that may be appended now, at most one buffer length ahead of the
// play position; the whole size after an underrun (the device played past
// the data).  Stops the buffer once the play position has passed a set end
// position.  Called once per refill of a streaming slot.
uint32_t DSoundBufferWritable(DSoundBuffer* buffer);

}  // namespace vexa
