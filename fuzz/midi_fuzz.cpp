// The MIDI file check on arbitrary bytes, and what it lets through played by
// the synthesizer for a moment: a file is refused, or its chunks lie inside
// the input and the synthesizer's own reader takes it without harm.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/midi_synth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vexa::platform::MidiSynthPtr synth =
        vexa::platform::MidiSynthCreate(44100, vexa::platform::MidiSoundFontCandidates(), nullptr);

    // The bytes as they come and, so that mutations reach the tracks, with
    // the header tag in front.
    std::vector<uint8_t> bytes(data, data + size);
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            if (size >= 4 && bytes[0] == 'M' && bytes[1] == 'T' && bytes[2] == 'h' &&
                bytes[3] == 'd')
                break;
            bytes.insert(bytes.begin(), {'M', 'T', 'h', 'd'});
        }
        std::string why;
        const bool ok = vexa::platform::MidiDataCheck(bytes.data(), bytes.size(), &why);
        if (ok != why.empty()) std::abort();
        if (!ok || !synth) continue;
        if (!vexa::platform::MidiSynthPlay(*synth, bytes.data(), bytes.size(), nullptr)) continue;
        int16_t out[2 * 1024];
        for (int chunk = 0; chunk < 4 && !vexa::platform::MidiSynthEnded(*synth); ++chunk)
            vexa::platform::MidiSynthRender(*synth, out, 1024);
        vexa::platform::MidiSynthStop(*synth);
    }
    return 0;
}
