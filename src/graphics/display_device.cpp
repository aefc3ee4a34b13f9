/*
 * Keeps one picture object per window and turns its layer list into what the window shows. In
 * software mode the area marked dirty is composed into one surface, copied to a second one, and
 * that second one is sent to the window. In GPU mode the frame goes through the GPU code and the
 * second surface is left alone. The renderer choice is recorded first, then the window gets its
 * picture, then the GPU device is tried, with software as the fallback. Code that swaps or reads
 * the picture from outside the frame step takes the frame lock itself.
 */
#include "graphics/display_device.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/frame_thread.h"
#include "core/not_built.h"
#include "core/system_data.h"
#include "graphics/blit.h"
#include "graphics/compositor.h"
#include "graphics/gpu_device.h"
#include "graphics/gpu_frame.h"
#include "graphics/graphic_layer.h"
#include "platform/messagebox.h"
#include "platform/qt_image.h"
#include "platform/window.h"

namespace vexa {

namespace {

// Tick loads this once and calls the loaded copy, so a change between the null test and the call
// does no harm.
std::atomic<LayerAnimateFn> g_animate{nullptr};

// An inverted rectangle also counts as empty, which Present relies on after clipping.
bool RectEmpty(const SurfaceRect& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// Does nothing unless both surfaces have pixels and equal sizes, because one row offset serves
// both.
void CopyRect(Surface& to, const Surface& from, const SurfaceRect& r) {
    if (!SurfaceHasColor(to) || !SurfaceHasColor(from) || to.width != from.width ||
        to.height != from.height)
        return;
    const int32_t left = std::max(0, r.left), right = std::min(from.width, r.right);
    const int32_t top = std::max(0, r.top), bottom = std::min(from.height, r.bottom);
    if (right <= left || bottom <= top) return;
    for (int32_t y = top; y < bottom; ++y) {
        // Rows are stored bottom-up: with a height of 480, picture row 0 is memory row 479 and row
        // 479 is memory row 0.
        const size_t row =
            static_cast<size_t>(from.height - 1 - y) * static_cast<size_t>(from.width);
        std::memcpy(&to.color[row + static_cast<size_t>(left)],
                    &from.color[row + static_cast<size_t>(left)],
                    static_cast<size_t>(right - left) * sizeof(uint32_t));
    }
    SurfaceTouch(to);
}

void ShowOn(classWindow& window, const Surface& shown) {
    if (!SurfaceHasColor(shown)) return;
    int32_t x, y, w, h;
    window.DrawRect(&x, &y, &w, &h);
    platform::WindowPresent(window.handle.load(), shown.color.data(), shown.width, shown.height, x,
                            y, w, h);
}

// Auto-region mode: the window's shape follows the composed picture.  The
// shape is handed to the window thread, never waited for: this runs under
// the frame lock, which the window thread takes to paint.
void RegionFollow(const FrameLocked& lock, classWindow& window, const Surface& composed) {
    if (!window.autoRegion.load() || !SurfaceHasColor(composed)) return;
    window.RegionBuild(lock, composed.color.data(), composed.width, composed.height);
    window.RegionApply(lock);
}

}  // namespace

// Allocated once and never freed, so it stays usable while other static objects are destroyed at
// exit.
DisplayState& DisplayStateGlobal() {
    static DisplayState* state = new DisplayState;
    return *state;
}

bool DisplayDeviceInit(const SystemData& settings, FrameThread& frame, int32_t graphicsMode) {
    DisplayState& d = DisplayStateGlobal();
    // Any mode other than 1 becomes software. The state is filled in before the frame thread
    // starts.
    d.graphicsMode = graphicsMode == 1 ? 1 : 0;
    d.flipDisplay = settings.flipDisplay.load();
    d.desktopSizeDisplay = settings.desktopSizeDisplay.load();
    d.initialised = true;
    return FrameThreadStartOn(frame);
}

LayerPicture::LayerPicture(int32_t w, int32_t h)
    : layers(std::make_unique<GraphicLayerList>()), width(w), height(h) {
    layers->screenWidth = w;
    layers->screenHeight = h;
    // The surfaces share one size, which CopyRect requires. Clearing the shown one gives Reshow a
    // defined picture before the first Present.
    SurfaceCreate(composed, w, h, 32);
    SurfaceCreate(shown, w, h, 32);
    SurfaceCreate(spare, w, h, 32);
    SurfaceFill(composed, 0);
    SurfaceFill(shown, 0);
}

// Defined here because destroying the layer list needs its complete type, which the header only
// declares.
LayerPicture::~LayerPicture() = default;

bool LayerPicture::Tick(const FrameLocked&, classWindow&, uint32_t elapsedMs) {
    if (!layers) return false;
    bool changed = false;
    if (LayerAnimateFn fn = g_animate.load()) {
        changed = fn(*layers, elapsedMs);
    } else {
        NotBuiltSay("vexa: layer animations are not built yet; layers stand still");
    }
    // A dirty area left by other code asks for a present even when no animation moved.
    return changed || !RectEmpty(layers->dirty);
}

bool LayerPicture::Present(const FrameLocked& lock, classWindow& window) {
    if (!layers) return false;
    // Taken and reset before drawing, so an area marked during the drawing is kept for the next
    // frame.
    SurfaceRect dirty = layers->dirty;
    layers->dirty = SurfaceRect{};
    if (GpuInUse()) {
        bool ok = GpuFramePresent(lock, window, *layers, composed);
        RegionFollow(lock, window, composed);
        ++presents;
        return ok;
    }
    // For a width of 640, a span of -10 to 700 becomes 0 to 640, while 650 to 700 becomes 650 to
    // 640, which is empty and skips the redraw.
    dirty.left = std::max(dirty.left, 0);
    dirty.top = std::max(dirty.top, 0);
    dirty.right = std::min(dirty.right, width);
    dirty.bottom = std::min(dirty.bottom, height);
    if (!RectEmpty(dirty)) {
        const SystemData& data = GraphicLayerListSettings(layers.get());
        int32_t flags = (data.screenEffectSpeed.load() == -1 && layers->particleFramesLeft > 0)
                            ? kDrawSkipParticleLayers
                            : 0;
        // The redrawn area starts from opaque black, as every GPU frame does:
        // where no layer covers it (a text window over no picture), what was
        // drawn there before must not show through.
        SurfaceFillRect(composed, dirty, 0);
        GraphicLayerListDraw(lock, *layers, composed, dirty, kLayerNumberMax, kLayerNumberMin,
                             flags);
        // Only the redrawn part is copied; the rest of the shown picture still holds earlier
        // frames' pixels.
        CopyRect(shown, composed, dirty);
    }
    RegionFollow(lock, window, composed);
    ShowOn(window, shown);
    ++presents;
    return true;
}

void LayerPicture::InvalidateAll(const FrameLocked& lock) {
    if (layers) layers->InvalidateAll(lock);
}

void LayerPicture::Reshow(classWindow& window) {
    FrameLockGuard hold;
    if (GpuInUse()) {
        if (layers) layers->InvalidateAll(hold.token());
        return;
    }
    ShowOn(window, shown);
}

LayerPicture* WindowLayerPicture(classWindow& window) {
    // Gives null both for a window without a picture and for a picture of another class.
    return dynamic_cast<LayerPicture*>(window.picture.get());
}

GraphicLayerList* WindowLayerList(classWindow& window) {
    LayerPicture* p = WindowLayerPicture(window);
    return p ? p->layers.get() : nullptr;
}

std::unique_ptr<GraphicLayerList> WindowLayerListReplace(classWindow& window,
                                                         std::unique_ptr<GraphicLayerList> list) {
    FrameLockGuard hold;
    LayerPicture* p = WindowLayerPicture(window);
    // Without a picture the caller gets its own list back. A null list is accepted and leaves the
    // picture without layers, which Tick, Present and InvalidateAll test for.
    if (!p) return list;
    if (list) {
        list->screenWidth = p->width;
        list->screenHeight = p->height;
        list->system = window.system;
    }
    std::swap(p->layers, list);
    return list;
}

void DisplayLayerAnimateSet(LayerAnimateFn fn) {
    g_animate = fn;
}

bool DisplayDeviceCreate(classWindow& window, int32_t width, int32_t height) {
    {
        // This guard ends before the GPU attempt, so it is not held while the message box is open;
        // the window thread needs the lock to paint.
        FrameLockGuard hold;
        window.gameWidth = width;
        window.gameHeight = height;
        auto picture = std::make_unique<LayerPicture>(width, height);
        picture->layers->system = window.system;
        window.picture = std::move(picture);
    }
    DisplayState& d = DisplayStateGlobal();
    if (d.graphicsMode.load() == 1) {
        std::string why;
        if (!GpuDeviceCreate(window, width, height, &why)) {
            std::fprintf(stderr, "vexa: GPU device not available (%s); software mode\n",
                         why.c_str());
            platform::MessageBoxShow(
                "PixelShader Not Found\n\nThe graphic mode is made the ordinary mode.",
                "Direct3D DeviceCreateError", platform::MbButtons::Ok,
                platform::MbIcon::Exclamation);
            // The picture is already installed, so software drawing can go on with it.
            d.graphicsMode = 0;
        }
    }
    // Both renderers present only when something changed: the GPU frame is
    // read back to be shown, so a still scene costs nothing in either.
    if (window.frame) window.frame->presentEveryFrame = false;
    return true;
}

void DisplayShutdown(FrameThread& frame) {
    // GPU frames use the device, so the thread is stopped before the device is released.
    ThreadStop(frame, 1000);
    GpuDeviceRelease();
}

bool DisplayFrameDump(classWindow& window, const std::string& path) {
    FrameLockGuard hold;
    LayerPicture* p = WindowLayerPicture(window);
    if (!p) return false;
    // Present does not update the shown surface in GPU mode, so the composed one is written there.
    const Surface& s = GpuInUse() ? p->composed : p->shown;
    if (!SurfaceHasColor(s)) return false;
    return platform::ImageWritePng(path, s.color.data(), s.width, s.height);
}

}  // namespace vexa
