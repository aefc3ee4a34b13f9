// Not built yet: every operation says so once.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "sound/sound_source.h"

#include <cstring>

#include "core/not_built.h"

namespace vexa {

struct OggSource {};
bool operator==(const PcmFormat& a, const PcmFormat& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
SoundRecord::SoundRecord(std::string fileName) : name(std::move(fileName)) {}
SoundRecord::~SoundRecord() = default;
SoundRecord::SoundRecord(SoundRecord&&) noexcept = default;
SoundRecord& SoundRecord::operator=(SoundRecord&&) noexcept = default;

bool PcmFormatIsPlayable(const PcmFormat& format) {
    NotBuiltSay("vexa: %s is not built yet", "PcmFormatIsPlayable");
    return {};
}
size_t OggMemoryRead(void* destination, size_t itemSize, size_t count, void* source) {
    NotBuiltSay("vexa: %s is not built yet", "OggMemoryRead");
    return {};
}
int OggMemorySeek(void* source, int64_t offset, int origin) {
    NotBuiltSay("vexa: %s is not built yet", "OggMemorySeek");
    return {};
}
long OggMemoryTell(void* source) {
    NotBuiltSay("vexa: %s is not built yet", "OggMemoryTell");
    return {};
}
std::unique_ptr<OggSource> OggSourceOpen(const uint8_t* data, uint32_t size) {
    NotBuiltSay("vexa: %s is not built yet", "OggSourceOpen");
    return {};
}
void OggSourceClose(std::unique_ptr<OggSource>& source) {
    NotBuiltSay("vexa: %s is not built yet", "OggSourceClose");
}
bool OggSourceFormat(OggSource& source, PcmFormat* format, uint32_t* byteLength) {
    NotBuiltSay("vexa: %s is not built yet", "OggSourceFormat");
    return {};
}
int32_t OggSourceRead(OggSource& source, void* destination, uint32_t n) {
    NotBuiltSay("vexa: %s is not built yet", "OggSourceRead");
    return {};
}
bool OggSourceRewind(OggSource& source) {
    NotBuiltSay("vexa: %s is not built yet", "OggSourceRewind");
    return {};
}
bool SoundSourceOpen(SoundSource& source, const uint8_t* data, uint32_t size) {
    NotBuiltSay("vexa: %s is not built yet", "SoundSourceOpen");
    return {};
}
bool SoundSourceFormat(SoundSource& source, PcmFormat* format, uint32_t* byteLength) {
    NotBuiltSay("vexa: %s is not built yet", "SoundSourceFormat");
    return {};
}
int32_t SoundSourceRead(SoundSource& source, void* destination, uint32_t n) {
    NotBuiltSay("vexa: %s is not built yet", "SoundSourceRead");
    return {};
}
bool SoundSourceRewind(SoundSource& source) {
    NotBuiltSay("vexa: %s is not built yet", "SoundSourceRewind");
    return {};
}
bool SoundSourceClose(SoundSource& source) {
    NotBuiltSay("vexa: %s is not built yet", "SoundSourceClose");
    return {};
}
bool SoundSourceIsLoaded(const SoundSource& source) {
    NotBuiltSay("vexa: %s is not built yet", "SoundSourceIsLoaded");
    return {};
}
void SoundSourceReset(SoundSource& source) {
    NotBuiltSay("vexa: %s is not built yet", "SoundSourceReset");
}
bool SoundRecordLoadFile(SoundRecord& record) {
    NotBuiltSay("vexa: %s is not built yet", "SoundRecordLoadFile");
    return {};
}
bool SoundRecordPrepare(SoundRecord& record) {
    NotBuiltSay("vexa: %s is not built yet", "SoundRecordPrepare");
    return {};
}
bool SoundRecordWaveFormat(SoundRecord& record, PcmFormat* format) {
    NotBuiltSay("vexa: %s is not built yet", "SoundRecordWaveFormat");
    return {};
}
bool SoundRecordDecodeAll(SoundRecord& record, const uint8_t** pcm, uint32_t* size) {
    NotBuiltSay("vexa: %s is not built yet", "SoundRecordDecodeAll");
    return {};
}
uint32_t SoundRecordRead(SoundRecord& record, void* destination, uint32_t n) {
    NotBuiltSay("vexa: %s is not built yet", "SoundRecordRead");
    return {};
}
bool SoundRecordRewind(SoundRecord& record) {
    NotBuiltSay("vexa: %s is not built yet", "SoundRecordRewind");
    return {};
}
bool WaveParseMemory(const uint8_t* raw, size_t size, PcmFormat* format,
                     std::vector<uint8_t>* pcm) {
    NotBuiltSay("vexa: %s is not built yet", "WaveParseMemory");
    return {};
}

}  // namespace vexa
