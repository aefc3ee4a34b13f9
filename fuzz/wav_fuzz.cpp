// WAV reader on arbitrary bytes: a file is either refused (zero format, no
// PCM, every read 0) or gives a format a buffer takes and data that lies
// inside the input.  What it gives is then played through the mixer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sound/sound_device.h"
#include "sound/sound_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool opened = [] {
        vexa::DSoundOptions options;
        options.output = false;
        return vexa::DSoundCreate(options);
    }();
    if (!opened) std::abort();

    // No bytes is no file: a record would look for its name on disk.
    if (size == 0) return 0;
    // The bytes as they come and, so that mutations reach the chunks, with
    // the RIFF tag the recogniser looks for in front.
    std::vector<uint8_t> bytes(data, data + size);
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            if (size >= 4 && bytes[0] == 'R' && bytes[1] == 'I' && bytes[2] == 'F' &&
                bytes[3] == 'F')
                break;
            bytes.insert(bytes.begin(), {'R', 'I', 'F', 'F'});
        }
        vexa::SoundRecord record("fuzz.wav");
        record.raw = bytes;
        vexa::PcmFormat format;
        if (!vexa::SoundRecordWaveFormat(record, &format)) std::abort();
        const uint8_t* pcm = nullptr;
        uint32_t pcmSize = 0;
        const bool decoded = vexa::SoundRecordDecodeAll(record, &pcm, &pcmSize);
        if (format == vexa::PcmFormat{}) {
            if (decoded || !record.pcm.empty()) std::abort();
        } else {
            if (!vexa::PcmFormatIsPlayable(format) || !decoded || pcmSize > bytes.size())
                std::abort();
        }
        uint8_t chunk[512];
        uint32_t total = 0;
        while (const uint32_t n = vexa::SoundRecordRead(record, chunk, sizeof chunk)) total += n;
        if (total != pcmSize) std::abort();
        if (!decoded) continue;

        auto buffer = vexa::DSoundBufferCreate(format, pcmSize);
        vexa::DSoundBufferAppend(buffer.get(), pcm, pcmSize);
        vexa::DSoundBufferSetVolume(buffer.get(), 0.5);
        vexa::DSoundBufferPlay(buffer.get(), pcmSize % 2 == 0);
        int16_t out[2 * 256];
        vexa::DSoundMix(out, 256);
        vexa::DSoundBufferWritable(buffer.get());
    }
    return 0;
}
