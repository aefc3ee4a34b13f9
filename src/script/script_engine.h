// The script engine: the call stack of running scripts, the script variables
// and the state that command handlers keep between commands.  Start-up's
// runtime holds the program's engine; tests make their own.
//
// Subsystems not built here reach the engine's run through the hooks of
// ScriptHooksGlobal(): each is null until the subsystem that owns it installs
// it, and a null hook means that subsystem's part of a statement is skipped.
// State whose types belong to those subsystems lives in the engine's typed
// slots (State<T>), each type defined in its own subsystem's headers.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/threads.h"
#include "script/subsystem_state.h"
#include "script/value.h"

namespace vexa {

struct ScriptFrame;
struct ScriptEngine;
struct SystemData;

inline constexpr int32_t kFlagCount = 65536;
inline constexpr int32_t kStringCount = 65536;

// Extension points for the subsystems that are built later.  Install them
// before scripts run; they are read by the game thread only.
struct ScriptHooks {
    // Before every statement: fresh decide/cancel input switches the skip,
    // automatic and already-read-skip modes off.
    void (*modeInputCancel)(ScriptEngine& engine) = nullptr;
    // Optional, with modeInputCancel: a word its owner moves whenever the
    // hook has something new to do before a statement (input came, or it
    // must look again).  A statement that runs from its plan calls the hook
    // only when the word moved since the hook's last call, or when the run
    // looks at the requests anyway; a command that runs its handler always
    // calls it, since handlers change what the hook looks at.
    const std::atomic<uint32_t>* modeInputEpoch = nullptr;
    // Whether the running script skips now (null: never).
    bool (*isSkipping)(ScriptEngine& engine) = nullptr;
    // Before every statement, when a layer list is attached: its speed factor
    // becomes 1.0, or the skip scroll speed when `skipScroll` is true.
    void (*layerSpeedSet)(ScriptEngine& engine, bool skipScroll) = nullptr;
    // Whether the engine's run has a graphic layer list (null: it has none).
    bool (*layerListAttached)(ScriptEngine& engine) = nullptr;
    // After a wait: the decide presses and clicks made meanwhile count as seen.
    void (*inputMarkSeen)(ScriptEngine& engine) = nullptr;
    // Serves a load request: loads the requested save slot into the engine
    // (the frames are refilled from it), redraws and resumes the CD state.
    void (*loadSlot)(ScriptEngine& engine, int32_t slot) = nullptr;
    // A return to the title: starts a 500 ms fade to silence on every sound
    // slot, sleeps 700 ms and removes every slot.  It takes the sound lock
    // around each step, never across the sleep, so the fade can run.
    void (*titleSoundsStop)(ScriptEngine& engine) = nullptr;
    // Empties the history ring (FlagReset, reset).
    void (*historyClear)(ScriptEngine& engine) = nullptr;
    // `Restart`: the back-to-title menu command with `ask` (0 = ask the
    // player first), handled on the window thread and waited for.
    void (*backToTitleCommand)(ScriptEngine& engine, int32_t ask) = nullptr;
};

ScriptHooks& ScriptHooksGlobal();

struct ScriptEngine {
    ScriptEngine();
    ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    // The call stack, bottom first; the last frame is the one that runs.
    std::vector<std::unique_ptr<ScriptFrame>> frames;

    // The settings object whose request flags and global variables scripts
    // use: given by whoever makes the engine (start-up's runtime, or a test's
    // own), and never null while scripts run.
    SystemData* system = nullptr;

    // CD-audio state.
    int32_t cdTrack = 0;
    int32_t cdPlayMode = 0;

    // Variables.  A String slot is null until first set.
    std::vector<int32_t> Flag;
    std::vector<std::unique_ptr<std::string>> String;
    std::unique_ptr<std::string> tempGlobalString;  // "tempglobalstring"
    std::unique_ptr<std::string> generalString;     // "汎用文字変数"
    std::unique_ptr<std::string> indexText;         // `Index`

    uint8_t currentStatementAlreadyRead = 0;

    // Reset by the window thread to hold the game thread before its next
    // statement (a save from the menu); see ScriptEnginePauseAndWait.  The
    // game thread blocks on it; `holdRequested` mirrors it so that the check
    // before every statement costs one atomic load.
    std::unique_ptr<platform::Event> pauseEvent;
    std::atomic<bool> holdRequested{false};
    // True while the game thread stands between two statements (or in a
    // wait that allows it) and so touches none of the engine's state.
    std::atomic<bool> parked{true};

    uint32_t selectionMode = 0;
    std::array<int32_t, 2> selectTransition{2, -1};
    uint8_t interruptMode = 0;
    uint8_t noRedrawAfterLoad = 0;
    uint8_t keyWaitIconOn = 0;

    // The start script the game thread runs on its next run (`Restart`).
    std::string startScript;

    // The command whose handler runs now (for messages), -1 between them.
    int currentCommand = -1;

    // The state each subsystem keeps for this engine, made on first use.
    SubsystemSlots slots;
    template <class T>
    T& State() {
        return slots.Get<T>();
    }
};

// Creates the pause event when there is none, empties the history, sets the
// `SelectTransitionSet` values back and the key-wait icon off.  Variables stay.
void ScriptEngineReset(ScriptEngine& engine);

// The running frame, or null.
inline ScriptFrame* ScriptEngineTop(ScriptEngine& engine) {
    return engine.frames.empty() ? nullptr : engine.frames.back().get();
}

// The settings object of the engine.
SystemData& ScriptEngineSystem(ScriptEngine& engine);

// True when a load, a return to the title, quitting or stop-now is asked for.
bool ScriptRequestPending(ScriptEngine& engine);

// --- the pause handshake (window thread side) ---
// Holds the game thread before its next statement and waits until it stands
// there (or runs no script), at most `timeoutMs`.  False on time-out: the
// game thread is still inside a statement and its state must not be read;
// the hold stays on until ScriptEngineResume either way.
bool ScriptEnginePauseAndWait(ScriptEngine& engine, uint32_t timeoutMs);
void ScriptEngineResume(ScriptEngine& engine);

// --- the pause handshake (game thread side) ---
// Waits while the window thread holds the engine; returns when the game
// thread may go on.  The executor calls it before every statement, so the
// usual case (no hold, not parked) is two loads here.
void ScriptEnginePauseGateSlow(ScriptEngine& engine);
inline void ScriptEnginePauseGate(ScriptEngine& engine) {
    if (!engine.holdRequested.load() && !engine.parked.load()) return;
    ScriptEnginePauseGateSlow(engine);
}
// Marks the game thread as standing still (end of a run).
void ScriptEngineParkedSet(ScriptEngine& engine);
// A sleep inside a waiting command that counts as standing still: the window
// thread may read the state meanwhile, and the sleep does not return while it
// holds the engine.
void ScriptEngineSafeSleep(ScriptEngine& engine, uint32_t milliseconds);

// --- variables ---
// The Flag or GlobalFlag cell, null outside its range (no box).
int32_t* ScriptGlobalFlagCell(ScriptEngine& engine, int32_t index);
inline int32_t* ScriptFlagCell(ScriptEngine& engine, bool global, int32_t index) {
    if (global) return ScriptGlobalFlagCell(engine, index);
    if (index < 0 || index >= kFlagCount) return nullptr;
    return &engine.Flag[static_cast<size_t>(index)];
}

// The TTE value: set by the waits whose names end in "TTE", read by `TTE`.
std::atomic<uint32_t>& ScriptTteValue();

}  // namespace vexa
