/*
 * Runs the game window's player controls: it turns window messages into menus, confirmation
 * questions and requests to the game thread. The menus are built anew from `SystemData` settings
 * and the item texts in `saveItems`, and the chosen id goes back through `WindowProcedure` as a
 * command. Requests for the game thread are mostly left as flags in `SystemData`, followed by a
 * `HooksCall` that releases its waits; saving instead holds the script engine still first. A
 * watcher thread refreshes the slot texts under `saveItems.lock`, from window creation to
 * destruction. `system` has to be set before the first message, because `WindowProcedure`
 * dereferences it on entry.
 */
#include "app/class_window_game.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "core/clock.h"
#include "core/frame_thread.h"
#include "core/not_built.h"
#include "core/system_data.h"
#include "graphics/font_slot.h"
#include "message/input_areas.h"
#include "platform/fonts.h"
#include "platform/messagebox.h"
#include "platform/sjis.h"
#include "platform/window.h"
#include "save/save_slots.h"
#include "script/script_engine.h"
#include "script/script_frame.h"
#include "sound/mixer_volume.h"

namespace vexa {

namespace {

namespace wm = platform::wm;

// "ロード"
constexpr const char* kTextLoad = "\x83\x8d\x81\x5b\x83\x68";
// "セーブ"
constexpr const char* kTextSave = "\x83\x5a\x81\x5b\x83\x75";
// "フルスクリーンモード"
constexpr const char* kTextFullScreen =
    "\x83\x74\x83\x8b\x83\x58\x83\x4e\x83\x8a\x81\x5b\x83\x93\x83\x82\x81\x5b\x83\x68";
// "ウィンドウモード"
constexpr const char* kTextWindowMode =
    "\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45\x83\x82\x81\x5b\x83\x68";
// "低速"
constexpr const char* kTextSlow = "\x92\xe1\x91\xac";
// "通常"
constexpr const char* kTextNormal = "\x92\xca\x8f\xed";
// "高速"
constexpr const char* kTextFast = "\x8d\x82\x91\xac";
// "ノーウェイト"
constexpr const char* kTextNoWait = "\x83\x6d\x81\x5b\x83\x45\x83\x46\x83\x43\x83\x67";
// "速度優先"
constexpr const char* kTextEffectFast = "\x91\xac\x93\x78\x97\x44\x90\xe6";
// "画質優先"
constexpr const char* kTextEffectBest = "\x89\xe6\x8e\xbf\x97\x44\x90\xe6";
// "テキストウィンドウを消す"
constexpr const char* kTextHideWindow =
    "\x83\x65\x83\x4c\x83\x58\x83\x67\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45\x82\xf0\x8f\xc1\x82"
    "\xb7";
// "選択肢まで読み飛ばす"
constexpr const char* kTextSkip =
    "\x91\x49\x91\xf0\x8e\x88\x82\xdc\x82\xc5\x93\xc7\x82\xdd\x94\xf2\x82\xce\x82\xb7";
// "既読部分を読み飛ばす"
constexpr const char* kTextAlreadySkip =
    "\x8a\xf9\x93\xc7\x95\x94\x95\xaa\x82\xf0\x93\xc7\x82\xdd\x94\xf2\x82\xce\x82\xb7";
// "オートプレイ"
constexpr const char* kTextAuto = "\x83\x49\x81\x5b\x83\x67\x83\x76\x83\x8c\x83\x43";
// "タイトルへ戻る"
constexpr const char* kTextTitle = "\x83\x5e\x83\x43\x83\x67\x83\x8b\x82\xd6\x96\xdf\x82\xe9";
// "終了"
constexpr const char* kTextQuit = "\x8f\x49\x97\xb9";
// "タイトルへ戻りますか？"
constexpr const char* kAskTitle =
    "\x83\x5e\x83\x43\x83\x67\x83\x8b\x82\xd6\x96\xdf\x82\xe8\x82\xdc\x82\xb7\x82\xa9\x81\x48";
// "確認"
constexpr const char* kCaptionConfirm = "\x8a\x6d\x94\x46";
// "終了します。よろしいですか？"
constexpr const char* kAskQuit =
    "\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x81\x42\x82\xe6\x82\xeb\x82\xb5\x82\xa2\x82\xc5\x82"
    "\xb7\x82\xa9\x81\x48";
// "セーブします。よろしいですか？"
constexpr const char* kAskSave =
    "\x83\x5a\x81\x5b\x83\x75\x82\xb5\x82\xdc\x82\xb7\x81\x42\x82\xe6\x82\xeb\x82\xb5\x82\xa2\x82"
    "\xc5\x82\xb7\x82\xa9\x81\x48";
// "ロードします。よろしいですか？"
constexpr const char* kAskLoad =
    "\x83\x8d\x81\x5b\x83\x68\x82\xb5\x82\xdc\x82\xb7\x81\x42\x82\xe6\x82\xeb\x82\xb5\x82\xa2\x82"
    "\xc5\x82\xb7\x82\xa9\x81\x48";

// Bit of wParam in the popup messages that asks for a right-aligned menu.
constexpr uint32_t kTpmRightAlign = 0x0008;
constexpr uint32_t kVkEscape = 0x1B;
constexpr uint32_t kVkReturn = 0x0D;

// Any result other than OK counts as a refusal. `topmost` selects the exclamation icon and changes
// nothing else in the request.
bool Ask(const char* text, bool topmost = false) {
    platform::MessageBoxRequest request;
    request.text = text;
    request.caption = kCaptionConfirm;
    request.buttons = platform::MbButtons::OkCancel;
    request.icon = topmost ? platform::MbIcon::Exclamation : platform::MbIcon::None;
    request.ownedByGameWindow = true;
    return platform::MessageBoxShow(request) == platform::MbResult::Ok;
}

platform::MenuItem Item(uint32_t id, const char* text, bool checked = false, bool greyed = false) {
    platform::MenuItem item;
    item.id = id;
    item.text = text;
    item.checked = checked;
    item.greyed = greyed;
    return item;
}

// A default-constructed item, with no id or text set, stands for the dividing line.
platform::MenuItem Separator() {
    return platform::MenuItem{};
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t z, int64_t* year, int32_t* month, int32_t* day) {
    // Moves the origin to 1 March of year 0. With years starting in March, the leap day falls at
    // the very end and needs no special case in the month arithmetic.
    z += 719468;
    // An era is 400 years, or 146097 days. Subtracting 146096 from negative values makes the
    // division round down: day -1 gives era -1, not 0, so `doe` stays within 0 to 146096.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. On the last day of an era, 146096 - 100 + 4
    // - 1 = 145999, which gives year 399; without the final term it would give 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and each run of five holds 153 days. For `doy` 306 this gives
    // 1532 / 153 = 10, which becomes January, and the day is 306 - 306 + 1 = 1.
    const int64_t mp = (5 * doy + 2) / 153;
    *day = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
    *year = yoe + era * 400 + (*month <= 2 ? 1 : 0);
}

// A text cut to at most `capacity` bytes without splitting a two-byte
// character.
void CutToCapacity(std::string* text, size_t capacity) {
    if (text->size() <= capacity) return;
    size_t i = 0;
    while (i < text->size()) {
        // Walks whole characters from the start, since a trail byte cannot be recognised on its
        // own. With a capacity of 255 and 254 bytes taken, a two-byte character would reach 256,
        // so the text ends at 254. The loop relies on a step of at least 1.
        size_t step = platform::CharLength(*text, i);
        if (i + step > capacity) break;
        i += step;
    }
    text->resize(i);
}

}  // namespace

std::string SaveMenuEmptyText(int32_t n) {
    char text[64];
    std::snprintf(text, sizeof text, "%2.2d: ---------------------------------------- ", n);
    return text;
}

std::string SaveMenuDateText(int32_t n, uint64_t lastWrite) {
    // 100 ns units since 1601 to seconds since 1970.
    constexpr uint64_t kUnitsPerSecond = 10000000u;
    // The 134774 days between the two epochs, times 86400.
    constexpr int64_t kSeconds1601To1970 = 11644473600;
    // Dividing while still unsigned brings even the largest input well inside the signed range
    // before the subtraction, which can go negative.
    const int64_t seconds = static_cast<int64_t>(lastWrite / kUnitsPerSecond) - kSeconds1601To1970;
    // Rounds down for times before 1970, so that `inDay` is never negative: -1 second gives day -1
    // and 86399 seconds into it, or 23:59.
    const int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const int64_t inDay = seconds - days * 86400;
    int64_t year = 0;
    int32_t month = 0, day = 0;
    CivilFromDays(days, &year, &month, &day);
    char text[96];
    // Outside this range only the slot number is shown. The slot still counts as existing, and the
    // caller may still append its comment.
    if (year < 1980 || year > 2107) {
        std::snprintf(text, sizeof text, "%2.2d: ", n);
        return text;
    }
    // The DOS time keeps even seconds only; the text shows minutes.
    std::snprintf(text, sizeof text, "%2.2d:[ %4.4d/%2.2d/%2.2d %2.2d:%2.2d ]    ", n,
                  static_cast<int>(year), month, day, static_cast<int>(inDay / 3600),
                  static_cast<int>(inDay / 60 % 60));
    return text;
}

// Clearing the cache matters as much as clearing the texts: an empty entry never matches in
// `SaveMenuItemsRefresh`, so the next refresh rebuilds every slot.
void SaveMenuItemsReset(SaveMenuItems& items) {
    std::lock_guard<std::mutex> hold(items.lock);
    for (int32_t i = 0; i < kMenuSlotCount; ++i) {
        items.text[static_cast<size_t>(i)] = SaveMenuEmptyText(i + 1);
        items.exists[static_cast<size_t>(i)] = false;
        items.cache[static_cast<size_t>(i)].clear();
    }
}

// Runs on the watcher thread and also on the window thread after a save. The lock is taken only
// around the shared strings, not around the file reads, so a menu that is opening does not wait
// for the disk.
bool SaveMenuItemsRefresh(SaveMenuItems& items, const SystemData& system) {
    bool changed = false;
    for (int32_t n = 1; n <= kMenuSlotCount; ++n) {
        const size_t i = static_cast<size_t>(n - 1);
        uint64_t lastWrite = 0;
        const bool exists = SaveDataExists(system, n, &lastWrite);
        std::string text = exists ? SaveMenuDateText(n, lastWrite) : SaveMenuEmptyText(n);
        // A date text such as "01:[ 2024/05/06 07:08 ]" with its trailing spaces is 27 bytes, so
        // the key holds all of it, to the minute. An empty slot's key is its number and dashes, so
        // a slot that appears or vanishes changes its key too.
        std::string key = text.substr(0, 32);
        {
            std::lock_guard<std::mutex> hold(items.lock);
            // An unchanged slot is skipped before its comment is read from the file.
            if (items.cache[i] == key && !items.cache[i].empty()) continue;
        }
        if (exists) {
            std::string comment;
            // When the comment cannot be read, the item keeps its date part alone and is still
            // cached.
            if (SaveDataCommentGet(system, n, 256, &comment)) text += comment;
            CutToCapacity(&text, kSlotItemCapacity);
        }
        // Key, text and existence change under one hold of the lock, so a menu cannot show a new
        // text with the old greyed state.
        std::lock_guard<std::mutex> hold(items.lock);
        items.cache[i] = key;
        items.text[i] = text;
        items.exists[i] = exists;
        changed = true;
    }
    return changed;
}

std::vector<FontMenuFace> FontMenuFaces(const std::vector<std::string>& families) {
    std::vector<FontMenuFace> faces;
    uint32_t counter = 0;
    for (const std::string& family : families) {
        // Stopping at 1000 keeps the ids within 47000 to 47999, the range `WindowProcedure` routes
        // to `FontFaceSet` and just below the save slot ids.
        if (counter >= static_cast<uint32_t>(kFontMenuLimit)) break;
        if (!family.empty() && family[0] != '@') {
            // Names are cut to 31 bytes. The counter also advances for skipped families: "A",
            // "@A", "B" yield the ids 47000 and 47002.
            std::string face = family.substr(0, 31);
            faces.push_back(FontMenuFace{menu_id::kFontBase + counter, face});
        }
        ++counter;
    }
    return faces;
}

// Edits `rect` in place. The frame is subtracted before the ratio is applied and added back
// afterwards, because only the client area keeps the aspect. A null `rect` or a game size that is
// not positive leaves everything untouched.
void SizingRectKeepAspect(int32_t edge, int32_t* rect, int32_t gameWidth, int32_t gameHeight,
                          int32_t fw, int32_t fh) {
    if (!rect || gameWidth <= 0 || gameHeight <= 0) return;
    const float a = static_cast<float>(gameWidth) / static_cast<float>(gameHeight);
    int32_t& left = rect[0];
    int32_t& top = rect[1];
    int32_t& right = rect[2];
    int32_t& bottom = rect[3];
    // Converting a non-finite or out-of-range float to an integer is undefined, so such values
    // become 0 or are clamped first.
    auto trunc = [](float v) {
        if (!std::isfinite(v)) return 0;
        return static_cast<int32_t>(std::clamp(v, -1.0e9f, 1.0e9f));
    };
    switch (edge) {
        case 1:
        case 2:
        case 7:
        case 8:
            // The width leads and the bottom follows. For an 800x400 game with a 16 by 40 frame, a
            // window 1016 wide has 1000 of client width, so the bottom lands at top + 40 + 500.
            bottom = top + fh + trunc(static_cast<float>(right - left - fw) / a);
            break;
        case 3:
        case 6:
            // Dragging the top or bottom edge makes the height lead, and the right edge follows.
            right = left + fw + trunc(static_cast<float>(bottom - top - fh) * a);
            break;
        case 4:
        case 5: {
            // The bottom stays fixed and the top follows the width, but not above 0. If that limit
            // applies, the width is recomputed from the height left: with the same game and frame,
            // bottom 400 and width 1016 would put the top at -140, so it becomes 0, the client
            // height 360 and the width 16 + 720.
            top = std::max(0, bottom - fh - trunc(static_cast<float>(right - left - fw) / a));
            const int32_t h = bottom - top - fh;
            if (edge == 4)
                left = right - fw - trunc(a * static_cast<float>(h));
            else
                right = left + fw + trunc(a * static_cast<float>(h));
            break;
        }
        default:
            break;
    }
}

// The first refresh comes before any wait, so the items are filled as soon as the thread starts. A
// wait that times out only tests the quit request again and does not refresh.
uint32_t SaveMenuWatchThreadProc(WorkerThread& thread, GameWindow& window) {
    auto watch = platform::FolderWatchOpen(".");
    while (!ThreadQuitRequested(thread)) {
        if (window.system) SaveMenuItemsRefresh(window.saveItems, *window.system);
        // Every change of the folder wakes it; the poll bounds how long a
        // stop waits.
        while (!ThreadQuitRequested(thread) &&
               !platform::FolderWatchWait(*watch, window.watchPollMs)) {
        }
    }
    return 0;
}

// ---------------------------------------------------------------- the window

GameWindow::GameWindow() {
    className = "VexaWindowClass";
    style = kWsCaption | kWsSysMenu | kWsMinimizeBox;
    exStyle = 0;
    hasPopupMenu = true;
    // Gives the menus valid texts before the window exists; creation resets them again.
    SaveMenuItemsReset(saveItems);
}

GameWindow::~GameWindow() {
    // The watcher's function captures `this` and writes `saveItems`, so it has to stop before the
    // members are destroyed.
    ThreadStop(watcher, 1000);
}

void GameWindow::WatcherStart() {
    if (!system) return;
    ThreadStartWith(watcher, [this](WorkerThread& t) { return SaveMenuWatchThreadProc(t, *this); });
}

// Ids are the base plus the slot number from 1, so save slot 3 is 48003 and the command handler
// recovers 3 by subtraction. The lock is held for the whole build because the watcher may be
// rewriting the texts.
std::vector<platform::MenuItem> GameWindow::SlotPopupBuild(bool save) {
    std::vector<platform::MenuItem> items;
    std::lock_guard<std::mutex> hold(saveItems.lock);
    for (int32_t n = 1; n <= kMenuSlotCount; ++n) {
        const size_t i = static_cast<size_t>(n - 1);
        platform::MenuItem item;
        item.id =
            (save ? menu_id::kSaveSlotBase : menu_id::kLoadSlotBase) + static_cast<uint32_t>(n);
        item.text = saveItems.text[i];
        // An empty slot can be saved to but not loaded.
        item.greyed = !save && !saveItems.exists[i];
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<platform::MenuItem> GameWindow::FontPopupBuild() const {
    std::vector<platform::MenuItem> items;
    for (const FontMenuFace& face : fontFaces) items.push_back(Item(face.id, face.face.c_str()));
    return items;
}

// Reads each setting once at the start where it serves several items, so one menu stays consistent
// even if the game thread changes the setting meanwhile.
std::vector<platform::MenuItem> GameWindow::PopupMenuBuild() {
    const SystemData& d = *system;
    const bool busy = AnyHookBusy();
    const bool full = fullScreen.load();
    const int32_t bpp = platform::DesktopBitsPerPixel();
    const int32_t speed = d.textSpeed.load();
    const int32_t effect = d.screenEffectSpeed.load();
    // Without a running engine or a top frame, both skip items stay greyed.
    bool skipAllowed = false;
    if (ScriptEngine* e = engine.load()) {
        // Read without holding the game thread, as the menu always has: one
        // word of the running frame, which only greys two items.
        if (const ScriptFrame* top = ScriptEngineTop(*e)) skipAllowed = top->skipMode != 0;
    }
    std::vector<platform::MenuItem> menu;
    platform::MenuItem load = Item(menu_id::kLoad, kTextLoad, false, !d.loadAllowed.load());
    load.submenu = SlotPopupBuild(false);
    platform::MenuItem save = Item(menu_id::kSave, kTextSave, false, !d.saveAllowed.load());
    save.submenu = SlotPopupBuild(true);
    menu.push_back(std::move(load));
    menu.push_back(std::move(save));
    menu.push_back(Separator());
    menu.push_back(Item(menu_id::kFullScreen, kTextFullScreen, full, busy));
    // Window mode is greyed on a desktop of 8 bits per pixel or fewer, where activation also
    // forces full screen. A depth of 0 or less does not grey it.
    menu.push_back(
        Item(menu_id::kWindowMode, kTextWindowMode, !full, (bpp > 0 && bpp <= 8) || busy));
    menu.push_back(Separator());
    // The four ranges cover every value without overlap, so exactly one speed item is checked.
    // `MenuCommand` stores 60, 30, 1 or 0, each inside its own range.
    menu.push_back(Item(menu_id::kSpeedSlow, kTextSlow, speed >= 60));
    menu.push_back(Item(menu_id::kSpeedNormal, kTextNormal, speed >= 10 && speed <= 59));
    menu.push_back(Item(menu_id::kSpeedFast, kTextFast, speed >= 1 && speed <= 9));
    menu.push_back(Item(menu_id::kSpeedNoWait, kTextNoWait, speed <= 0));
    menu.push_back(Separator());
    // An effect value outside 0 to 2 leaves all three items unchecked.
    menu.push_back(Item(menu_id::kEffectFast, kTextEffectFast, effect == 0));
    menu.push_back(Item(menu_id::kEffectNormal, kTextNormal, effect == 1));
    menu.push_back(Item(menu_id::kEffectBest, kTextEffectBest, effect == 2));
    menu.push_back(Separator());
    menu.push_back(Item(menu_id::kHideTextWindow, kTextHideWindow));
    menu.push_back(Item(menu_id::kSkip, kTextSkip, d.skipMode.load(), !skipAllowed));
    menu.push_back(
        Item(menu_id::kAlreadySkip, kTextAlreadySkip, d.alreadySkipMode.load(), !skipAllowed));
    menu.push_back(Item(menu_id::kAuto, kTextAuto, d.autoMode.load()));
    menu.push_back(Separator());
    menu.push_back(Item(menu_id::kTitle, kTextTitle));
    menu.push_back(Item(menu_id::kQuit, kTextQuit));
    return menu;
}

void GameWindow::TrackAndRun(const std::vector<platform::MenuItem>& items, int32_t screenX,
                             int32_t screenY, bool rightAlign) {
    const uint32_t id = platform::MenuTrack(items, screenX, screenY, rightAlign);
    // Id 0 means that nothing was chosen. The zero lParam makes the return to the title ask for
    // confirmation.
    if (id != 0) WindowProcedure(wm::kCommand, id, 0);
}

// The position arrives in client coordinates and is converted in place, since the menu is tracked
// in screen coordinates.
bool GameWindow::PopupMenuShow(int32_t clientX, int32_t clientY) {
    int32_t sx = clientX, sy = clientY;
    platform::WindowClientToScreen(handle.load(), &sx, &sy);
    TrackAndRun(PopupMenuBuild(), sx, sy, false);
    return true;
}

void GameWindow::CloseNow() {
    // The game ends: every loop of the game thread polls stop-now, and the
    // waits registered as hooks hear of it at once.
    system->stopNow = true;
    // Comes after `stopNow` is set, so that a wait released by this call already finds the flag.
    HooksCall(wm::kDestroy, 0, 0);
    Destroy();
}

void GameWindow::SaveToSlot(int32_t n) {
    SystemData& d = *system;
    // Tested here as well as in the menu, because the popup opened by `kSavePopup` has no greyed
    // parent item to block it.
    if (!d.saveAllowed.load()) return;
    ScriptEngine* e = engine.load();
    bool held = false;
    if (e) {
        // Nothing of the engine is read until the game thread stands between
        // two statements, or waits for the player's input with its hook
        // registered: only this thread's input could end that wait, so its
        // state stands still.  A statement in progress ends within its slice.
        for (int tries = 0; tries < 100 && !held; ++tries)
            held = ScriptEnginePauseAndWait(*e, 100) || HookCount() > 0;
        if (!held)
            std::fprintf(stderr, "vexa: the game did not stop for the save; nothing saved\n");
    }
    if (Ask(kAskSave) && e && held) {
        std::string comment = title;
        // The window title serves as the slot's comment, cut to whole characters within 255 bytes.
        CutToCapacity(&comment, 255);
        if (!SaveDataSaveFromMenu(*e, n, comment))
            std::fprintf(stderr, "vexa: save slot %d could not be written\n", n);
    }
    // Resumes on every path past the pause, including a refused question, a failed write or a hold
    // that was never gained; otherwise the engine could stay paused.
    if (e) ScriptEngineResume(*e);
    // Updates the items at once, without waiting for the watcher to notice the new file.
    if (system) SaveMenuItemsRefresh(saveItems, *system);
}

void GameWindow::LoadSlot(int32_t n) {
    if (!Ask(kAskLoad)) return;
    // The slot number is stored before the request flag, so a thread that sees the request finds
    // the right slot. Nothing is loaded here; the hooks are then called to release a waiting game
    // thread.
    system->loadSlot = n;
    system->loadRequest = true;
    HooksCall(wm::kDestroy, 0, 0);
}

void GameWindow::FontFaceSet(uint32_t id) {
    auto it = std::find_if(fontFaces.begin(), fontFaces.end(),
                           [id](const FontMenuFace& f) { return f.id == id; });
    // An id left out of the list, such as that of a skipped '@' face, changes nothing.
    if (it == fontFaces.end()) return;
    // Text output draws with the slots under the frame lock.
    FrameLockGuard hold;
    for (FontSlot& slot : FontSlotTable()) {
        // Filling with NULs and copying at most size - 1 bytes keeps the name terminated whatever
        // the length of the face.
        slot.font.faceName.fill('\0');
        std::copy_n(it->face.data(),
                    std::min<size_t>(it->face.size(), slot.font.faceName.size() - 1),
                    slot.font.faceName.data());
        // The old font and its key are dropped before `FontSlotCreate`, so nothing of the previous
        // face is left in the slot when it runs.
        slot.currentFont.reset();
        slot.fontKey.clear();
        FontSlotCreate(slot);
    }
}

intptr_t GameWindow::MenuCommand(uint32_t id, intptr_t lParam) {
    SystemData& d = *system;
    // Presents twice with a pause between, then shows the window. The pause is spent on the window
    // thread, so message handling stops for its length.
    auto repaint = [this] {
        InvalidateAllLocked();
        PresentLocked();
        ClockSleep(500);
        InvalidateAllLocked();
        PresentLocked();
        if (platform::NativeWindow* h = handle.load()) platform::WindowShow(h, true);
    };
    switch (id) {
        case menu_id::kFullScreen:
            // Choosing the mode already in use skips both the switch and the pause of `repaint`.
            if (!fullScreen.load()) {
                FullScreenSet(true);
                repaint();
            }
            break;
        case menu_id::kWindowMode:
            if (fullScreen.load()) {
                FullScreenSet(false);
                repaint();
            }
            break;
        case menu_id::kSpeedSlow:
            d.textSpeed = 60;
            break;
        case menu_id::kSpeedNormal:
            d.textSpeed = 30;
            break;
        case menu_id::kSpeedFast:
            d.textSpeed = 1;
            break;
        case menu_id::kSpeedNoWait:
            d.textSpeed = 0;
            break;
        case menu_id::kEffectFast:
            d.screenEffectSpeed = 0;
            break;
        case menu_id::kEffectNormal:
            d.screenEffectSpeed = 1;
            break;
        case menu_id::kEffectBest:
            d.screenEffectSpeed = 2;
            break;
        case menu_id::kHideTextWindow:
            Post(pm::kHideTextWindow, 0, 0);
            break;
        case menu_id::kSkip:
            // The flag is flipped first and the hooks are called after, so a wait that ends finds
            // the new mode. The other two mode toggles follow the same order.
            d.skipMode = !d.skipMode.load();
            HooksCall(wm::kDestroy, 0, 0);
            break;
        case menu_id::kAlreadySkip:
            d.alreadySkipMode = !d.alreadySkipMode.load();
            HooksCall(wm::kDestroy, 0, 0);
            break;
        case menu_id::kAuto:
            d.autoMode = !d.autoMode.load();
            HooksCall(wm::kDestroy, 0, 0);
            break;
        case menu_id::kTitle:
            // A non-zero lParam goes to the title without asking.
            if (lParam != 0 || Ask(kAskTitle)) {
                d.titleRequest = true;
                HooksCall(wm::kDestroy, 0, 0);
            }
            break;
        case menu_id::kQuit:
            // Goes through the close message, so quitting from the menu gets the same question as
            // Esc.
            Post(wm::kClose, 0, 0);
            break;
        default:
            break;
    }
    return 0;
}

// Cases that `break` still pass the message to the base class at the end; cases that return keep
// it from there.
intptr_t GameWindow::WindowProcedure(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    SystemData& d = *system;
    switch (message) {
        case wm::kCreate:
            // The items are reset before the watcher starts, so the reset cannot wipe texts it has
            // just written.
            SaveMenuItemsReset(saveItems);
            fontFaces = FontMenuFaces(platform::FontEnumerate());
            WatcherStart();
            break;
        case wm::kDestroy:
            // Stops the watcher while the window object is still whole. `stopNow` is set here too,
            // for a destruction that did not come through `CloseNow`.
            ThreadStop(watcher, 1000);
            d.stopNow = true;
            break;
        case wm::kActivate: {
            // The activation state is in the low word; the high word tells whether the window is
            // minimized and is masked off.
            const uint32_t state = static_cast<uint32_t>(wParam) & 0xFFFF;
            const int32_t bpp = platform::DesktopBitsPerPixel();
            if ((state == platform::kWaActive || state == platform::kWaClickActive) && bpp > 0 &&
                bpp <= 8)
                FullScreenSet(true);
            break;
        }
        case wm::kClose: {
            // A full-screen GPU picture would cover the question.
            const bool backToFull = fullScreen.load() && d.graphicsMode.load() != 0;
            if (backToFull) FullScreenSet(false);
            const bool ok = Ask(kAskQuit, true);
            // Full screen is restored before the answer is examined, so a refused close returns
            // the player to the same mode.
            if (backToFull) FullScreenSet(true);
            // Returns without reaching the base class, so a refused close goes no further.
            if (!ok) return 0;
            CloseNow();
            return 0;
        }
        case wm::kWindowPosChanged:
            if (picture) InvalidateAllLocked();
            break;
        case wm::kKeyDown:
            if (wParam == kVkEscape) Post(wm::kClose, 0, 0);
            break;
        // Enter released with Alt held arrives as a system key. It is consumed even when a busy
        // hook prevents the switch.
        case wm::kSysKeyUp:
            if (wParam == kVkReturn) {
                if (!AnyHookBusy()) FullScreenSet(!fullScreen.load());
                return 0;
            }
            break;
        case wm::kCommand: {
            const uint32_t id = static_cast<uint32_t>(wParam) & 0xFFFF;
            // The range 40005 to 40050 takes in the save and load parent ids and some unused
            // numbers; `MenuCommand` ignores those in its default case.
            if (id >= menu_id::kFullScreen && id <= menu_id::kHideTextWindow)
                return MenuCommand(id, lParam);
            if (id >= menu_id::kSaveSlotBase && id < menu_id::kSaveSlotBase + 1000)
                SaveToSlot(static_cast<int32_t>(id - menu_id::kSaveSlotBase));
            else if (id >= menu_id::kLoadSlotBase && id < menu_id::kLoadSlotBase + 1000)
                LoadSlot(static_cast<int32_t>(id - menu_id::kLoadSlotBase));
            else if (id >= menu_id::kFontBase && id < menu_id::kFontBase + 1000)
                FontFaceSet(id);
            break;
        }
        case wm::kSetCursor:
        case wm::kMouseMove: {
            // Showing a shown pointer would restart an animated one.
            if (cursorHidden.load()) Post(pm::kCursorShow, 0, 0);
            const int32_t ms = d.cursorAutoHide.load();
            if (ms > 0) {
                // Each pointer movement arms the timer again, so the pointer hides only after a
                // full interval without movement.
                cursorHideArmedMs = static_cast<uint32_t>(ms);
                platform::WindowTimerSet(handle.load(), kCursorHideTimer,
                                         static_cast<uint32_t>(ms));
            }
            break;
        }
        case wm::kTimer:
            if (wParam == kCursorHideTimer) {
                // The timer would repeat, so it is removed on its first tick; the next movement
                // arms it again.
                platform::WindowTimerKill(handle.load(), kCursorHideTimer);
                cursorHideArmedMs = 0;
                Post(pm::kCursorHide, 0, 0);
                return 0;
            }
            break;
        case wm::kLButtonDown:
            // A click on the auto-mode-execute area stops automatic mode and
            // goes no further.
            if (d.autoMode.load()) {
                ScriptEngine* running = engine.load();
                const uint32_t lp = static_cast<uint32_t>(lParam);
                int32_t x = platform::LParamX(lp), y = platform::LParamY(lp);
                // The hit test works in game coordinates, while the message carries window ones. A
                // miss, or no running engine, lets the click continue to the base class.
                ClientToGame(&x, &y);
                if (running && AutoModeExecuteAreaHit(*running, x, y)) {
                    d.autoMode = 0;
                    return 0;
                }
            }
            break;
        case pm::kVolumeDialog:
            VolumeDialogShow();
            return 0;
        case wm::kSizing:
            SizingRectKeepAspect(static_cast<int32_t>(wParam), reinterpret_cast<int32_t*>(lParam),
                                 gameWidth.load(), gameHeight.load(), frameWidth, frameHeight);
            // A result of 1 tells the system that the rectangle was handled and its edited values
            // are to be used.
            return 1;
        case pm::kSavePopup:
        case pm::kLoadPopup:
        case pm::kFontPopup: {
            const uint32_t lp = static_cast<uint32_t>(lParam);
            int32_t sx = platform::LParamX(lp), sy = platform::LParamY(lp);
            platform::WindowClientToScreen(handle.load(), &sx, &sy);
            // The list is a snapshot taken before the menu opens; texts the watcher writes while
            // it is open appear the next time.
            std::vector<platform::MenuItem> items = message == pm::kFontPopup
                                                        ? FontPopupBuild()
                                                        : SlotPopupBuild(message == pm::kSavePopup);
            TrackAndRun(items, sx, sy, (wParam & kTpmRightAlign) != 0);
            return 0;
        }
        default:
            break;
    }
    return classWindow::WindowProcedure(message, wParam, lParam);
}

}  // namespace vexa
