// Input configuration: the screen areas that act as buttons of the waits
// (history, skip, auto, already-read skip, window erase, the history
// viewer's own), the script areas and key bindings that start a script, the
// icons that show a mode is on, the system key lists and the sub-menu script.
//
// The areas live per engine; the buttons made from them belong to the wait
// whose selecter they were added to and go when it ends.  The mode icons are
// synchronised before every statement, so the check for "nothing to change"
// is a few plain loads and compares.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/key_list.h"
#include "script/command_table.h"
#include "script/subsystem_state.h"

namespace vexa {

class classSelecter;
struct GraphicLayerList;
struct ScriptEngine;
struct SelectItem;
struct Sprite;

// A screen button of 17 integers, in the order the scripts give them.
struct AreaDefinition {
    int32_t enabled = 0;
    int32_t layer = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;            // in the layer's coordinates
    int32_t sourceLayer = 0;                                     // negative: no pictures
    int32_t x = 0, y = 0;                                        // where the pictures go
    int32_t normal = 0, over = 0, spare = 0, pressed = 0;        // characters; -1 none
    int32_t focusSound = 0, decideSound = 0, disabledSound = 0;  // slot numbers; -1 none
    uint32_t mode = 0;  // bit 0 runs when pointed at; bit 31 a history-viewer indicator
};

inline constexpr uint32_t kAreaModeHover = 1u;
inline constexpr uint32_t kAreaModeHistoryIndicator = 0x80000000u;

enum FixedArea : int {
    kAreaHistoryMode,
    kAreaSkip,
    kAreaAlreadySkip,
    kAreaAutoMode,
    kAreaAutoModeExecute,
    kAreaWindowErase,
    kAreaHistoryNext,
    kAreaHistoryPageNext,
    kAreaHistoryPrev,
    kAreaHistoryPagePrev,
    kAreaHistoryLast,
    kAreaHistoryHead,
    kAreaHistoryExit,
    kAreaHistoryMouseR,
    kAreaHistoryScrollBarH,
    kAreaHistoryScrollBarV,
    kFixedAreaCount
};

// A script area or key binding.  An empty script name makes an indicator
// that runs nothing.
struct KeyScriptNode {
    AreaDefinition area;
    std::string script;
    int32_t id = 0;
    KeyList keys;
    uint8_t mouseOver = 0;
};

struct ModeIconEntry {
    int32_t layer = 0, x = 0, y = 0, sourceLayer = 0, character = 0;
    bool Configured() const {
        return layer != 0 || x != 0 || y != 0 || sourceLayer != 0 || character != 0;
    }
};

enum ModeIcon : int { kIconAutoMode, kIconAlreadySkip, kIconSkip, kIconAlready, kModeIconCount };

// The sprites and remembered items one wait's area buttons made.
struct AreaButtonRun {
    const classSelecter* selecter = nullptr;
    std::vector<std::pair<int32_t, Sprite*>> sprites;  // layer number, sprite
    SelectItem* autoItem = nullptr;
    SelectItem* alreadyItem = nullptr;
};

struct InputAreaState : SubsystemState {
    std::array<AreaDefinition, kFixedAreaCount> areas{};
    // In creation order; nodes are never removed.
    std::vector<std::unique_ptr<KeyScriptNode>> nodes;
    std::vector<AreaButtonRun> runs;  // innermost wait last
    bool popupSaved = false;

    std::array<ModeIconEntry, kModeIconCount> icons{};
    std::array<Sprite*, kModeIconCount> iconSprites{};
    GraphicLayerList* iconList = nullptr;  // the list the shown icons were put on
    // Bit i: icon i is configured / a sprite of icon i is remembered.  Kept
    // beside the table so that the per-statement sync reads two bytes.
    uint8_t configuredMask = 0;
    uint8_t shownMask = 0;
};

InputAreaState& InputAreaStateOf(ScriptEngine& engine);

// Fills `area` from the arguments of an area command (the box for a count it
// does not take names the running command).  True.
bool AreaParameterParse(AreaDefinition& area, ScriptEngine& engine, int count,
                        const int32_t* values);

// A button of the selecter made from the area; null when the area is off, or
// its layer is missing or hidden.  Sprites made are appended to `sprites`.
SelectItem* AreaButtonCreate(const AreaDefinition& area, int32_t id, uint32_t skipped,
                             uint32_t disabled, ScriptEngine& engine, classSelecter& selecter,
                             std::vector<std::pair<int32_t, Sprite*>>& sprites, int hoverKind);
// New pictures for an existing button from another area.
SelectItem* AreaButtonSpritesRefresh(SelectItem* item, const AreaDefinition& area,
                                     ScriptEngine& engine, classSelecter& selecter,
                                     std::vector<std::pair<int32_t, Sprite*>>& sprites);
// Hides and deletes the sprite (when its layer still holds it) and takes
// every occurrence out of the list.
bool AreaSpriteRemove(ScriptEngine& engine, Sprite* sprite,
                      std::vector<std::pair<int32_t, Sprite*>>& sprites);

// Whether a click at (x, y) of the game screen lies on the auto-mode-execute
// area, moved by the current text window's position (edges included); false
// when that area is off or the text window is missing or hidden.  Takes the
// frame lock: the window thread asks while the game runs.
bool AutoModeExecuteAreaHit(ScriptEngine& engine, int32_t x, int32_t y);

void ModeIconShow(ScriptEngine& engine, int i);
void ModeIconHide(ScriptEngine& engine, int i);
bool ModeIconIsShown(ScriptEngine& engine, int i);
void ModeIconsSync(ScriptEngine& engine, bool autoMode, bool alreadySkip, bool skip);

// The list := the non-zero values among the first min(n, 16).
void KeyListSetFromArray(KeyList& list, const int32_t* values, int n);
// The list := {a, b, c}, zero codes included.
void KeyListSet3(KeyList& list, uint32_t a, uint32_t b, uint32_t c);

std::span<const CommandBinding> InputAreaCommands();
// Installs the area buttons and mode icons into the message hooks.
void InputAreasInstall();

}  // namespace vexa
