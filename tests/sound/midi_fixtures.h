// Standard MIDI files made in the test: one track of notes on channel 0.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/archive_bytes.h"

namespace vexa::test {

struct MidiNote {
    uint8_t pitch = 60;  // 0: a rest
    uint32_t ms = 100;
};

// A format-0 file at 500,000 us a quarter and 1000 ticks a quarter, so one
// tick is half a millisecond.  `tailMs` of silence precede the end of track.
inline std::string MidiBytes(const std::vector<MidiNote>& notes, uint32_t tailMs = 0,
                             uint8_t program = 0) {
    auto be32 = [](std::string& s, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
    };
    auto delta = [](std::string& s, uint32_t v) {
        char bytes[5];
        int n = 0;
        do {
            bytes[n++] = static_cast<char>(v & 0x7F);
            v >>= 7;
        } while (v != 0);
        while (n > 1) s += static_cast<char>(bytes[--n] | 0x80);
        s += bytes[0];
    };
    std::string track;
    track += std::string("\x00\xFF\x51\x03\x07\xA1\x20", 7);
    track += std::string("\x00\xC0", 2) + static_cast<char>(program);
    uint32_t pending = 0;
    for (const MidiNote& note : notes) {
        const uint32_t ticks = note.ms * 2;
        if (note.pitch == 0) {
            pending += ticks;
            continue;
        }
        delta(track, pending);
        track += std::string("\x90", 1) + static_cast<char>(note.pitch) + '\x70';
        delta(track, ticks);
        track += std::string("\x80", 1) + static_cast<char>(note.pitch) + '\x00';
        pending = 0;
    }
    delta(track, pending + tailMs * 2);
    track += std::string("\xFF\x2F\x00", 3);
    std::string file = "MThd";
    be32(file, 6);
    file += std::string("\x00\x00\x00\x01\x03\xE8", 6);
    file += "MTrk";
    be32(file, static_cast<uint32_t>(track.size()));
    return file + track;
}

}  // namespace vexa::test
