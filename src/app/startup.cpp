#include "app/startup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/application_window.h"
#include "app/class_window_game.h"
#include "app/game_thread.h"
#include "app/program_words.h"
#include "app/runtime.h"
#include "app/system_file.h"
#include "core/already_data.h"
#include "core/frame_thread.h"
#include "core/not_built.h"
#include "core/system_data.h"
#include "graphics/display_device.h"
#include "graphics/font_slot.h"
#include "graphics/image_load.h"
#include "platform/messagebox.h"
#include "platform/qt_messagebox.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "platform/window_instance.h"
#include "save/save_file.h"
#include "save/save_slots.h"
#include "script/script_loader.h"
#include "sound/midi_player.h"
#include "sound/movie.h"
#include "sound/sound_slot.h"
#include "sound/sound_thread.h"

namespace vexa {

namespace {

// "同一アプリケーションが既に起動されています" / "２重起動 Error"
constexpr const char* kDoubleStartText =
    "\x93\xaf\x88\xea\x83\x41\x83\x76\x83\x8a\x83\x50\x81\x5b\x83\x56\x83\x87\x83\x93\x82\xaa\x8a"
    "\xf9"
    "\x82\xc9\x8b\x4e\x93\xae\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb7";
constexpr const char* kDoubleStartCaption = "\x82\x51\x8f\x64\x8b\x4e\x93\xae Error";
// "フォルダが存在しないか権限が足りない為書き込み出来ませんでした。\n書き込み権限を持ったユーザーにて実行してください。"
constexpr const char* kWriteTestText =
    "\x83\x74\x83\x48\x83\x8b\x83\x5f\x82\xaa\x91\xb6\x8d\xdd\x82\xb5\x82\xc8\x82\xa2\x82\xa9\x8c"
    "\xa0"
    "\x8c\xc0\x82\xaa\x91\xab\x82\xe8\x82\xc8\x82\xa2\x88\xd7\x8f\x91\x82\xab\x8d\x9e\x82\xdd\x8f"
    "\x6f"
    "\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42\n"
    "\x8f\x91\x82\xab\x8d\x9e\x82\xdd\x8c\xa0\x8c\xc0\x82\xf0\x8e\x9d\x82\xc1\x82\xbd\x83\x86\x81"
    "\x5b"
    "\x83\x55\x81\x5b\x82\xc9\x82\xc4\x8e\xc0\x8d\x73\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82"
    "\xa2"
    "\x81\x42";
constexpr const char* kWriteTestCaption = "SystemFile Write Error";
// "DirectSoundが使用出来ませんでした。サウンドオフにて起動します" / "確認"
constexpr const char* kNoSoundText =
    "DirectSound\x82\xaa\x8e\x67\x97\x70\x8f\x6f\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5"
    "\x82\xb5\x82\xbd\x81\x42\x83\x54\x83\x45\x83\x93\x83\x68\x83\x49\x83\x74\x82\xc9"
    "\x82\xc4\x8b\x4e\x93\xae\x82\xb5\x82\xdc\x82\xb7";
constexpr const char* kNoSoundCaption = "\x8a\x6d\x94\x46";
// "ファイル"System.dat"に書き込み出来ません" / "ファイルアクセス Error"
constexpr const char* kSystemWriteText =
    "\x83\x74\x83\x40\x83\x43\x83\x8b\"System."
    "dat\"\x82\xc9\x8f\x91\x82\xab\x8d\x9e\x82\xdd\x8f\x6f\x97"
    "\x88\x82\xdc\x82\xb9\x82\xf1";
constexpr const char* kSystemWriteCaption =
    "\x83\x74\x83\x40\x83\x43\x83\x8b\x83\x41\x83\x4e\x83\x5a\x83\x58 Error";
// The font slots' faces and sizes live in the system file.
void FontRecordsToSystemData() {
    SystemFontRecordsSet(RuntimeGet().system, FontSlotRecordsGet());
}

// The full-screen sizes to offer: without display-mode changes the picture
// is scaled to the desktop, so these are the desktop's own size and the
// usual sizes that fit in it.
std::vector<platform::DisplaySize> DisplayModes() {
    int32_t dw = 640, dh = 480;
    platform::DesktopSize(&dw, &dh);
    static const platform::DisplaySize kCommon[] = {
        {640, 480},  {800, 600},  {1024, 768},  {1280, 720},  {1280, 960},  {1280, 1024},
        {1366, 768}, {1600, 900}, {1600, 1200}, {1920, 1080}, {1920, 1200}, {2560, 1440}};
    std::vector<platform::DisplaySize> modes;
    for (const auto& m : kCommon)
        if (m.width <= dw && m.height <= dh) modes.push_back(m);
    bool listed = std::any_of(modes.begin(), modes.end(),
                              [&](const auto& m) { return m.width == dw && m.height == dh; });
    if (!listed) modes.push_back({dw, dh});
    std::sort(modes.begin(), modes.end(), [](const auto& a, const auto& b) {
        return a.width != b.width ? a.width < b.width : a.height < b.height;
    });
    return modes;
}

bool DisplayModeFind(int32_t* w, int32_t* h, int32_t wantW, int32_t wantH) {
    bool found = false;
    int64_t best = 0;
    for (const auto& m : DisplayModes()) {
        if (m.width < wantW || m.height < wantH) continue;
        int64_t excess = int64_t{m.width} - wantW + (int64_t{m.height} - wantH);
        if (!found || excess < best) {
            found = true;
            best = excess;
            *w = m.width;
            *h = m.height;
        }
        if (excess == 0) break;
    }
    return found;
}

bool SystemFileSaveWithRetry(SystemData& data) {
    FontRecordsToSystemData();
    while (!SystemDataFileSave(data)) {
        if (data.FileWriteFalseContinue) return false;
        platform::MessageBoxRequest request;
        request.text = kSystemWriteText;
        request.caption = kSystemWriteCaption;
        request.buttons = platform::MbButtons::RetryCancel;
        request.icon = platform::MbIcon::Exclamation;
        if (platform::MessageBoxShow(request) != platform::MbResult::Retry) return false;
    }
    return true;
}

// Waits for the game thread to end while the window thread keeps serving
// what it sends.  False when it did not end within the bound.
bool GameThreadStopServing(uint32_t boundMs) {
    WorkerThread& game = RuntimeGet().gameThread;
    SystemData& data = RuntimeGet().system;
    game.quitRequest = true;
    data.quitRequest = true;
    data.stopNow = true;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (ThreadIsRunning(game) && std::chrono::steady_clock::now() < until)
        platform::WindowLoopPump(10);
    if (ThreadIsRunning(game)) {
        std::fprintf(stderr, "vexa: the game thread did not stop within %u ms\n", boundMs);
        return false;
    }
    ThreadStop(game, 1000);
    return true;
}

// The display connection broke and the toolkit is ending the process: no
// window, box or message loop is left.  The game thread is stopped and the
// settings and read flags are written as at a normal end, without boxes.
int DisplayLostEnd() {
    Runtime& runtime = RuntimeGet();
    SystemData& data = runtime.system;
    std::fprintf(stderr, "vexa: the display connection was lost; the game ends\n");
    data.quitRequest = true;
    data.stopNow = true;
    // A key wait or a choice hears it at once, as when the window closes.
    runtime.window.HooksCall(platform::wm::kDestroy, 0, 0);
    ThreadStop(runtime.gameThread, 5000);
    ThreadStop(runtime.frame, 1000);
    data.FileWriteFalseContinue = true;
    AlreadyDataSetQuiet(runtime.already, true);
    FontRecordsToSystemData();
    SystemDataFileSave(data);
    AlreadyDataFileSave(runtime.already);
    return 0;
}

// Another X client destroyed the game window: the game ends as when the
// player closes it, without asking anything, since nothing can be shown.
void GameWindowGone(platform::NativeWindow* gone) {
    Runtime& runtime = RuntimeGet();
    if (runtime.window.handle.load() != gone) return;
    std::fprintf(stderr, "vexa: the game window was destroyed from outside; the game ends\n");
    runtime.system.stopNow = true;
    runtime.window.HooksCall(platform::wm::kDestroy, 0, 0);
    runtime.window.Destroy();
}

}  // namespace

void WindowFitClient(int32_t gw, int32_t gh, int32_t maxW, int32_t maxH, int32_t frameW,
                     int32_t frameH, int32_t caption, int32_t* cw, int32_t* ch) {
    const float rx = static_cast<float>(maxW) / static_cast<float>(frameW + gw);
    const float ry = static_cast<float>(maxH) / static_cast<float>(frameH + caption + gh);
    const float r = std::min(rx, ry);
    if (r < 1.0f && r > 0.0f) {
        *cw = static_cast<int32_t>(static_cast<float>(gw) * r);
        *ch = static_cast<int32_t>(static_cast<float>(gh) * r);
    } else {
        *cw = gw;
        *ch = gh;
    }
}

int StartupMain(const StartupOptions& options) {
    // A command that cannot be bound is a mistake in this program, not in the
    // game: say so before anything opens.
    std::string installError;
    if (!EngineSubsystemsInstall(&installError)) {
        std::fprintf(stderr, "vexa: start-up stopped: %s\n", installError.c_str());
        return 1;
    }
    // A folder with nothing of a game in it is refused before anything is
    // written there (the settings file, the read flags).
    std::error_code ec;
    std::string folder = std::filesystem::current_path(ec).string();
    if (!GameFolderHoldsAGame()) {
        std::fprintf(stderr, "vexa: %s is not a game folder: no start.vxs and no data01.vxc\n",
                     folder.c_str());
        return 1;
    }
    Runtime& runtime = RuntimeGet();
    SystemData& data = runtime.system;
    data.Init(nullptr);
    ImageSetAbortHandler(RuntimeImageAbort);
    ScriptReadFlagsProviderSet(RuntimeReadFlags);

    if (!platform::WindowSystemInit(options.argc, options.argv)) {
        std::fprintf(stderr, "vexa: no display can be opened\n");
        return 1;
    }
    platform::ToolkitMessageBoxesInstall();

    switch (platform::InstanceLockAcquire(platform::InstanceLockName(folder))) {
        case platform::InstanceLockResult::Held:
            platform::MessageBoxShow(kDoubleStartText, kDoubleStartCaption, platform::MbButtons::Ok,
                                     platform::MbIcon::Exclamation);
            return 0;
        case platform::InstanceLockResult::Failed:
            // Nothing to guard with: run, but say so.
            std::fprintf(stderr, "vexa: the single-instance lock could not be taken; going on\n");
            break;
        case platform::InstanceLockResult::Acquired:
            break;
    }

    data.LoadConfig();
    SystemDataFileLoad(data);
    FontSlotRecordsApply(SystemFontRecordsGet(data));
    AlreadyData& already = runtime.already;
    AlreadyDataSetQuiet(already, data.FileWriteFalseContinue.load());
    AlreadyDataSetFolder(already,
                         data.SaveDataDirectory.empty() ? nullptr : &data.SaveDataDirectory);
    AlreadyDataFileLoad(already);

    int32_t graphicsMode = data.savedGraphicsMode.load();
    if (const char* forced = std::getenv("VEXA_GRAPHICS_MODE"))
        graphicsMode = std::atoi(forced) == 1 ? 1 : 0;
    data.graphicsMode = graphicsMode;

    FontRecordsToSystemData();
    if (!SystemDataFileSave(data) && !data.FileWriteFalseContinue) {
        platform::MessageBoxShow(kWriteTestText, kWriteTestCaption, platform::MbButtons::Ok,
                                 platform::MbIcon::Stop);
        platform::InstanceLockRelease();
        return 1;
    }
    data.windowSizeVariable = true;

    const int32_t gw = data.gameWidth.load(), gh = data.gameHeight.load();
    if (data.chosenFullScreenWidth == 0 && data.chosenFullScreenHeight == 0) {
        int32_t w = 0, h = 0;
        if (DisplayModeFind(&w, &h, gw, gh)) {
            data.chosenFullScreenWidth = w;
            data.chosenFullScreenHeight = h;
        }
    }

    if (options.windowConfig) {
        int32_t mode = data.fullScreenSizeMode.load();
        int32_t w = data.chosenFullScreenWidth.load(), h = data.chosenFullScreenHeight.load();
        if (platform::FullScreenSizeDialogRun(&mode, &w, &h, DisplayModes())) {
            data.fullScreenSizeMode = mode;
            data.chosenFullScreenWidth = w;
            data.chosenFullScreenHeight = h;
        }
        SystemFileSaveWithRetry(data);
        platform::InstanceLockRelease();
        return 0;
    }

    // Full screen shows the desktop at its own size; the picture is scaled.
    int32_t dw = gw, dh = gh;
    platform::DesktopSize(&dw, &dh);
    data.fullScreenWidth = dw;
    data.fullScreenHeight = dh;
    int32_t cw = gw, ch = gh;
    WindowFitClient(gw, gh, dw, dh, 3, 3, 20, &cw, &ch);
    data.windowClientWidth = cw;
    data.windowClientHeight = ch;

    static ApplicationWindow appWindow;
    appWindow.system = &data;
    appWindow.frame = &runtime.frame;
    if (!appWindow.Create()) {
        std::fprintf(stderr, "vexa: the application window could not be made\n");
        platform::InstanceLockRelease();
        return 1;
    }
    appWindow.beforeSystemWrite = FontRecordsToSystemData;
    ApplicationWindowSet(&appWindow);
    data.ApplicationWindow = &appWindow;

    // Sound: the engine's manager is registered with the sound thread before
    // the thread starts; without a device the game runs silent after a box.
    SoundManagerOf(runtime.engine);
    std::string soundError;
    if (!SoundSystemInit(data.SoundVolumeType.load(), &soundError)) {
        if (!soundError.empty()) std::fprintf(stderr, "vexa: %s\n", soundError.c_str());
        platform::MessageBoxShow(kNoSoundText, kNoSoundCaption, platform::MbButtons::Ok,
                                 platform::MbIcon::Exclamation);
    }
    // The frame thread starts with the display, before the game thread has
    // made the game window (in GPU mode that takes a while): until the window
    // attaches, frames have nothing to draw, and that is no fault to report.
    FrameThreadSetClient(runtime.frame,
                         FrameClient{[](const FrameLocked&, uint32_t) { return false; }, {}});
    DisplayDeviceInit(data, runtime.frame, data.graphicsMode.load());
    data.desktopBitsPerPixel = platform::DesktopBitsPerPixel();
    data.desktopWidth = dw;
    data.desktopHeight = dh;

    platform::WindowTerminateHandlerSet([] {
        // As if the player closed the game window.
        Runtime& r = RuntimeGet();
        if (r.window.handle.load())
            r.window.CloseNow();
        else
            r.system.stopNow = true;
    });
    bool started = GameThreadStart(appWindow);
    if (!started) {
        std::fprintf(stderr, "vexa: the game thread could not be started\n");
    } else {
        platform::WindowOutsideDestroyWatch(GameWindowGone);
        platform::WindowDisplayLostHandlerSet(DisplayLostEnd);
        int code = platform::WindowLoopRun();
        platform::WindowDisplayLostHandlerSet(nullptr);
        (void)code;
    }

    // Shutdown.  The game thread stops first, so nothing changes the state
    // while it is written; what it sends meanwhile is served.
    GameThreadStopServing(10000);
    SystemFileSaveWithRetry(data);
    AlreadyDataFileSave(already);
    SaveDataSlotDelete(data, 0);
    SaveFolderFileDelete(data, kSaveTemporaryName);
    CDPlayerShutdown();
    SoundSystemRelease();
    MidiRelease();
    GameWindow& window = runtime.window;
    if (const char* dump = std::getenv("VEXA_DUMP_FRAME")) {
        if (*dump) {
            window.PresentLocked();
            if (!DisplayFrameDump(window, dump))
                std::fprintf(stderr, "vexa: no frame to dump to %s\n", dump);
        }
    }
    DisplayShutdown(runtime.frame);
    FrameThreadSetClient(runtime.frame, FrameClient{});
    MovieGraphRelease();
    if (window.handle.load()) window.Destroy();
    appWindow.destroyed = true;
    ApplicationWindowSet(nullptr);
    data.ApplicationWindow = nullptr;
    appWindow.Destroy();
    platform::WindowThreadClose();
    platform::ToolkitMessageBoxesRemove();
    platform::InstanceLockRelease();
    // The boxes have been shown; the status is for a shell that started us.
    if (!started) return 1;
    return GameStartScriptFailed() ? 2 : 0;
}

}  // namespace vexa
