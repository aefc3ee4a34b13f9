// A game window for the message tests: counters that the test bumps as the
// window procedure would, held keys and buttons, a pointer position, a hook
// list that delivers message records to the registered selecters, and counts
// of presents.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/frame_thread.h"
#include "message/selecter.h"
#include "message/window_link.h"

namespace vexa::test {

class FakeWindow : public MessageWindowLink {
  public:
    FakeWindow() { previous_ = MessageWindowLinkSet(this); }
    ~FakeWindow() override { MessageWindowLinkSet(previous_); }

    // The tests look at core's frame thread, which no test starts.
    FrameThread* Frame() const override { return &FrameThreadGlobal(); }

    // --- what the window procedure would do ---
    void Press(InputKind kind) {
        ++count_[Index(kind)];
        gInputEpoch.fetch_add(1);
    }
    void Wheel(int32_t notches) { wheel_ += notches; }

    int32_t InputCount(InputKind kind) const override { return count_[Index(kind)].load(); }
    int32_t InputSeen(InputKind kind) const override { return seen_[Index(kind)].load(); }
    void InputSeenSet(InputKind kind, int32_t seen) override { seen_[Index(kind)] = seen; }
    int32_t WheelNotches() const override { return wheel_.load(); }
    bool InputEpochKept() const override { return true; }
    bool ButtonHeld(int button) const override {
        return button >= 1 && button <= 3 && held_[button].load();
    }
    void ButtonHeldSet(int button, bool held) { held_[button] = held; }

    bool IsForeground() const override { return foreground; }
    bool KeyHeld(uint32_t key) const override {
        std::lock_guard<std::mutex> hold(keysLock_);
        return heldKeys_.count(key) != 0;
    }
    void KeyHeldSet(uint32_t key, bool held) {
        std::lock_guard<std::mutex> hold(keysLock_);
        if (held)
            heldKeys_.insert(key);
        else
            heldKeys_.erase(key);
    }

    void PresentLocked() override { ++presents; }

    bool CursorPosGet(int32_t* x, int32_t* y) const override {
        *x = cursorX;
        *y = cursorY;
        return true;
    }
    void ClientToGame(int32_t*, int32_t*) const override {}
    void ScreenToGame(int32_t*, int32_t*) const override {}
    void CursorSelectSet(bool select) override { selectCursor = select; }
    bool SelectCursorLoaded() const override { return false; }

    bool HookAdd(classWindowMessageHook* hook) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (hooks_.size() >= 16 || refuseHooks) return false;
        if (std::find(hooks_.begin(), hooks_.end(), hook) == hooks_.end()) hooks_.push_back(hook);
        ++hookAdds;
        return true;
    }
    void HookRemove(classWindowMessageHook* hook) override {
        std::lock_guard<std::mutex> hold(lock_);
        hooks_.erase(std::remove(hooks_.begin(), hooks_.end(), hook), hooks_.end());
    }
    size_t HookCount() const {
        std::lock_guard<std::mutex> hold(lock_);
        return hooks_.size();
    }

    // Delivers a message record to every hook, as the window procedure does
    // after its own handling (counting is the caller's: Click, Key below).
    void Send(uint32_t message, uint32_t wParam = 0, uint32_t lParam = 0) {
        std::lock_guard<std::mutex> hold(lock_);
        for (classWindowMessageHook* hook : hooks_)
            hook->OnMessage(nullptr, message, wParam, static_cast<intptr_t>(lParam));
    }
    // Several records handed over in one go, as the window procedure does
    // for the Skip key (message 2 to every hook, then the key itself).
    struct Record {
        uint32_t message, wParam, lParam;
    };
    void SendAll(const std::vector<Record>& records) {
        std::lock_guard<std::mutex> hold(lock_);
        for (const Record& r : records) {
            for (classWindowMessageHook* hook : hooks_)
                hook->OnMessage(nullptr, r.message, r.wParam, static_cast<intptr_t>(r.lParam));
        }
    }
    // A left click at a game position: counted, then handed to the hooks.
    void Click(int32_t x, int32_t y) {
        Press(InputKind::Left);
        Send(platform::wm::kLButtonDown, platform::kMkLButton, platform::MakeLParam(x, y));
        Send(platform::wm::kLButtonUp, 0, platform::MakeLParam(x, y));
    }
    void RightClick() {
        Press(InputKind::Right);
        Send(platform::wm::kRButtonDown, platform::kMkRButton, 0);
        Send(platform::wm::kRButtonUp, 0, 0);
    }
    // A fresh key-down; counted as decide when `decide` is true.
    void Key(uint32_t key, bool decide = false, bool repeat = false) {
        if (decide && !repeat) Press(InputKind::Decide);
        Send(platform::wm::kKeyDown, key, repeat ? (1u << 30) : 0u);
    }
    void WheelTurn(int32_t notches) {
        Wheel(notches);
        Send(platform::wm::kMouseWheel, platform::MakeLParam(0, notches * platform::kWheelDelta),
             0);
    }

    bool PopupAttached() const override { return popup; }
    void PopupDetach() override { popup = false; }
    void PopupAttach() override { popup = true; }

    std::atomic<int> presents{0};
    std::atomic<int> hookAdds{0};
    bool foreground = true;
    bool popup = false;
    // Set by a test from another thread while a wait asks to join.
    std::atomic<bool> refuseHooks{false};
    bool selectCursor = false;
    int32_t cursorX = 5000;
    int32_t cursorY = 5000;

  private:
    static size_t Index(InputKind kind) { return static_cast<size_t>(kind); }
    std::array<std::atomic<int32_t>, 5> count_{};
    std::array<std::atomic<int32_t>, 5> seen_{};
    std::array<std::atomic<bool>, 4> held_{};
    std::atomic<int32_t> wheel_{0};
    mutable std::mutex lock_;  // the hook list; held while a hook is called
    mutable std::mutex keysLock_;
    std::set<uint32_t> heldKeys_;
    std::vector<classWindowMessageHook*> hooks_;
    MessageWindowLink* previous_ = nullptr;
};

}  // namespace vexa::test
