// What the message code polls of the game window: the game thread installs
// one over its window for the length of the run (a benchmark installs the
// same over its own window).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "app/class_window_game.h"
#include "message/window_link.h"
#include "platform/window.h"

namespace vexa {

// The enum's numeric value is used directly as the index into the window's presses, seen and held
// arrays, with no range check, so InputKind and those arrays have to keep the same order.
inline size_t GameWindowLinkIndex(InputKind kind) {
    return static_cast<size_t>(kind);
}

// Holds no state of its own: every answer comes from the window or the platform at the moment of
// the call. The window must outlive the link, and the link must be uninstalled before it goes out
// of scope; GameThreadMain keeps it on its stack and puts the previous link back before it
// returns.
class GameWindowLink : public MessageWindowLink {
  public:
    explicit GameWindowLink(classWindow& window) : window_(window) {}

    FrameThread* Frame() const override { return window_.frame; }

    int32_t InputCount(InputKind kind) const override {
        return window_.presses[GameWindowLinkIndex(kind)].load();
    }
    int32_t InputSeen(InputKind kind) const override {
        return window_.seen[GameWindowLinkIndex(kind)].load();
    }
    void InputSeenSet(InputKind kind, int32_t value) override {
        window_.seen[GameWindowLinkIndex(kind)] = value;
    }
    int32_t WheelNotches() const override { return window_.wheelNotches.load(); }
    bool InputEpochKept() const override { return true; }  // classWindow::PressCount
    // Buttons 1, 2 and 3 map to left, right and middle; another number reads as not held instead
    // of reaching the array.
    bool ButtonHeld(int button) const override {
        switch (button) {
            case 1:
                return window_.held[GameWindowLinkIndex(InputKind::Left)].load() != 0;
            case 2:
                return window_.held[GameWindowLinkIndex(InputKind::Right)].load() != 0;
            case 3:
                return window_.held[GameWindowLinkIndex(InputKind::Middle)].load() != 0;
            default:
                return false;
        }
    }
    bool IsForeground() const override {
        // The handle is loaded once into a local, so the null test and the platform call use the
        // same value even if the window is destroyed on another thread in between.
        platform::NativeWindow* h = window_.handle.load();
        return h && platform::WindowIsForeground(h);
    }
    bool KeyHeld(uint32_t key) const override { return platform::KeyIsDown(key); }
    void PresentLocked() override { window_.PresentLocked(); }
    bool CursorPosGet(int32_t* x, int32_t* y) const override { return window_.CursorPosGet(x, y); }
    void ClientToGame(int32_t* x, int32_t* y) const override { window_.ClientToGame(x, y); }
    void ScreenToGame(int32_t* x, int32_t* y) const override { window_.ScreenToGame(x, y); }
    // This and the next method belong together: the request for a select cursor is dropped, and
    // callers are told that none is loaded.
    void CursorSelectSet(bool) override {}
    bool SelectCursorLoaded() const override { return false; }
    bool HookAdd(classWindowMessageHook* hook) override { return window_.HookAdd(hook); }
    void HookRemove(classWindowMessageHook* hook) override { window_.HookRemove(hook); }
    bool PopupAttached() const override { return window_.hasPopupMenu; }
    // Detaching and attaching only change the flag that PopupAttached reads; no menu is made or
    // destroyed here.
    void PopupDetach() override { window_.hasPopupMenu = false; }
    void PopupAttach() override { window_.hasPopupMenu = true; }

  private:
    classWindow& window_;
};

}  // namespace vexa
