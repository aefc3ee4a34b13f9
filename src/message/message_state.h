// The state that message text, text windows, modes and key waits keep for a
// script engine between commands, and the calls into parts of the program
// that are built elsewhere (history, input areas and icons, sounds, saves).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/not_built.h"
#include "script/script_engine.h"

namespace vexa {

struct GraphicLayer;
class classSelecter;
struct Sprite;
struct Value;

struct MessageState : SubsystemState {
    // --- text output (one statement runs at a time) ---
    uint8_t instant = 0;       // this statement set the present-held flag
    uint8_t alreadyColor = 0;  // draw in the already-read colour
    int32_t wheelSnapshot = 0;
    uint8_t alreadyNoWait = 0;  // AlreadyNoWaitModeSet, kept between statements

    // --- text windows ---
    // The layers `TextWindowSet` and `NameWindowSet` chose last.
    int32_t textWindowLayerNumber = 0;
    int32_t nameWindowLayerNumber = 0;
    // The layer that one-string output writes into.  Kept as a number and
    // looked up at each use: a layer deleted meanwhile is then simply missing.
    int32_t outputLayerNumber = 0;
    uint8_t outputLayerSet = 0;

    // --- history settings (`HistoryTextColor`, `HistoryWindowSet`,
    // `HistorySoundGroupSet`, `HistorySoundIconSet`, the page size of the
    // history areas), read by the history viewer and the saves too ---
    uint8_t historyColorsSet = 0;
    std::array<uint32_t, 2> historyTextColor{};
    uint8_t historyWindowSet = 0;
    int32_t historyWindowLayer = 0;
    std::array<uint32_t, 32> historySoundGroups{};
    uint32_t historySoundGroupCount = 0;
    int32_t historySoundIconA = 0;
    uint8_t historySoundIconSet = 0;
    int32_t historySoundIconB = 0;
    int32_t historySoundIconC = 0;
    uint32_t historyPageSize = 2;

    // --- key waits ---
    int32_t scriptState = 0;  // NowScriptStateGet
    uint8_t historyClosed = 0;
    uint32_t historyClosedAt = 0;
    // The layers that `KeyWaitGraphicShow` shows and `KeyWaitGraphicHide`
    // hides during each key wait.
    struct LayerNumbers {
        std::array<uint32_t, 16> numbers{};
        uint32_t count = 0;
    };
    LayerNumbers keyWaitShowLayers;
    LayerNumbers keyWaitHideLayers;
    // Which system areas the key wait offers (the third word's bits).
    std::array<uint32_t, 3> systemAreaBits{127, 0, 2047};
    uint32_t keyWaitIconCharacter = 0;
    uint8_t voicePending = 0;
    // `SubMenuScript`: the script started from the sub-menu, and its value.
    std::string subMenuScript;
    uint32_t subMenuValue = 0;

    // --- choices ---
    // The reaction time of the TTE variants: measured from the moment the
    // choices became visible.
    uint8_t selectTiming = 0;
    uint32_t selectTimingStart = 0;
};

// The state of an engine (made on first use).
inline MessageState& MessageStateOf(ScriptEngine& engine) {
    return engine.State<MessageState>();
}
// Back to the state of a new engine.
inline void MessageStateReset(ScriptEngine& engine) {
    engine.slots.Reset<MessageState>();
}

// Calls into parts built elsewhere.  Each is null until its owner installs it;
// a null one says once on standard error that it is not built and is skipped.
struct MessageHooks {
    // Input areas and mode icons.
    void (*modeIconsSync)(ScriptEngine& engine, bool autoMode, bool alreadySkip,
                          bool skip) = nullptr;
    void (*alreadyIconShow)(ScriptEngine& engine, bool show) = nullptr;
    // Adds the key wait's area buttons (history, erase, skip, auto, already,
    // script areas) to the selecter with the ids given; sprites made are
    // removed by areaButtonsRemove.  `ids` holds history, erase, skip, auto,
    // already and script base in that order (-1 when the row is not offered).
    void (*areaButtonsAdd)(ScriptEngine& engine, classSelecter& selecter,
                           const int32_t ids[6]) = nullptr;
    void (*areaButtonsRefresh)(ScriptEngine& engine, classSelecter& selecter, int which) = nullptr;
    void (*areaButtonsRemove)(ScriptEngine& engine, classSelecter& selecter) = nullptr;
    // The script of script area i (empty when it has none) and its mode word.
    bool (*scriptAreaScript)(ScriptEngine& engine, int32_t index, std::string* script,
                             int32_t* mode) = nullptr;
    // The sub-menu script and its flags value (false when none is set); when
    // null, the `SubMenuScript` settings of the message state are used.
    bool (*subMenuScript)(ScriptEngine& engine, std::string* script, int32_t* flags) = nullptr;

    // History.
    void (*pageFeed)(ScriptEngine& engine, int32_t layerNumber) = nullptr;  // `PF` of one layer
    void (*historyView)(ScriptEngine& engine) = nullptr;  // the history sequence of a key wait
    std::string (*pendingVoiceGet)(ScriptEngine& engine) = nullptr;
    void (*pendingVoiceSet)(ScriptEngine& engine, const std::string& voice) = nullptr;

    // Sounds.
    void (*stopCutOnAdvance)(ScriptEngine& engine, int32_t fadeMs) = nullptr;
    bool (*cutOnAdvancePlaying)(ScriptEngine& engine) = nullptr;

    // Saves and script calls.
    bool (*saveTemporary)(ScriptEngine& engine) = nullptr;  // writes "savedata.---"
    bool (*scriptCallFile)(ScriptEngine& engine, const std::string& script) = nullptr;
    // Save slot 0, written before every choice (the choice point).
    bool (*saveSlotZero)(ScriptEngine& engine) = nullptr;

    // Transitions: runs a transition of the type on the game window (-1: the
    // type's default duration).
    void (*transition)(ScriptEngine& engine, int32_t type, int32_t duration) = nullptr;
};

MessageHooks& MessageHooksGlobal();

// Says once on standard error that a part is not built yet; `what` is a
// string literal.
inline void MessageNotBuilt(const char* what) {
    NotBuiltSay("vexa: not built yet, skipped: %s", what);
}

}  // namespace vexa
