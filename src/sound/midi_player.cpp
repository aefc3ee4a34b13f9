#include "sound/midi_player.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/file_reader.h"
#include "platform/cd_drives.h"
#include "platform/midi_synth.h"
#include "platform/sjis.h"
#include "sound/sound_device.h"
#include "sound/sound_lock.h"

namespace vexa {

namespace {

// Two seconds of output ahead of the play position: the sound thread comes
// by every 100 ms, and a pass held up on a loaded machine is not heard.
constexpr uint32_t kMidiBufferBytes = kDSoundOutputRate * kDSoundOutputChannels * 2 * 2;
constexpr uint32_t kMidiChunkFrames = 1024;

struct MidiState {
    platform::MidiSynthPtr synth;
    bool synthTried = false;
    bool open = false;
    std::string fileName;
    std::vector<uint8_t> song;
    std::unique_ptr<DSoundBuffer> buffer;
    uint32_t replays = 0;
};

MidiState& State() {
    static MidiState state;
    return state;
}

std::string Shown(const std::string& name) {
    return platform::Cp932ToUtf8(name);
}

// The synthesizer, made at the first song; without it MIDI is silent, which
// is said once.
platform::MidiSynth* Synth(MidiState& m) {
    if (!m.synthTried) {
        m.synthTried = true;
        std::string why;
        m.synth =
            platform::MidiSynthCreate(kDSoundOutputRate, platform::MidiSoundFontCandidates(), &why);
        if (!m.synth) std::fprintf(stderr, "vexa: MIDI music is silent: %s\n", why.c_str());
    }
    return m.synth.get();
}

void Close(MidiState& m) {
    if (m.synth) platform::MidiSynthStop(*m.synth);
    DSoundBufferDelete(m.buffer);
    m.open = false;
    m.fileName.clear();
    m.song.clear();
    m.replays = 0;
}

void Refill(MidiState& m) {
    if (!m.open || !m.synth || !m.buffer) return;
    uint32_t frames = DSoundBufferWritable(m.buffer.get()) / 4;
    std::vector<int16_t> chunk(size_t{kMidiChunkFrames} * 2);
    while (frames > 0) {
        if (platform::MidiSynthEnded(*m.synth)) {
            // The end of the song starts it again, as the original's end
            // notification did; a stop never gets here.
            if (!platform::MidiSynthPlay(*m.synth, m.song.data(), m.song.size(), nullptr)) {
                Close(m);
                return;
            }
            ++m.replays;
        }
        const uint32_t n = std::min(frames, kMidiChunkFrames);
        platform::MidiSynthRender(*m.synth, chunk.data(), n);
        DSoundBufferAppend(m.buffer.get(), chunk.data(), n * 4);
        frames -= n;
    }
}

// The song's bytes, from the file on disk only: MIDI music was always played
// straight from a file beside the game, never out of its archives.  False
// when there is no such file; an empty or unreadable one gives no bytes,
// which the MIDI check then refuses.
bool ReadSong(const char* file, std::vector<uint8_t>& bytes) {
    bytes.clear();
    FileReader reader;
    if (!reader.Open(file, false)) return false;
    // The size is checked before anything is allocated for it.
    const int64_t size = reader.GetSize();
    if (size > 0 && size <= int64_t{0x7FFFFFFF}) {
        bytes.resize(static_cast<size_t>(size));
        bytes.resize(reader.Read(bytes.data(), static_cast<uint32_t>(size)));
    }
    reader.Close();
    return true;
}

}  // namespace

bool MidiPlay(const char* file) {
    MidiStop();
    if (!file || !*file) return false;
    // Read outside the lock: the sound thread need not wait for the disk.
    std::vector<uint8_t> bytes;
    if (!ReadSong(file, bytes)) {
        std::fprintf(stderr, "vexa: MIDI file %s not found\n", Shown(file).c_str());
        return false;
    }
    std::string why;
    if (!platform::MidiDataCheck(bytes.data(), bytes.size(), &why)) {
        std::fprintf(stderr, "vexa: MIDI file %s cannot be played: %s\n", Shown(file).c_str(),
                     why.c_str());
        return false;
    }
    SoundLockGuard hold;
    MidiState& m = State();
    Close(m);  // another thread may have started one meanwhile
    platform::MidiSynth* synth = Synth(m);
    if (!synth) return false;
    if (!platform::MidiSynthPlay(*synth, bytes.data(), bytes.size(), &why)) {
        std::fprintf(stderr, "vexa: MIDI file %s cannot be played: %s\n", Shown(file).c_str(),
                     why.c_str());
        return false;
    }
    m.open = true;
    m.fileName = file;
    m.song = std::move(bytes);
    PcmFormat format;
    format.formatTag = 1;
    format.channels = static_cast<uint16_t>(kDSoundOutputChannels);
    format.samplesPerSec = kDSoundOutputRate;
    format.bitsPerSample = 16;
    format.blockAlign = static_cast<uint16_t>(format.channels * 2);
    format.avgBytesPerSec = format.samplesPerSec * format.blockAlign;
    m.buffer = DSoundBufferCreate(format, kMidiBufferBytes);
    DSoundBufferLineSet(m.buffer.get(), DSoundLine::Music);
    Refill(m);
    DSoundBufferPlay(m.buffer.get(), true);
    return true;
}

bool MidiStop() {
    SoundLockGuard hold;
    Close(State());
    return true;
}

bool MidiRelease() {
    SoundLockGuard hold;
    MidiState& m = State();
    Close(m);
    m.synth.reset();
    m.synthTried = false;
    return true;
}

bool MidiReplay() {
    SoundLockGuard hold;
    MidiState& m = State();
    if (!m.open || !m.synth) return true;
    if (platform::MidiSynthPlay(*m.synth, m.song.data(), m.song.size(), nullptr))
        ++m.replays;
    else
        Close(m);
    return true;
}

void MidiRefill() {
    SoundLockGuard hold;
    Refill(State());
}

bool MidiIsOpen() {
    SoundLockGuard hold;
    return State().open;
}

std::string MidiFileName() {
    SoundLockGuard hold;
    return State().fileName;
}

uint32_t MidiReplayCount() {
    SoundLockGuard hold;
    return State().replays;
}

int32_t MidiPositionTicks() {
    SoundLockGuard hold;
    MidiState& m = State();
    return m.open && m.synth ? platform::MidiSynthPositionTicks(*m.synth) : 0;
}

// ------------------------------------------------------------------ CD audio

namespace {

bool g_cdNotPlayedSaid = false;

}  // namespace

CDPlayer& CDPlayerGlobal() {
    static CDPlayer player;
    return player;
}

void CDPlayerReset() {
    SoundLockGuard hold;
    CDPlayerGlobal() = CDPlayer{};
}

bool CDPlayerPlayRequest(int32_t track, uint32_t mode) {
    SoundLockGuard hold;
    CDPlayer& cd = CDPlayerGlobal();
    if (track == cd.track) return true;
    cd.track = track;
    cd.playMode = mode;
    if (track != 0 && !g_cdNotPlayedSaid) {
        g_cdNotPlayedSaid = true;
        std::fprintf(stderr, "vexa: CD-audio tracks are recorded, not played (track %d asked)\n",
                     track);
    }
    return true;
}

bool CDPlayerStopRequest() {
    SoundLockGuard hold;
    CDPlayerGlobal().track = 0;
    return true;
}

bool CDPlayerStopRequestReset() {
    return CDPlayerStopRequest();
}

uint32_t CDPlayModeGet() {
    SoundLockGuard hold;
    return CDPlayerGlobal().playMode;
}

void CDPlayModeSet(uint32_t mode) {
    SoundLockGuard hold;
    CDPlayerGlobal().playMode = mode;
}

void CDPlayerSilentSet(uint8_t flag) {
    SoundLockGuard hold;
    CDPlayer& cd = CDPlayerGlobal();
    cd.silent = flag;
    if (flag) return;
    // Leaving silence asks for a looping track again; anything else stops.
    if (!(cd.track >= 1 && cd.playMode == 1)) cd.track = 0;
}

bool CDDriveFindByVolumeName(const char* name) {
    if (!name) return false;
    const std::string wanted = platform::Cp932ToUtf8(name);
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    for (const platform::CdDrive& drive : platform::CdDrivesList()) {
        if (drive.label.size() < wanted.size()) continue;
        if (!std::equal(wanted.begin(), wanted.end(), drive.label.begin(),
                        [&](char a, char b) { return lower(a) == lower(b); }))
            continue;
        SoundLockGuard hold;
        CDPlayerGlobal().drive = drive.root;
        return true;
    }
    return false;
}

void CDPlayerShutdown() {}

}  // namespace vexa
