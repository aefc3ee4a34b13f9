// What the message code needs of the game window, reached through one link:
// the input counters with their seen copies, the held-button state, the
// pointer position in game coordinates, presenting, and the hook list that
// waits join.  The window code installs a link for the game window; tests
// install their own, so that text output, modes and waits run without a screen.
//
// Threads: the window thread writes the counts, the game thread owns the seen
// copies (a press is unconsumed while its count differs from its seen copy).
// Nothing here lets the game thread write a count.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/class_window.h"

namespace vexa {

class classWindowMessageHook;
struct FrameThread;
struct KeyList;

enum class InputKind { Decide, Cancel, Left, Right, Middle };

class MessageWindowLink {
  public:
    virtual ~MessageWindowLink() = default;

    // Presses counted by the window procedure, and the game thread's seen copy.
    virtual int32_t InputCount(InputKind kind) const = 0;
    virtual int32_t InputSeen(InputKind kind) const = 0;
    virtual void InputSeenSet(InputKind kind, int32_t seen) = 0;
    virtual int32_t WheelNotches() const = 0;
    // True when every change of the counts moves gInputEpoch (core/
    // class_window.h), so that counts unchanged since the last look cost one
    // compare; false: they are read at every look.
    virtual bool InputEpochKept() const { return false; }
    // Whether a mouse button is held now (1 left, 2 right, 3 middle).
    virtual bool ButtonHeld(int button) const = 0;

    // The window is the foreground window, and a virtual key is down now.
    virtual bool IsForeground() const = 0;
    virtual bool KeyHeld(uint32_t virtualKey) const = 0;

    // Presents the layers under the frame lock.
    virtual void PresentLocked() = 0;

    // The pointer now, in game coordinates; false when unknown.
    virtual bool CursorPosGet(int32_t* x, int32_t* y) const = 0;
    // A client-area point (lParam layout) / a screen point to game coordinates.
    virtual void ClientToGame(int32_t* x, int32_t* y) const = 0;
    virtual void ScreenToGame(int32_t* x, int32_t* y) const = 0;
    // Shows the select cursor (true) or the normal one.
    virtual void CursorSelectSet(bool select) = 0;
    // True while a select cursor is loaded.
    virtual bool SelectCursorLoaded() const = 0;

    // Joins and leaves the window's message hooks.  HookAdd is false when the
    // hook list is full; HookRemove returns only once no call into the hook is
    // under way, so the hook may then be destroyed.
    virtual bool HookAdd(classWindowMessageHook* hook) = 0;
    virtual void HookRemove(classWindowMessageHook* hook) = 0;

    // The popup menu: whether one is attached, and detaching / re-attaching it.
    virtual bool PopupAttached() const = 0;
    virtual void PopupDetach() = 0;
    virtual void PopupAttach() = 0;
    // The frame thread that presents the window: text output holds its
    // presents and waits for its frames.  Null: none.
    virtual FrameThread* Frame() const { return nullptr; }
};

// The link in use (null: no window; input reads as none, presents do nothing).
MessageWindowLink* MessageWindowLinkGet();
// Installs a link (not owned); returns the previous one.
MessageWindowLink* MessageWindowLinkSet(MessageWindowLink* link);

// --- helpers over the link (all safe with no link) ---
constexpr unsigned InputBit(InputKind kind) {
    return 1u << static_cast<unsigned>(kind);
}

namespace input_look {
// The last look at the counters, per thread (the game thread's, in the
// program).
struct Look {
    bool kept = false;  // false: look again
    uint32_t epoch = 0;
    unsigned pending = 0;
};
inline thread_local Look last;
unsigned LookAgain(Look& look, uint32_t epoch);
}  // namespace input_look

// The kinds with an unconsumed press, as InputBit bits.  Answered from the
// last look while gInputEpoch stays (no count, seen copy or link moved) and
// the link keeps it: it runs before every statement.
inline unsigned InputPendingMask() {
    input_look::Look& look = input_look::last;
    const uint32_t epoch = gInputEpoch.load(std::memory_order_acquire);
    if (look.kept && epoch == look.epoch) return look.pending;
    return input_look::LookAgain(look, epoch);
}
bool InputUnconsumed(InputKind kind);
void InputConsume(InputKind kind);
// Makes one press of the kind count as unconsumed again by moving the seen
// copy back: the game thread's way to turn a wheel notch into a decide press
// without writing the window thread's counter.
void InputUnconsumeOne(InputKind kind);
int32_t InputWheelNotches();
void WindowPresentLocked();
// The linked window's frame thread (null: no link, or a window without one).
FrameThread* WindowFrameThread();
// True when any non-zero code of the list is held down now, in list order.
bool KeyListIsHeld(const KeyList& list);

}  // namespace vexa
