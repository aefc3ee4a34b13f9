/*
 * Carries a window's messages, drawing and requests between the window thread and the rest of the
 * engine. Native messages enter at OnWindowMessage and go to WindowProcedure, which updates the
 * input counters and flags, then passes what it has not finished to the hooks and the default
 * procedure. Other threads poll those counters, or use Send and Post to have work done on the
 * window thread. The hook table is guarded by `hookLock_`, which is released while a hook runs.
 * Drawing needs the frame lock, shown by a FrameLocked token or taken by the methods ending in
 * Locked.
 */
#include "core/class_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "core/clock.h"
#include "core/frame_thread.h"
#include "core/key_list.h"
#include "core/not_built.h"
#include "core/system_data.h"
#include "platform/messagebox.h"
#include "platform/window.h"

namespace vexa {

namespace {

// Not owned. Create and destroy requests for other windows are sent through this one when it is
// set.
std::atomic<classWindow*> g_applicationWindow{nullptr};

// Written once at start-up by the graphics install, before any script runs.
classWindowEffects g_effects;

// The position of a counter in the parallel arrays `presses`, `seen` and `held`.
size_t Index(InputCounter counter) {
    return static_cast<size_t>(counter);
}

void NotBuilt(const char* what) {
    NotBuiltSay("vexa: %s is not built yet; nothing shown", what);
}

// For messages that carry a text pointer in a parameter. The text is not copied here, so it must
// stay alive until the message has been handled.
const char* TextOf(uintptr_t pointer) {
    const char* text = reinterpret_cast<const char*>(pointer);
    return text ? text : "";
}

}  // namespace

classWindow::classWindow() {
    int32_t w = 0, h = 0;
    if (platform::WindowSystemRunning() && platform::DesktopSize(&w, &h)) {
        // Centres a 640 x 480 window: a 1920 x 1080 desktop gives x 640 and y 300. Without a
        // desktop size both keep their initial values.
        x = (w - 640) / 2;
        y = (h - 480) / 2;
    }
}

classWindow::~classWindow() {
    // The native window goes first, while `child` and `picture` still exist for any message that
    // arrives during its destruction.
    if (handle.load()) WindowDestroyRequest(this);
    child.reset();
    picture.reset();
}

intptr_t classWindow::OnWindowMessage(platform::NativeWindow* window, uint32_t message,
                                      uintptr_t wParam, intptr_t lParam) {
    // WM_NCCREATE arrives before WindowCreate has returned the handle.
    if (!handle.load()) handle = window;
    return WindowProcedure(message, wParam, lParam);
}

bool classWindow::Create() {
    platform::WindowDesc desc;
    desc.title = title;
    desc.x = x;
    desc.y = y;
    desc.clientWidth = clientWidth;
    desc.clientHeight = clientHeight;
    desc.resizable = (style & kWsThickFrame) != 0;
    desc.messageOnly = messageOnly;
    desc.style = style;
    desc.now = &ClockNow;
    platform::NativeWindow* made = platform::WindowCreate(desc, this);
    // Also overwrites the handle that OnWindowMessage may have taken from an early message: when
    // creation fails, it goes back to null. `closing` is then true, which makes Tick and Present
    // refuse; a later success clears it again.
    handle = made;
    closing = made == nullptr;
    return made != nullptr;
}

bool classWindow::Destroy() {
    platform::NativeWindow* h = handle.load();
    if (!h) return false;
    bool ok = platform::WindowDestroy(h);
    // The handle is dropped only after success, so a failed destroy can be tried again.
    if (ok) handle = nullptr;
    return ok;
}

// The three lists are tested independently, so one key may act for several. A press counts only
// when the counter was not already held: with two Decide keys, pressing the second while the first
// is down adds nothing. Releasing either one clears the flag.
void classWindow::KeyDown(uint32_t virtualKey) {
    SystemData& data = *system;
    if (data.Decide.Contains(virtualKey)) {
        if (!held[Index(InputCounter::Decide)]) PressCount(InputCounter::Decide);
        held[Index(InputCounter::Decide)] = 1;
    }
    if (data.WindowErase.Contains(virtualKey)) {
        if (!held[Index(InputCounter::Cancel)]) PressCount(InputCounter::Cancel);
        held[Index(InputCounter::Cancel)] = 1;
    }
    if (data.Skip.Contains(virtualKey)) {
        data.skipMode = !data.skipMode.load();
        // This kDestroy goes straight to the hooks and not through WindowProcedure, so the window
        // stays open and the hooks stay registered.
        HooksCall(platform::wm::kDestroy, 0, 0);
    }
}

void classWindow::KeyUp(uint32_t virtualKey) {
    SystemData& data = *system;
    if (data.Decide.Contains(virtualKey)) held[Index(InputCounter::Decide)] = 0;
    if (data.WindowErase.Contains(virtualKey)) held[Index(InputCounter::Cancel)] = 0;
}

// False means that no menu was shown, so a right click goes on to the hooks instead of ending in
// WindowProcedure.
bool classWindow::PopupMenuShow(int32_t, int32_t) {
    return false;
}

void classWindow::ClassCursorRefresh() {
    if (messageOnly || !handle.load()) return;
    // The generation is read before the cursors. If they change in between, the newer ones are
    // applied now and once more at the next message; the other order could record a generation
    // whose cursors were never applied.
    const uint32_t generation = system->cursors.generation.load();
    if (generation == cursorGeneration_) return;
    cursorGeneration_ = generation;
    CursorPair cursors = SystemCursorsGet(*system);
    platform::WindowCursorApply(handle.load(), cursors.normal);
}

// A case that breaks goes on to the hooks and then to the default procedure; a case that returns
// ends the message there, unheard by the hooks.
intptr_t classWindow::WindowProcedure(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    namespace wm = platform::wm;
    const uint32_t lp = static_cast<uint32_t>(lParam);
    if (message == wm::kSetCursor || message == wm::kMouseMove) ClassCursorRefresh();
    switch (message) {
        case wm::kLButtonDown:
            PressCount(InputCounter::Left);
            held[Index(InputCounter::Left)] = 1;
            break;
        case wm::kLButtonUp:
            held[Index(InputCounter::Left)] = 0;
            break;
        case wm::kMButtonDown:
            PressCount(InputCounter::Middle);
            held[Index(InputCounter::Middle)] = 1;
            break;
        case wm::kMButtonUp:
            held[Index(InputCounter::Middle)] = 0;
            break;
        case wm::kRButtonUp:
            held[Index(InputCounter::Right)] = 0;
            break;
        case wm::kRButtonDown:
            PressCount(InputCounter::Right);
            held[Index(InputCounter::Right)] = 1;
            if (hasPopupMenu) {
                int32_t sx = platform::LParamX(lp), sy = platform::LParamY(lp);
                if (PopupMenuShow(sx, sy)) return 0;
            }
            break;
        case wm::kContextMenu:
            if (hasPopupMenu) {
                // A position of all ones means that the menu was asked for from the keyboard, so
                // the cursor's position is used. A mouse request was already served by
                // kRButtonDown and is only swallowed here.
                if (lp == 0xFFFFFFFFu) {
                    int32_t cx = 0, cy = 0;
                    platform::WindowCursorPos(handle.load(), &cx, &cy);
                    PopupMenuShow(cx, cy);
                }
                return 0;
            }
            break;
        case wm::kMouseWheel:
            // Truncated toward zero: a high-resolution half notch adds nothing.
            wheelNotches +=
                platform::WheelDeltaOf(static_cast<uint32_t>(wParam)) / platform::kWheelDelta;
            break;
        case wm::kKeyDown:
            // Bit 30 is set when the key was already down. Without this test the automatic repeat
            // of a held Skip key would switch skip mode on and off. The hooks still receive the
            // repeats.
            if ((lp & (1u << 30)) == 0) KeyDown(static_cast<uint32_t>(wParam));
            break;
        case wm::kKeyUp:
            KeyUp(static_cast<uint32_t>(wParam));
            break;
        case wm::kMove:
            // The position of the client area on the screen, which ScreenToGame subtracts.
            x = platform::LParamX(lp);
            y = platform::LParamY(lp);
            return 0;
        case wm::kSize:
            if (picture && !closing) picture->Reshow(*this);
            break;
        case wm::kPaint:
            // The window layer paints the last presented picture itself.
            return 0;
        case wm::kEnterMenuLoop:
            // A wParam of 1 marks a popup menu; the window's own menu bar does not set the flag.
            if (wParam == 1) menuLoop = true;
            break;
        case wm::kExitMenuLoop:
            menuLoop = false;
            // The menu covered part of the picture: compose it all again,
            // under the frame lock like every other drawing.
            InvalidateAllLocked();
            PresentLocked();
            break;
        case wm::kDestroy: {
            // Every hook hears that the window goes before it is dropped, so
            // a wait on it ends now rather than at its next poll.
            std::vector<classWindowMessageHook*> present;
            {
                // The hooks are copied out because HooksCall and HookRemove lock `hookLock_`
                // themselves, and it cannot be locked twice by one thread.
                RankedGuard hold(hookLock_, LockRank::Hook);
                for (int i = 0; i < hookBound_; ++i)
                    if (hooks_[static_cast<size_t>(i)])
                        present.push_back(hooks_[static_cast<size_t>(i)]);
            }
            HooksCall(pm::kHookRemoved, 0, 0);
            // Must be set before the removals, since HookRemove posts a message to the window
            // unless it is closing. The removed hooks have heard kHookRemoved and are no longer in
            // the table when HooksCall passes on kDestroy below.
            closing = true;
            for (classWindowMessageHook* hook : present) HookRemove(hook);
            break;
        }
        case pm::kConfirmOkCancel:
        case pm::kConfirmOk:
        case pm::kConfirmYesNo: {
            // The release of a mouse button may go to the box instead of this window, which would
            // leave these flags at 1. The yes/no question leaves them unchanged.
            if (message != pm::kConfirmYesNo) {
                held[Index(InputCounter::Left)] = 0;
                held[Index(InputCounter::Right)] = 0;
            }
            platform::MessageBoxRequest request;
            request.caption = TextOf(wParam);
            request.text = TextOf(static_cast<uintptr_t>(lParam));
            request.icon = platform::MbIcon::Exclamation;
            request.ownedByGameWindow = true;
            request.buttons = message == pm::kConfirmOkCancel ? platform::MbButtons::OkCancel
                              : message == pm::kConfirmOk     ? platform::MbButtons::Ok
                                                              : platform::MbButtons::YesNo;
            // The answer becomes the message's result, so a caller that needs it must use Send and
            // not Post. Everything other than Ok, or Yes for the yes/no question, gives 0.
            platform::MbResult answer = platform::MessageBoxShow(request);
            if (message == pm::kConfirmYesNo) return answer == platform::MbResult::Yes ? 1 : 0;
            return answer == platform::MbResult::Ok ? 1 : 0;
        }
        case pm::kCursorShow:
            cursorHidden = false;
            platform::CursorVisibleSet(true);
            return 0;
        case pm::kCursorHide:
            cursorHidden = true;
            platform::CursorVisibleSet(false);
            return 0;
        case pm::kSavePopup:
            NotBuilt("the save popup menu");
            return 0;
        case pm::kLoadPopup:
            NotBuilt("the load popup menu");
            return 0;
        case pm::kFontPopup:
            NotBuilt("the font popup menu");
            return 0;
        case pm::kVolumeDialog:
            NotBuilt("the volume dialog");
            return 0;
        case pm::kFileExtractDialog:
            NotBuilt("the file-extract save dialog");
            return 0;
        default:
            break;
    }
    // The hooks run before the default procedure and cannot prevent it.
    HooksCall(message, wParam, lParam);
    return platform::WindowDefaultProcedure(handle.load(), message, wParam, lParam);
}

// ---------------------------------------------------------------- hooks

bool classWindow::HookAdd(classWindowMessageHook* hook) {
    // Fails for null, for a hook already present and when all slots are taken. The lowest free
    // slot is used, so hooks are called in slot order, which need not be the order in which they
    // were added.
    if (!hook) return false;
    RankedGuard hold(hookLock_, LockRank::Hook);
    for (auto* h : hooks_)
        if (h == hook) return false;
    for (int i = 0; i < kHookSlots; ++i) {
        if (!hooks_[static_cast<size_t>(i)]) {
            hooks_[static_cast<size_t>(i)] = hook;
            // `hookBound_` is one past the highest used slot. With slots 0 and 2 taken it is 3,
            // and a hook that fills slot 1 leaves it at 3.
            hookBound_ = std::max(hookBound_, i + 1);
            return true;
        }
    }
    return false;
}

// Off the window thread, this returns only when no call of the hook is running, so the caller may
// then destroy it. On the window thread there is no such wait, and a call further up the stack may
// still be using the hook.
bool classWindow::HookRemove(classWindowMessageHook* hook) {
    bool found = false;
    {
        LockRankHold rank(LockRank::Hook);
        std::unique_lock<std::mutex> hold(hookLock_);
        for (int i = 0; i < hookBound_; ++i) {
            if (hooks_[static_cast<size_t>(i)] == hook) {
                hooks_[static_cast<size_t>(i)] = nullptr;
                found = true;
            }
        }
        while (hookBound_ > 0 && !hooks_[static_cast<size_t>(hookBound_ - 1)]) --hookBound_;
        // A hook removing itself from inside its own call (or from a modal
        // loop that call opened) cannot wait for that call to end.
        if (!platform::IsWindowThread()) {
            // The wait releases `hookLock_`, which HooksCall needs to take the hook off `inCall_`.
            // It applies even if another thread has already removed the hook from the table.
            hookIdle_.wait(hold, [&] {
                return std::find(inCall_.begin(), inCall_.end(), hook) == inCall_.end();
            });
        }
    }
    // WindowProcedure has no case for this message, so it reaches the remaining hooks through
    // HooksCall.
    if (found && !closing) Post(pm::kHookRemoved, 0, 0);
    return found;
}

bool classWindow::HookContains(classWindowMessageHook* hook) {
    RankedGuard hold(hookLock_, LockRank::Hook);
    return std::find(hooks_.begin(), hooks_.end(), hook) != hooks_.end();
}

int classWindow::HookCount() {
    RankedGuard hold(hookLock_, LockRank::Hook);
    return static_cast<int>(
        std::count_if(hooks_.begin(), hooks_.end(), [](auto* h) { return h != nullptr; }));
}

// IsBusy runs with `hookLock_` held, so an implementation must not call this window's hook
// methods, which would lock it again.
bool classWindow::AnyHookBusy() {
    RankedGuard hold(hookLock_, LockRank::Hook);
    for (auto* h : hooks_)
        if (h && h->IsBusy()) return true;
    return false;
}

// The lock is taken anew for each slot and not held during OnMessage, so a hook may add or remove
// hooks from inside its call. The bound is read again each time, so such a change takes effect in
// the same round.
void classWindow::HooksCall(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    for (int i = 0; i < kHookSlots; ++i) {
        classWindowMessageHook* hook = nullptr;
        {
            RankedGuard hold(hookLock_, LockRank::Hook);
            if (i >= hookBound_) break;
            hook = hooks_[static_cast<size_t>(i)];
            if (!hook) continue;
            // Entered under the same lock that read the slot, leaving no gap in which HookRemove
            // could take the hook for idle.
            inCall_.push_back(hook);
        }
        hook->OnMessage(this, message, wParam, lParam);
        {
            RankedGuard hold(hookLock_, LockRank::Hook);
            // Only one entry is erased. A hook called again from inside its own call is listed
            // twice, and HookRemove has to wait until both calls have ended.
            auto it = std::find(inCall_.begin(), inCall_.end(), hook);
            if (it != inCall_.end()) inCall_.erase(it);
        }
        hookIdle_.notify_all();
    }
}

// ---------------------------------------------------------------- frames

bool classWindow::Tick(const FrameLocked& lock, uint32_t elapsedMs) {
    if (closing || !picture) return false;
    return picture->Tick(lock, *this, elapsedMs);
}

// Without a `frame`, nothing is held or suppressed, and the setters have no flag to change.
bool classWindow::PresentHeld() const {
    return frame && frame->presentHeld.load();
}
void classWindow::PresentHeldSet(bool value) {
    if (frame) frame->presentHeld = value;
}
bool classWindow::PaintSuppressed() const {
    return frame && frame->paintSuppressed.load();
}
void classWindow::PaintSuppressedSet(bool value) {
    if (frame) frame->paintSuppressed = value;
    // The window layer is told as well because it repaints the last presented picture by itself,
    // without going through Present.
    platform::WindowPaintSuppress(handle.load(), value);
}

bool classWindow::Present(const FrameLocked& lock) {
    if (closing) return false;
    if (PresentHeld() || PaintSuppressed()) return false;
    if (!picture) return false;
    // The outer present is still at work, so the nested one reports success without drawing.
    if (presenting_) return true;  // re-entered from inside a present
    presenting_ = true;
    bool ok = picture->Present(lock, *this);
    presenting_ = false;
    return ok;
}

bool classWindow::AutoRegionModeSet(bool flag) {
    autoRegion = flag;
    return true;
}

// Describes the picture's visible shape as one rectangle for each run of pixels that differ from
// the key colour. In a row 6 pixels wide with the key in columns 0, 1 and 5, the run is {2, y, 5,
// y + 1}; right and bottom are exclusive.
void classWindow::RegionBuild(const FrameLocked&, const uint32_t* pixels, int32_t width,
                              int32_t height) {
    pendingRegion.clear();
    pendingRegionSet = false;
    if (!pixels || width <= 0 || height <= 0) return;
    // The first pixel in memory, the bottom left corner, sets the transparent colour. The mask
    // drops the top byte, so pixels that differ only there count as equal.
    const uint32_t key = pixels[0] & 0x00FFFFFFu;
    // Memory row 0 is the bottom row of the picture.
    for (int32_t row = 0; row < height; ++row) {
        const uint32_t* line = pixels + static_cast<size_t>(row) * static_cast<size_t>(width);
        // Turns the row over: in a picture 480 high, memory row 0 becomes y 479.
        const int32_t y = height - 1 - row;
        int32_t col = 0;
        while (col < width) {
            if ((line[col] & 0x00FFFFFFu) == key) {
                ++col;
                continue;
            }
            const int32_t start = col;
            while (col < width && (line[col] & 0x00FFFFFFu) != key) ++col;
            pendingRegion.push_back({start, y, col, y + 1});
        }
    }
    // Set even when no run was found: a picture wholly in the key colour gives an empty region,
    // which differs from having none to apply.
    pendingRegionSet = true;
}

void classWindow::RegionApply(const FrameLocked&) {
    if (!pendingRegionSet) return;
    pendingRegionSet = false;
    // An unchanged region is not handed to the window again.
    if (currentRegionSet && pendingRegion == currentRegion) return;
    currentRegion = std::move(pendingRegion);
    currentRegionSet = true;
    // A moved-from vector has no specified content, so it is emptied explicitly.
    pendingRegion.clear();
    platform::WindowRegionSet(handle.load(), currentRegion, gameWidth.load(), gameHeight.load());
}

bool classWindow::PresentLocked() {
    FrameLockGuard hold;
    return Present(hold.token());
}

void classWindow::InvalidateAllLocked() {
    FrameLockGuard hold;
    if (picture) picture->InvalidateAll(hold.token());
}

bool classWindow::Show(bool show) {
    // On the window thread the call is made directly; from elsewhere it is passed to that thread
    // and its result awaited.
    if (platform::IsWindowThread() || !platform::WindowSystemRunning())
        return platform::WindowShow(handle.load(), show);
    return platform::WindowThreadCall([this, show]() -> intptr_t {
               return platform::WindowShow(handle.load(), show) ? 1 : 0;
           }) != 0;
}

bool classWindow::FullScreenSet(bool on) {
    platform::NativeWindow* h = handle.load();
    if (on) {
        int32_t w = 0, hgt = 0;
        if (!platform::DesktopSize(&w, &hgt) || !platform::WindowFullScreenSet(h, true)) {
            // Falls back to windowed mode. The inner call takes the other branch, so it cannot
            // recurse further. The result is true here too; `fullScreen` tells which mode is in
            // force.
            FullScreenSet(false);
            return true;
        }
        system->fullScreenWidth = w;
        system->fullScreenHeight = hgt;
        fullScreen = true;
        system->fullScreen = true;
    } else {
        platform::WindowFullScreenSet(h, false);
        fullScreen = false;
        system->fullScreen = false;
        clientWidth = system->windowClientWidth.load();
        clientHeight = system->windowClientHeight.load();
    }
    int32_t rx, ry, rw, rh;
    // Computed after the switch, because the margins depend on the new client size.
    DrawRect(&rx, &ry, &rw, &rh);
    letterboxX = rx;
    letterboxY = ry;
    system->letterboxX = rx;
    system->letterboxY = ry;
    InvalidateAllLocked();
    if (picture) picture->Reshow(*this);
    CursorReload(*system);
    return true;
}

// ---------------------------------------------------------------- coordinates

void classWindow::DrawRect(int32_t* rx, int32_t* ry, int32_t* rw, int32_t* rh) const {
    // The stored size is the starting value, which WindowClientSize replaces with the real one.
    int32_t cw = clientWidth, ch = clientHeight;
    platform::WindowClientSize(handle.load(), &cw, &ch);
    // At least 1, since both are divisors below. For a 640 x 480 game in a 1920 x 1080 client
    // area, the scales are 3 and 2.25; the smaller gives 1440 x 1080 at x 240, y 0.
    int32_t gw = std::max(1, gameWidth.load()), gh = std::max(1, gameHeight.load());
    if (cw == gw && ch == gh) {
        *rx = 0;
        *ry = 0;
        *rw = gw;
        *rh = gh;
        return;
    }
    // The whole picture fits, aspect kept, centred; the rest is letterbox.
    // (Scaling by the width alone cut the top and bottom off on a wide screen.)
    float s = std::min(static_cast<float>(cw) / static_cast<float>(gw),
                       static_cast<float>(ch) / static_cast<float>(gh));
    *rw = std::max(1, static_cast<int32_t>(static_cast<float>(gw) * s));
    *rh = std::max(1, static_cast<int32_t>(static_cast<float>(gh) * s));
    *rx = (cw - *rw) / 2;
    *ry = (ch - *rh) / 2;
}

// The inverse of DrawRect's placing. With a picture of 1440 x 1080 at x 240 and a game width of
// 640, s is 2.25 and client point (960, 540) becomes (320, 240). Nothing is clamped: client x 0
// lies in the letterbox and gives -106.
void classWindow::ClientToGame(int32_t* px, int32_t* py) const {
    int32_t rx, ry, rw, rh;
    DrawRect(&rx, &ry, &rw, &rh);
    float s = static_cast<float>(rw) / static_cast<float>(std::max(1, gameWidth.load()));
    if (s <= 0.0f) return;
    *px = static_cast<int32_t>(static_cast<float>(*px - rx) / s);
    *py = static_cast<int32_t>(static_cast<float>(*py - ry) / s);
}

void classWindow::ScreenToGame(int32_t* px, int32_t* py) const {
    *px -= x;
    *py -= y;
    ClientToGame(px, py);
}

bool classWindow::CursorPosGet(int32_t* px, int32_t* py) const {
    if (!px || !py) return false;
    // Works on local copies, so the caller's values stay untouched when the cursor cannot be read.
    int32_t cx = 0, cy = 0;
    if (!platform::WindowCursorPos(handle.load(), &cx, &cy)) return false;
    ClientToGame(&cx, &cy);
    *px = cx;
    *py = cy;
    return true;
}

// ---------------------------------------------------------------- messages

intptr_t classWindow::Send(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    platform::NativeWindow* h = handle.load();
    if (h) return platform::WindowSend(h, message, wParam, lParam);
    // No window (yet): the procedure runs on the window thread all the same.
    if (!platform::WindowSystemRunning() || platform::IsWindowThread())
        return WindowProcedure(message, wParam, lParam);
    // Waits for the procedure to finish, as its result is returned to the caller.
    return platform::WindowThreadCall(
        [=, this]() -> intptr_t { return WindowProcedure(message, wParam, lParam); });
}

bool classWindow::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    platform::NativeWindow* h = handle.load();
    // Without a window the message is dropped, unlike in Send, which then runs the procedure
    // directly.
    if (!h) return false;
    return platform::WindowPost(h, message, wParam, lParam);
}

void classWindow::PressCount(InputCounter counter) {
    // The count is raised before the epoch, so a thread that notices the new epoch also finds the
    // new press.
    ++presses[Index(counter)];
    gInputEpoch.fetch_add(1);
}

// Compares totals: with 5 presses and 3 seen there is something unseen, and one MarkSeen covers
// both presses.
bool classWindow::Unseen(InputCounter counter) const {
    return presses[Index(counter)].load() != seen[Index(counter)].load();
}

void classWindow::MarkSeen(InputCounter counter) {
    // A press that arrives between the load and the store is not lost: the older total is stored,
    // and the press remains unseen.
    seen[Index(counter)] = presses[Index(counter)].load();
}

// A skip key held down or skip mode is enough by itself; unseen clicks and Decide presses count
// only outside auto mode. Nothing is marked as seen here, so the same press keeps answering true
// until MarkSeen is called.
bool classWindow::EffectSkipCheck() const {
    if (!effectSkipAllowed) return false;
    if (KeyListAnyDown(system->KeyInSkip)) return true;
    if (system->skipMode) return true;
    if (!system->autoMode && (Unseen(InputCounter::Decide) || Unseen(InputCounter::Left)))
        return true;
    return false;
}

void classWindowEffectsSet(const classWindowEffects& effects) {
    g_effects = effects;
}

bool classWindow::Transition(int32_t type, int32_t duration, const int32_t* rect) {
    // With no function installed, the missing effect is reported and the result is false;
    // UserTransition and Effect follow the same pattern.
    if (!g_effects.transition) {
        NotBuilt("the screen transition");
        return false;
    }
    return g_effects.transition(*this, type, duration, rect);
}

bool classWindow::UserTransition(int32_t type, const Surface& rule, int32_t duration,
                                 const int32_t* rect) {
    if (!g_effects.userTransition) {
        NotBuilt("the rule-image transition");
        return false;
    }
    return g_effects.userTransition(*this, type, rule, duration, rect);
}

bool classWindow::Effect(int32_t type, int32_t duration, int32_t amplitude) {
    if (!g_effects.effect) {
        NotBuilt("the screen shake");
        return false;
    }
    return g_effects.effect(*this, type, duration, amplitude);
}

bool KeyListAnyDown(const KeyList& list) {
    for (int32_t i = 0; i < KeyListCount(list); ++i) {
        // Code 0 is passed over as an empty place in the list. The key's state is asked for
        // directly and does not depend on the messages this window received.
        uint32_t code = KeyListAt(list, i);
        if (code && platform::KeyIsDown(code)) return true;
    }
    return false;
}

// ---------------------------------------------------------------- requests

classWindow* ApplicationWindowGet() {
    return g_applicationWindow.load();
}
void ApplicationWindowSet(classWindow* window) {
    g_applicationWindow = window;
}

bool WindowCreateRequest(classWindow* window) {
    if (!window) return false;
    classWindow* app = ApplicationWindowGet();
    // The application window must handle pm::kWindowCreate itself, since WindowProcedure here has
    // no case for it. When it is the window to be created, or none is set, Create runs directly or
    // through the window thread.
    if (app && app != window)
        app->Send(pm::kWindowCreate, 0, reinterpret_cast<intptr_t>(window));
    else if (!platform::WindowSystemRunning() || platform::IsWindowThread())
        window->Create();
    else
        platform::WindowThreadCall([window]() -> intptr_t { return window->Create() ? 1 : 0; });
    // The handle decides, not the result of the call, so all three routes report success in the
    // same way.
    return window->handle.load() != nullptr;
}

bool WindowDestroyRequest(classWindow* window) {
    // Nothing to destroy counts as done, so the destructor and repeated requests may call this
    // freely. The result is true on every path; `handle` shows whether the window has really gone.
    if (!window || !window->handle.load()) return true;
    classWindow* app = ApplicationWindowGet();
    if (app && app != window && app->handle.load())
        app->Send(pm::kWindowDestroy, 0, reinterpret_cast<intptr_t>(window));
    else if (platform::IsWindowThread())
        window->Destroy();
    else
        platform::WindowThreadCall([window]() -> intptr_t { return window->Destroy() ? 1 : 0; });
    return true;
}

}  // namespace vexa
