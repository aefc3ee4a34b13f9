// Not built yet: every operation says so once.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "sound/sound_device.h"

#include "core/not_built.h"

namespace vexa {

struct DSoundDeviceBuffer {};
DSoundBuffer::DSoundBuffer() = default;
DSoundBuffer::~DSoundBuffer() = default;

bool DSoundRelease() {
    NotBuiltSay("vexa: %s is not built yet", "DSoundRelease");
    return {};
}
bool DSoundIsOpen() {
    NotBuiltSay("vexa: %s is not built yet", "DSoundIsOpen");
    return {};
}
void DSoundMix(int16_t* out, uint32_t frames) {
    NotBuiltSay("vexa: %s is not built yet", "DSoundMix");
}
bool DSoundVolumeFromFactor(double factor, bool logarithmic, int32_t* hundredths) {
    NotBuiltSay("vexa: %s is not built yet", "DSoundVolumeFromFactor");
    return {};
}
std::unique_ptr<DSoundBuffer> DSoundBufferCreate(const PcmFormat& format, uint32_t size) {
    NotBuiltSay("vexa: %s is not built yet", "DSoundBufferCreate");
    return {};
}
void DSoundBufferDelete(std::unique_ptr<DSoundBuffer>& buffer) {
    NotBuiltSay("vexa: %s is not built yet", "DSoundBufferDelete");
}
bool DSoundBufferPlay(DSoundBuffer* buffer, bool looping) {
    NotBuiltSay("vexa: %s is not built yet", "DSoundBufferPlay");
    return {};
}
bool DSoundBufferStop(DSoundBuffer* buffer) {
    NotBuiltSay("vexa: %s is not built yet", "DSoundBufferStop");
    return {};
}
uint32_t DSoundBufferStatus(const DSoundBuffer* buffer) {
    NotBuiltSay("vexa: %s is not built yet", "DSoundBufferStatus");
    return {};
}
bool DSoundBufferIsPlaying(const DSoundBuffer* buffer) {
    NotBuiltSay("vexa: %s is not built yet", "DSoundBufferIsPlaying");
    return {};
}
bool DSoundBufferSetVolume(DSoundBuffer* buffer, double factor) {
    NotBuiltSay("vexa: %s is not built yet", "DSoundBufferSetVolume");
    return {};
}
bool DSoundBufferSetVolumeHundredths(DSoundBuffer* buffer, int32_t hundredths) {
    NotBuiltSay("vexa: %s is not built yet", "DSoundBufferSetVolumeHundredths");
    return {};
}
int32_t DSoundBufferVolume(const DSoundBuffer* buffer) {
    NotBuiltSay("vexa: %s is not built yet", "DSoundBufferVolume");
    return {};
}
bool DSoundBufferSetPan(DSoundBuffer* buffer, int32_t pan) {
    NotBuiltSay("vexa: %s is not built yet", "DSoundBufferSetPan");
    return {};
}
int32_t DSoundBufferPan(const DSoundBuffer* buffer) {
    NotBuiltSay("vexa: %s is not built yet", "DSoundBufferPan");
    return {};
}
bool DSoundBufferSetFrequency(DSoundBuffer* buffer, uint32_t samplesPerSec) {
    NotBuiltSay("vexa: %s is not built yet", "DSoundBufferSetFrequency");
    return {};
}
uint32_t DSoundBufferFrequency(const DSoundBuffer* buffer) {
    NotBuiltSay("vexa: %s is not built yet", "DSoundBufferFrequency");
    return {};
}
bool DSoundBufferCurrentPosition(const DSoundBuffer* buffer, uint32_t* playCursor,
                                 uint32_t* writeCursor) {
    NotBuiltSay("vexa: %s is not built yet", "DSoundBufferCurrentPosition");
    return {};
}
uint32_t DSoundBufferWrite(DSoundBuffer* buffer, uint32_t offset, const void* data, uint32_t n) {
    NotBuiltSay("vexa: %s is not built yet", "DSoundBufferWrite");
    return {};
}
bool DSoundLockWrite(DSoundDeviceBuffer* buffer, uint32_t offset, const void* data, uint32_t n) {
    NotBuiltSay("vexa: %s is not built yet", "DSoundLockWrite");
    return {};
}
uint32_t DSoundBufferAppend(DSoundBuffer* buffer, const void* data, uint32_t n) {
    NotBuiltSay("vexa: %s is not built yet", "DSoundBufferAppend");
    return {};
}
bool DSoundBufferSetEndPosition(DSoundBuffer* buffer) {
    NotBuiltSay("vexa: %s is not built yet", "DSoundBufferSetEndPosition");
    return {};
}
uint32_t DSoundBufferWritable(DSoundBuffer* buffer) {
    NotBuiltSay("vexa: %s is not built yet", "DSoundBufferWritable");
    return {};
}

}  // namespace vexa
