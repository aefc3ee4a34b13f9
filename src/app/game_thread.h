// The game thread: it opens the game window and the display, then runs the
// start script once per run of the game until no return to the title is
// asked for, and tells the application window when it has ended.
//
// This is the top of the engine: it calls every subsystem, so it is linked
// only into the program and the whole-program tests.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/worker_thread.h"

namespace vexa {

class ApplicationWindow;
class GameWindow;
struct ScriptEngine;

// GameThreadProc's work; returns 0.
uint32_t GameThreadMain(WorkerThread& thread);

// Starts the game thread; when it ends, `appWindow` is told.
bool GameThreadStart(ApplicationWindow& appWindow);

// True once a run's start script could not be found, read or compiled.
bool GameStartScriptFailed();

// One subsystem's install step: binds its commands, sets its hooks and makes
// its state.  False, with `error` saying why, when it cannot.
struct SubsystemInstaller {
    const char* name;
    bool (*install)(std::string* error);
};

// Runs the steps in order and stops at the first that fails; `error` then
// names its subsystem and what went wrong.
bool SubsystemsInstall(std::span<const SubsystemInstaller> installers, std::string* error);

// Runs every subsystem's install step (its commands, hooks and state), from
// the bottom floor up.  The first call does the work, before the first script
// runs; every call gives its result.  False when a step failed, with `error`
// naming the subsystem and what went wrong: a mistake in the program, which
// start-up reports and stops on.
bool EngineSubsystemsInstall(std::string* error);

// One run's fresh layer list with the two default layers, installed in the
// game window (the old list is destroyed).  Exposed for tests.
void GameRunLayersReset(GameWindow& window, ScriptEngine& engine);

}  // namespace vexa
