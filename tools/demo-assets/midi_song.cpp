// The demo's MIDI song: a short music-box tune in a standard MIDI file of
// one track, written note by note so the synthesizer has something to play.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "demo_assets.h"

namespace demo_assets {

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// A delta time as the format's variable-length number.
void PutDelta(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t bytes[5];
    int n = 0;
    do {
        bytes[n++] = static_cast<uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n > 1) out.push_back(static_cast<uint8_t>(bytes[--n] | 0x80));
    out.push_back(bytes[0]);
}

bool MakeSong(const std::string& folder) {
    constexpr uint32_t kDivision = 480;  // ticks per quarter note
    // Pitch and length in eighths; 0 is a rest.
    const int tune[][2] = {{72, 2}, {76, 2}, {79, 2}, {76, 2}, {77, 2}, {74, 2}, {71, 4},
                           {72, 2}, {74, 2}, {76, 2}, {72, 2}, {74, 4}, {0, 2},  {67, 2},
                           {72, 2}, {76, 2}, {79, 3}, {77, 1}, {76, 2}, {74, 2}, {72, 6}};
    std::vector<uint8_t> track;
    // Tempo: 600,000 us a quarter (100 beats a minute).
    track.insert(track.end(), {0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0});
    track.insert(track.end(), {0x00, 0xC0, 10});  // music box
    track.insert(track.end(), {0x00, 0xC1, 48});  // strings under it
    track.insert(track.end(), {0x00, 0x91, 48, 60});
    uint32_t pending = 0;
    for (const auto& note : tune) {
        const uint32_t length = static_cast<uint32_t>(note[1]) * kDivision / 2;
        if (note[0] == 0) {
            pending += length;
            continue;
        }
        PutDelta(track, pending);
        track.insert(track.end(), {0x90, static_cast<uint8_t>(note[0]), 96});
        PutDelta(track, length);
        track.insert(track.end(), {0x80, static_cast<uint8_t>(note[0]), 0});
        pending = 0;
    }
    PutDelta(track, kDivision);
    track.insert(track.end(), {0x81, 48, 0});
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});

    std::vector<uint8_t> file = {'M', 'T', 'h', 'd'};
    Put32(file, 6);
    file.insert(file.end(), {0x00, 0x00, 0x00, 0x01, static_cast<uint8_t>(kDivision >> 8),
                             static_cast<uint8_t>(kDivision & 0xFF)});
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    Put32(file, static_cast<uint32_t>(track.size()));
    file.insert(file.end(), track.begin(), track.end());

    const std::string path = folder + "/music01.mid";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "demo-assets: cannot write %s\n", path.c_str());
        return false;
    }
    const bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    return std::fclose(out) == 0 && ok;
}

}  // namespace

DEMO_ASSET_MAKER("music01.mid", MakeSong);

}  // namespace demo_assets
