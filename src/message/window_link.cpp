/*
 * Connects input and frame code to whichever message window is installed, through one atomic
 * pointer that may be null. Input is tracked as two counters per kind, presses counted and presses
 * seen, and a kind is pending while they differ. Changes made here to the seen counters or the
 * link also advance gInputEpoch, which tells cached looks to refresh.
 */
#include "message/window_link.h"

#include <atomic>

#include "core/key_list.h"

namespace vexa {

namespace {

std::atomic<MessageWindowLink*> gLink{nullptr};

// The counter changes before the epoch, so whoever notices the new epoch also finds the new
// counter.
void SeenSet(MessageWindowLink& link, InputKind kind, int32_t seen) {
    link.InputSeenSet(kind, seen);
    gInputEpoch.fetch_add(1);
}

}  // namespace

namespace input_look {

unsigned LookAgain(Look& look, uint32_t epoch) {
    MessageWindowLink* link = gLink.load();
    // A press counted after the epoch was read moves it past what is kept
    // here, and the next look sees it.
    look.epoch = epoch;
    // Without a link nothing can be pending, so the result may be kept until MessageWindowLinkSet
    // advances the epoch.
    look.kept = !link || link->InputEpochKept();
    unsigned pending = 0;
    if (link) {
        for (InputKind kind : {InputKind::Decide, InputKind::Cancel, InputKind::Left,
                               InputKind::Right, InputKind::Middle})
            if (link->InputCount(kind) != link->InputSeen(kind)) pending |= InputBit(kind);
    }
    look.pending = pending;
    return pending;
}

}  // namespace input_look

MessageWindowLink* MessageWindowLinkGet() {
    return gLink.load();
}

// Returns the former link so that the caller can put it back.
MessageWindowLink* MessageWindowLinkSet(MessageWindowLink* link) {
    MessageWindowLink* previous = gLink.exchange(link);
    gInputEpoch.fetch_add(1);
    return previous;
}

bool InputUnconsumed(InputKind kind) {
    MessageWindowLink* link = MessageWindowLinkGet();
    return link && link->InputCount(kind) != link->InputSeen(kind);
}

// Marks all presses counted so far as seen, not just one.
void InputConsume(InputKind kind) {
    if (MessageWindowLink* link = MessageWindowLinkGet())
        SeenSet(*link, kind, link->InputCount(kind));
}

void InputUnconsumeOne(InputKind kind) {
    MessageWindowLink* link = MessageWindowLinkGet();
    if (!link) return;
    const int32_t count = link->InputCount(kind);
    // With count and seen both 5, seen becomes 4 and one press is pending again.
    if (link->InputSeen(kind) != count) return;  // one is pending already
    // Unsigned arithmetic: the counters wrap like the original's words.
    SeenSet(*link, kind, static_cast<int32_t>(static_cast<uint32_t>(count) - 1u));
}

int32_t InputWheelNotches() {
    MessageWindowLink* link = MessageWindowLinkGet();
    return link ? link->WheelNotches() : 0;
}

FrameThread* WindowFrameThread() {
    MessageWindowLink* link = MessageWindowLinkGet();
    return link ? link->Frame() : nullptr;
}

void WindowPresentLocked() {
    if (MessageWindowLink* link = MessageWindowLinkGet()) link->PresentLocked();
}

bool KeyListIsHeld(const KeyList& list) {
    MessageWindowLink* link = MessageWindowLinkGet();
    if (!link) return false;
    const int32_t n = KeyListCount(list);
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t code = KeyListAt(list, i);
        // Code 0 is skipped as an empty entry.
        if (code != 0 && link->KeyHeld(code)) return true;
    }
    return false;
}

}  // namespace vexa
