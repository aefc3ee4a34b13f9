// The window thread and its windows.  The engine's windows are driven by
// message records shaped as the original's window messages (the WM_* numbers
// below, with wParam and lParam packed the same way), delivered to a
// WindowHandler on the window thread.  The toolkit behind them stays in this
// folder; nothing here names its types.
//
// Threads: the window thread is the thread that called WindowSystemInit.  It
// alone creates, destroys and shows windows.  Other threads reach it through
// WindowThreadCall (blocking, served even while the window thread runs a
// modal loop: a popup menu, a dialog, a message box) and WindowThreadPost.
// WindowPresent may be called from any thread: it copies the picture and asks
// the window thread to show it, without waiting for it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vexa::platform {

// Window messages by the original's numbers.
namespace wm {
inline constexpr uint32_t kNull = 0x0000;
inline constexpr uint32_t kCreate = 0x0001;
inline constexpr uint32_t kDestroy = 0x0002;
inline constexpr uint32_t kMove = 0x0003;
inline constexpr uint32_t kSize = 0x0005;
inline constexpr uint32_t kActivate = 0x0006;
inline constexpr uint32_t kSetFocus = 0x0007;
inline constexpr uint32_t kKillFocus = 0x0008;
inline constexpr uint32_t kPaint = 0x000F;
inline constexpr uint32_t kClose = 0x0010;
inline constexpr uint32_t kQuit = 0x0012;
inline constexpr uint32_t kWindowPosChanged = 0x0047;
inline constexpr uint32_t kSetCursor = 0x0020;
inline constexpr uint32_t kContextMenu = 0x007B;
inline constexpr uint32_t kDisplayChange = 0x007E;
inline constexpr uint32_t kNcCreate = 0x0081;
inline constexpr uint32_t kKeyDown = 0x0100;
inline constexpr uint32_t kKeyUp = 0x0101;
inline constexpr uint32_t kChar = 0x0102;
inline constexpr uint32_t kSysKeyDown = 0x0104;
inline constexpr uint32_t kSysKeyUp = 0x0105;
inline constexpr uint32_t kCommand = 0x0111;
inline constexpr uint32_t kTimer = 0x0113;
inline constexpr uint32_t kInitMenuPopup = 0x0117;
inline constexpr uint32_t kMouseMove = 0x0200;
inline constexpr uint32_t kLButtonDown = 0x0201;
inline constexpr uint32_t kLButtonUp = 0x0202;
inline constexpr uint32_t kRButtonDown = 0x0204;
inline constexpr uint32_t kRButtonUp = 0x0205;
inline constexpr uint32_t kMButtonDown = 0x0207;
inline constexpr uint32_t kMButtonUp = 0x0208;
inline constexpr uint32_t kMouseWheel = 0x020A;
inline constexpr uint32_t kEnterMenuLoop = 0x0211;
inline constexpr uint32_t kExitMenuLoop = 0x0212;
inline constexpr uint32_t kSizing = 0x0214;
inline constexpr uint32_t kUser = 0x0400;
inline constexpr uint32_t kApp = 0x8000;
}  // namespace wm

// wParam flags of mouse messages (MK_*).
inline constexpr uint32_t kMkLButton = 0x0001;
inline constexpr uint32_t kMkRButton = 0x0002;
inline constexpr uint32_t kMkShift = 0x0004;
inline constexpr uint32_t kMkControl = 0x0008;
inline constexpr uint32_t kMkMButton = 0x0010;
// One notch of the wheel.
inline constexpr int32_t kWheelDelta = 120;
// Activation states in the low word of WM_ACTIVATE's wParam.
inline constexpr uint32_t kWaInactive = 0;
inline constexpr uint32_t kWaActive = 1;
inline constexpr uint32_t kWaClickActive = 2;

// Packing as the original does it.
constexpr uint32_t MakeLParam(int32_t low, int32_t high) {
    return (static_cast<uint32_t>(high & 0xFFFF) << 16) | static_cast<uint32_t>(low & 0xFFFF);
}
constexpr int32_t LParamX(uint32_t lParam) {
    return static_cast<int16_t>(lParam & 0xFFFF);
}
constexpr int32_t LParamY(uint32_t lParam) {
    return static_cast<int16_t>((lParam >> 16) & 0xFFFF);
}
constexpr int32_t WheelDeltaOf(uint32_t wParam) {
    return static_cast<int16_t>((wParam >> 16) & 0xFFFF);
}

struct NativeWindow;

// Receives the records of one window, on the window thread.  The result is
// what a sender of the message gets back.
class WindowHandler {
  public:
    virtual ~WindowHandler() = default;
    virtual intptr_t OnWindowMessage(NativeWindow* window, uint32_t message, uintptr_t wParam,
                                     intptr_t lParam) = 0;
};

struct WindowDesc {
    std::string title;  // CP932
    int32_t x = 0;      // top-left of the client area on the screen
    int32_t y = 0;
    int32_t clientWidth = 640;
    int32_t clientHeight = 480;
    bool resizable = false;    // the sizing border (WS_THICKFRAME)
    bool messageOnly = false;  // no visible window at all (the hidden application window)
    uint32_t style = 0;        // the original's style bits, kept for the caller
    // The clock an animated cursor steps by (its creator's; null: TickCount).
    uint32_t (*now)() = nullptr;
};

// --- the window thread ---
// Makes the calling thread the window thread and starts the toolkit.  False
// when no display can be opened.  Calling it again returns true.
bool WindowSystemInit(int argc, char** argv);
bool WindowSystemRunning();
bool IsWindowThread();
// Runs the message loop until WindowLoopQuit; returns its code.
int WindowLoopRun();
// PostQuitMessage: the loop ends once the calls posted before it are served.
void WindowLoopQuit(int code);
// Serves pending messages and calls for at most `milliseconds` (window thread).
void WindowLoopPump(uint32_t milliseconds);
// From now on, calls from other threads are refused at once (result 0)
// instead of waiting for a window thread that will not serve them again.
void WindowThreadClose();

// Runs `fn` on the window thread and returns its result once it has run.  On
// the window thread itself it runs at once.  Returns 0 (fn not run) when the
// window thread is closed or was never started.
intptr_t WindowThreadCall(const std::function<intptr_t()>& fn);
// Runs `fn` on the window thread later.  False when the window thread is closed.
bool WindowThreadPost(std::function<void()> fn);

// --- windows (window thread) ---
// Creates the window and delivers WM_NCCREATE and WM_CREATE to the handler.
// The window stays hidden until WindowShow.  Null on failure.
NativeWindow* WindowCreate(const WindowDesc& desc, WindowHandler* handler);
// Delivers WM_DESTROY and destroys the window.  The pointer is invalid after.
bool WindowDestroy(NativeWindow* window);
bool WindowShow(NativeWindow* window, bool show);
void WindowTitleSet(NativeWindow* window, const std::string& cp932);
// The client area's size and its position on the screen.
bool WindowClientResize(NativeWindow* window, int32_t width, int32_t height);
bool WindowMove(NativeWindow* window, int32_t x, int32_t y);
// Full screen at the desktop's size; off restores the former geometry.
bool WindowFullScreenSet(NativeWindow* window, bool on);
// The answer of the default procedure (DefWindowProc): WM_CLOSE destroys the
// window; everything else returns 0.
intptr_t WindowDefaultProcedure(NativeWindow* window, uint32_t message, uintptr_t wParam,
                                intptr_t lParam);

// --- any thread ---
// Posts a record to the window's handler (PostMessage).  A window destroyed
// before delivery gets nothing.  False when the window is gone.
bool WindowPost(NativeWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Sends a record and waits for the result (SendMessage).  0 when the window
// is gone or the window thread is closed.
intptr_t WindowSend(NativeWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
bool WindowAlive(NativeWindow* window);

// The picture to show: `pixels` are width x height words 0x00RRGGBB in
// bottom-up rows.  It is drawn at (x, y) of the client area with size
// drawWidth x drawHeight (smoothly when that differs from the picture), the
// rest of the client area black.  Copies the pixels and returns at once.
bool WindowPresent(NativeWindow* window, const uint32_t* pixels, int32_t width, int32_t height,
                   int32_t x, int32_t y, int32_t drawWidth, int32_t drawHeight);
// The last picture handed to WindowPresent (top-down rows), for tests and the
// frame dump.  False when nothing was presented.
bool WindowPresentedPicture(NativeWindow* window, std::vector<uint32_t>* topDown, int32_t* width,
                            int32_t* height);
// Count of pictures handed over (tests and benchmarks).
uint64_t WindowPresentCount(NativeWindow* window);
// While set the window keeps what it shows (a movie draws there).
void WindowPaintSuppress(NativeWindow* window, bool suppress);
// A movie's frame: as WindowPresent, but shown while paint is suppressed too,
// until the next WindowPresent.
bool WindowMoviePresent(NativeWindow* window, const uint32_t* pixels, int32_t width, int32_t height,
                        int32_t x, int32_t y, int32_t drawWidth, int32_t drawHeight);

// The pointer's last position in client coordinates; false when unknown.
bool WindowCursorPos(NativeWindow* window, int32_t* x, int32_t* y);
bool WindowClientSize(NativeWindow* window, int32_t* width, int32_t* height);
bool WindowIsForeground(NativeWindow* window);
// Whether a virtual key (VK_* numbers, mouse buttons 1, 2, 4 included) is
// down now, as far as the window thread has seen.
bool KeyIsDown(uint32_t virtualKey);
// Test aid: marks a key up or down as a key event would.
void KeyStateSet(uint32_t virtualKey, bool down);

// The desktop (the primary screen) in pixels.
bool DesktopSize(int32_t* width, int32_t* height);
int32_t DesktopBitsPerPixel();
struct Cursor;
struct CursorImage;
// The pointer shape over the window (window thread): the cursor's frame with
// its hot spot; null is the system arrow.  The window keeps the cursor: an
// animated one is stepped through its frames by a timer of the window thread
// from the moment it was applied; a still one starts no timer.
void WindowCursorApply(NativeWindow* window, std::shared_ptr<const Cursor> cursor);
// Shows the frame of the animated cursor due now (by the window's clock) and sets the
// timer for the next change; what the timer calls (window thread).  Returns
// the frame shown, null when the window has no cursor of its own.
const CursorImage* WindowCursorStep(NativeWindow* window);
// Whether the window's cursor timer runs (window thread; tests).
bool WindowCursorAnimating(NativeWindow* window);

// The window's shape.  A rectangle in game pixels, right and bottom
// exclusive, top-down rows.
struct RegionRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    friend bool operator==(const RegionRect&, const RegionRect&) = default;
};
// Hands the shape (the union of `rects`, in pixels of a gameWidth x
// gameHeight picture) to the window thread and returns at once; it never
// waits for the window thread, so it may be called with any lock held.  The
// window thread scales it to where the picture is drawn in the client area
// (the fit of the last present) and makes it the window's mask; an empty
// list clears the mask.  A later call replaces a shape not applied yet.
bool WindowRegionSet(NativeWindow* window, std::vector<RegionRect> rects, int32_t gameWidth,
                     int32_t gameHeight);
// The shape scaled from game pixels to a picture drawn at (x, y) with size
// drawWidth x drawHeight: each edge to the nearest client pixel; rectangles
// that become empty are dropped.
std::vector<RegionRect> RegionScaleToClient(const std::vector<RegionRect>& rects, int32_t gameWidth,
                                            int32_t gameHeight, int32_t x, int32_t y,
                                            int32_t drawWidth, int32_t drawHeight);
// The window's mask now, as rectangles of client pixels (window thread;
// tests).  False when the window has no mask.
bool WindowMaskGet(NativeWindow* window, std::vector<RegionRect>* rects);
// Shows or hides the pointer over the engine's windows.
void CursorVisibleSet(bool visible);

// SIGINT / SIGTERM: `fn` runs on the window thread (within 100 ms) instead
// of the process dying, so the game can end in order; a second signal ends
// the process at once.
void WindowTerminateHandlerSet(void (*fn)());

// A window of ours destroyed by another X client: `gone` runs on the window
// thread with it (still registered; nothing of it is shown any more).
// Window thread; the first call installs the watch.
void WindowOutsideDestroyWatch(void (*gone)(NativeWindow* window));
// When the display connection breaks the toolkit ends the process from inside
// the message loop; `fn` then runs on the window thread, with no window, box
// or loop any more, and its result is the exit status.  Set it right before
// the loop runs.
void WindowDisplayLostHandlerSet(int (*fn)());

// Qt key codes to the original's virtual-key codes (0 when it has none).
uint32_t VirtualKeyFromToolkit(int toolkitKey, uint32_t nativeVirtualKey);

}  // namespace vexa::platform
