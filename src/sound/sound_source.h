// Sound files: one SoundRecord per file of a sound slot.  A record reads its
// file whole into memory once (the archives first, then the disk),
// recognises it by its first bytes as a RIFF WAVE file with PCM data or as
// an Ogg Vorbis stream, and gives the slot the PCM format, the whole PCM (for
// static buffers) or the next PCM bytes on request (for streaming buffers).
//
// WAV is parsed by our own RIFF reader straight from the memory block; Ogg
// Vorbis is decoded by vorbisfile through callbacks that read the same
// block.  Every PCM that leaves here is little-endian; Ogg output is always
// signed 16-bit.
//
// A file that is missing, unreadable, not recognised, not PCM or damaged
// gives a record with a zero format and no PCM: every read delivers 0 bytes.
// Nothing here shows a message.
//
// Threads: a record is used by one thread at a time (the slot's owner under
// the sound lock, or Play's preparation before it takes the lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vexa {

// The first 16 bytes of a Windows WAVEFORMATEX, little-endian, as a WAV
// file's "fmt " chunk holds them and as a buffer is created with.  All zero
// until a file has been recognised.
struct PcmFormat {
    uint16_t formatTag = 0;  // 1 = PCM
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
};
static_assert(sizeof(PcmFormat) == 16, "PcmFormat is the file's 16 bytes");

bool operator==(const PcmFormat& a, const PcmFormat& b);

// Whether a buffer can be made in this format: PCM, one or two channels, 8
// or 16 bits, block align channels * bits / 8, a rate of 100 to 200,000
// samples a second.  Everything that divides by a field asks this first, so
// a file's lie never reaches a division.
bool PcmFormatIsPlayable(const PcmFormat& format);

// The decoder state of one Ogg Vorbis stream (vorbisfile's stream object and
// the memory data source its callbacks read).  It lives on the heap and
// never moves, because vorbisfile keeps a pointer to the data source: the
// record that owns it may move freely.
struct OggSource;

// The memory data source of the callbacks: the raw bytes, the read
// position and the size.  Positions past the end are allowed; reads there
// deliver nothing.
struct OggMemorySource {
    const uint8_t* data = nullptr;
    uint32_t position = 0;
    uint32_t size = 0;
};

// vorbisfile's read, seek and tell callbacks over an OggMemorySource.
// Read: copies up to itemSize * count bytes from the position, cut at the
// end, and returns the byte count.  Seek: origin 0 from the start, 1 from
// the position, 2 from the end, any other origin does nothing; only the low
// 32 bits of the offset count; always 0.  Tell: the position.
size_t OggMemoryRead(void* destination, size_t itemSize, size_t count, void* source);
int OggMemorySeek(void* source, int64_t offset, int origin);
long OggMemoryTell(void* source);

// The vorbisfile calls, on one heap OggSource.
std::unique_ptr<OggSource> OggSourceOpen(const uint8_t* data, uint32_t size);
void OggSourceClose(std::unique_ptr<OggSource>& source);
// {tag 1, channels and rate of the stream, 16 bits}; the byte length is the
// stream's exact sample count * channels * 2, capped at kSoundStaticMaxBytes.
bool OggSourceFormat(OggSource& source, PcmFormat* format, uint32_t* byteLength);
// Decodes up to n bytes; the bytes done, or vorbisfile's negative error code
// when a decoding error came before any byte.
int32_t OggSourceRead(OggSource& source, void* destination, uint32_t n);
bool OggSourceRewind(OggSource& source);

// The most PCM one record decodes into memory for a static buffer (about 25
// minutes of 44.1 kHz stereo): a damaged stream may declare hours.
constexpr uint32_t kSoundStaticMaxBytes = 256u << 20;

// The Ogg side of a record.  Every operation does nothing and gives false or
// 0 when the source is not loaded, except Open, which is what loads it.
struct SoundSource {
    bool loaded = false;
    std::unique_ptr<OggSource> ogg;
};
// Closes an open stream, opens one on the memory block and sets loaded when
// that works.  The block must stay where it is while the source is open.
bool SoundSourceOpen(SoundSource& source, const uint8_t* data, uint32_t size);
bool SoundSourceFormat(SoundSource& source, PcmFormat* format, uint32_t* byteLength);
// 0 also for a null destination.
int32_t SoundSourceRead(SoundSource& source, void* destination, uint32_t n);
bool SoundSourceRewind(SoundSource& source);
bool SoundSourceClose(SoundSource& source);
bool SoundSourceIsLoaded(const SoundSource& source);
void SoundSourceReset(SoundSource& source);

// One sound file of a slot, kept by value in the slot's record vector (it
// moves; it does not copy).  Destroying it closes its source.
struct SoundRecord {
    explicit SoundRecord(std::string fileName = {});
    ~SoundRecord();
    SoundRecord(SoundRecord&&) noexcept;
    SoundRecord& operator=(SoundRecord&&) noexcept;
    SoundRecord(const SoundRecord&) = delete;
    SoundRecord& operator=(const SoundRecord&) = delete;

    std::string name;           // as the script gave it
    std::vector<uint8_t> pcm;   // WAV: the "data" chunk; Ogg: the whole stream once decoded
    std::vector<uint8_t> raw;   // the whole file as read
    uint32_t readPosition = 0;  // next Read in the PCM (decoded bytes for Ogg)
    PcmFormat format;
    SoundSource source;
};

// Reads the whole file into raw once: the archives, else the disk (no error
// boxes).  False for an empty name or a file found nowhere; true at once when
// raw already holds bytes (a test may fill raw itself).
bool SoundRecordLoadFile(SoundRecord& record);
// LoadFile, then recognises and opens the file once.  False only when the
// file cannot be read; a bad file reads as true with a zero format.
bool SoundRecordPrepare(SoundRecord& record);
// Prepare; true with the record's format (all zero for an unrecognised or
// damaged file) whenever the file was read.  `format` may be null.
bool SoundRecordWaveFormat(SoundRecord& record, PcmFormat* format);
// The whole PCM of the file as one block (WAV: the parsed data; Ogg: decoded
// once, from the decoder's current position).  True when it is not empty.
// Both outputs may be null; the block stays valid until the record changes.
bool SoundRecordDecodeAll(SoundRecord& record, const uint8_t** pcm, uint32_t* size);
// Copies (WAV) or decodes (Ogg, always through the decoder) the next bytes;
// 0 at the end, for an unrecognised file and for a null destination.
uint32_t SoundRecordRead(SoundRecord& record, void* destination, uint32_t n);
// Reading starts again at the first PCM byte or decoded sample.  False when
// the file cannot be read.
bool SoundRecordRewind(SoundRecord& record);

// Parses a RIFF WAVE file in memory.  On success `format` is the file's PCM
// format and `pcm` its "data" chunk; on any failure (not RIFF WAVE, a first
// sub-chunk that is not "fmt ", a tag other than 1 = PCM, a format no buffer
// takes, sizes beyond the bytes there are, no "data" chunk) the format is
// zero and the PCM empty.  Always reports success: a bad WAV is a record
// that cannot be played.
bool WaveParseMemory(const uint8_t* raw, size_t size, PcmFormat* format, std::vector<uint8_t>* pcm);

}  // namespace vexa
