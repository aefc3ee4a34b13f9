/*
 * Answers the message code's requests about input, pointer, popup and hooks by forwarding them to
 * a classWindow. An adapter holds a reference to that window and implements the link interface;
 * Slot turns input kinds into the index that the window's press, seen and held counters share.
 * Attaching a window builds a fresh adapter, hands it to the message code, and only then sets the
 * former one aside.
 */
#include "message/class_window_link.h"

#include <memory>
#include <vector>

#include "app/class_window.h"
#include "app/system_data.h"
#include "message/message_state.h"
#include "message/window_link.h"
#include "platform/window.h"

namespace vexa {

namespace {

// InputKind and InputCounter are separate enums, so an index has to come from here and not from a
// direct cast. A kind without a case ends up at slot 0, so a new kind needs its own case.
size_t Slot(InputKind kind) {
    switch (kind) {
        case InputKind::Decide: return static_cast<size_t>(InputCounter::Decide);
        case InputKind::Cancel: return static_cast<size_t>(InputCounter::Cancel);
        case InputKind::Left: return static_cast<size_t>(InputCounter::Left);
        case InputKind::Right: return static_cast<size_t>(InputCounter::Right);
        case InputKind::Middle: return static_cast<size_t>(InputCounter::Middle);
    }
    return 0;
}

class ClassWindowLink : public MessageWindowLink {
public:
    explicit ClassWindowLink(classWindow& window) : window_(window) {}

    int32_t InputCount(InputKind kind) const override { return window_.presses[Slot(kind)].load(); }
    int32_t InputSeen(InputKind kind) const override { return window_.seen[Slot(kind)].load(); }
    void InputSeenSet(InputKind kind, int32_t seen) override { window_.seen[Slot(kind)].store(seen); }
    int32_t WheelNotches() const override { return window_.wheelNotches.load(); }
    bool ButtonHeld(int button) const override {
        switch (button) {
            case 1: return window_.held[static_cast<size_t>(InputCounter::Left)].load() != 0;
            case 2: return window_.held[static_cast<size_t>(InputCounter::Right)].load() != 0;
            case 3: return window_.held[static_cast<size_t>(InputCounter::Middle)].load() != 0;
            default: return false;
        }
    }
    bool IsForeground() const override {
        // Loaded once into a local, so that the null test and the call use the same value even if
        // the handle changes in between.
        platform::NativeWindow* handle = window_.handle.load();
        return handle && platform::WindowIsForeground(handle);
    }
    bool KeyHeld(uint32_t virtualKey) const override { return platform::KeyIsDown(virtualKey); }
    void PresentLocked() override { window_.PresentLocked(); }
    bool CursorPosGet(int32_t* x, int32_t* y) const override { return window_.CursorPosGet(x, y); }
    void ClientToGame(int32_t* x, int32_t* y) const override { window_.ClientToGame(x, y); }
    void ScreenToGame(int32_t* x, int32_t* y) const override { window_.ScreenToGame(x, y); }
    void CursorSelectSet(bool) override { MessageNotBuilt("the select cursor over choices"); }
    bool SelectCursorLoaded() const override {
        // A window without system data of its own falls back to the global one.
        const SystemData* system = window_.system ? window_.system : &SystemDataGlobal();
        return SystemCursorsGet(*system).select != nullptr;
    }
    bool HookAdd(classWindowMessageHook* hook) override { return window_.HookAdd(hook); }
    void HookRemove(classWindowMessageHook* hook) override { window_.HookRemove(hook); }
    bool PopupAttached() const override { return window_.hasPopupMenu; }
    void PopupDetach() override { window_.hasPopupMenu = false; }
    void PopupAttach() override { window_.hasPopupMenu = true; }

private:
    classWindow& window_;
};

std::unique_ptr<ClassWindowLink> gLink;

}  // namespace

void MessageWindowAttach(classWindow* gameWindow) {
    std::unique_ptr<ClassWindowLink> fresh = gameWindow ? std::make_unique<ClassWindowLink>(*gameWindow) : nullptr;
    // Only a raw pointer is handed over; gLink takes the ownership below, which does not change
    // the object's address. The switch comes before the old link is retired, so the message code
    // gets the replacement first.
    MessageWindowLinkSet(fresh.get());
    // The old link is kept alive: a wait on the game thread may still be
    // reading it while it is replaced.
    static std::vector<std::unique_ptr<ClassWindowLink>> retired;
    if (gLink) retired.push_back(std::move(gLink));
    gLink = std::move(fresh);
}

}  // namespace vexa
