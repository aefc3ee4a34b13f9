/*
 * Turns script commands into changes of shared settings, messages to the game window and file
 * operations. SystemCommandsInstall registers the table and the back-to-title hook; from then on a
 * handler gets the engine, its argument count and the arguments, and returns a value or null.
 * Settings live in the engine's SystemData and are read elsewhere, while window work goes through
 * Window() by message or is run on the window thread. A call with an unfitting argument count
 * changes nothing and gives null or 0 in most handlers. Names for files to be written or opened
 * pass GameFolderPath first, except where the player picks the place in a dialog.
 */
#include "app/system_commands.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/class_window_game.h"
#include "app/runtime.h"
#include "app/system_file.h"
#include "core/already_data.h"
#include "core/archive.h"
#include "core/class_window.h"
#include "core/file_utils.h"
#include "core/not_built.h"
#include "core/system_data.h"
#include "graphics/particles.h"
#include "platform/files.h"
#include "platform/menu.h"
#include "platform/messagebox.h"
#include "platform/sjis.h"
#include "platform/window.h"
#include "script/command_table.h"
#include "script/script_engine.h"
#include "script/script_frame.h"
#include "script/value.h"

namespace vexa {

namespace {

namespace wm = platform::wm;

// "確認"
constexpr const char* kCaptionConfirm = "\x8a\x6d\x94\x46";
// "ファイル出力先の選択"
constexpr const char* kExtractDialogTitle =
    "\x83\x74\x83\x40\x83\x43\x83\x8b\x8f\x6f\x97\xcd\x90\xe6\x82\xcc\x91\x49\x91\xf0";
// Limit in bytes for the script's destination and again for the path the dialog gives back.
// Exactly 2048 is still accepted.
constexpr size_t kExtractPathCapacity = 2048;
// The Win32 TPM_RIGHTALIGN bit: the menu's right edge, not its left, is placed at the given x.
constexpr uintptr_t kTpmRightAlign = 0x0008;

// Null means the runtime's own window. The pointer is not owned, so a window set here must outlive
// its use by the commands; it is atomic because the script and window threads may differ.
std::atomic<GameWindow*> g_window{nullptr};

// The pointer is loaded once, so the test and the returned reference agree even if another thread
// swaps it in between.
GameWindow& Window() {
    if (GameWindow* w = g_window.load()) return *w;
    return RuntimeGet().window;
}

// A null pointer says that the command has no result, which differs from the integer 0 that the
// querying commands return.
std::unique_ptr<Value> None() {
    return nullptr;
}

// Runs on the window thread when there is one, else here.
intptr_t OnWindowThread(const std::function<intptr_t()>& fn) {
    // The window thread must run the function itself, since handing it over would leave that
    // thread waiting for itself. The callers capture locals by reference and use the result, so
    // they rely on the function having finished on return.
    if (!platform::WindowSystemRunning() || platform::IsWindowThread()) return fn();
    return platform::WindowThreadCall(fn);
}

// Only the values 0 and 1 are understood. A 2 or a -1 leaves the flag as it was, as does a call
// with no argument or with two.
void EnableMode(std::atomic<bool>& flag, int count, ScriptArguments& arguments) {
    if (count != 1) return;
    const int32_t mode = ArgumentInteger(arguments, count, 0);
    if (mode == 0) flag = false;
    if (mode == 1) flag = true;
}

std::unique_ptr<Value> CommandSaveEnableMode(ScriptEngine& engine, int count, ScriptArguments& a) {
    EnableMode(ScriptEngineSystem(engine).saveAllowed, count, a);
    return None();
}

std::unique_ptr<Value> CommandLoadEnableMode(ScriptEngine& engine, int count, ScriptArguments& a) {
    EnableMode(ScriptEngineSystem(engine).loadAllowed, count, a);
    return None();
}

// Unlike the save and load permissions, this one is stored in the top script frame, so the other
// frames keep their own. Without a frame there is nowhere to store it and the call does nothing.
std::unique_ptr<Value> CommandSubMenuEnableMode(ScriptEngine& engine, int count,
                                                ScriptArguments& a) {
    ScriptFrame* top = ScriptEngineTop(engine);
    if (count != 1 || !top) return None();
    const int32_t mode = ArgumentInteger(a, count, 0);
    if (mode == 0 || mode == 1) top->subMenuAllowed = static_cast<uint8_t>(mode);
    return None();
}

std::unique_ptr<Value> CommandWindowNameSet(ScriptEngine&, int count, ScriptArguments& a) {
    if (count < 1) return None();
    std::string text = ArgumentText(a, count, 0);
    GameWindow& window = Window();
    OnWindowThread([&window, &text]() -> intptr_t {
        // The title is stored even while there is no native window; only the call that shows it
        // needs the handle.
        window.title = text;
        if (platform::NativeWindow* h = window.handle.load()) platform::WindowTitleSet(h, text);
        return 1;
    });
    return None();
}

// With an application window both writes are requested from it by message; without one they are
// made directly here. Neither path reports a failed write to the caller.
void WritePersistentFiles(ScriptEngine& engine) {
    if (classWindow* app = ApplicationWindowGet()) {
        app->Send(pm::kSystemDataWrite, 0, 0);
        app->Send(pm::kAlreadyDataWrite, 0, 0);
        return;
    }
    SystemDataFileSave(ScriptEngineSystem(engine));
    AlreadyDataFileSave(RuntimeGet().already);
}

std::unique_ptr<Value> CommandScriptExit(ScriptEngine& engine, int count, ScriptArguments& a) {
    // () or (n): any other count is no form of the command.
    if (count > 1) return None();
    // A nonzero argument ends the scripts from here without asking the window to close. No
    // argument, or 0, skips this block and sends the close message instead.
    if (count == 1 && ArgumentInteger(a, count, 0) != 0) {
        ScriptEngineSystem(engine).stopNow = true;
        WritePersistentFiles(engine);
        for (auto& frame : engine.frames) {
            const auto end = static_cast<int32_t>(frame->script.code.size());
            // Both counters go to the end of the code, in every frame and not just the top one, so
            // that no caller further down resumes once the current script has ended.
            frame->pc = end;
            frame->nextPc = end;
        }
        return None();
    }
    Window().Send(wm::kClose, 0, 0);
    return None();
}

// Shared body of the three popup commands, which differ only in the message sent.
std::unique_ptr<Value> PopMenu(ScriptEngine& engine, uint32_t message, int count,
                               ScriptArguments& a) {
    GameWindow& window = Window();
    // (x, y) or (): any other count opens nothing.
    if (count != 0 && count != 2) return None();
    // Without coordinates the anchor is the top right corner of the client area. With a client
    // width of 800 it is (800, 0), and the right-align flag makes the menu extend to the left,
    // into the window.
    const uint32_t point = count == 2 ? platform::MakeLParam(ArgumentInteger(a, count, 0),
                                                             ArgumentInteger(a, count, 1))
                                      : platform::MakeLParam(window.clientWidth.load(), 0);
    // The player may save from the popup, and the save waits for this thread
    // to stand still: while the popup is open it touches nothing of the
    // engine, so it counts as standing still, as in a wait.
    engine.parked.store(true);
    window.Send(message, count == 2 ? 0 : kTpmRightAlign, static_cast<intptr_t>(point));
    // This thread still counts as parked when the popup closes, so it has to pass the gate before
    // the script goes on. Engine state must not be touched between setting the flag and this call.
    ScriptEnginePauseGate(engine);
    return None();
}

std::unique_ptr<Value> CommandSavePopMenu(ScriptEngine& engine, int count, ScriptArguments& a) {
    return PopMenu(engine, pm::kSavePopup, count, a);
}
std::unique_ptr<Value> CommandLoadPopMenu(ScriptEngine& engine, int count, ScriptArguments& a) {
    return PopMenu(engine, pm::kLoadPopup, count, a);
}
std::unique_ptr<Value> CommandFontPopMenu(ScriptEngine& engine, int count, ScriptArguments& a) {
    return PopMenu(engine, pm::kFontPopup, count, a);
}

std::unique_ptr<Value> CommandTransitionMode(ScriptEngine& engine, int count, ScriptArguments& a) {
    SystemData& d = ScriptEngineSystem(engine);
    if (count >= 1) {
        const int32_t v = ArgumentInteger(a, count, 0);
        // The stored speed is the script's number plus one, held within -1..2: an argument of -1
        // is stored as 0, 0 as 1, both 1 and 5 as 2, and -7 as -1.
        d.screenEffectSpeed = v < -1 ? -1 : v == -1 ? 0 : v == 0 ? 1 : 2;
    }
    // This and the particle setting below are applied even without an argument, so a bare call
    // puts the stored speed into effect again.
    RuntimeGet().frame.interval = 16;
    const int32_t speed = d.screenEffectSpeed.load();
    // The skip runs against the speed: a stored -1 or 0 gives 2, 1 gives 1, and 2 gives 0.
    ParticleFrameSkipSet(speed <= 0 ? 2 : speed == 1 ? 1 : 0);
    return None();
}

std::unique_ptr<Value> CommandTransitionModeGet(ScriptEngine& engine, int, ScriptArguments&) {
    // Undoes the shift made when storing, but not the clamping: after a 5 was set, the script
    // reads back 1.
    return ValueInteger(ScriptEngineSystem(engine).screenEffectSpeed.load() - 1);
}

std::unique_ptr<Value> CommandTransitionSkip(ScriptEngine& engine, int count, ScriptArguments& a) {
    if (count == 1) ScriptEngineSystem(engine).effectsOff = ArgumentInteger(a, count, 0) != 0;
    return None();
}

std::unique_ptr<Value> CommandTransitionSkipGet(ScriptEngine& engine, int, ScriptArguments&) {
    return ValueInteger(ScriptEngineSystem(engine).effectsOff.load() ? 1 : 0);
}

// The switch is made through the window's menu commands, the same ones a menu choice would send.
// Nothing is sent when the window is already in the wanted state, so repeated calls are harmless.
std::unique_ptr<Value> CommandFullScreenMode(ScriptEngine&, int count, ScriptArguments& a) {
    if (count != 1) return None();
    GameWindow& window = Window();
    const bool on = ArgumentInteger(a, count, 0) != 0;
    const bool full = window.fullScreen.load();
    if (on && !full) window.Send(wm::kCommand, menu_id::kFullScreen, 0);
    if (!on && full) window.Send(wm::kCommand, menu_id::kWindowMode, 0);
    return None();
}

std::unique_ptr<Value> CommandFullScreenModeGet(ScriptEngine&, int, ScriptArguments&) {
    return ValueInteger(Window().fullScreen.load() ? 1 : 0);
}

// One argument is the text alone, under the standard caption. With two or three the caption comes
// first, then the text, then the kind of box.
std::unique_ptr<Value> CommandConfirmation(ScriptEngine&, int count, ScriptArguments& a) {
    GameWindow& window = Window();
    uint32_t message = 0;
    std::string caption, text;
    if (count == 1) {
        message = pm::kConfirmOkCancel;
        caption = kCaptionConfirm;
        text = ArgumentText(a, count, 0);
    } else if (count == 2 || count == 3) {
        // A missing type counts as 0, the OK and Cancel box. A type outside 0..2 leaves the
        // message at 0, so no box opens and the script gets 0.
        const int32_t type = count == 3 ? ArgumentInteger(a, count, 2) : 0;
        message = type == 0   ? pm::kConfirmOkCancel
                  : type == 1 ? pm::kConfirmOk
                  : type == 2 ? pm::kConfirmYesNo
                              : 0;
        caption = ArgumentText(a, count, 0);
        text = ArgumentText(a, count, 1);
    }
    if (message == 0) return ValueInteger(0);
    // The message carries bare pointers into the two local strings, so they must stay alive and
    // unchanged until the answer is back.
    const intptr_t answer = window.Send(message, reinterpret_cast<uintptr_t>(caption.c_str()),
                                        reinterpret_cast<intptr_t>(text.c_str()));
    return ValueInteger(answer == 1 ? 1 : 0);
}

std::unique_ptr<Value> CommandCursorShow(ScriptEngine&, int, ScriptArguments&) {
    Window().Send(pm::kCursorShow, 0, 0);
    return None();
}

std::unique_ptr<Value> CommandCursorHide(ScriptEngine&, int, ScriptArguments&) {
    Window().Send(pm::kCursorHide, 0, 0);
    return None();
}

// The first argument picks the cursor, 0 for the normal one and 1 for the select one; other
// numbers are ignored.
std::unique_ptr<Value> CommandCursorLoad(ScriptEngine& engine, int count, ScriptArguments& a) {
    if (count < 1 || count > 2) return None();
    SystemData& d = ScriptEngineSystem(engine);
    const int32_t which = ArgumentInteger(a, count, 0);
    if (which != 0 && which != 1) return None();
    const bool select = which == 1;
    const std::string name = count == 2 ? ArgumentText(a, count, 1) : std::string();
    // The name is stored before the reload, which works from the settings. If it is refused, the
    // early return skips the reload and the present cursor stays.
    if (!CursorNameInUseSet(d, select, name)) {
        std::fprintf(stderr, "vexa: CursorLoad: the cursor name is too long; cursor unchanged\n");
        return None();
    }
    CursorReload(d);
    // The window puts the normal cursor on at its next WM_SETCURSOR.
    if (!select) Window().Send(wm::kSetCursor, 0, 1);
    return None();
}

// Setter and getter in one: the value returned is the one in force after the call.
std::unique_ptr<Value> CommandCursorAutoHide(ScriptEngine& engine, int count, ScriptArguments& a) {
    SystemData& d = ScriptEngineSystem(engine);
    if (count >= 1) d.cursorAutoHide = ArgumentInteger(a, count, 0);
    return ValueInteger(d.cursorAutoHide.load());
}

// The X and Y commands each take their own reading, so a pair read by a script can come from two
// different moments if the mouse is moving.
std::unique_ptr<Value> MousePoint(bool wantX) {
    int32_t x = 0, y = 0;
    Window().CursorPosGet(&x, &y);
    return ValueInteger(wantX ? x : y);
}

std::unique_ptr<Value> CommandMouseXPointGet(ScriptEngine&, int, ScriptArguments&) {
    return MousePoint(true);
}
std::unique_ptr<Value> CommandMouseYPointGet(ScriptEngine&, int, ScriptArguments&) {
    return MousePoint(false);
}

std::unique_ptr<Value> CommandMousePointSet(ScriptEngine&, int count, ScriptArguments& a) {
    if (count < 2) return None();
    int32_t x = ArgumentInteger(a, count, 0), y = ArgumentInteger(a, count, 1);
    GameWindow& window = Window();
    // The lambda is mutable because the conversion to screen coordinates overwrites its own copies
    // of x and y.
    OnWindowThread([&window, x, y]() mutable -> intptr_t {
        platform::NativeWindow* h = window.handle.load();
        // The pointer is moved only while the game is the foreground window, so a script cannot
        // pull it away from another program.
        if (!h || !platform::WindowIsForeground(h)) return 0;
        if (!platform::WindowClientToScreen(h, &x, &y)) return 0;
        return platform::CursorScreenPosSet(x, y) ? 1 : 0;
    });
    return None();
}

std::unique_ptr<Value> CommandFileExtract(ScriptEngine&, int count, ScriptArguments& a) {
    if (count < 1) return ValueInteger(0);
    const std::string name = ArgumentText(a, count, 0);
    // Without a second argument the file keeps its archive name, folders included, as its
    // destination.
    const std::string destination = count >= 2 ? ArgumentText(a, count, 1) : name;
    return ValueInteger(ComponentFileExtract(name, destination, false));
}

std::unique_ptr<Value> CommandFileExtractDialog(ScriptEngine&, int count, ScriptArguments& a) {
    if (count < 1) return ValueInteger(0);
    const std::string name = ArgumentText(a, count, 0);
    const std::string destination = count >= 2 ? ArgumentText(a, count, 1) : name;
    return ValueInteger(ComponentFileExtract(name, destination, true));
}

std::unique_ptr<Value> CommandFileExistCheck(ScriptEngine&, int count, ScriptArguments& a) {
    if (count < 1) return ValueInteger(0);
    return ValueInteger(FileExists(ArgumentText(a, count, 0)) ? 1 : 0);
}

std::unique_ptr<Value> CommandFileExistCheckFromVXC(ScriptEngine&, int count, ScriptArguments& a) {
    if (count < 1) return ValueInteger(0);
    uint32_t size = 0;
    // No buffer is passed, since only the success of the lookup matters; the size is dropped.
    return ValueInteger(ArchiveReadFile(ArgumentText(a, count, 0), nullptr, &size) ? 1 : 0);
}

std::unique_ptr<Value> CommandWindowIconChange(ScriptEngine&, int count, ScriptArguments& a) {
    if (count < 1) return None();
    // The program carries no icon resources of its own to choose from.
    std::fprintf(stderr, "vexa: WindowIconChange: the program has no icon %d; icon unchanged\n",
                 ArgumentInteger(a, count, 0) & 0xFFFF);
    return None();
}

std::unique_ptr<Value> CommandWindowAutoRegionMode(ScriptEngine&, int count, ScriptArguments& a) {
    if (count < 1) return None();
    Window().AutoRegionModeSet(ArgumentInteger(a, count, 0) != 0);
    return None();
}

std::unique_ptr<Value> CommandDebugModeCheck(ScriptEngine&, int, ScriptArguments&) {
    // The answer is fixed, so a script that asks takes its ordinary branch.
    return ValueInteger(0);
}

bool IsAddress(const std::string& target) {
    for (const char* scheme : {"http://", "https://", "mailto:"}) {
        const size_t n = std::char_traits<char>::length(scheme);
        if (target.size() <= n) continue;
        bool same = true;
        for (size_t i = 0; i < n && same; ++i)
            same = std::tolower(static_cast<unsigned char>(target[i])) == scheme[i];
        if (same) return true;
    }
    return false;
}

std::unique_ptr<Value> CommandExecute(ScriptEngine&, int count, ScriptArguments& a) {
    if (count < 1) return ValueInteger(0);
    const std::string file = ArgumentText(a, count, 0);
    if (IsAddress(file)) return ValueInteger(platform::DesktopOpen(file, true) ? 1 : 0);
    // A file opens only from inside the game's folder: the folder argument is
    // a place under it, and the file a name under that.
    std::string relative = file;
    // Reading the first character tests for an empty folder argument, which would otherwise put a
    // separator in front of the file. Folder "docs" and file "a.txt" give "docs/a.txt".
    if (count >= 2 && *ArgumentText(a, count, 1))
        relative = std::string(ArgumentText(a, count, 1)) + "/" + file;
    std::string path;
    // The file is tested for being absolute on its own, because behind a folder the joined name
    // would look relative.
    if (!platform::PathSplit(file).absolute && GameFolderPath(relative, &path)) {
        if (std::optional<std::filesystem::path> found = platform::PathResolve(path))
            return ValueInteger(
                platform::DesktopOpen(
                    platform::Utf8ToCp932(std::filesystem::absolute(*found).string()), false)
                    ? 1
                    : 0);
        // The name is acceptable but no such file was found, so the script gets 0 without the
        // message below.
        return ValueInteger(0);
    }
    std::fprintf(stderr, "vexa: Execute: the file lies outside the game's folder; not opened\n");
    return ValueInteger(0);
}

// Some names share a handler, such as FullScreenMode and FullScreenModeSet. The table has static
// storage, so the span given out by SystemCommands stays valid.
constexpr CommandBinding kSystemCommands[] = {
    {"SaveEnableMode", CommandSaveEnableMode},
    {"LoadEnableMode", CommandLoadEnableMode},
    {"SubMenuEnableMode", CommandSubMenuEnableMode},
    {"WindowNameSet", CommandWindowNameSet},
    {"ScriptExit", CommandScriptExit},
    {"SavePopMenu", CommandSavePopMenu},
    {"LoadPopMenu", CommandLoadPopMenu},
    {"FontPopMenu", CommandFontPopMenu},
    {"TransitionMode", CommandTransitionMode},
    {"TransitionModeSet", CommandTransitionMode},
    {"TransitionModeGet", CommandTransitionModeGet},
    {"TransitionSkip", CommandTransitionSkip},
    {"TransitionSkipSet", CommandTransitionSkip},
    {"TransitionSkipGet", CommandTransitionSkipGet},
    {"FullScreenMode", CommandFullScreenMode},
    {"FullScreenModeSet", CommandFullScreenMode},
    {"FullScreenModeGet", CommandFullScreenModeGet},
    {"Confirmation", CommandConfirmation},
    {"CursorShow", CommandCursorShow},
    {"CursorHide", CommandCursorHide},
    {"CursorLoad", CommandCursorLoad},
    {"CursorAutoHide", CommandCursorAutoHide},
    {"MouseXPointGet", CommandMouseXPointGet},
    {"MouseYPointGet", CommandMouseYPointGet},
    {"MousePointSet", CommandMousePointSet},
    {"FileExtract", CommandFileExtract},
    {"FileExtractDialog", CommandFileExtractDialog},
    {"FileExistCheck", CommandFileExistCheck},
    {"FileExistCheckFromVXC", CommandFileExistCheckFromVXC},
    {"WindowIconChange", CommandWindowIconChange},
    {"WindowAutoRegionMode", CommandWindowAutoRegionMode},
    {"DebugModeCheck", CommandDebugModeCheck},
    {"Execute", CommandExecute},
};

// Passes `ask` on unchanged with the title menu command and leaves its meaning to the window.
void BackToTitle(ScriptEngine&, int32_t ask) {
    Window().Send(wm::kCommand, menu_id::kTitle, ask);
}

}  // namespace

void SystemCommandsWindowSet(GameWindow* window) {
    g_window = window;
}

// Works through the parts as a stack: "a/../b/./c.png" becomes "b/c.png". `out` is written only on
// success, so a caller's string survives a refusal.
bool GameFolderPath(const std::string& name, std::string* out) {
    const platform::EnginePath path = platform::PathSplit(name);
    if (path.absolute || path.parts.empty()) return false;
    std::vector<std::string> kept;
    for (const std::string& part : path.parts) {
        // A drive ("C:") or a stream name never names a file of the folder.
        if (part.find(':') != std::string::npos) return false;
        if (part == ".") continue;
        if (part == "..") {
            // Checked at each step, not on the final result: "a/../../x" fails at its second "..",
            // even if later parts would lead back into the folder.
            if (kept.empty()) return false;
            kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    // A name such as "a/.." works out to the folder itself, which is no file.
    if (kept.empty()) return false;
    std::string joined;
    for (const std::string& part : kept) {
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    *out = joined;
    return true;
}

int32_t ComponentFileExtract(const std::string& name, const std::string& destination, bool dialog) {
    std::vector<char> data;
    uint32_t size = 0;
    // The archive is read before the destination is looked at, so a missing entry is reported
    // before any dialog opens or any file is touched.
    if (!ArchiveReadFile(name.c_str(), &data, &size)) {
        platform::MessageBoxRequest request;
        request.text = "filename:" + name + "\n";
        request.caption = "ComponentFile Access Error";
        request.icon = platform::MbIcon::Exclamation;
        platform::MessageBoxShow(request);
        return 0;
    }
    if (destination.size() > kExtractPathCapacity) {
        std::fprintf(stderr, "vexa: FileExtract: the destination name is too long; not written\n");
        return 0;
    }
    std::string path;
    if (dialog) {
        // The script's destination is what the dialog starts from; the player's choice comes back
        // in the same string.
        path = destination;
        const intptr_t chosen = OnWindowThread([&path]() -> intptr_t {
            return platform::SaveFileDialogRun(kExtractDialogTitle, &path);
        });
        // A cancelled dialog ends here without a message, and the script sees the same 0 as for a
        // failure.
        if (!chosen || path.empty() || path.size() > kExtractPathCapacity) return 0;
    } else if (!GameFolderPath(destination, &path)) {
        std::fprintf(stderr, "vexa: FileExtract: the destination lies outside the game's folder\n");
        return 0;
    }
    // A chosen path is the player's own; a script's stays in the folder.
    const std::filesystem::path native =
        dialog ? std::filesystem::path(platform::Cp932ToUtf8(path)) : platform::PathForCreate(path);
    // Mode "wb" empties an existing file, which is why the data is already in memory by now.
    std::FILE* file = std::fopen(native.c_str(), "wb");
    if (!file) return 0;
    // The smaller of the reported size and the buffer's real length, so the write cannot run past
    // the data.
    const size_t wanted = std::min<size_t>(size, data.size());
    const bool ok = std::fwrite(data.data(), 1, wanted, file) == wanted;
    // The close comes first in the condition so that it happens even after a short write. Its
    // result counts too, because buffered bytes may reach the disk only then.
    return (std::fclose(file) == 0 && ok) ? 1 : 0;
}

std::span<const CommandBinding> SystemCommands() {
    return kSystemCommands;
}

bool SystemCommandsInstall(std::string* error) {
    // The hook is set before the table is installed and stays set if that step fails.
    ScriptHooksGlobal().backToTitleCommand = &BackToTitle;
    return CommandTableInstall(kSystemCommands, error);
}

}  // namespace vexa
