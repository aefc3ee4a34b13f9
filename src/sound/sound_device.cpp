#include "sound/sound_device.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/audio_output.h"

namespace vexa {

// One device buffer: its bytes, its cursor and how it sounds.  Every field is
// guarded by the mixer lock.
struct DSoundDeviceBuffer {
    PcmFormat format;
    std::vector<uint8_t> data;  // the buffer's bytes; writes wrap at data.size()
    uint32_t frameBytes = 0;
    uint32_t frames = 0;  // whole frames the buffer plays
    bool playing = false;
    bool looping = false;
    bool released = false;  // the device was closed under it
    // The play position in frames, 32.32 fixed point: the fraction carries
    // a rate that differs from the output's.
    uint64_t position = 0;
    int32_t volume = 0;
    int32_t pan = 0;
    uint32_t frequency = 0;  // 0: the format's rate
    float gainLeft = 1.0f;
    float gainRight = 1.0f;
    DSoundLine line = DSoundLine::Wave;
    float lineGain = 1.0f;  // the line's volume, taken at each pass
};

namespace {

// The mixer lock guards everything here and every DSoundDeviceBuffer.  It is
// a leaf: nothing is taken while it is held, so buffer calls may be made
// under the sound lock and the audio thread waits for nothing else.
struct Mixer {
    std::mutex lock;
    bool open = false;
    bool output = false;
    bool logarithmic = false;
    std::vector<DSoundDeviceBuffer*> live;  // the buffers of the open device
    std::vector<float> sum;                 // one pass's mix, before clipping
    // The two lines' volumes (0..kDSoundLineVolumeMax), kept while the
    // device closes and opens again, as a system mixer keeps them.
    int32_t lineVolume[2] = {kDSoundLineVolumeMax, kDSoundLineVolumeMax};
};

size_t LineIndex(DSoundLine line) {
    return line == DSoundLine::Music ? 1 : 0;
}

// Never destroyed: a buffer freed while the process ends (or the audio
// thread's last pass) may still take the lock.
alignas(Mixer) unsigned char g_mixerStorage[sizeof(Mixer)];
Mixer* const g_mixer = ::new (g_mixerStorage) Mixer;

Mixer& TheMixer() {
    return *g_mixer;
}

float GainOf(int32_t hundredths) {
    if (hundredths <= kDSoundVolumeMin) return 0.0f;
    return static_cast<float>(std::pow(10.0, hundredths / 2000.0));
}

void GainsUpdate(DSoundDeviceBuffer& b) {
    const float volume = GainOf(b.volume);
    // A pan lowers the other side only; the centre plays both at full level.
    b.gainLeft = b.pan > 0 ? volume * GainOf(-b.pan) : volume;
    b.gainRight = b.pan < 0 ? volume * GainOf(b.pan) : volume;
}

uint32_t RateOf(const DSoundDeviceBuffer& b) {
    return b.frequency != 0 ? b.frequency : b.format.samplesPerSec;
}

template <int Bits>
float SampleAt(const uint8_t* p) {
    if constexpr (Bits == 8) {
        return static_cast<float>((static_cast<int>(p[0]) - 128) * 256);
    } else if constexpr (std::endian::native == std::endian::little) {
        int16_t v;
        std::memcpy(&v, p, sizeof v);
        return static_cast<float>(v);
    } else {
        return static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8)));
    }
}

// Adds `frames` output frames of one playing buffer into `sum`.
template <int Channels, int Bits, bool Resample>
void MixInto(DSoundDeviceBuffer& b, float* sum, uint32_t frames) {
    constexpr uint32_t kFrameBytes = Channels * Bits / 8;
    constexpr uint32_t kSampleBytes = Bits / 8;
    const uint8_t* data = b.data.data();
    const uint64_t length = uint64_t{b.frames} << 32;
    const uint64_t step =
        Resample ? (uint64_t{RateOf(b)} << 32) / kDSoundOutputRate : uint64_t{1} << 32;
    const float gainLeft = b.gainLeft * b.lineGain;
    const float gainRight = b.gainRight * b.lineGain;
    uint64_t position = b.position;
    uint32_t i = 0;
    while (i < frames) {
        if (position >= length) {
            if (!b.looping) {
                // Played once to the end: the buffer stops and its cursor
                // goes back to the start.
                b.playing = false;
                position = 0;
                break;
            }
            position %= length;
        }
        // The frames that fit before the end of the buffer, mixed without
        // asking about the end each time.
        const uint64_t fit = (length - position + step - 1) / step;
        const uint32_t run = static_cast<uint32_t>(std::min<uint64_t>(frames - i, fit));
        float* out = sum + size_t{i} * 2;
        if constexpr (!Resample) {
            // The common case, one source frame per output frame, written so
            // that the compiler may do several frames at once.
            const uint8_t* __restrict here = data + (position >> 32) * kFrameBytes;
            float* __restrict to = out;
            for (uint32_t k = 0; k < run; ++k) {
                const float left = SampleAt<Bits>(here + size_t{k} * kFrameBytes);
                const float right =
                    Channels == 2 ? SampleAt<Bits>(here + size_t{k} * kFrameBytes + kSampleBytes)
                                  : left;
                to[2 * k] += left * gainLeft;
                to[2 * k + 1] += right * gainRight;
            }
            position += uint64_t{run} << 32;
        } else {
            for (uint32_t k = 0; k < run; ++k, position += step) {
                const uint32_t index = static_cast<uint32_t>(position >> 32);
                const uint8_t* here = data + size_t{index} * kFrameBytes;
                float left = SampleAt<Bits>(here);
                float right = Channels == 2 ? SampleAt<Bits>(here + kSampleBytes) : left;
                const auto fraction = static_cast<uint32_t>(position);
                if (fraction != 0) {
                    // Linear between this frame and the next (the first
                    // again when looping; the last is held at the end).
                    uint32_t next = index + 1;
                    if (next >= b.frames) next = b.looping ? 0 : index;
                    const uint8_t* there = data + size_t{next} * kFrameBytes;
                    const float t = static_cast<float>(fraction) * (1.0f / 4294967296.0f);
                    const float nextLeft = SampleAt<Bits>(there);
                    const float nextRight =
                        Channels == 2 ? SampleAt<Bits>(there + kSampleBytes) : nextLeft;
                    left += (nextLeft - left) * t;
                    right += (nextRight - right) * t;
                }
                out[2 * k] += left * gainLeft;
                out[2 * k + 1] += right * gainRight;
            }
        }
        i += run;
    }
    if (b.playing && b.looping && position >= length) position %= length;
    b.position = position;
}

void MixBuffer(DSoundDeviceBuffer& b, float* sum, uint32_t frames) {
    const bool resample = RateOf(b) != kDSoundOutputRate;
    const int kind = (b.format.channels == 2 ? 2 : 0) + (b.format.bitsPerSample == 16 ? 1 : 0);
    switch (kind * 2 + (resample ? 1 : 0)) {
        case 0:
            MixInto<1, 8, false>(b, sum, frames);
            break;
        case 1:
            MixInto<1, 8, true>(b, sum, frames);
            break;
        case 2:
            MixInto<1, 16, false>(b, sum, frames);
            break;
        case 3:
            MixInto<1, 16, true>(b, sum, frames);
            break;
        case 4:
            MixInto<2, 8, false>(b, sum, frames);
            break;
        case 5:
            MixInto<2, 8, true>(b, sum, frames);
            break;
        case 6:
            MixInto<2, 16, false>(b, sum, frames);
            break;
        default:
            MixInto<2, 16, true>(b, sum, frames);
            break;
    }
}

void MixLocked(Mixer& mixer, int16_t* out, uint32_t frames) {
    // In passes of a bounded size, so one large request does not grow the
    // scratch without end.
    constexpr uint32_t kPass = 4096;
    while (frames > 0) {
        const uint32_t n = std::min(frames, kPass);
        mixer.sum.assign(size_t{n} * 2, 0.0f);
        if (mixer.open) {
            for (DSoundDeviceBuffer* b : mixer.live) {
                if (!b->playing || b->frames == 0 || RateOf(*b) == 0) continue;
                b->lineGain = static_cast<float>(mixer.lineVolume[LineIndex(b->line)]) /
                              static_cast<float>(kDSoundLineVolumeMax);
                MixBuffer(*b, mixer.sum.data(), n);
            }
        }
        for (size_t i = 0; i < size_t{n} * 2; ++i) {
            // Clipped, then rounded half away from zero.
            const float v = std::clamp(mixer.sum[i], -32768.0f, 32767.0f);
            out[i] = static_cast<int16_t>(v >= 0.0f ? v + 0.5f : v - 0.5f);
        }
        out += size_t{n} * 2;
        frames -= n;
    }
}

void Pull(void* user, int16_t* out, uint32_t frames) {
    auto* mixer = static_cast<Mixer*>(user);
    std::lock_guard<std::mutex> hold(mixer->lock);
    MixLocked(*mixer, out, frames);
}

// The device buffer behind a wrapper, when there is one that still sounds.
DSoundDeviceBuffer* Live(const DSoundBuffer* buffer) {
    if (!buffer || !buffer->buffer || buffer->buffer->released) return nullptr;
    return buffer->buffer.get();
}

uint32_t CopyIn(DSoundDeviceBuffer& b, uint32_t offset, const uint8_t* data, uint32_t n) {
    // One lock of up to two regions: to the end of the buffer, then from its
    // start.  A lock larger than the buffer or beyond its end is refused.
    const auto size = static_cast<uint32_t>(b.data.size());
    if (offset >= size || n > size) return 0;
    const uint32_t first = std::min(n, size - offset);
    std::memcpy(b.data.data() + offset, data, first);
    if (n > first) std::memcpy(b.data.data(), data + first, n - first);
    return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// The device

bool DSoundCreate(const DSoundOptions& options, std::string* error) {
    DSoundRelease();
    Mixer& mixer = TheMixer();
    {
        std::lock_guard<std::mutex> hold(mixer.lock);
        mixer.open = true;
        mixer.output = options.output;
        mixer.logarithmic = options.logarithmicVolume;
    }
    if (!options.output) return true;
    std::string why;
    if (platform::AudioOutputOpen(Pull, &mixer, &why)) return true;
    {
        std::lock_guard<std::mutex> hold(mixer.lock);
        mixer.open = false;
        mixer.output = false;
    }
    if (error) *error = why;
    return false;
}

bool DSoundRelease() {
    Mixer& mixer = TheMixer();
    bool output = false;
    {
        std::lock_guard<std::mutex> hold(mixer.lock);
        output = mixer.output;
    }
    // Closed outside the mixer lock: closing waits for a pass under way,
    // which takes that lock.
    if (output) platform::AudioOutputClose();
    std::lock_guard<std::mutex> hold(mixer.lock);
    for (DSoundDeviceBuffer* b : mixer.live) {
        b->released = true;
        b->playing = false;
    }
    mixer.live.clear();
    mixer.open = false;
    mixer.output = false;
    return false;
}

bool DSoundIsOpen() {
    Mixer& mixer = TheMixer();
    std::lock_guard<std::mutex> hold(mixer.lock);
    return mixer.open;
}

void DSoundMix(int16_t* out, uint32_t frames) {
    if (!out) return;
    Pull(&TheMixer(), out, frames);
}

bool DSoundVolumeFromFactor(double factor, bool logarithmic, int32_t* hundredths) {
    double value = 0.0;
    if (factor == 0.0) {
        value = kDSoundVolumeMin;
    } else {
        const double g = logarithmic ? std::log10(factor * 10000.0) * 0.25 : factor;
        value = std::trunc(g * 10000.0 - 10000.0);
    }
    // NaN (the log of a negative factor) and values outside the device's
    // range never reach an integer conversion.
    if (!(value >= kDSoundVolumeMin && value <= kDSoundVolumeMax)) return false;
    if (hundredths) *hundredths = static_cast<int32_t>(value);
    return true;
}

// ---------------------------------------------------------------------------
// Buffers

DSoundBuffer::DSoundBuffer() = default;

DSoundBuffer::~DSoundBuffer() {
    if (!buffer) return;
    Mixer& mixer = TheMixer();
    std::lock_guard<std::mutex> hold(mixer.lock);
    auto& live = mixer.live;
    live.erase(std::remove(live.begin(), live.end(), buffer.get()), live.end());
}

std::unique_ptr<DSoundBuffer> DSoundBufferCreate(const PcmFormat& format, uint32_t size) {
    auto wrapper = std::make_unique<DSoundBuffer>();
    wrapper->format = format;
    wrapper->size = size;
    if (!PcmFormatIsPlayable(format) || size < kDSoundBufferMinBytes ||
        size > kDSoundBufferMaxBytes)
        return wrapper;
    Mixer& mixer = TheMixer();
    {
        std::lock_guard<std::mutex> hold(mixer.lock);
        if (!mixer.open) return wrapper;
    }
    // The bytes are made outside the lock: a long static sound is large.
    auto device = std::make_unique<DSoundDeviceBuffer>();
    device->format = format;
    device->data.assign(size, format.bitsPerSample == 8 ? 0x80 : 0x00);
    device->frameBytes = format.blockAlign;
    device->frames = size / format.blockAlign;
    std::lock_guard<std::mutex> hold(mixer.lock);
    if (!mixer.open) return wrapper;
    mixer.live.push_back(device.get());
    wrapper->buffer = std::move(device);
    return wrapper;
}

void DSoundBufferDelete(std::unique_ptr<DSoundBuffer>& buffer) {
    buffer.reset();
}

bool DSoundBufferPlay(DSoundBuffer* buffer, bool looping) {
    std::lock_guard<std::mutex> hold(TheMixer().lock);
    DSoundDeviceBuffer* b = Live(buffer);
    if (!b) return false;
    b->playing = true;
    b->looping = looping;
    return true;
}

bool DSoundBufferStop(DSoundBuffer* buffer) {
    std::lock_guard<std::mutex> hold(TheMixer().lock);
    DSoundDeviceBuffer* b = Live(buffer);
    if (!b) return false;
    b->playing = false;
    return true;
}

uint32_t DSoundBufferStatus(const DSoundBuffer* buffer) {
    std::lock_guard<std::mutex> hold(TheMixer().lock);
    const DSoundDeviceBuffer* b = Live(buffer);
    if (!b || !b->playing) return 0;
    return kDSoundStatusPlaying | (b->looping ? kDSoundStatusLooping : 0);
}

bool DSoundBufferIsPlaying(const DSoundBuffer* buffer) {
    return (DSoundBufferStatus(buffer) & (kDSoundStatusPlaying | kDSoundStatusLooping)) != 0;
}

bool DSoundBufferLineSet(DSoundBuffer* buffer, DSoundLine line) {
    std::lock_guard<std::mutex> hold(TheMixer().lock);
    DSoundDeviceBuffer* b = Live(buffer);
    if (!b) return false;
    b->line = line;
    return true;
}

void DSoundLineVolumeSet(DSoundLine line, int32_t value) {
    std::lock_guard<std::mutex> hold(TheMixer().lock);
    TheMixer().lineVolume[LineIndex(line)] = std::clamp(value, 0, kDSoundLineVolumeMax);
}

int32_t DSoundLineVolume(DSoundLine line) {
    std::lock_guard<std::mutex> hold(TheMixer().lock);
    return TheMixer().lineVolume[LineIndex(line)];
}

bool DSoundBufferSetVolume(DSoundBuffer* buffer, double factor) {
    bool logarithmic = false;
    {
        std::lock_guard<std::mutex> hold(TheMixer().lock);
        if (!Live(buffer)) return false;
        logarithmic = TheMixer().logarithmic;
    }
    int32_t hundredths = 0;
    if (!DSoundVolumeFromFactor(factor, logarithmic, &hundredths)) return false;
    return DSoundBufferSetVolumeHundredths(buffer, hundredths);
}

bool DSoundBufferSetVolumeHundredths(DSoundBuffer* buffer, int32_t hundredths) {
    std::lock_guard<std::mutex> hold(TheMixer().lock);
    DSoundDeviceBuffer* b = Live(buffer);
    if (!b || hundredths < kDSoundVolumeMin || hundredths > kDSoundVolumeMax) return false;
    b->volume = hundredths;
    GainsUpdate(*b);
    return true;
}

int32_t DSoundBufferVolume(const DSoundBuffer* buffer) {
    std::lock_guard<std::mutex> hold(TheMixer().lock);
    const DSoundDeviceBuffer* b = Live(buffer);
    return b ? b->volume : 0;
}

bool DSoundBufferSetPan(DSoundBuffer* buffer, int32_t pan) {
    std::lock_guard<std::mutex> hold(TheMixer().lock);
    DSoundDeviceBuffer* b = Live(buffer);
    if (!b || pan < kDSoundPanLeft || pan > kDSoundPanRight) return false;
    b->pan = pan;
    GainsUpdate(*b);
    return true;
}

int32_t DSoundBufferPan(const DSoundBuffer* buffer) {
    std::lock_guard<std::mutex> hold(TheMixer().lock);
    const DSoundDeviceBuffer* b = Live(buffer);
    return b ? b->pan : 0;
}

bool DSoundBufferSetFrequency(DSoundBuffer* buffer, uint32_t samplesPerSec) {
    std::lock_guard<std::mutex> hold(TheMixer().lock);
    DSoundDeviceBuffer* b = Live(buffer);
    if (!b) return false;
    if (samplesPerSec != 0 && (samplesPerSec < 100 || samplesPerSec > 200000)) return false;
    b->frequency = samplesPerSec;
    return true;
}

uint32_t DSoundBufferFrequency(const DSoundBuffer* buffer) {
    std::lock_guard<std::mutex> hold(TheMixer().lock);
    const DSoundDeviceBuffer* b = Live(buffer);
    return b ? RateOf(*b) : 0;
}

bool DSoundBufferCurrentPosition(const DSoundBuffer* buffer, uint32_t* playCursor,
                                 uint32_t* writeCursor) {
    std::lock_guard<std::mutex> hold(TheMixer().lock);
    const DSoundDeviceBuffer* b = Live(buffer);
    if (!b) return false;
    // Everything before the play cursor has been mixed already, so that is
    // also the first byte it is safe to write.
    const auto frame = static_cast<uint32_t>(b->position >> 32);
    const uint32_t cursor = b->frames > 0 ? (frame % b->frames) * b->frameBytes : 0;
    if (playCursor) *playCursor = cursor;
    if (writeCursor) *writeCursor = cursor;
    return true;
}

uint32_t DSoundBufferWrite(DSoundBuffer* buffer, uint32_t offset, const void* data, uint32_t n) {
    if (!data || n == 0) return 0;
    std::lock_guard<std::mutex> hold(TheMixer().lock);
    DSoundDeviceBuffer* b = Live(buffer);
    if (!b) return 0;
    return CopyIn(*b, offset, static_cast<const uint8_t*>(data), n);
}

bool DSoundLockWrite(DSoundDeviceBuffer* buffer, uint32_t offset, const void* data, uint32_t n) {
    if (!buffer || !data) return false;
    std::lock_guard<std::mutex> hold(TheMixer().lock);
    if (buffer->released) return false;
    return n == 0 || CopyIn(*buffer, offset, static_cast<const uint8_t*>(data), n) == n;
}

uint32_t DSoundBufferAppend(DSoundBuffer* buffer, const void* data, uint32_t n) {
    if (!buffer || !buffer->buffer || buffer->size == 0) return 0;
    const uint32_t written =
        DSoundBufferWrite(buffer, buffer->writePosition % buffer->size, data, n);
    buffer->writePosition += written;
    return written;
}

bool DSoundBufferSetEndPosition(DSoundBuffer* buffer) {
    {
        std::lock_guard<std::mutex> hold(TheMixer().lock);
        if (!Live(buffer)) return false;
    }
    if (!buffer->endSet) {
        buffer->endPosition = static_cast<int32_t>(buffer->writePosition);
        buffer->endSet = 1;
    }
    return true;
}

uint32_t DSoundBufferWritable(DSoundBuffer* buffer) {
    uint32_t playCursor = 0;
    uint32_t writeCursor = 0;
    if (!buffer || !DSoundBufferCurrentPosition(buffer, &playCursor, &writeCursor)) return 0;
    DSoundBuffer& w = *buffer;
    const uint32_t size = w.size;
    if (size == 0) return 0;

    // A cursor below the last one has wrapped.
    if (playCursor < w.lastPlayCursor) w.playBase += size;
    if (writeCursor < w.lastWriteCursor) w.writeBase += size;
    w.lastPlayCursor = playCursor;
    w.lastWriteCursor = writeCursor;

    // Keep the numbers small; their differences stay as they were.
    if (w.playBase >= size && w.writeBase >= size && w.writePosition >= size) {
        w.playBase -= size;
        w.writeBase -= size;
        w.writePosition -= size;
        if (w.endSet) w.endPosition = static_cast<int32_t>(int64_t{w.endPosition} - size);
    }

    const uint32_t limit = size + w.playBase + w.lastPlayCursor;
    uint32_t result = 0;
    if (w.writeBase + w.lastWriteCursor > w.writePosition) {
        // Underrun: the device played past the data.  Everything restarts
        // within one buffer length and the whole buffer is to be refilled.
        // The end position moves with the play position, so a sound whose
        // data ran out still stops once it has been played past.
        const uint32_t playDrop = w.playBase - w.playBase % size;
        w.playBase %= size;
        w.writeBase %= size;
        w.writePosition %= size;
        if (w.endSet) {
            const int64_t end = int64_t{w.endPosition} - playDrop;
            w.endPosition = static_cast<int32_t>(std::max<int64_t>(end, INT32_MIN));
        }
        result = size;
    } else if (w.writePosition < limit) {
        result = limit - w.writePosition;
    }

    if (w.endSet &&
        (w.endPosition < 0 || int64_t{w.endPosition} < int64_t{w.playBase} + w.lastPlayCursor))
        DSoundBufferStop(buffer);
    return result;
}

}  // namespace vexa
