// The game window ("VexaWindowClass"): the classWindow the game is drawn in,
// with the player's controls around the game: the right-click popup menu and
// its save and load submenus, the save, load and font popups that scripts
// open, the close confirmation, Esc and Alt+Enter, the cursor auto-hide
// timer and the aspect kept while the window is resized.  A watcher thread
// keeps the save and load items showing each slot's date and comment.
//
// Everything here runs on the window thread except the watcher, which only
// writes the item texts under their lock; the menus are built from those
// texts each time they open.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/class_window.h"
#include "core/worker_thread.h"
#include "platform/menu.h"

namespace vexa {

struct ScriptEngine;
struct SystemData;

// The menu's command ids.
namespace menu_id {
inline constexpr uint32_t kLoad = 40047;
inline constexpr uint32_t kSave = 40046;
inline constexpr uint32_t kFullScreen = 40005;
inline constexpr uint32_t kWindowMode = 40006;
inline constexpr uint32_t kSpeedSlow = 40012;
inline constexpr uint32_t kSpeedNormal = 40013;
inline constexpr uint32_t kSpeedFast = 40014;
inline constexpr uint32_t kSpeedNoWait = 40015;
inline constexpr uint32_t kEffectFast = 40021;
inline constexpr uint32_t kEffectNormal = 40020;
inline constexpr uint32_t kEffectBest = 40019;
inline constexpr uint32_t kHideTextWindow = 40050;
inline constexpr uint32_t kSkip = 40016;
inline constexpr uint32_t kAlreadySkip = 40024;
inline constexpr uint32_t kAuto = 40044;
inline constexpr uint32_t kTitle = 40023;
inline constexpr uint32_t kQuit = 40010;
inline constexpr uint32_t kFontBase = 47000;
inline constexpr uint32_t kSaveSlotBase = 48000;
inline constexpr uint32_t kLoadSlotBase = 49000;
}  // namespace menu_id

// The popups hold slots 1..10; the font popup at most 1000 faces.
inline constexpr int kMenuSlotCount = 10;
inline constexpr int kFontMenuLimit = 1000;
// The longest item text the watcher builds, in bytes.
inline constexpr size_t kSlotItemCapacity = 255;
// The timer that hides the pointer.
inline constexpr uint32_t kCursorHideTimer = 0;

// The save and load items' texts, written by the watcher and read when a
// menu opens.
struct SaveMenuItems {
    std::mutex lock;
    std::array<std::string, kMenuSlotCount> text;
    std::array<bool, kMenuSlotCount> exists{};
    // The date part last shown per slot: a slot is read again only when it
    // changes.
    std::array<std::string, kMenuSlotCount> cache;
};

// "NN: ---------------------------------------- ", the text of an empty slot.
std::string SaveMenuEmptyText(int32_t n);
// The date part of an existing slot from its last-write local time (100 ns
// units since 1601); "NN: " when it has no DOS date (before 1980, after 2107).
std::string SaveMenuDateText(int32_t n, uint64_t lastWrite);
// Puts every item back to the empty text and forgets the cache.
void SaveMenuItemsReset(SaveMenuItems& items);
// One look at the slot files: every slot whose date part changed gets its
// new text (with its comment) and existence.  True when any item changed.
bool SaveMenuItemsRefresh(SaveMenuItems& items, const SystemData& system);

// The faces the font popup offers, from the installed families in their
// order: at most 1000 counted, faces beginning with '@' counted but left out.
// Each face keeps its count, which is its id past kFontBase.
struct FontMenuFace {
    uint32_t id = 0;
    std::string face;
};
std::vector<FontMenuFace> FontMenuFaces(const std::vector<std::string>& families);

// The aspect kept while the window is dragged (WM_SIZING): `edge` is the
// WMSZ_* edge (1 left, 2 right, 3 top, 4 top-left, 5 top-right, 6 bottom,
// 7 bottom-left, 8 bottom-right), `rect` left, top, right, bottom of the
// window, fw / fh the frame's width and height around the client area.
void SizingRectKeepAspect(int32_t edge, int32_t* rect, int32_t gameWidth, int32_t gameHeight,
                          int32_t fw, int32_t fh);

class GameWindow : public classWindow {
  public:
    GameWindow();
    ~GameWindow() override;
    intptr_t WindowProcedure(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    // Ends the game without asking (a signal, ScriptExit with a value).
    void CloseNow();

    // The engine of the running game (none between runs), set by the game
    // thread.
    std::atomic<ScriptEngine*> engine{nullptr};

    SaveMenuItems saveItems;
    std::vector<FontMenuFace> fontFaces;  // window thread
    WorkerThread watcher;
    // How often the watcher looks again when no change came (it also wakes
    // on every change of the folder); its stop is noticed within this.
    uint32_t watchPollMs = 250;

    // The right-click menu as it would open now, with its items' states.
    std::vector<platform::MenuItem> PopupMenuBuild();
    std::vector<platform::MenuItem> SlotPopupBuild(bool save);
    std::vector<platform::MenuItem> FontPopupBuild() const;

    // The ms the cursor hide timer was last armed with (0: not armed).
    std::atomic<uint32_t> cursorHideArmedMs{0};
    // The non-client size around the client area, for WM_SIZING.
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;

  protected:
    bool PopupMenuShow(int32_t screenX, int32_t screenY) override;

  private:
    intptr_t MenuCommand(uint32_t id, intptr_t lParam);
    void SaveToSlot(int32_t n);
    void LoadSlot(int32_t n);
    void FontFaceSet(uint32_t id);
    void TrackAndRun(const std::vector<platform::MenuItem>& items, int32_t screenX, int32_t screenY,
                     bool rightAlign);
    void WatcherStart();
};

// The watcher thread's body: refreshes the items, then waits for a change of
// the current folder, until its quit request.
uint32_t SaveMenuWatchThreadProc(WorkerThread& thread, GameWindow& window);

}  // namespace vexa
