// The modal volume dialog: a caption, and for each line a label and a
// horizontal slider from 0 to 1000 between a "small" and a "large" mark,
// with an OK button.  Moving a slider calls its setter at once.  Texts are
// the engine's Shift-JIS; they are converted here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vexa::platform {

struct VolumeDialogSlider {
    std::string label;
    std::function<int32_t()> get;      // the position to show, 0..1000
    std::function<void(int32_t)> set;  // a position the player chose
};

struct VolumeDialogRequest {
    std::string caption;
    std::string small;
    std::string large;
    std::vector<VolumeDialogSlider> sliders;
};

// Runs the dialog on the window thread (handed over from another thread)
// until OK or close.  Under VEXA_NONINTERACTIVE=1, or with no window system,
// it says its caption and each line's position on standard error and
// returns at once, changing nothing.
void VolumeDialogRun(const VolumeDialogRequest& request);

}  // namespace vexa::platform
