// classWindow: one window of the engine, its message procedure, the message
// hooks through which waiting commands see the player's input, and the input
// counters the game thread polls.
//
// What the window shows (the layer list, the composed and shown pictures)
// belongs to the graphics side and is attached as a classWindowPicture, so
// that this file needs nothing of it.
//
// Threads:
// - the procedure, Create and Destroy run on the window thread only;
// - the input counters are written by the procedure and read by the game
//   thread, which keeps its own seen copies beside them (all atomics);
// - the hook slots have their own lock.  The window thread never holds it
//   while it calls a hook; HookRemove waits until a call into the hook that
//   is under way has returned (unless it is called from inside that call), so
//   a hook may live on the stack of the thread that removes it.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/lock_order.h"
#include "platform/window.h"

namespace vexa {

class classWindow;
struct FrameThread;
struct KeyList;
struct Surface;
struct SystemData;

// Window styles as the original keeps them.
inline constexpr uint32_t kWsPopup = 0x80000000u;
inline constexpr uint32_t kWsVisible = 0x10000000u;
inline constexpr uint32_t kWsCaption = 0x00C00000u;
inline constexpr uint32_t kWsSysMenu = 0x00080000u;
inline constexpr uint32_t kWsThickFrame = 0x00040000u;
inline constexpr uint32_t kWsMinimizeBox = 0x00020000u;
inline constexpr uint32_t kWsExToolWindow = 0x00000080u;

// The private messages (the original's numbers).
namespace pm {
inline constexpr uint32_t kWindowCreate = 0x8001;
inline constexpr uint32_t kWindowDestroy = 0x8002;
inline constexpr uint32_t kSavePopup = 0x8003;
inline constexpr uint32_t kLoadPopup = 0x8004;
inline constexpr uint32_t kFontPopup = 0x8005;
inline constexpr uint32_t kVolumeDialog = 0x8006;
inline constexpr uint32_t kHookRemoved = 0x8007;
inline constexpr uint32_t kMovieGraphCreate = 0x8008;
inline constexpr uint32_t kMovieGraphRelease = 0x8009;
inline constexpr uint32_t kConfirmOkCancel = 0x800A;
inline constexpr uint32_t kCursorShow = 0x800B;
inline constexpr uint32_t kCursorHide = 0x800C;
inline constexpr uint32_t kSystemDataWrite = 0x800D;
inline constexpr uint32_t kAlreadyDataWrite = 0x800E;
inline constexpr uint32_t kFileExtractDialog = 0x800F;
inline constexpr uint32_t kConfirmOk = 0x8010;
inline constexpr uint32_t kConfirmYesNo = 0x8011;
inline constexpr uint32_t kHideTextWindow = 0x8064;
}  // namespace pm

// Receives every message of the window after the window's own handling.
class classWindowMessageHook {
  public:
    virtual ~classWindowMessageHook() = default;
    virtual void OnMessage(classWindow* window, uint32_t message, uintptr_t wParam,
                           intptr_t lParam) = 0;
    // A busy hook (a playing movie) greys the screen-mode items of the menu.
    virtual bool IsBusy() const { return false; }
};

// The graphics side of a window: the layer list and the pictures drawn from
// it.  Tick and Present run with the frame lock held.
class classWindowPicture {
  public:
    virtual ~classWindowPicture() = default;
    // Advances the animations; true when something changed or is dirty.
    virtual bool Tick(const FrameLocked& lock, classWindow& window, uint32_t elapsedMs) = 0;
    // Composes what is dirty and hands it to the window to show.
    virtual bool Present(const FrameLocked& lock, classWindow& window) = 0;
    // Makes the whole screen dirty.
    virtual void InvalidateAll(const FrameLocked& lock) = 0;
    // Shows the last composed picture again (after a size change).
    virtual void Reshow(classWindow& window) = 0;
};

// The screen transitions and shakes live with the graphics; they install
// themselves here so that every caller reaches them through the window.
// `rect` is null (the whole screen) or left, top, right, bottom.
struct classWindowEffects {
    bool (*transition)(classWindow& window, int32_t type, int32_t duration,
                       const int32_t* rect) = nullptr;
    bool (*userTransition)(classWindow& window, int32_t type, const Surface& rule, int32_t duration,
                           const int32_t* rect) = nullptr;
    bool (*effect)(classWindow& window, int32_t type, int32_t duration,
                   int32_t amplitude) = nullptr;
};
void classWindowEffectsSet(const classWindowEffects& effects);

inline constexpr int kHookSlots = 16;

enum class InputCounter { Decide = 0, Cancel = 1, Left = 2, Right = 3, Middle = 4 };

// Moved after every change of any window's press counts, and by the message
// code after every change of a seen copy or of the window it reads: while it
// stays, no input moved anywhere, and the game thread's last look at the
// counters still holds.  Comparing it is all a statement costs when nothing
// happens.
inline std::atomic<uint32_t> gInputEpoch{0};

class classWindow : public platform::WindowHandler {
  public:
    classWindow();
    ~classWindow() override;
    classWindow(const classWindow&) = delete;
    classWindow& operator=(const classWindow&) = delete;

    virtual intptr_t WindowProcedure(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // Window thread only.
    virtual bool Create();
    virtual bool Destroy();

    intptr_t OnWindowMessage(platform::NativeWindow* window, uint32_t message, uintptr_t wParam,
                             intptr_t lParam) override;

    // --- fields ---
    std::atomic<platform::NativeWindow*> handle{nullptr};
    // A window with no visible part (the hidden application window).
    bool messageOnly = false;
    bool hasPopupMenu = false;
    uint32_t style = kWsPopup;
    uint32_t exStyle = kWsExToolWindow;
    std::atomic<int32_t> clientHeight{480};
    std::atomic<int32_t> clientWidth{640};
    std::atomic<int32_t> x{0};
    std::atomic<int32_t> y{0};
    classWindow* parent = nullptr;
    std::string className = "VexaWindowClass";
    std::string title;
    std::atomic<bool> autoRegion{false};
    std::atomic<bool> menuLoop{false};
    std::atomic<bool> effectSkipAllowed{false};
    std::unique_ptr<classWindow> child;
    std::atomic<bool> cursorHidden{false};
    std::atomic<bool> closing{false};
    // The game size shown in the window.
    std::atomic<int32_t> gameWidth{640};
    std::atomic<int32_t> gameHeight{480};
    // Where the picture lies in the client area (full screen).
    std::atomic<int32_t> letterboxX{0};
    std::atomic<int32_t> letterboxY{0};
    std::atomic<bool> fullScreen{false};

    // The frame thread whose present-held and paint-suppressed flags steer
    // this window (none: the flags read as clear), and the settings whose key
    // lists the procedure reads; both given by the window's owner.
    FrameThread* frame = nullptr;
    SystemData* system = nullptr;

    // What the window shows; owned.
    std::unique_ptr<classWindowPicture> picture;

    // --- input counters ---
    std::array<std::atomic<uint8_t>, 5> held{};
    std::array<std::atomic<int32_t>, 5> presses{};
    std::array<std::atomic<int32_t>, 5> seen{};
    std::atomic<int32_t> wheelNotches{0};
    // Counts a press (and moves gInputEpoch).
    void PressCount(InputCounter counter);

    // --- hooks ---
    bool HookAdd(classWindowMessageHook* hook);
    // Empties the hook's slot, waits until no call into it is under way, and
    // posts 0x8007 to the window for the hooks that stay.  True when the
    // hook was registered.
    bool HookRemove(classWindowMessageHook* hook);
    bool HookContains(classWindowMessageHook* hook);
    int HookCount();
    bool AnyHookBusy();
    // Calls every registered hook with the record (window thread).
    void HooksCall(uint32_t message, uintptr_t wParam, intptr_t lParam);

    // --- frames ---
    bool Tick(const FrameLocked& lock, uint32_t elapsedMs);
    // Under the frame lock already (the frame thread) / taking it.
    bool Present(const FrameLocked& lock);
    bool PresentLocked();
    bool PresentHeld() const;
    void PresentHeldSet(bool held);
    bool PaintSuppressed() const;
    void PaintSuppressedSet(bool suppressed);
    // Makes the whole picture dirty, under the frame lock.
    void InvalidateAllLocked();

    // --- the window's shape (auto-region mode) ---
    // WindowAutoRegionMode: while on, every present rebuilds the shape from
    // the composed picture.  True.
    bool AutoRegionModeSet(bool flag);
    // Builds the pending shape from a composed picture (`pixels`: width x
    // height words in bottom-up rows): the key colour is the low 24 bits of
    // the first word (the bottom-left pixel); every run of pixels whose low
    // 24 bits differ from it adds one rectangle of one row.  Game pixels.
    // Under the frame lock.
    void RegionBuild(const FrameLocked& lock, const uint32_t* pixels, int32_t width,
                     int32_t height);
    // Makes the pending shape the window's: handed to the window thread
    // without waiting for it (the caller holds the frame lock), and only
    // when it differs from the shape the window has.  Under the frame lock.
    void RegionApply(const FrameLocked& lock);
    // Shapes as rectangles in game pixels (under the frame lock).
    std::vector<platform::RegionRect> pendingRegion;
    bool pendingRegionSet = false;
    std::vector<platform::RegionRect> currentRegion;
    bool currentRegionSet = false;

    bool Show(bool show);
    // Full screen at the desktop's size, the picture scaled to fit and
    // letterboxed.  Window thread.
    bool FullScreenSet(bool on);

    // --- coordinates ---
    void ClientToGame(int32_t* px, int32_t* py) const;
    void ScreenToGame(int32_t* px, int32_t* py) const;
    bool CursorPosGet(int32_t* px, int32_t* py) const;
    // The client rectangle in which the picture is drawn.
    void DrawRect(int32_t* rx, int32_t* ry, int32_t* rw, int32_t* rh) const;

    // --- messages to this window from any thread ---
    intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam);
    bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam);

    // Decide / cancel / button counters: a press the game thread has not
    // seen yet.
    bool Unseen(InputCounter counter) const;
    void MarkSeen(InputCounter counter);
    // EffectSkipCheck: whether a running effect may be cut short now.
    bool EffectSkipCheck() const;

    // --- transitions and shakes (game thread; see classWindowEffects) ---
    // Replaces the shown picture by what the layers describe now, with
    // transition type 1..32 over `rect` (null: the whole screen); a negative
    // duration takes the type's default.  False when no transition ran.
    bool Transition(int32_t type, int32_t duration, const int32_t* rect);
    // The rule-image transitions (types 1 and 2).
    bool UserTransition(int32_t type, const Surface& rule, int32_t duration, const int32_t* rect);
    // Screen shakes 1..6.
    bool Effect(int32_t type, int32_t duration, int32_t amplitude);

  protected:
    // The window's own handling of a key press (first press only) and of a
    // right click; the game window adds its popup menu.
    virtual bool PopupMenuShow(int32_t screenX, int32_t screenY);
    void KeyDown(uint32_t virtualKey);
    void KeyUp(uint32_t virtualKey);
    // Puts the normal cursor of the settings on the window when it changed.
    void ClassCursorRefresh();

  private:
    std::mutex hookLock_;
    std::condition_variable hookIdle_;
    std::array<classWindowMessageHook*, kHookSlots> hooks_{};
    int hookBound_ = 0;
    std::vector<classWindowMessageHook*> inCall_;  // hooks being called now
    bool presenting_ = false;                      // under the frame lock
    uint32_t cursorGeneration_ = 0;                // of SystemData's cursors, last applied
};

// WindowCreateRequest / WindowDestroyRequest: the application window runs
// Create / Destroy of `window` on the window thread and the caller waits.
bool WindowCreateRequest(classWindow* window);
bool WindowDestroyRequest(classWindow* window);

// The application window object every thread sends its work to (null until
// start-up made it).
classWindow* ApplicationWindowGet();
void ApplicationWindowSet(classWindow* window);

// Whether any key of the list is down now.
bool KeyListAnyDown(const KeyList& list);

}  // namespace vexa
