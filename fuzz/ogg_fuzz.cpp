// Ogg Vorbis path on arbitrary bytes: vorbisfile over our memory callbacks,
// the record's format, whole decode and streamed reads.  The page checksums
// are set right first, so that mutations reach the decoder instead of
// stopping at libogg's checksum test; every other way the input can be
// wrong stays.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sound/sound_source.h"

namespace {

uint32_t OggCrc(const uint8_t* p, size_t n) {
    static const auto table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    uint32_t crc = 0;
    for (size_t i = 0; i < n; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ p[i]) & 0xFF];
    return crc;
}

void FixChecksums(std::vector<uint8_t>& b) {
    size_t at = 0;
    while (at + 27 <= b.size()) {
        if (b[at] != 'O' || b[at + 1] != 'g' || b[at + 2] != 'g' || b[at + 3] != 'S') break;
        const size_t segments = b[at + 26];
        if (at + 27 + segments > b.size()) break;
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i) body += b[at + 27 + i];
        const size_t length = 27 + segments + body;
        if (length > b.size() - at) break;
        for (int i = 0; i < 4; ++i) b[at + 22 + i] = 0;
        const uint32_t crc = OggCrc(b.data() + at, length);
        for (int i = 0; i < 4; ++i) b[at + 22 + i] = static_cast<uint8_t>(crc >> (8 * i));
        at += length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // No bytes is no file: a record would look for its name on disk.
    if (size == 0) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    FixChecksums(bytes);

    vexa::SoundRecord record("fuzz.ogg");
    record.raw = bytes;
    vexa::PcmFormat format;
    if (!vexa::SoundRecordWaveFormat(record, &format)) std::abort();
    const bool loaded = vexa::SoundSourceIsLoaded(record.source);
    if (!loaded && format.channels != 0) std::abort();

    // Streamed first, in slot-sized pieces, then once more after a rewind.
    std::vector<uint8_t> chunk(16384);
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 64; ++i) {
            const uint32_t n =
                vexa::SoundRecordRead(record, chunk.data(), static_cast<uint32_t>(chunk.size()));
            if (n > chunk.size()) std::abort();
            if (n == 0) break;
        }
        vexa::SoundRecordRewind(record);
    }
    // The whole decode stays within the cap and in whole frames.
    uint32_t whole = 0;
    if (vexa::SoundRecordDecodeAll(record, nullptr, &whole)) {
        if (whole > vexa::kSoundStaticMaxBytes) std::abort();
        if (format.blockAlign != 0 && whole % format.blockAlign != 0) std::abort();
    }
    return 0;
}
