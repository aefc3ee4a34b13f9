// The selection commands: the choices themselves (`Select`, `MouseSelect`
// and their reaction-time variants) and the commands that set choices up.
#include <algorithm>
#include <memory>

#include "core/clock.h"
#include "core/system_data.h"
#include "graphics/font_slot.h"
#include "graphics/graphic_layer.h"
#include "message/message_state.h"
#include "message/selection.h"
#include "message/text_output.h"
#include "script/command_table.h"
#include "script/script_engine.h"
#include "script/script_frame.h"

namespace vexa {

namespace {

// Shorthand for the system data of this engine, where the numbered select settings live.
SystemData& Sys(ScriptEngine& engine) {
    return ScriptEngineSystem(engine);
}

// `which` is used as an index without a check; the commands here pass 0 to 11.
void SettingSet(ScriptEngine& engine, size_t which, int32_t value) {
    Sys(engine).selectSettings[which].store(value);
}

// SelectExecute learns from `selectionMode` which command called it, so the mode is set before the
// call and goes back to 0 once the choice is over.
std::unique_ptr<Value> SelectRunAs(ScriptEngine& e, int n, ScriptArguments& a, uint32_t mode) {
    e.selectionMode = mode;
    std::unique_ptr<Value> result = SelectExecute(e, n, a);
    e.selectionMode = 0;
    return result;
}

std::unique_ptr<Value> SelectCommand(ScriptEngine& e, int n, ScriptArguments& a) {
    return SelectRunAs(e, n, a, 1);
}

// The autosave before a mouse choice: slot 0 and the temporary slot.
std::unique_ptr<Value> MouseSelectCommand(ScriptEngine& e, int n, ScriptArguments& a) {
    ScriptFrame* frame = ScriptEngineTop(e);
    // Both saves are written before the choice starts. They are left out when no script runs, in a
    // system script, or while saving is not allowed; the choice itself runs in every case.
    if (frame && !frame->systemScript && Sys(e).saveAllowed.load()) {
        SelectSaveSlotZeroWrite(e);
        if (auto save = MessageHooksGlobal().saveTemporary) {
            save(e);
        } else {
            MessageNotBuilt("writing the temporary save \"savedata.---\"");
        }
    }
    return SelectRunAs(e, n, a, 2);
}

// The reaction time: from the moment the choices were shown to the end.
template <bool kMouse, bool kLoop>
std::unique_ptr<Value> TimedCommand(ScriptEngine& e, int n, ScriptArguments& a) {
    MessageState& state = MessageStateOf(e);
    state.selectTiming = 1;
    // A first start time. The subtraction below reads the start back from the state, so a start
    // stored there during the choice is the one that counts.
    state.selectTimingStart = ClockNow();
    std::unique_ptr<Value> result = kMouse ? MouseSelectCommand(e, n, a) : SelectCommand(e, n, a);
    state.selectTiming = 0;
    uint32_t took = ClockNow() - state.selectTimingStart;
    if (kLoop) {
        // The loop variants keep the time within 1 to 9999: 12345 becomes 2345, and 20000 becomes
        // 0 and then 1.
        took %= 10000u;
        if (took == 0) took = 1;
    }
    // The time goes out through the TTE value, so the command's own result is still that of the
    // choice.
    ScriptTteValue().store(took);
    return result;
}

// Setting 4 holds the mode, and a mode other than 0, 1 or 2 changes nothing.
std::unique_ptr<Value> SelectModeCommand(ScriptEngine& e, int n, ScriptArguments& a) {
    if (n < 1) return nullptr;
    const int32_t mode = ArgumentInteger(a, n, 0);
    if (mode == 0) {
        SettingSet(e, 4, 0);
        // The arguments after the mode go to settings 1, 0, 3 and 2, in that order. Each one left
        // out gets its default, so mode 0 with the single value 5 stores 5 in setting 1 and -1 in
        // the other three.
        SettingSet(e, 1, n >= 2 ? ArgumentInteger(a, n, 1) : 0xF2D51F);
        SettingSet(e, 0, n >= 3 ? ArgumentInteger(a, n, 2) : -1);
        SettingSet(e, 3, n >= 4 ? ArgumentInteger(a, n, 3) : -1);
        SettingSet(e, 2, n >= 5 ? ArgumentInteger(a, n, 4) : -1);
    } else if (mode == 1) {
        SettingSet(e, 4, 1);
    } else if (mode == 2) {
        SettingSet(e, 4, 2);
        // The two values count only as a pair: with one of them missing, settings 5 and 6 both
        // keep what they had.
        if (n >= 3) {
            SettingSet(e, 5, ArgumentInteger(a, n, 1));
            SettingSet(e, 6, ArgumentInteger(a, n, 2));
        }
    }
    return nullptr;
}

std::unique_ptr<Value> SelectPositionCommand(ScriptEngine& e, int n, ScriptArguments& a) {
    if (n >= 1) SettingSet(e, 7, ArgumentInteger(a, n, 0));
    // Settings 8 and 9 also come as a pair: with two arguments the second is ignored and both
    // become 0. Setting 7 differs in that it keeps its value when no argument is given.
    SettingSet(e, 8, n >= 3 ? ArgumentInteger(a, n, 1) : 0);
    SettingSet(e, 9, n >= 3 ? ArgumentInteger(a, n, 2) : 0);
    // A fourth argument without a fifth is ignored, and the step is then worked out below.
    if (n >= 5) {
        SettingSet(e, 10, ArgumentInteger(a, n, 3));
        SettingSet(e, 11, ArgumentInteger(a, n, 4));
        return nullptr;
    }
    SettingSet(e, 10, 0);
    // The step is one line of the current text window; without a window
    // the step keeps what it was.
    if (GraphicLayer* window = TextOutputLayer(e)) {
        if (const FontSlot* slot = FontSlotGet(window->fontSlot))
            SettingSet(e, 11, slot->font.height);
    }
    return nullptr;
}

// The pair is replaced as a whole, with -1 for a missing second value. More than two arguments
// leave it as it was.
std::unique_ptr<Value> SelectTransitionSetCommand(ScriptEngine& e, int n, ScriptArguments& a) {
    if (n == 0) {
        e.selectTransition = {0, -1};
    } else if (n == 1) {
        e.selectTransition = {ArgumentInteger(a, n, 0), -1};
    } else if (n == 2) {
        e.selectTransition = {ArgumentInteger(a, n, 0), ArgumentInteger(a, n, 1)};
    }
    return nullptr;
}

// The system-area bits: 0 Select, 1 MouseSelect, 2 key waits.
template <size_t kWhich>
std::unique_ptr<Value> FunctionSetCommand(ScriptEngine& e, int n, ScriptArguments& a) {
    // The argument is kept as a bit pattern, so -1 sets all 32 bits. Without an argument the bits
    // stay.
    if (n >= 1)
        MessageStateOf(e).systemAreaBits[kWhich] = static_cast<uint32_t>(ArgumentInteger(a, n, 0));
    return nullptr;
}
template <size_t kWhich>
std::unique_ptr<Value> FunctionGetCommand(ScriptEngine& e, int n, ScriptArguments& a) {
    // With an argument this sets first and then returns the new bits, not the former ones.
    if (n >= 1) FunctionSetCommand<kWhich>(e, n, a);
    return ValueInteger(static_cast<int32_t>(MessageStateOf(e).systemAreaBits[kWhich]));
}

// The id belongs to the frame on top of the script stack. A separate flag tells whether one was
// set, so 0 is a usable id; -1 comes back when there is no frame or no id.
std::unique_ptr<Value> SelectIDCommand(ScriptEngine& e, int n, ScriptArguments& a) {
    ScriptFrame* frame = ScriptEngineTop(e);
    if (!frame) return ValueInteger(-1);
    if (n >= 1) {
        frame->selectId = ArgumentInteger(a, n, 0);
        frame->selectIdSet = 1;
    }
    return ValueInteger(frame->selectIdSet ? frame->selectId : -1);
}

// In the timed entries the first flag picks the mouse form and the second the loop form. A Set and
// its Get must name the same index, or the Get would read other bits.
constexpr CommandBinding kSelectionCommands[] = {
    {"Select", SelectCommand},
    {"MouseSelect", MouseSelectCommand},
    {"SelectTTE", TimedCommand<false, false>},
    {"SelectTTELoop", TimedCommand<false, true>},
    {"MouseSelectTTE", TimedCommand<true, false>},
    {"MouseSelectTTELoop", TimedCommand<true, true>},
    {"SelectMode", SelectModeCommand},
    {"SelectPosition", SelectPositionCommand},
    {"SelectTransitionSet", SelectTransitionSetCommand},
    {"SelectFunctionSet", FunctionSetCommand<0>},
    {"SelectFunctionGet", FunctionGetCommand<0>},
    {"MouseSelectFunctionSet", FunctionSetCommand<1>},
    {"MouseSelectFunctionGet", FunctionGetCommand<1>},
    {"KeyWaitFunctionSet", FunctionSetCommand<2>},
    {"KeyWaitFunctionGet", FunctionGetCommand<2>},
    {"SelectID", SelectIDCommand},
};

}  // namespace

// The table is static, so the span stays valid for the whole run.
std::span<const CommandBinding> SelectionCommands() {
    return kSelectionCommands;
}

}  // namespace vexa
