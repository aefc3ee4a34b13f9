// The game thread: it opens the game window and the display, then runs the
// start script once per run of the game until no return to the title is
// asked for, and tells the application window when it has ended.
//
// This is the top of the engine: it calls every subsystem, so it is linked
// only into the program and the whole-program tests.
#pragma once

#include <cstdint>

#include "core/worker_thread.h"

namespace vexa {

class ApplicationWindow;
class GameWindow;
struct ScriptEngine;

// GameThreadProc's work; returns 0.
uint32_t GameThreadMain(WorkerThread& thread);

// Starts the game thread; when it ends, `appWindow` is told.
bool GameThreadStart(ApplicationWindow& appWindow);

// Binds every command handler that exists and installs the subsystems' hooks
// into the interpreter.  Once, before the first script runs.
void EngineSubsystemsInstall();

// One run's fresh layer list with the two default layers, installed in the
// game window (the old list is destroyed).  Exposed for tests.
void GameRunLayersReset(GameWindow& window, ScriptEngine& engine);

}  // namespace vexa
