// classSelecter: the input wait that every command waiting for the player is
// built on.  It lives on the waiting command's stack, holds items (screen
// rectangles, mouse buttons and the wheel, keys, key sequences, window
// messages, hover buttons, companions), joins the game window's message
// hooks while it waits, and blocks the game thread until an item is decided,
// the time-out passes, or a load, title or quit request abandons the wait.
//
// Threads: OnMessage runs on the window thread while Wait blocks the game
// thread.  Wait leaves the hook list only through MessageWindowLink::HookRemove,
// which returns once no call into OnMessage is under way, so nothing of the
// object is touched after Wait returns.  Wait also watches the requests
// itself (in slices of at most 100 ms), so it ends on a request even when no
// message arrives, and when the hook list was full it keeps trying to join
// instead of blocking for ever.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/class_window.h"
#include "core/key_list.h"
#include "platform/threads.h"
#include "platform/window.h"

namespace vexa {

struct Sprite;
struct SoundSlot;
struct SystemData;

inline constexpr uint32_t kWaitTimedOut = 0x102;

enum SelectItemKind : int32_t {
    kSelectRect = 0,
    kSelectMouse = 1,
    kSelectKeys = 2,
    kSelectSequence = 3,
    kSelectMessage = 4,
    kSelectHover = 5,
    kSelectCompanion = 6,
};

struct SelectItem {
    int32_t kind = kSelectRect;
    int32_t id = 0;
    uint32_t codePosition = 0;  // free for the caller
    int32_t button = 0;         // kind 1: 1 left, 2 right, 3 middle, 4 wheel up, 5 wheel down
    std::array<uint32_t, 16> sequence{};  // kind 3: newest first, ended by a zero
    KeyList keys;                         // kind 2
    uint8_t held =
        0;  // kind 1: held state; kind 2: repeats decide; kind 0: decided when held at the start
    int32_t left = 0, top = 0, right = 0, bottom = 0;  // inclusive, game coordinates
    uint32_t disabled = 0;
    uint32_t skipped = 0;  // passed over by the previous / next keys
    uint32_t message = 0;  // kind 4
    int32_t state = 0;     // 1 normal, 2 focused, 4 disabled
    uint8_t selectCursor = 0;
    uint8_t notDecidable = 0;
    uint8_t decideOnHover = 0;
    uint8_t continuousFocusSound = 0;
    uint8_t decideWhenReachedPrev = 0;
    uint8_t decideWhenReachedNext = 0;
    Sprite* normalSprite = nullptr;
    Sprite* focusedSprite = nullptr;
    Sprite* disabledSprite = nullptr;
    SoundSlot* focusSound = nullptr;
    SoundSlot* decideSound = nullptr;
    SoundSlot* disabledSound = nullptr;
};

// The sounds the selecter plays live in the sound subsystem; it installs
// these.  Null ones are skipped.
struct SelecterSoundHooks {
    void (*play)(SoundSlot* slot) = nullptr;
    void (*stop)(SoundSlot* slot) = nullptr;
    void (*playCopy)(SoundSlot* slot) = nullptr;
};
SelecterSoundHooks& SelecterSoundHooksGlobal();

class classSelecter : public classWindowMessageHook {
  public:
    // `requests` is the settings object whose keys the choice reads and whose
    // requests abandon the wait (never null).
    explicit classSelecter(SystemData* requests);
    ~classSelecter() override;
    classSelecter(const classSelecter&) = delete;
    classSelecter& operator=(const classSelecter&) = delete;

    void Clear();
    SelectItem* ItemAdd(int32_t id);
    SelectItem* ItemFind(int32_t id);
    bool ItemRemove(int32_t id);
    void PrevKeysSet(const KeyList& keys) { prevKeys = keys; }
    void NextKeysSet(const KeyList& keys) { nextKeys = keys; }

    // -1 when nothing was decided or focused.  kInfinite waits without a
    // time-out (but never past a request).
    int32_t Wait(uint32_t timeoutMs);
    int32_t WaitInfinite() { return Wait(platform::kInfinite); }

    // Window thread: every message of the game window after its own handling.
    void OnMessage(classWindow* window, uint32_t message, uintptr_t wParam,
                   intptr_t lParam) override;
    // The same on the record's 32-bit words.  Always true.
    bool MessageHandle(uint32_t message, uint32_t wParam, uint32_t lParam);

    SelectItem* HitTest(int32_t x, int32_t y);
    SelectItem* ItemFindForKey(uint32_t key, uint32_t lParam);
    SelectItem* ItemFindBySequence();
    SelectItem* ItemFindByMouse(uint32_t message, int32_t x, int32_t y, uint32_t wParam);
    SelectItem* ItemFindByMessage(uint32_t message);
    void HoverUpdate(int32_t x, int32_t y);
    void FocusRefresh();

    const std::vector<std::unique_ptr<SelectItem>>& Items() const { return items_; }

    // The hook field of classWindowMessageHook: 2 for every selecter (never busy).
    uint32_t hookKind = 2;
    SelectItem* focused = nullptr;
    SelectItem* decided = nullptr;
    uint32_t waitResult = 0;
    uint8_t aborted = 0;
    uint8_t dropFocusOnLeave = 0;
    uint8_t quietInitialFocus = 0;
    uint32_t decidingMessage = 0;
    uint32_t decidingWParam = 0;
    uint32_t decidingLParam = 0;
    uint8_t initialFocusInProgress = 0;
    std::array<uint32_t, 16> keyHistory{};
    int32_t lastPointerX = 0x7FFFFFFF;
    int32_t lastPointerY = 0x7FFFFFFF;
    KeyList prevKeys;
    KeyList nextKeys;
    // Whether the last wait could join the hook list (false: the list was full).
    bool joined = false;

  private:
    bool Decidable(const SelectItem* item) const;
    bool AbortRequested() const;
    void Abort();
    int32_t Result() const;
    SelectItem* Neighbour(const SelectItem* item, int direction) const;
    int IndexOf(const SelectItem* item) const;

    SystemData* requests_;
    std::vector<std::unique_ptr<SelectItem>> items_;  // ascending id order
    std::unique_ptr<platform::Event> event_;
};

// Item setters.
void SelectItemRectSet(SelectItem& item, int32_t left, int32_t top, int32_t right, int32_t bottom);
void SelectItemMouseSet(SelectItem& item, int32_t button);
void SelectItemKeyAssign(SelectItem& item, uint32_t key);
void SelectItemKeyAssignEx(SelectItem& item, uint32_t key, uint8_t repeat);
void SelectItemKeyListAssign(SelectItem& item, const KeyList& keys);
// 16 codes, oldest first, zero-padded at the end.
void SelectItemKeySequenceSet(SelectItem& item, const std::array<uint32_t, 16>& oldestFirst);
void SelectItemMessageSet(SelectItem& item, uint32_t message);

// Showing and hiding a selecter's sprite (under the frame lock): showing
// restarts its animation and dirties it; nothing for a sprite already so.
void SelecterSpriteShow(Sprite* sprite);
void SelecterSpriteHide(Sprite* sprite);

}  // namespace vexa
