/*
 * Connects two sliders to the mixer's wave and music lines. VolumeDialogShow binds one MixerVolume
 * to each line through MixerVolumeFind, and the dialog then calls MixerVolumeGet and
 * MixerVolumeSet, which convert between the line's own range and slider positions.
 */
#include "sound/mixer_volume.h"

#include <algorithm>
#include <memory>

#include "platform/volume_dialog.h"

namespace vexa {

bool MixerVolumeFind(MixerVolume& mixer, uint32_t componentType) {
    mixer = MixerVolume{};
    if (componentType == kMixerComponentWaveOut)
        mixer.line = DSoundLine::Wave;
    else if (componentType == kMixerComponentCompactDisc)
        mixer.line = DSoundLine::Music;
    else
        return false;
    mixer.minimum = 0;
    mixer.maximum = kDSoundLineVolumeMax;
    mixer.value = DSoundLineVolume(mixer.line);
    mixer.open = true;
    return true;
}

int32_t MixerVolumeGet(MixerVolume& mixer) {
    if (!mixer.open) return 0;
    // The value is read afresh, so a change made elsewhere shows. Were the range 255, a value of
    // 128 would give 128000 / 255 = position 501.
    const int64_t range = int64_t{mixer.maximum} - mixer.minimum;
    if (range <= 0) return 0;
    mixer.value = DSoundLineVolume(mixer.line);
    return static_cast<int32_t>(int64_t{mixer.value} * 1000 / range);
}

void MixerVolumeSet(MixerVolume& mixer, int32_t position) {
    if (!mixer.open) return;
    const int64_t range = int64_t{mixer.maximum} - mixer.minimum;
    if (range <= 0) return;
    const int64_t p = std::clamp(position, 0, 1000);
    // Truncation here can lose a step: with a range of 255, position 501 writes 127, not the 128
    // it was read from.
    mixer.value = static_cast<int32_t>(range * p / 1000);
    DSoundLineVolumeSet(mixer.line, mixer.value);
}

void VolumeDialogShow() {
    // Made when the dialog opens and gone when it closes.
    auto wave = std::make_shared<MixerVolume>();
    // Each control is shared by its slider's two closures, so reading and writing work on the same
    // MixerVolume, which lives as long as either closure.
    auto cd = std::make_shared<MixerVolume>();
    MixerVolumeFind(*wave, kMixerComponentWaveOut);
    MixerVolumeFind(*cd, kMixerComponentCompactDisc);
    platform::VolumeDialogRequest request;
    request.caption = "\x89\xb9\x97\xca\x90\xdd\x92\xe8";  // "音量設定"
    request.small = "\x8f\xac";                            // "小"
    request.large = "\x91\xe5";                            // "大"
    // "音声・効果音　音量"
    request.sliders.push_back(
        {"\x89\xb9\x90\xba\x81\x45\x8c\xf8\x89\xca\x89\xb9\x81\x40\x89\xb9"
         "\x97\xca",
         [wave] { return MixerVolumeGet(*wave); },
         [wave](int32_t p) { MixerVolumeSet(*wave, p); }});
    // "ＣＤ音量"
    request.sliders.push_back({"\x82\x62\x82\x63\x89\xb9\x97\xca",
                               [cd] { return MixerVolumeGet(*cd); },
                               [cd](int32_t p) { MixerVolumeSet(*cd, p); }});
    platform::VolumeDialogRun(request);
}

}  // namespace vexa
