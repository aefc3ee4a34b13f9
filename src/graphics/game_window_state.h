// The game window an engine's run draws in, so that the screen commands
// reach its pictures and flags.  Set by the game thread when the window is
// made; null before that and in runs without a window.
#pragma once

#include "script/script_engine.h"

namespace vexa {

class classWindow;

struct GameWindowState : SubsystemState {
    classWindow* window = nullptr;
};

inline classWindow* EngineGameWindow(ScriptEngine& engine) {
    return engine.State<GameWindowState>().window;
}
inline void EngineGameWindowSet(ScriptEngine& engine, classWindow* window) {
    engine.State<GameWindowState>().window = window;
}

}  // namespace vexa
