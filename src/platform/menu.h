// Popup menus, the save-as dialog, opening a file or address with the
// desktop's program, and watching a folder for changes.
//
// A menu is a description built by the caller each time it is shown; the
// toolkit tracks it at a screen point and the chosen item's id comes back (0
// when nothing was chosen).  With VEXA_NONINTERACTIVE=1 nothing is shown:
// the menu or dialog is described on standard error and answered as if the
// player had dismissed it, so no run ever waits for a player.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vexa::platform {

struct NativeWindow;

struct MenuItem {
    uint32_t id = 0;   // 0 with no text and no submenu: a separator
    std::string text;  // CP932
    bool checked = false;
    bool greyed = false;
    std::vector<MenuItem> submenu;
};

// Shows the menu at the screen point (window thread) and returns the id
// chosen, 0 when dismissed.  `rightAlign`: the menu's right edge at the point.
uint32_t MenuTrack(const std::vector<MenuItem>& items, int32_t screenX, int32_t screenY,
                   bool rightAlign);
// Tests answer menus themselves: the tracker installed here is called
// instead of the toolkit (null restores it).  Returns the previous one.
using MenuTracker = uint32_t (*)(const std::vector<MenuItem>& items, int32_t screenX,
                                 int32_t screenY, bool rightAlign);
MenuTracker MenuTrackerSet(MenuTracker tracker);

// The save-as dialog (window thread): `path` holds the suggested name on
// entry and the chosen path (CP932) on OK.  False when cancelled, and always
// under VEXA_NONINTERACTIVE=1.
bool SaveFileDialogRun(const std::string& title, std::string* path);

// Opens a local file (absolute path, CP932) or an address with the desktop's
// program, without a shell.  Under VEXA_NONINTERACTIVE=1 it says what it
// would open on standard error and reports success without starting
// anything.  A test may install its own opener (null restores the default).
bool DesktopOpen(const std::string& target, bool isAddress);
using DesktopOpener = bool (*)(const std::string& target, bool isAddress);
DesktopOpener DesktopOpenerSet(DesktopOpener opener);

// Client point of the window to the screen (false when the window is gone).
bool WindowClientToScreen(NativeWindow* window, int32_t* x, int32_t* y);
// Moves the pointer to a screen point (window thread).
bool CursorScreenPosSet(int32_t x, int32_t y);
// A one-shot-able timer of the window (SetTimer): WM_TIMER with `id` in
// wParam reaches the window's handler every `ms` until killed.  Window thread.
bool WindowTimerSet(NativeWindow* window, uint32_t id, uint32_t ms);
bool WindowTimerKill(NativeWindow* window, uint32_t id);

// Change notifications for one folder (not its subfolders): names, sizes
// and last-write times.
struct FolderWatch;
std::unique_ptr<FolderWatch, void (*)(FolderWatch*)> FolderWatchOpen(const std::string& folder);
// Waits at most `ms` for a change; true when one came (the notification is
// re-armed), false on time-out or error.
bool FolderWatchWait(FolderWatch& watch, uint32_t ms);

}  // namespace vexa::platform
