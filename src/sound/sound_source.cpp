#include "sound/sound_source.h"

#include <algorithm>
#include <cstring>

#include "core/archive.h"
#include "core/file_reader.h"

// The library's ready-made stdio callback sets are static objects of the
// header; we read from memory only.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

namespace vexa {

bool operator==(const PcmFormat& a, const PcmFormat& b) {
    return a.formatTag == b.formatTag && a.channels == b.channels &&
           a.samplesPerSec == b.samplesPerSec && a.avgBytesPerSec == b.avgBytesPerSec &&
           a.blockAlign == b.blockAlign && a.bitsPerSample == b.bitsPerSample;
}

bool PcmFormatIsPlayable(const PcmFormat& format) {
    if (format.formatTag != 1) return false;
    if (format.channels < 1 || format.channels > 2) return false;
    if (format.bitsPerSample != 8 && format.bitsPerSample != 16) return false;
    if (format.blockAlign != format.channels * format.bitsPerSample / 8) return false;
    return format.samplesPerSec >= 100 && format.samplesPerSec <= 200000;
}

// ---------------------------------------------------------------------------
// Ogg Vorbis through vorbisfile

struct OggSource {
    OggMemorySource memory;
    OggVorbis_File file{};
    vorbis_info* info = nullptr;
    // The decoder could not be set up for the stream (a damaged setup
    // header).  The library leaves half-made state behind that a second
    // attempt would decode with, so nothing is decoded again.
    bool broken = false;
};

size_t OggMemoryRead(void* destination, size_t itemSize, size_t count, void* source) {
    auto* memory = static_cast<OggMemorySource*>(source);
    if (!memory || !destination || memory->position >= memory->size) return 0;
    const size_t left = memory->size - memory->position;
    size_t n = itemSize * count;
    if (count != 0 && n / count != itemSize) n = left;  // the product overflowed
    n = std::min(n, left);
    std::memcpy(destination, memory->data + memory->position, n);
    memory->position += static_cast<uint32_t>(n);
    return n;
}

int OggMemorySeek(void* source, int64_t offset, int origin) {
    auto* memory = static_cast<OggMemorySource*>(source);
    if (!memory) return 0;
    const auto low = static_cast<uint32_t>(static_cast<uint64_t>(offset));
    switch (origin) {
        case 0:
            memory->position = low;
            break;
        case 1:
            memory->position += low;
            break;
        case 2:
            memory->position = memory->size + low;
            break;
        default:
            break;
    }
    return 0;
}

long OggMemoryTell(void* source) {
    auto* memory = static_cast<OggMemorySource*>(source);
    return memory ? static_cast<long>(memory->position) : 0;
}

namespace {

size_t ReadCallback(void* ptr, size_t size, size_t nmemb, void* source) {
    return OggMemoryRead(ptr, size, nmemb, source);
}
int SeekCallback(void* source, ogg_int64_t offset, int whence) {
    return OggMemorySeek(source, offset, whence);
}
int CloseCallback(void*) {
    return 0;  // the memory belongs to the record
}
long TellCallback(void* source) {
    return OggMemoryTell(source);
}

}  // namespace

std::unique_ptr<OggSource> OggSourceOpen(const uint8_t* data, uint32_t size) {
    if (!data) return nullptr;
    auto source = std::make_unique<OggSource>();
    source->memory = {data, 0, size};
    const ov_callbacks callbacks{ReadCallback, SeekCallback, CloseCallback, TellCallback};
    // On failure the library clears the stream itself; the object is ours.
    if (ov_open_callbacks(&source->memory, &source->file, nullptr, 0, callbacks) < 0)
        return nullptr;
    source->info = ov_info(&source->file, -1);
    if (!source->info) {
        ov_clear(&source->file);
        return nullptr;
    }
    return source;
}

void OggSourceClose(std::unique_ptr<OggSource>& source) {
    if (!source) return;
    ov_clear(&source->file);
    source.reset();
}

bool OggSourceFormat(OggSource& source, PcmFormat* format, uint32_t* byteLength) {
    const auto channels = static_cast<uint32_t>(std::max(source.info->channels, 0));
    const auto rate = static_cast<uint32_t>(std::max<long>(source.info->rate, 0));
    if (format) {
        format->formatTag = 1;
        format->channels = static_cast<uint16_t>(channels);
        format->samplesPerSec = rate;
        format->avgBytesPerSec = rate * channels * 2;
        format->blockAlign = static_cast<uint16_t>(channels * 2);
        format->bitsPerSample = 16;
    }
    if (byteLength) {
        // The exact sample count, not the duration times the rate: a double
        // product can fall a hair short and give a length that is not a
        // whole number of frames.  Capped: the count comes from the file.
        const ogg_int64_t samples = ov_pcm_total(&source.file, -1);
        uint64_t bytes = samples > 0 ? static_cast<uint64_t>(samples) * channels * 2 : 0;
        if (bytes > kSoundStaticMaxBytes) {
            const uint64_t frame = std::max<uint64_t>(channels * 2, 1);
            bytes = kSoundStaticMaxBytes / frame * frame;
        }
        *byteLength = static_cast<uint32_t>(bytes);
    }
    return true;
}

int32_t OggSourceRead(OggSource& source, void* destination, uint32_t n) {
    if (source.broken) return 0;
    auto* out = static_cast<char*>(destination);
    const uint32_t want = std::min<uint32_t>(n, 0x7FFFFFFF);
    uint32_t done = 0;
    while (done < want) {
        int section = 0;
        const uint32_t ask = std::min<uint32_t>(want - done, 1u << 30);
        const long got =
            ov_read(&source.file, out + done, static_cast<int>(ask), 0, 2, 1, &section);
        if (got == 0) break;
        if (got < 0) {
            // A hole in the data is passed over by the next read; any other
            // error means the stream cannot be decoded at all.
            if (got != OV_HOLE) source.broken = true;
            return done > 0 ? static_cast<int32_t>(done) : static_cast<int32_t>(got);
        }
        done += static_cast<uint32_t>(got);
    }
    return static_cast<int32_t>(done);
}

bool OggSourceRewind(OggSource& source) {
    if (!source.broken) ov_raw_seek(&source.file, 0);
    return true;
}

// ---------------------------------------------------------------------------
// SoundSource

bool SoundSourceOpen(SoundSource& source, const uint8_t* data, uint32_t size) {
    OggSourceClose(source.ogg);
    source.loaded = false;
    source.ogg = OggSourceOpen(data, size);
    source.loaded = source.ogg != nullptr;
    return source.loaded;
}

bool SoundSourceFormat(SoundSource& source, PcmFormat* format, uint32_t* byteLength) {
    if (!source.loaded || !source.ogg) return false;
    return OggSourceFormat(*source.ogg, format, byteLength);
}

int32_t SoundSourceRead(SoundSource& source, void* destination, uint32_t n) {
    if (!source.loaded || !source.ogg || !destination) return 0;
    return OggSourceRead(*source.ogg, destination, n);
}

bool SoundSourceRewind(SoundSource& source) {
    if (!source.loaded || !source.ogg) return false;
    return OggSourceRewind(*source.ogg);
}

bool SoundSourceClose(SoundSource& source) {
    if (!source.loaded) return false;
    OggSourceClose(source.ogg);
    source.loaded = false;
    return true;
}

bool SoundSourceIsLoaded(const SoundSource& source) {
    return source.loaded;
}

void SoundSourceReset(SoundSource& source) {
    // The stream object is owned: dropping the flag alone would leak it.
    OggSourceClose(source.ogg);
    source.loaded = false;
}

// ---------------------------------------------------------------------------
// WAV

namespace {

uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// One chunk header read at `at`: the id, the size and where the data begins.
struct RiffChunk {
    uint32_t id = 0;
    uint32_t size = 0;
    size_t data = 0;
};

constexpr uint32_t FourCc(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

bool ChunkAt(const uint8_t* raw, size_t end, size_t at, RiffChunk* chunk) {
    if (at > end || end - at < 8) return false;
    chunk->id = Le32(raw + at);
    chunk->size = Le32(raw + at + 4);
    chunk->data = at + 8;
    return true;
}

// Where the chunk after this one begins (chunks are padded to even sizes).
uint64_t ChunkNext(const RiffChunk& chunk) {
    return uint64_t{chunk.data} + chunk.size + (chunk.size & 1u);
}

bool WaveParse(const uint8_t* raw, size_t size, PcmFormat* format, std::vector<uint8_t>* pcm) {
    // The RIFF form of type WAVE among the top-level chunks.
    size_t at = 0;
    RiffChunk form;
    for (;;) {
        if (!ChunkAt(raw, size, at, &form)) return false;
        if (form.id == FourCc("RIFF") && size - form.data >= 4 &&
            Le32(raw + form.data) == FourCc("WAVE"))
            break;
        const uint64_t next = ChunkNext(form);
        if (next > size) return false;
        at = static_cast<size_t>(next);
    }
    // The form ends where it says or where the bytes end, whichever is first.
    const size_t formEnd =
        static_cast<size_t>(std::min<uint64_t>(uint64_t{form.data} + form.size, size));

    // Its first sub-chunk must be the format chunk.
    RiffChunk fmt;
    if (!ChunkAt(raw, formEnd, form.data + 4, &fmt) || fmt.id != FourCc("fmt ")) return false;
    // A full WAVEFORMATEX (18 bytes) is read, as the original does: the two
    // bytes after a 16-byte chunk come from whatever follows it.
    if (size - fmt.data < 18 || fmt.size < 16) return false;
    PcmFormat read;
    read.formatTag = Le16(raw + fmt.data);
    read.channels = Le16(raw + fmt.data + 2);
    read.samplesPerSec = Le32(raw + fmt.data + 4);
    read.avgBytesPerSec = Le32(raw + fmt.data + 8);
    read.blockAlign = Le16(raw + fmt.data + 12);
    read.bitsPerSample = Le16(raw + fmt.data + 14);
    if (read.formatTag != 1 || !PcmFormatIsPlayable(read)) return false;
    const uint64_t afterFmt = ChunkNext(fmt);
    if (afterFmt > size) return false;

    // The "data" chunk, anywhere after it inside the form.
    RiffChunk data;
    at = static_cast<size_t>(afterFmt);
    for (;;) {
        if (!ChunkAt(raw, formEnd, at, &data)) return false;
        if (data.id == FourCc("data")) break;
        const uint64_t next = ChunkNext(data);
        if (next > formEnd) return false;
        at = static_cast<size_t>(next);
    }
    // The size is checked against the bytes there are before anything is
    // allocated: a lying size must not ask for gigabytes.
    if (data.size > size - data.data) return false;
    // An empty "data" chunk is not a sound: the format is not taken either.
    if (data.size == 0) return false;
    pcm->assign(raw + data.data, raw + data.data + data.size);
    *format = read;
    return true;
}

}  // namespace

bool WaveParseMemory(const uint8_t* raw, size_t size, PcmFormat* format,
                     std::vector<uint8_t>* pcm) {
    PcmFormat parsed;
    std::vector<uint8_t> data;
    if (raw && WaveParse(raw, size, &parsed, &data)) {
        if (format) *format = parsed;
        if (pcm) *pcm = std::move(data);
    } else {
        // Nothing of a damaged file is kept: no format, no bytes to play.
        if (format) *format = PcmFormat{};
        if (pcm) pcm->clear();
    }
    return true;
}

// ---------------------------------------------------------------------------
// SoundRecord

SoundRecord::SoundRecord(std::string fileName) : name(std::move(fileName)) {}

SoundRecord::~SoundRecord() {
    SoundSourceClose(source);
}

SoundRecord::SoundRecord(SoundRecord&&) noexcept = default;

SoundRecord& SoundRecord::operator=(SoundRecord&& other) noexcept {
    if (this != &other) {
        SoundSourceClose(source);
        name = std::move(other.name);
        pcm = std::move(other.pcm);
        raw = std::move(other.raw);
        readPosition = other.readPosition;
        format = other.format;
        source = std::move(other.source);
        other.source.loaded = false;
    }
    return *this;
}

namespace {

enum class FileKind { Wave, Ogg, Other };

FileKind KindOf(const SoundRecord& record) {
    const auto& raw = record.raw;
    if (raw.size() >= 4 && std::memcmp(raw.data(), "RIFF", 4) == 0) return FileKind::Wave;
    if (raw.size() >= 3 && std::memcmp(raw.data(), "Ogg", 3) == 0) return FileKind::Ogg;
    return FileKind::Other;
}

}  // namespace

bool SoundRecordLoadFile(SoundRecord& record) {
    if (record.name.empty()) return false;
    if (!record.raw.empty()) return true;
    if (!ArchiveReadFileVector(record.name.c_str(), record.raw)) {
        record.raw.clear();
        FileReader file;
        if (file.Open(record.name.c_str(), false)) {
            // The size is checked before anything is allocated for it.
            const int64_t size = file.GetSize();
            if (size > 0 && size <= int64_t{0xFFFFFFFF}) {
                record.raw.resize(static_cast<size_t>(size));
                const uint32_t got = file.Read(record.raw.data(), static_cast<uint32_t>(size));
                record.raw.resize(got);
            }
            file.Close();
        }
    }
    return !record.raw.empty();
}

bool SoundRecordPrepare(SoundRecord& record) {
    if (!SoundRecordLoadFile(record)) return false;
    switch (KindOf(record)) {
        case FileKind::Wave:
            if (record.pcm.empty())
                WaveParseMemory(record.raw.data(), record.raw.size(), &record.format, &record.pcm);
            break;
        case FileKind::Ogg:
            if (!SoundSourceIsLoaded(record.source) && record.raw.size() <= 0xFFFFFFFFu &&
                SoundSourceOpen(record.source, record.raw.data(),
                                static_cast<uint32_t>(record.raw.size())))
                SoundSourceFormat(record.source, &record.format, nullptr);
            break;
        case FileKind::Other:
            break;
    }
    return true;
}

bool SoundRecordWaveFormat(SoundRecord& record, PcmFormat* format) {
    if (!SoundRecordPrepare(record)) return false;
    if (format) *format = record.format;
    return true;
}

bool SoundRecordDecodeAll(SoundRecord& record, const uint8_t** pcm, uint32_t* size) {
    if (!SoundRecordPrepare(record)) return false;
    if (record.pcm.empty() && KindOf(record) == FileKind::Ogg &&
        SoundSourceIsLoaded(record.source)) {
        uint32_t length = 0;
        SoundSourceFormat(record.source, &record.format, &length);
        if (length > 0) {
            record.pcm.assign(length, 0);
            // Bytes the decoder does not deliver stay zero.
            SoundSourceRead(record.source, record.pcm.data(), length);
        }
    }
    if (record.pcm.empty()) return false;
    if (pcm) *pcm = record.pcm.data();
    if (size) *size = static_cast<uint32_t>(record.pcm.size());
    return true;
}

uint32_t SoundRecordRead(SoundRecord& record, void* destination, uint32_t n) {
    if (!SoundRecordPrepare(record)) return 0;
    switch (KindOf(record)) {
        case FileKind::Wave: {
            SoundRecordDecodeAll(record, nullptr, nullptr);
            if (!destination || record.readPosition >= record.pcm.size()) return 0;
            const uint32_t k = std::min<uint32_t>(
                n, static_cast<uint32_t>(record.pcm.size()) - record.readPosition);
            if (k == 0) return 0;
            std::memcpy(destination, record.pcm.data() + record.readPosition, k);
            record.readPosition += k;
            return k;
        }
        case FileKind::Ogg: {
            const int32_t k = SoundSourceRead(record.source, destination, n);
            if (k <= 0) return 0;
            record.readPosition += static_cast<uint32_t>(k);
            return static_cast<uint32_t>(k);
        }
        case FileKind::Other:
            break;
    }
    return 0;
}

bool SoundRecordRewind(SoundRecord& record) {
    if (!SoundRecordPrepare(record)) return false;
    switch (KindOf(record)) {
        case FileKind::Wave:
            record.readPosition = 0;
            break;
        case FileKind::Ogg:
            record.readPosition = 0;
            SoundSourceRewind(record.source);
            break;
        case FileKind::Other:
            break;
    }
    return true;
}

}  // namespace vexa
