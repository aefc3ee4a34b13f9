// The graphic layer list of an engine's current run, in which the text
// windows live.  The game window owns the list; the engine only points at it
// while a run uses it, so the text commands, key waits and the start of each
// run reach the same list.
#pragma once

#include "script/script_engine.h"

namespace vexa {

class classWindow;
struct GraphicLayerList;

struct LayerListState : SubsystemState {
    GraphicLayerList* layerList = nullptr;  // null between runs
    // The game window that shows the list: the graphic commands present it,
    // wait for its frames and flush its input.  Null: nothing is shown.
    classWindow* window = nullptr;
};

inline LayerListState& LayerListStateOf(ScriptEngine& engine) {
    return engine.State<LayerListState>();
}

// The current run's layer list of `engine`, or null.
inline GraphicLayerList* EngineLayerList(ScriptEngine& engine) {
    return LayerListStateOf(engine).layerList;
}

// The game window of `engine`'s run, or null.
inline classWindow* EngineGameWindow(ScriptEngine& engine) {
    return LayerListStateOf(engine).window;
}

}  // namespace vexa
