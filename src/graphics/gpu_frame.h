// The GPU device's life and its frame: made for the game window, one frame
// composed from the layer list and shown, released at shutdown.
#pragma once

#include <cstdint>
#include <string>

#include "core/lock_order.h"

namespace vexa {

class classWindow;
struct GraphicLayerList;
struct Surface;

// Makes the device for the window at the game size; false with the reason
// when it cannot be made (the caller falls back to software).
bool GpuDeviceCreate(classWindow& window, int32_t width, int32_t height, std::string* why);
void GpuDeviceRelease();
// Composes every layer on the GPU, reads the frame back into `readBack` and
// hands it to the window.  Frame lock held.
bool GpuFramePresent(const FrameLocked& lock, classWindow& window, GraphicLayerList& layers,
                     Surface& readBack);

}  // namespace vexa
