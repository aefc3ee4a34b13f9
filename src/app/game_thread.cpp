#include "app/game_thread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <span>
#include <string>

#include "app/application_window.h"
#include "app/class_window_game.h"
#include "app/game_window_link.h"
#include "app/persistent_commands.h"
#include "app/program_words.h"
#include "app/runtime.h"
#include "app/sound_links.h"
#include "app/system_commands.h"
#include "core/archive.h"
#include "core/clock.h"
#include "core/file_utils.h"
#include "core/frame_thread.h"
#include "core/not_built.h"
#include "core/system_data.h"
#include "graphics/compositor.h"
#include "graphics/display_device.h"
#include "graphics/graphic_commands_register.h"
#include "graphics/graphic_layer.h"
#include "graphics/image_load.h"
#include "graphics/layer_list_state.h"
#include "graphics/particles.h"
#include "message/message_commands_register.h"
#include "message/text_window.h"
#include "message/window_link.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "save/save_install.h"
#include "save/save_slots.h"
#include "script/interpreter.h"
#include "script/script_commands.h"
#include "script/script_engine.h"
#include "script/script_frame.h"
#include "script/script_loader.h"
#include "script/text_converter.h"
#include "sound/sound_install.h"

namespace vexa {

namespace {

ApplicationWindow* g_appWindow = nullptr;
// Set when a run's start script could not be found, read or compiled: the
// player saw the box, and the exit status tells a shell.
std::atomic<bool> g_startScriptFailed{false};

void DefaultTextWindowGroupAddOnce(SystemData& data, int32_t number) {
    // Each run adds layer 10; a group that has it already (a return to the
    // title) or is full is left as it is, so it never grows past its slots.
    int32_t count =
        std::clamp(data.DefaultTextWindowGroupCount.load(), 0, kTextWindowGroupCapacity);
    for (int32_t i = 0; i < count; ++i)
        if (data.DefaultTextWindowGroup[static_cast<size_t>(i)] == number) return;
    if (count >= kTextWindowGroupCapacity) return;
    data.DefaultTextWindowGroup[static_cast<size_t>(count)] = number;
    data.DefaultTextWindowGroupCount = count + 1;
}

// Saves bind no command and set no hook yet.
constexpr SubsystemInstaller kSubsystemInstallers[] = {
    {"script", &ScriptInstall},   {"graphics", &GraphicsInstall},
    {"sound", &SoundInstall},     {"message", &MessageInstall},
    {"save", &SaveInstall},       {"sound links", &SoundLinksInstall},
    {"app", &AppCommandsInstall}, {"system", &SystemCommandsInstall},
};

}  // namespace

bool SubsystemsInstall(std::span<const SubsystemInstaller> installers, std::string* error) {
    for (const SubsystemInstaller& installer : installers) {
        std::string why;
        if (!installer.install(&why)) {
            if (error) {
                *error = std::string("the ") + installer.name;
                *error += " subsystem's install failed: " + why;
            }
            return false;
        }
    }
    return true;
}

bool EngineSubsystemsInstall(std::string* error) {
    static std::once_flag once;
    static std::string failure;
    static bool installed = false;
    std::call_once(once, [] { installed = SubsystemsInstall(kSubsystemInstallers, &failure); });
    if (!installed && error) *error = failure;
    return installed;
}

void GameRunLayersReset(GameWindow& window, ScriptEngine& engine) {
    auto list = std::make_unique<GraphicLayerList>();
    list->speedFactor = 1.0;
    GraphicLayerList* raw = list.get();
    // The old list goes only after the engine stopped pointing at it.
    LayerListStateOf(engine).layerList = nullptr;
    std::unique_ptr<GraphicLayerList> old = WindowLayerListReplace(window, std::move(list));
    {
        FrameLockGuard hold;
        old.reset();
    }
    if (WindowLayerList(window) != raw) return;
    {
        // The frame thread draws the new list from now on: the two layers
        // are placed under the lock, so no frame sees one half made.
        FrameLockGuard hold;
        GraphicLayer* text = raw->Create(10);
        text->x = 24.0;
        text->y = 382.0;
        text->textRect = SurfaceRect{10, 5, 586, 78};
        text->TextCursorReset();
        text->VisibleSet(1);
        GraphicLayer* top = raw->Create(11);
        top->x = 0.0;
        top->y = 0.0;
        top->VisibleSet(1);
    }
    LayerListStateOf(engine).layerList = raw;
    LayerListStateOf(engine).window = &window;
    window.engine = &engine;
    TextWindowSelect(engine, 10);
    DefaultTextWindowGroupAddOnce(ScriptEngineSystem(engine), 10);
    GraphicLayerListMaskReleaseAll(*raw);
    ParticlesStop();
    // The new list is the window's already: the frame thread reads its dirty
    // rectangle.
    raw->InvalidateAll(FrameLockGuard().token());
}

uint32_t GameThreadMain(WorkerThread& thread) {
    Runtime& runtime = RuntimeGet();
    SystemData& data = runtime.system;
    ScriptEngine& engine = runtime.engine;
    std::srand(ClockNow());
    ScriptRandomSeed(ClockNow());
    SaveDataSlotDelete(data, 0);
    TextConverterLoad(std::filesystem::current_path());

    GameWindow& window = runtime.window;
    window.clientWidth = data.windowClientWidth.load();
    window.clientHeight = data.windowClientHeight.load();
    window.gameWidth = data.gameWidth.load();
    window.gameHeight = data.gameHeight.load();
    int32_t dw = 0, dh = 0;
    if (platform::DesktopSize(&dw, &dh)) {
        window.x = (dw - window.clientWidth) / 2;
        window.y = (dh - window.clientHeight) / 2;
    }
    if (data.windowSizeVariable) window.style |= kWsThickFrame;
    if (!WindowCreateRequest(&window)) {
        std::fprintf(stderr, "vexa: the game window could not be made\n");
        return 0;
    }
    DisplayDeviceCreate(window, data.gameWidth.load(), data.gameHeight.load());
    FrameThreadSetClient(runtime.frame,
                         FrameClient{[&window](const FrameLocked& lock, uint32_t ms) {
                                         return window.Tick(lock, ms);
                                     },
                                     [&window](const FrameLocked& lock) { window.Present(lock); }});
    GameWindowLink link(window);
    MessageWindowLink* previousLink = MessageWindowLinkSet(&link);

    // The system graphic is optional: a game without one gets no box.
    uint32_t systemGraphicSize = 0;
    if (ArchiveReadFile("system.vxg", nullptr, &systemGraphicSize) || FileExists("system.vxg"))
        SystemGraphicLoad();
    if (data.fullScreen) {
        data.fullScreen = false;
        platform::WindowThreadCall(
            [&window]() -> intptr_t { return window.FullScreenSet(true) ? 1 : 0; });
    }
    window.Show(true);
    window.InvalidateAllLocked();
    window.PresentLocked();
    if (ScriptHooksGlobal().historyClear) ScriptHooksGlobal().historyClear(engine);

    do {
        data.titleRequest = false;
        data.autoMode = false;
        data.skipNoDraw = false;
        GameRunLayersReset(window, engine);
        std::string start =
            engine.startScript.empty() ? std::string("start.vxs") : engine.startScript;
        if (EngineLayerList(engine)) {
            ScriptCallFile(engine, start);
            // A frame whose script did not load has no name and ends at once.
            const ScriptFrame* top = ScriptEngineTop(engine);
            if (!top || top->name.empty()) {
                g_startScriptFailed = true;
                StartScriptEncodingHint(start);
            }
            ScriptRun(engine);
        }
        ScriptEngineParkedSet(engine);
    } while (data.titleRequest.load() && !data.stopNow.load() && !ThreadQuitRequested(thread));

    if (data.fullScreen) {
        platform::WindowThreadCall(
            [&window]() -> intptr_t { return window.FullScreenSet(false) ? 1 : 0; });
        data.fullScreen = true;  // the next start opens in full screen again
    }
    // The frame thread keeps showing the last picture; the engine lets go.
    window.engine = nullptr;
    LayerListStateOf(engine).layerList = nullptr;
    LayerListStateOf(engine).window = nullptr;
    MessageWindowLinkSet(previousLink);
    TextConverterUnload();
    return 0;
}

bool GameStartScriptFailed() {
    return g_startScriptFailed.load();
}

bool GameThreadStart(ApplicationWindow& appWindow) {
    g_appWindow = &appWindow;
    return ThreadStartWith(RuntimeGet().gameThread, [](WorkerThread& t) -> uint32_t {
        uint32_t result = GameThreadMain(t);
        if (g_appWindow) ApplicationWindowGameEnded(*g_appWindow);
        return result;
    });
}

}  // namespace vexa
