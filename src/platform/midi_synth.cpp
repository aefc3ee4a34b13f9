#include "platform/midi_synth.h"

#include <fluidsynth.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vexa::platform {

struct MidiSynth {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_player_t* player = nullptr;
    std::vector<uint8_t> song;
};

namespace {

// FluidSynth's own messages: its errors are worth a line of ours, its
// warnings and chatter (which it prints for every SoundFont quirk) are not.
void LogError(int, const char* message, void*) {
    std::fprintf(stderr, "vexa: MIDI synthesizer: %s\n", message ? message : "");
}

void LogNothing(int, const char*, void*) {}

void LogInstall() {
    static std::once_flag once;
    std::call_once(once, [] {
        fluid_set_log_function(FLUID_PANIC, LogError, nullptr);
        fluid_set_log_function(FLUID_ERR, LogError, nullptr);
        fluid_set_log_function(FLUID_WARN, LogNothing, nullptr);
        fluid_set_log_function(FLUID_INFO, LogNothing, nullptr);
        fluid_set_log_function(FLUID_DBG, LogNothing, nullptr);
    });
}

uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void Say(std::string* error, const char* text) {
    if (error) *error = text;
}

void PlayerDrop(MidiSynth& s) {
    if (!s.player) return;
    fluid_player_stop(s.player);
    delete_fluid_player(s.player);
    s.player = nullptr;
    fluid_synth_all_sounds_off(s.synth, -1);
    fluid_synth_system_reset(s.synth);
}

}  // namespace

void MidiSynthDeleter::operator()(MidiSynth* s) const {
    if (!s) return;
    PlayerDrop(*s);
    if (s->synth) delete_fluid_synth(s->synth);
    if (s->settings) delete_fluid_settings(s->settings);
    delete s;
}

std::vector<std::string> MidiSoundFontCandidates() {
    if (const char* named = std::getenv("VEXA_SOUNDFONT"); named && *named) return {named};
    return {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2",
            "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/soundfonts/default.sf2"};
}

MidiSynthPtr MidiSynthCreate(uint32_t rate, const std::vector<std::string>& soundFonts,
                             std::string* error) {
    LogInstall();
    MidiSynthPtr s(new MidiSynth);
    s->settings = new_fluid_settings();
    if (!s->settings) {
        Say(error, "FluidSynth cannot make its settings");
        return nullptr;
    }
    fluid_settings_setnum(s->settings, "synth.sample-rate", static_cast<double>(rate));
    // The song follows the samples we render, not the wall clock: the mixer
    // pulls ahead of the play position and a stalled thread must not skip.
    fluid_settings_setstr(s->settings, "player.timing-source", "sample");
    fluid_settings_setint(s->settings, "synth.lock-memory", 0);
    fluid_settings_setint(s->settings, "synth.threadsafe-api", 0);
    s->synth = new_fluid_synth(s->settings);
    if (!s->synth) {
        Say(error, "FluidSynth cannot make a synthesizer");
        return nullptr;
    }
    for (const std::string& path : soundFonts) {
        if (path.empty()) continue;
        if (std::FILE* probe = std::fopen(path.c_str(), "rb")) {
            std::fclose(probe);
        } else {
            continue;  // FluidSynth would say so as an error of its own
        }
        if (fluid_synth_sfload(s->synth, path.c_str(), 1) != FLUID_FAILED) return s;
    }
    std::string tried;
    for (const std::string& path : soundFonts) tried += (tried.empty() ? "" : ", ") + path;
    Say(error, ("no General MIDI SoundFont could be loaded (tried " +
                (tried.empty() ? std::string("none") : tried) + ")")
                   .c_str());
    return nullptr;
}

bool MidiDataCheck(const uint8_t* data, size_t size, std::string* error) {
    if (!data || size < 14 || std::memcmp(data, "MThd", 4) != 0) {
        Say(error, "not a MIDI file");
        return false;
    }
    const uint32_t headerLength = BigEndian32(data + 4);
    if (headerLength < 6 || headerLength > size - 8) {
        Say(error, "the MIDI header is cut short");
        return false;
    }
    const uint32_t tracks = uint32_t{data[10]} << 8 | data[11];
    const uint32_t division = uint32_t{data[12]} << 8 | data[13];
    if (tracks == 0 || division == 0) {
        Say(error, "the MIDI file has no tracks or no time division");
        return false;
    }
    size_t at = 8 + size_t{headerLength};
    for (uint32_t t = 0; t < tracks;) {
        if (size - at < 8) {
            Say(error, "the MIDI file is cut short before its last track");
            return false;
        }
        const uint32_t length = BigEndian32(data + at + 4);
        if (length > size - at - 8) {
            Say(error, "a MIDI track is cut short");
            return false;
        }
        // Chunks of other kinds are stepped over, as readers of the format must.
        if (std::memcmp(data + at, "MTrk", 4) == 0) ++t;
        at += 8 + size_t{length};
    }
    return true;
}

bool MidiSynthPlay(MidiSynth& s, const uint8_t* data, size_t size, std::string* error) {
    PlayerDrop(s);
    if (!MidiDataCheck(data, size, error)) return false;
    s.song.assign(data, data + size);
    s.player = new_fluid_player(s.synth);
    if (!s.player || fluid_player_add_mem(s.player, s.song.data(), s.song.size()) != FLUID_OK ||
        fluid_player_play(s.player) != FLUID_OK) {
        PlayerDrop(s);
        Say(error, "FluidSynth cannot play the MIDI file");
        return false;
    }
    return true;
}

void MidiSynthStop(MidiSynth& s) {
    PlayerDrop(s);
}

bool MidiSynthHasSong(const MidiSynth& s) {
    return s.player != nullptr;
}

bool MidiSynthEnded(const MidiSynth& s) {
    if (!s.player) return false;
    if (fluid_player_get_status(s.player) == FLUID_PLAYER_DONE) return true;
    // The player itself reports done only seconds after the last event,
    // once the notes have rung out; a song ends at its last event.
    const int total = fluid_player_get_total_ticks(s.player);
    return total > 0 && fluid_player_get_current_tick(s.player) >= total;
}

int32_t MidiSynthPositionTicks(const MidiSynth& s) {
    return s.player ? fluid_player_get_current_tick(s.player) : 0;
}

int32_t MidiSynthLengthTicks(const MidiSynth& s) {
    return s.player ? fluid_player_get_total_ticks(s.player) : 0;
}

void MidiSynthRender(MidiSynth& s, int16_t* out, uint32_t frames) {
    // In slices, so that the player's events (sent once per slice) keep a
    // fine time grid whatever the caller asks for at once.
    constexpr uint32_t kSlice = 64;
    while (frames > 0) {
        const uint32_t n = frames < kSlice ? frames : kSlice;
        fluid_synth_write_s16(s.synth, static_cast<int>(n), out, 0, 2, out, 1, 2);
        out += size_t{n} * 2;
        frames -= n;
    }
}

}  // namespace vexa::platform
