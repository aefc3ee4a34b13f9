// The program's services, built once by start-up and handed down: the
// settings, the read flags, the frame thread, the script engine, the game
// window and the game thread.  Each lower folder gets the piece it needs as a parameter or
// through an object it already holds (the engine's and the windows' `system`,
// a layer list's settings); none of them reaches up for this object.  Time
// comes from the one clock of core/clock.h, which tests replace.
#pragma once

#include <cstdint>
#include <string>

#include "app/class_window_game.h"
#include "core/already_data.h"
#include "core/frame_thread.h"
#include "core/system_data.h"
#include "script/script_engine.h"

namespace vexa {

struct Runtime {
    Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    SystemData system;
    AlreadyData already;
    // The frame thread stays core's own: its section is the frame lock that
    // FrameLock() hands to every drawing, with or without a runtime.
    FrameThread& frame;
    ScriptEngine engine;  // its system is `system`
    GameWindow window;    // its system is `system`, its frame `frame`
    WorkerThread gameThread;
};

// The program's runtime, built on first use and never destroyed: a game
// thread that outlived a timed-out stop may still read it (and write read
// marks through the pointers the store handed out) while the process exits;
// and the window system's terminate handler, the image loader's abort and the
// script loader's read-flag provider are plain functions, with no user
// pointer, that reach it through here.
Runtime& RuntimeGet();

// The read flags of a script from the runtime's store (start-up installs it
// as the script loader's provider, a plain function).
uint8_t* RuntimeReadFlags(const std::string& name, uint32_t size);

// The stop asked for when the player gives up on a broken picture: the same
// orderly stop as closing the game window, so the settings and read flags
// are still written.  Start-up installs it as the image loader's abort.
void RuntimeImageAbort();

}  // namespace vexa
