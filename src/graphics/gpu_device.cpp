#include "graphics/gpu_device.h"

#include "graphics/gpu_frame.h"

namespace vexa {

// The GPU renderer is not built yet: the device is never made, so the
// compositor stays in software and these draws are never reached.
bool GpuInUse() { return false; }
void GpuLayerShaderSelect(GraphicLayer&) {}
void GpuShaderClear() {}
void GpuLayerDraw(GraphicLayer&) {}
void GpuSpriteDraw(GraphicLayer&, Sprite&) {}

bool GpuDeviceCreate(classWindow&, int32_t, int32_t, std::string* why) {
    if (why) *why = "the GPU renderer is not built yet";
    return false;
}
void GpuDeviceRelease() {}
bool GpuFramePresent(classWindow&, GraphicLayerList&, Surface&) { return false; }

}  // namespace vexa
