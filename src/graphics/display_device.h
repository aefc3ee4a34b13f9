// The display: which renderer draws (software pictures, or the GPU device),
// the game window's layer list with its composed and shown pictures, and the
// present step that hands a finished picture to the window.
//
// Normal (software) mode composes only the dirty rectangle and presents only
// when something changed.  Full screen is the window at the desktop's size
// with the picture scaled to fit and letterboxed: no display mode changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/class_window.h"
#include "graphics/surface.h"

namespace vexa {

struct FrameThread;
struct GraphicLayerList;
struct SystemData;

// Process-wide display state.
struct DisplayState {
    std::atomic<int32_t> graphicsMode{0};  // in effect: 0 software, 1 GPU
    std::atomic<bool> flipDisplay{false};
    std::atomic<bool> desktopSizeDisplay{false};
    std::atomic<bool> initialised{false};
};
DisplayState& DisplayStateGlobal();

// Start-up: records the graphics mode and the display choices of `settings`
// and starts the frame thread `frame`.  True.
bool DisplayDeviceInit(const SystemData& settings, FrameThread& frame, int32_t graphicsMode);
// Opens the renderer for the game window: the window's picture (layer list,
// composed and shown Surfaces at the game size) and, in GPU mode, the GPU
// device.  A GPU device that cannot be made is reported with the message
// box of the original and the game goes on in software mode.  True when the
// window has its picture.
bool DisplayDeviceCreate(classWindow& window, int32_t width, int32_t height);
// Stops the frame thread and releases the GPU device.
void DisplayShutdown(FrameThread& frame);

// The game window's picture.
class LayerPicture : public classWindowPicture {
  public:
    LayerPicture(int32_t width, int32_t height);
    ~LayerPicture() override;

    bool Tick(const FrameLocked& lock, classWindow& window, uint32_t elapsedMs) override;
    bool Present(const FrameLocked& lock, classWindow& window) override;
    void InvalidateAll(const FrameLocked& lock) override;
    void Reshow(classWindow& window) override;

    std::unique_ptr<GraphicLayerList> layers;
    Surface composed;
    Surface shown;
    Surface spare;
    int32_t width;
    int32_t height;
    uint64_t presents = 0;
};

// The window's picture, or null when it has none of ours.
LayerPicture* WindowLayerPicture(classWindow& window);
// Its layer list (null without one).
GraphicLayerList* WindowLayerList(classWindow& window);
// Replaces the layer list (under the frame lock) and returns the old one.
std::unique_ptr<GraphicLayerList> WindowLayerListReplace(classWindow& window,
                                                         std::unique_ptr<GraphicLayerList> list);

// The layer animation tick (motion, fades, zoom, rotation, waves, sprite
// frames), installed by the animation code; true when it changed something.
using LayerAnimateFn = bool (*)(GraphicLayerList& list, uint32_t elapsedMs);
void DisplayLayerAnimateSet(LayerAnimateFn fn);

// Writes what the window shows now as a PNG file (a test aid).
bool DisplayFrameDump(classWindow& window, const std::string& path);

}  // namespace vexa
