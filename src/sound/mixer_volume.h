// The volume dialog's mixer lines and the dialog itself, opened by the game
// window's private message 0x8006 from another program.  The lines are our
// own mixer's (sound/sound_device.h): the wave output, which carries voices,
// effects and music slots, and the music line that stands for the CD-audio
// line and carries MIDI.
#pragma once

#include <cstdint>

#include "sound/sound_device.h"

namespace vexa {

// The component types of the lines a dialog asks for.
inline constexpr uint32_t kMixerComponentWaveOut = 0x1008;
inline constexpr uint32_t kMixerComponentCompactDisc = 0x1005;

// One line's volume control as the dialog sees it.
struct MixerVolume {
    bool open = false;
    DSoundLine line = DSoundLine::Wave;
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t value = 0;  // the control's value at the last read or write
};

// Finds the line of the component type and reads its value once; false (not
// open) for a type the mixer has no line for.
bool MixerVolumeFind(MixerVolume& mixer, uint32_t componentType);
// The line's position 0..1000: trunc(value / (maximum - minimum) * 1000);
// 0 when not open.
int32_t MixerVolumeGet(MixerVolume& mixer);
// Writes trunc((maximum - minimum) * position / 1000) for a position
// 0..1000 (one outside is taken as the nearer end).  Nothing when not open.
void MixerVolumeSet(MixerVolume& mixer, int32_t position);

// The dialog "音量設定" with its two sliders; returns when it closes.
void VolumeDialogShow();

}  // namespace vexa
