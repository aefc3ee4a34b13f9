/*
 * Runs a choice among items: rectangles, mouse buttons, keys, key sequences and window messages. A
 * caller adds items and calls Wait, which sets the first focus, joins the window's message hook
 * and sleeps on an event. Messages then arrive through OnMessage on the window thread, where
 * MessageHandle moves the focus, swaps sprites, plays sounds, records the decision and sets the
 * event. Wait leaves the hook before it reads the outcome, because both threads use the same
 * fields without a lock of their own. Items are kept in id order, which lookups and key movement
 * rely on.
 */
#include "message/selecter.h"

#include <algorithm>
#include <mutex>

#include "core/clock.h"
#include "core/frame_thread.h"
#include "core/system_data.h"
#include "graphics/graphic_layer.h"
#include "graphics/sprite.h"
#include "message/window_link.h"

namespace vexa {

namespace {

// In the lParam of a key-down message this bit says that the key was already down, which marks an
// automatic repeat.
constexpr uint32_t kRepeatBit = 1u << 30;

// All four edges belong to the rectangle: left 10 and right 19 cover ten columns. A rectangle of
// zeros therefore holds the single point 0,0.
bool Holds(const SelectItem& item, int32_t x, int32_t y) {
    return x >= item.left && x <= item.right && y >= item.top && y <= item.bottom;
}

// Without a slot, or before the sound part has installed its hook, the call is silent; Play and
// Stop follow the same rule.
void PlayCopy(SoundSlot* slot) {
    if (slot && SelecterSoundHooksGlobal().playCopy) SelecterSoundHooksGlobal().playCopy(slot);
}
void Play(SoundSlot* slot) {
    if (slot && SelecterSoundHooksGlobal().play) SelecterSoundHooksGlobal().play(slot);
}
void Stop(SoundSlot* slot) {
    if (slot && SelecterSoundHooksGlobal().stop) SelecterSoundHooksGlobal().stop(slot);
}

// Returns true only when a hidden sprite became visible. One that is already visible is left
// alone, so a repeated refresh does not restart its animation. The frame lock covers both the test
// and the change.
bool SpriteShowChanged(Sprite* sprite) {
    if (!sprite) return false;
    FrameLockGuard hold;
    if (sprite->visible) return false;
    SpriteAnimationStart(*sprite);
    sprite->visible = 1;
    SpriteInvalidate(hold.token(), *sprite);
    return true;
}

// Makes a sprite visible where it stands in its animation.
bool SpriteRevealChanged(Sprite* sprite) {
    if (!sprite) return false;
    FrameLockGuard hold;
    if (sprite->visible) return false;
    sprite->visible = 1;
    SpriteInvalidate(hold.token(), *sprite);
    return true;
}

bool SpriteHideChanged(Sprite* sprite) {
    if (!sprite) return false;
    FrameLockGuard hold;
    if (!sprite->visible) return false;
    sprite->visible = 0;
    SpriteInvalidate(hold.token(), *sprite);
    return true;
}

}  // namespace

SelecterSoundHooks& SelecterSoundHooksGlobal() {
    static SelecterSoundHooks hooks;
    return hooks;
}

void SelecterSpriteShow(Sprite* sprite) {
    SpriteShowChanged(sprite);
}
void SelecterSpriteHide(Sprite* sprite) {
    SpriteHideChanged(sprite);
}

// --- setters ---

void SelectItemRectSet(SelectItem& item, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    item.kind = kSelectRect;
    item.left = left;
    item.top = top;
    item.right = right;
    item.bottom = bottom;
}

void SelectItemMouseSet(SelectItem& item, int32_t button) {
    item.kind = kSelectMouse;
    item.button = button;
}

void SelectItemKeyAssign(SelectItem& item, uint32_t key) {
    SelectItemKeyAssignEx(item, key, 0);
}

void SelectItemKeyAssignEx(SelectItem& item, uint32_t key, uint8_t repeat) {
    item.kind = kSelectKeys;
    KeyListSet1(item.keys, key);
    // For a key item `held` means that automatic repeats count as well; ItemFindForKey turns them
    // away when it is 0.
    item.held = repeat;
}

void SelectItemKeyListAssign(SelectItem& item, const KeyList& keys) {
    item.kind = kSelectKeys;
    item.keys = keys;
    item.held = 0;
}

void SelectItemKeySequenceSet(SelectItem& item, const std::array<uint32_t, 16>& oldestFirst) {
    item.kind = kSelectSequence;
    // Turned round to newest first, the order of keyHistory, so that the two can be compared slot
    // by slot.
    for (size_t i = 0; i < 16; ++i) item.sequence[i] = oldestFirst[15 - i];
    // Unused slots end up in front after the reversal and are moved to the back. For 65, 66 and
    // fourteen zeros, the reversed list starts with fourteen zeros; fourteen shifts give 66, 65
    // and then zeros. The limit of 16 shifts ends the loop when every slot is 0.
    for (int shifts = 0; shifts < 16 && item.sequence[0] == 0; ++shifts) {
        std::rotate(item.sequence.begin(), item.sequence.begin() + 1, item.sequence.end());
        item.sequence[15] = 0;
    }
}

void SelectItemMessageSet(SelectItem& item, uint32_t message) {
    item.kind = kSelectMessage;
    item.message = message;
}

// --- the object ---

classSelecter::classSelecter(SystemData* requests) : requests_(requests) {
    // Virtual-key codes: up, left and the numeric pad's 8 and 4 go back; down, right and the pad's
    // 2 and 6 go forward.
    const uint32_t prev[] = {38, 37, 104, 100};
    const uint32_t next[] = {40, 39, 98, 102};
    for (uint32_t k : prev) KeyListAppend(prevKeys, k);
    for (uint32_t k : next) KeyListAppend(nextKeys, k);
}

classSelecter::~classSelecter() {
    Clear();
}

void classSelecter::Clear() {
    event_.reset();
    items_.clear();
    // Both pointers refer to objects that items_ owns, so they must not outlive the list.
    focused = nullptr;
    decided = nullptr;
}

SelectItem* classSelecter::ItemAdd(int32_t id) {
    auto item = std::make_unique<SelectItem>();
    item->id = id;
    // Inserts before the first larger id, so the list stays sorted and an item with an equal id
    // goes behind the existing ones. The items are held by pointer, so `focused` and `decided`
    // stay valid when the list grows.
    auto at =
        std::find_if(items_.begin(), items_.end(), [id](const auto& p) { return p->id > id; });
    return items_.insert(at, std::move(item))->get();
}

SelectItem* classSelecter::ItemFind(int32_t id) {
    for (auto& item : items_) {
        if (item->id == id) return item.get();
    }
    return nullptr;
}

bool classSelecter::ItemRemove(int32_t id) {
    auto at =
        std::find_if(items_.begin(), items_.end(), [id](const auto& p) { return p->id == id; });
    if (at != items_.end()) {
        // The pointers are cleared before the erase destroys the item. Where ids repeat, one call
        // removes only the first of them.
        if (focused == at->get()) focused = nullptr;
        if (decided == at->get()) decided = nullptr;
        items_.erase(at);
    }
    // True as well when no item has the id.
    return true;
}

int classSelecter::IndexOf(const SelectItem* item) const {
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].get() == item) return static_cast<int>(i);
    }
    return -1;
}

bool classSelecter::Decidable(const SelectItem* item) const {
    return item && !item->disabled && !item->notDecidable;
}

bool classSelecter::AbortRequested() const {
    // Dereferenced without a test, so the object must be made with a SystemData that outlives it.
    const SystemData& d = *requests_;
    return d.loadRequest.load() || d.titleRequest.load() || d.quitRequest.load() ||
           d.stopNow.load();
}

void classSelecter::Abort() {
    aborted = 1;
    // Clearing both makes Result return -1. The event is set last, so the waiting thread wakes to
    // finished fields.
    decided = nullptr;
    focused = nullptr;
    if (event_) event_->Set();
}

int32_t classSelecter::Result() const {
    // After a time-out nothing is decided and the focused item's id comes back, so the id alone
    // does not prove a choice; `decided` does.
    if (decided) return decided->id;
    if (focused) return focused->id;
    return -1;
}

// --- lookups ---

SelectItem* classSelecter::HitTest(int32_t x, int32_t y) {
    SelectItem* found = nullptr;
    for (auto& p : items_) {
        SelectItem* item = p.get();
        if (item->kind != kSelectRect || item->disabled || !Holds(*item, x, y)) continue;
        // Where rectangles overlap, the last one in id order wins, except that the first with
        // decideOnHover ends the search. If items 1 and 2 both hold the point, the result is 2,
        // unless item 1 decides on hover.
        if (item->decideOnHover) return item;
        found = item;
    }
    return found;
}

SelectItem* classSelecter::ItemFindForKey(uint32_t key, uint32_t lParam) {
    if (key == 0) return nullptr;
    for (auto& p : items_) {
        SelectItem* item = p.get();
        if (item->kind != kSelectKeys || item->disabled) continue;
        if (!item->keys.Contains(key)) continue;
        if (!item->held && (lParam & kRepeatBit)) continue;
        return item;
    }
    return nullptr;
}

SelectItem* classSelecter::ItemFindBySequence() {
    for (auto& p : items_) {
        SelectItem* item = p.get();
        if (item->kind != kSelectSequence || item->disabled) continue;
        // A sequence without a key would match every press: it never decides.
        if (item->sequence[0] == 0) continue;
        bool equal = true;
        // Compares from the newest key back and stops at the first 0, so older keys do not matter:
        // 66, 65 matches whenever 65 and then 66 were the last two presses.
        for (size_t i = 0; i < 16 && item->sequence[i] != 0; ++i) {
            if (item->sequence[i] != keyHistory[i]) {
                equal = false;
                break;
            }
        }
        if (equal) return item;
    }
    return nullptr;
}

SelectItem* classSelecter::ItemFindByMouse(uint32_t message, int32_t x, int32_t y,
                                           uint32_t wParam) {
    MessageWindowLink* link = MessageWindowLinkGet();
    for (auto& p : items_) {
        SelectItem* item = p.get();
        if (item->kind != kSelectMouse || item->disabled) continue;
        // A mouse item whose rectangle was left at zeros reacts at every position.
        const bool anywhere =
            item->left == 0 && item->top == 0 && item->right == 0 && item->bottom == 0;
        if (!anywhere && !Holds(*item, x, y)) continue;
        bool match = false;
        switch (item->button) {
            case 1:
            case 2:
            case 3: {
                static constexpr uint32_t kDown[] = {0, platform::wm::kLButtonDown,
                                                     platform::wm::kRButtonDown,
                                                     platform::wm::kMButtonDown};
                // A held item asks for the button's present state and ignores the message, which
                // is why Wait can look for one with message 0.
                if (item->held) {
                    match = link && link->ButtonHeld(item->button);
                } else {
                    match = message == kDown[item->button];
                }
                break;
            }
            case 4:
                match = message == platform::wm::kMouseWheel && platform::WheelDeltaOf(wParam) >= 1;
                break;
            case 5:
                match = message == platform::wm::kMouseWheel && platform::WheelDeltaOf(wParam) < 0;
                break;
            default:
                break;
        }
        if (match) return item;
    }
    return nullptr;
}

SelectItem* classSelecter::ItemFindByMessage(uint32_t message) {
    SelectItem* found = nullptr;
    for (auto& p : items_) {
        // The last match wins, and disabled items are found too; MessageHandle checks Decidable
        // afterwards.
        if (p->kind == kSelectMessage && p->message == message) found = p.get();
    }
    return found;
}

// --- pictures and sounds ---

void classSelecter::FocusRefresh() {
    // Focus sounds are gathered first and played after the present call, at most ten for one
    // refresh.
    std::vector<SoundSlot*> pending;
    const bool quiet = quietInitialFocus && initialFocusInProgress;
    SelectItem* previous = nullptr;
    for (auto& p : items_) {
        SelectItem* item = p.get();
        SelectItem* before = previous;
        previous = item;
        // Hover items belong to HoverUpdate. They still count as the item before, so a companion
        // placed behind one does not light up with an earlier item.
        if (item->kind == kSelectHover) continue;
        // A companion shares the focus of the item directly before it in id order: with item 5
        // focused, a companion with id 6 shows its focused sprite too.
        const bool isFocused = item == focused || (item->kind == kSelectCompanion && before &&
                                                   before == focused && focused);
        if (isFocused) {
            SpriteHideChanged(item->normalSprite);
            SpriteShowChanged(item->focusedSprite);
            SpriteHideChanged(item->disabledSprite);
            item->state = 2;
            if (item->focusSound && !item->continuousFocusSound && pending.size() < 10 && !quiet) {
                pending.push_back(item->focusSound);
            }
        } else if (!item->disabled) {
            SpriteShowChanged(item->normalSprite);
            SpriteHideChanged(item->focusedSprite);
            SpriteHideChanged(item->disabledSprite);
            item->state = 1;
            if (item->continuousFocusSound) Stop(item->focusSound);
        } else {
            SpriteHideChanged(item->normalSprite);
            SpriteHideChanged(item->focusedSprite);
            SpriteShowChanged(item->disabledSprite);
            item->state = 4;
            if (item->continuousFocusSound) Stop(item->focusSound);
        }
    }
    // A continuous sound plays in its own slot and not as a copy, the same slot that the loop
    // above stops once the item loses the focus.
    if (focused && focused->focusSound && focused->continuousFocusSound && !quiet)
        Play(focused->focusSound);
    WindowPresentLocked();
    for (SoundSlot* slot : pending) PlayCopy(slot);
}

void classSelecter::HoverUpdate(int32_t x, int32_t y) {
    bool changed = false;
    for (auto& p : items_) {
        SelectItem* item = p.get();
        if (item->kind != kSelectHover) continue;
        if (Holds(*item, x, y)) {
            // Acting only on a change of state plays the sound once on entry, not at every pointer
            // move inside the rectangle.
            if (item->state != 2) {
                changed |= SpriteHideChanged(item->normalSprite);
                changed |= SpriteShowChanged(item->focusedSprite);
                changed |= SpriteHideChanged(item->disabledSprite);
                Play(item->focusSound);
            }
            item->state = 2;
        } else {
            if (item->state != 1) {
                // A hover button at rest shows its third picture (an area
                // button's pressed one) beside the normal one, made visible
                // without restarting its animation.
                changed |= SpriteShowChanged(item->normalSprite);
                changed |= SpriteHideChanged(item->focusedSprite);
                changed |= SpriteRevealChanged(item->disabledSprite);
            }
            item->state = 1;
        }
    }
    if (changed) WindowPresentLocked();
}

SelectItem* classSelecter::Neighbour(const SelectItem* item, int direction) const {
    const int n = static_cast<int>(items_.size());
    // Without a focus the search starts at the near end: the first item going forward, the last
    // going back. It does not wrap round. With items 1, 2 and 3 and item 2 skipped, going forward
    // from 1 gives 3, and from 3 gives null.
    int i = item ? IndexOf(item) + direction : (direction > 0 ? 0 : n - 1);
    if (item && IndexOf(item) < 0) return nullptr;
    for (; i >= 0 && i < n; i += direction) {
        const SelectItem* candidate = items_[static_cast<size_t>(i)].get();
        if (candidate->kind == kSelectRect && !candidate->disabled && !candidate->skipped) {
            return items_[static_cast<size_t>(i)].get();
        }
    }
    return nullptr;
}

// --- the wait ---

int32_t classSelecter::Wait(uint32_t timeoutMs) {
    joined = false;
    // With no items there is nothing to wait for, so this returns before the event and the hook
    // are touched.
    if (items_.empty()) return Result();
    MessageWindowLink* link = MessageWindowLinkGet();
    aborted = 0;
    initialFocusInProgress = 1;
    if (!event_) event_ = std::make_unique<platform::Event>(true, false);

    // Stands for a pointer outside the game area when no position can be read.
    int32_t px = 0x7FFFFFFF, py = 0x7FFFFFFF;
    const bool havePointer = link && link->CursorPosGet(&px, &py);
    // A focus set before the call is kept, even when the pointer stands on another item.
    if (!focused) {
        SelectItem* hit = havePointer ? HitTest(px, py) : nullptr;
        if (hit && !hit->disabled) focused = hit;
        if (havePointer) HoverUpdate(px, py);
        FocusRefresh();
        if (focused && focused->decideOnHover) {
            // Decided by where the pointer stands: recorded as a decision, so
            // that callers can tell it from a time-out or an abort.
            initialFocusInProgress = 0;
            decided = focused;
            waitResult = 0;
            return Result();
        }
    }
    initialFocusInProgress = 0;
    const bool pointerNow = link && link->CursorPosGet(&px, &py);
    if (pointerNow) {
        // Message 0 is neither a button press nor the wheel, so only items that accept a button
        // already held can match.
        SelectItem* held = ItemFindByMouse(0, px, py, 0);
        if (held && held->held == 1) {
            waitResult = 0;
            focused = held;
            decided = held;
            return Result();
        }
        // A left button that is already down decides at once, but only on a rectangle whose `held`
        // is set; other items need a new click.
        if (link->ButtonHeld(1)) {
            SelectItem* hit = HitTest(px, py);
            if (hit && Decidable(hit) && hit->held) {
                waitResult = 0;
                focused = hit;
                decided = hit;
                return Result();
            }
        }
    }
    // A focus that came from the caller has not passed through FocusRefresh in this call, so its
    // sprite is shown here.
    if (focused) SpriteShowChanged(focused->focusedSprite);

    waitResult = 0;
    // Must come before the hook joins. A signal left from the last wait would end this one at
    // once, and a reset after joining could wipe out a decision just made.
    event_->Reset();
    // The time-out counts from before the hook joins: whoever sees the hook
    // joined (a test moving its clock) knows the start is already taken.
    const uint32_t start = ClockNow();
    joined = link && link->HookAdd(this);
    bool requestSeen = false;
    for (;;) {
        // Sleeps at most 100 ms at a time, so load, title, quit and stop requests are noticed even
        // when no message arrives. A time-out of 250 is waited out as 100, 100 and 50 when each
        // sleep runs its exact length.
        uint32_t slice = 100;
        if (timeoutMs != platform::kInfinite) {
            // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is
            // 32.
            const uint32_t elapsed = ClockNow() - start;
            if (elapsed >= timeoutMs) {
                waitResult = kWaitTimedOut;
                break;
            }
            slice = std::min<uint32_t>(slice, timeoutMs - elapsed);
        }
        if (event_->Wait(slice) == platform::WaitResult::Signalled) break;
        if (AbortRequested()) {
            requestSeen = true;
            break;
        }
        // A full hook list: keep trying to join, so that input can still end
        // the wait once another hook has left.
        if (!joined && link) joined = link->HookAdd(this);
    }
    if (joined) link->HookRemove(this);
    // The hook is gone and no call into it is under way: the fields are ours.
    if (requestSeen && !event_->IsSet()) Abort();
    return Result();
}

// --- the window thread's side ---

void classSelecter::OnMessage(classWindow*, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    MessageHandle(message, static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam));
}

// Handles one message in three steps: find the item it concerns, refresh the hover items, then
// record a decision if there is one. Every path returns true, so the result does not tell whether
// the message was used.
bool classSelecter::MessageHandle(uint32_t message, uint32_t wParam, uint32_t lParam) {
    MessageWindowLink* link = MessageWindowLinkGet();
    // Once the outcome is recorded (decided or abandoned) and the waiting
    // thread woken, later messages of the same delivery leave it alone.
    if (event_ && event_->IsSet()) return true;
    if (AbortRequested()) {
        Abort();
        return true;
    }
    bool decide = false;
    bool hover = false;

    // Message items are tried before the built-in handling, so an item for a key or mouse message
    // takes precedence over it. One that cannot be decided lets the message go on to the branches
    // below.
    if (SelectItem* byMessage = ItemFindByMessage(message); byMessage && Decidable(byMessage)) {
        focused = byMessage;
        FocusRefresh();
        decide = true;
    } else if (message == platform::wm::kDestroy) {
        Abort();
        return true;
    } else if (message == platform::wm::kKeyDown) {
        const uint32_t key = wParam;
        const bool fresh = (lParam & kRepeatBit) == 0;
        bool reachedEnd = false;
        if (fresh) {
            // Moves every entry one place older and drops the oldest, whose slot 0 then takes the
            // new key: 66, 65 becomes 67, 66, 65. Repeats are left out, or holding a key would
            // fill the history.
            std::rotate(keyHistory.rbegin(), keyHistory.rbegin() + 1, keyHistory.rend());
            keyHistory[0] = key;
        }
        // The history already includes this press, so the last key of a sequence completes it and
        // wins over an item assigned to that key alone.
        SelectItem* item = ItemFindBySequence();
        if (!item) item = ItemFindForKey(key, lParam);
        if (item) {
            // A key that belongs to an item does not also move the focus, even when the item
            // cannot be decided.
            if (Decidable(item)) {
                focused = item;
                decide = true;
            }
        } else {
            int direction = 0;
            if (nextKeys.Contains(key)) {
                direction = 1;
            } else if (prevKeys.Contains(key)) {
                direction = -1;
            }
            if (direction != 0) {
                SelectItem* reached = Neighbour(focused, direction);
                if (reached) {
                    // Lets an arrow key decide by arriving: the item reached is chosen at once
                    // when its flag for this direction is set.
                    if ((direction > 0 && reached->decideWhenReachedNext) ||
                        (direction < 0 && reached->decideWhenReachedPrev)) {
                        reachedEnd = true;
                    }
                    if (reached != focused) {
                        focused = reached;
                        FocusRefresh();
                    }
                }
            }
        }
        // A decide key must be newly pressed, so one still held from an earlier choice does not
        // answer this one. Arriving by arrow key has no such condition.
        if ((requests_->Decide.Contains(key) && fresh) || reachedEnd) {
            if (focused && Decidable(focused)) decide = true;
        }
        hover = true;
    } else if (message == platform::wm::kMouseMove) {
        int32_t x = platform::LParamX(lParam), y = platform::LParamY(lParam);
        if (link) link->ClientToGame(&x, &y);
        // A move message with an unchanged position is ignored; otherwise it would take the focus
        // back from an item chosen by key.
        if (x != lastPointerX || y != lastPointerY) {
            SelectItem* hit = HitTest(x, y);
            if (hit) {
                if (!hit->disabled && hit != focused) {
                    focused = hit;
                    FocusRefresh();
                }
                if (focused && focused->decideOnHover) decide = true;
            } else if (dropFocusOnLeave && focused) {
                focused = nullptr;
                FocusRefresh();
            }
            lastPointerX = x;
            lastPointerY = y;
            if (link && link->SelectCursorLoaded()) link->CursorSelectSet(hit && hit->selectCursor);
        }
        hover = true;
    } else if (message == platform::wm::kLButtonDown) {
        int32_t x = platform::LParamX(lParam), y = platform::LParamY(lParam);
        if (link) link->ClientToGame(&x, &y);
        SelectItem* byMouse = ItemFindByMouse(message, x, y, wParam);
        if (byMouse && Decidable(byMouse)) {
            focused = byMouse;
            decide = true;
        }
        // The click's own hit test also finds a disabled rectangle, whose
        // disabled sound answers the click.
        SelectItem* hit = nullptr;
        for (auto& p : items_) {
            if (p->kind == kSelectRect && Holds(*p, x, y)) {
                if (!p->disabled && p->decideOnHover) {
                    hit = p.get();
                    break;
                }
                hit = p.get();
            }
        }
        if (hit && hit->disabled) {
            PlayCopy(hit->disabledSound);
        } else if (hit && Decidable(hit)) {
            // Comes after the mouse items, so where a click matches both, the rectangle takes the
            // focus and is the one recorded.
            if (hit != focused) {
                focused = hit;
                FocusRefresh();
            }
            decide = true;
        }
        hover = true;
    } else if (message == platform::wm::kRButtonDown || message == platform::wm::kMButtonDown ||
               message == platform::wm::kMouseWheel) {
        int32_t x = platform::LParamX(lParam), y = platform::LParamY(lParam);
        if (link) {
            // Wheel messages carry screen coordinates and button messages client ones, so each
            // needs its own conversion.
            if (message == platform::wm::kMouseWheel) {
                link->ScreenToGame(&x, &y);
            } else {
                link->ClientToGame(&x, &y);
            }
        }
        if (SelectItem* byMouse = ItemFindByMouse(message, x, y, wParam)) {
            focused = byMouse;
            decide = true;
        }
        if (!decide) return true;
    } else {
        return true;
    }

    if (hover) {
        int32_t x = 0x7FFFFFFF, y = 0x7FFFFFFF;
        if (link) link->CursorPosGet(&x, &y);
        // When the focus was moved by key, the hover items are tested at the centre of the focused
        // rectangle and not at the pointer: left 100 and right 200 give x 150.
        if (requests_->SelectIsCenterIndicateOn.load() && focused && focused->id >= 0 &&
            !Holds(*focused, x, y)) {
            x = focused->left + (focused->right - focused->left) / 2;
            y = focused->top + (focused->bottom - focused->top) / 2;
        }
        HoverUpdate(x, y);
        if (!decide) return true;
    }

    if (link) link->CursorSelectSet(false);
    if (focused) PlayCopy(focused->decideSound);
    decidingMessage = message;
    decidingWParam = wParam;
    decidingLParam = lParam;
    decided = focused;
    // Set last: the waiting thread may wake at once, and the decision and its message must be
    // complete by then.
    if (event_) event_->Set();
    return true;
}

}  // namespace vexa
