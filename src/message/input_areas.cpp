/*
 * Lets scripts define clickable areas, key scripts and mode icons, and turns them into live
 * buttons and sprites while a selecter is waiting. The script commands fill one InputAreaState
 * fetched from the engine: fixed areas, a list of script nodes, and icon entries. AreaButtonsAdd
 * later reads that state, creates SelectItems in the selecter and sprites on the layers, and
 * records them in a run so that refresh and remove can find them again. Layers own the sprites
 * while this code keeps plain pointers, so a pointer is checked against its layer before the
 * sprite is touched. InputAreaCommands hands out the command table, and InputAreasInstall connects
 * the button and icon functions to the global message hooks.
 */
#include "message/input_areas.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/frame_thread.h"
#include "core/system_data.h"
#include "graphics/graphic_layer.h"
#include "graphics/layer_list_state.h"
#include "graphics/sprite.h"
#include "message/message_state.h"
#include "message/selecter.h"
#include "message/text_output.h"
#include "message/window_link.h"
#include "platform/messagebox.h"
#include "script/script_engine.h"
#include "sound/sound_lock.h"
#include "sound/sound_slot.h"

namespace vexa {

InputAreaState& InputAreaStateOf(ScriptEngine& engine) {
    return engine.State<InputAreaState>();
}

// Tests a point against the auto mode execute area, placed relative to the current text window
// layer and not to the layer named in the area itself. A missing or hidden window counts as no
// hit.
bool AutoModeExecuteAreaHit(ScriptEngine& engine, int32_t x, int32_t y) {
    const AreaDefinition& area = InputAreaStateOf(engine).areas[kAreaAutoModeExecute];
    if (!area.enabled) return false;
    // Held to the end of the function, so the window's visibility and position are read under one
    // lock.
    FrameLockGuard hold;
    const GraphicLayer* window =
        MessageLayerFind(engine, MessageStateOf(engine).textWindowLayerNumber);
    if (!window || !window->visible) return false;
    // In 64 bits: the script's rectangle may reach the ends of the range.
    const int64_t ox = LayerCoordinateTruncate(window->x), oy = LayerCoordinateTruncate(window->y);
    // All four edges belong to the area. With left 10, right 20 and the window at x 100, the
    // columns 110 to 120 hit.
    return x >= area.left + ox && x <= area.right + ox && y >= area.top + oy &&
           y <= area.bottom + oy;
}

// Replaces the list with the nonzero values among the first n, reading no more than the capacity.
// Zeros are dropped, so a single 0 leaves the list empty.
void KeyListSetFromArray(KeyList& list, const int32_t* values, int n) {
    KeyListClear(list);
    const int take = std::clamp(n, 0, KeyList::kCapacity);
    for (int i = 0; i < take; ++i)
        if (values[i] != 0) KeyListAppend(list, static_cast<uint32_t>(values[i]));
}

// Unlike KeyListSetFromArray this stores zeros as they come, and the count becomes 3 whatever the
// codes are.
void KeyListSet3(KeyList& list, uint32_t a, uint32_t b, uint32_t c) {
    KeyListClear(list);
    list.codes[0].store(a);
    list.codes[1].store(b);
    list.codes[2].store(c);
    // The count is stored last, so code that reads the new count finds all three codes already in
    // place.
    list.count.store(3);
}

namespace {

// The box for an argument count an area command does not take.
void CountBox(ScriptEngine& engine, int count) {
    const char* name = CommandTableEntry(engine.currentCommand).name;
    char text[256];
    // snprintf cuts the text off at the buffer's size, so a long command name cannot run past it.
    std::snprintf(text, sizeof text,
                  "Command parameter counts no support\n\nCommand         :%s()\nparameter "
                  "counts:%d",
                  name ? name : "", count);
    platform::MessageBoxShow(text, "error", platform::MbButtons::Ok, platform::MbIcon::Exclamation);
}

}  // namespace

// Fills an area from the integer arguments of a command, where the count alone decides what each
// position means. A count of 0 or less only disables the area and keeps its other fields; a larger
// count rebuilds it from defaults, including the mode flags, so callers set those afterwards. The
// array must hold at least count values. The result is true even when the error box was shown.
bool AreaParameterParse(AreaDefinition& area, ScriptEngine& engine, int count, const int32_t* a) {
    area.enabled = 0;
    if (count <= 0) return true;
    area = AreaDefinition{};
    // -1 stands for none: PicturesAdd skips a negative source layer or character, and
    // AreaButtonCreate skips a negative sound number.
    area.layer = area.left = area.top = area.right = area.bottom = -1;
    area.sourceLayer = area.x = area.y = -1;
    area.normal = area.over = area.spare = area.pressed = -1;
    area.focusSound = area.decideSound = area.disabledSound = -1;
    // The first five values are the same in each form. This runs before the count is judged, so a
    // count such as 6 leaves an enabled area without pictures, besides showing the box.
    if (count >= 5) {
        area.enabled = 1;
        area.layer = a[0];
        area.left = a[1];
        area.top = a[2];
        area.right = a[3];
        area.bottom = a[4];
    }
    // Reads a[5] to a[10], so it may only be called for counts of 11 or more.
    const auto pictures = [&] {
        area.sourceLayer = a[5];
        area.x = a[6];
        area.y = a[7];
        area.normal = a[8];
        area.over = a[9];
        area.pressed = a[10];
        area.spare = -1;
    };
    switch (count) {
        case 5:
            break;
        case 11:
            pictures();
            break;
        case 12:
            pictures();
            area.spare = a[11];
            break;
        // This form has no spare value, so its sounds start at a[11]. In the 15 form a[11] is the
        // spare value and the sounds move up by one, to a[12] through a[14].
        case 14:
            pictures();
            area.focusSound = a[11];
            area.decideSound = a[12];
            area.disabledSound = a[13];
            break;
        case 15:
        // A sixteenth value is accepted but not read.
        case 16:
            pictures();
            area.spare = a[11];
            area.focusSound = a[12];
            area.decideSound = a[13];
            area.disabledSound = a[14];
            break;
        // Reached by 1 to 4, 6 to 10, 13, and anything above 16.
        default:
            CountBox(engine, count);
            break;
    }
    return true;
}

namespace {

// The integer arguments from `first` on (a text argument reads as 0).
std::vector<int32_t> Integers(const ScriptArguments& a, int count, int first) {
    // Pads with zeros to at least 16 entries, so callers can index the fixed positions of the
    // longer forms, and take data(), even when the script passed few arguments or none.
    std::vector<int32_t> values;
    for (int k = first; k < count; ++k) values.push_back(ArgumentInteger(a, count, k));
    values.resize(std::max<size_t>(values.size(), 16), 0);
    return values;
}

bool LayerShown(GraphicLayer* layer) {
    return layer && layer->visible;
}

// Creates up to three sprites from the image of the source layer and adds them to the button's own
// layer. A picture that is not given or cannot be made leaves its item field as it was, so the
// fields should be null on entry.
void PicturesAdd(const AreaDefinition& area, ScriptEngine& engine, GraphicLayer* layer,
                 SelectItem* item, std::vector<std::pair<int32_t, Sprite*>>& sprites) {
    if (area.sourceLayer < 0) return;
    GraphicLayer* source = MessageLayerFind(engine, area.sourceLayer);
    if (!source || !source->image) return;
    const int32_t characters[3] = {area.normal, area.over, area.pressed};
    // The order matches the characters above: the pressed character ends up in disabledSprite.
    Sprite** fields[3] = {&item->normalSprite, &item->focusedSprite, &item->disabledSprite};
    for (int i = 0; i < 3; ++i) {
        if (characters[i] < 0) continue;
        auto sprite = std::make_unique<Sprite>();
        if (!SpriteSet(*sprite, source->image, characters[i], area.x, area.y, 0, 0)) continue;
        // The layer takes ownership here; the item and the sprites list only keep the pointer.
        Sprite* added = layer->SpriteAdd(std::move(sprite));
        if (!added) continue;
        *fields[i] = added;
        // The layer's number is recorded instead of its address, because the layer may be gone by
        // the time the sprite is removed and has to be looked up again.
        sprites.emplace_back(layer->number, added);
    }
}

}  // namespace

// Adds one button to the selecter and returns it. Null means that nothing was added, because the
// area is disabled or its layer is missing or hidden; both checks come before ItemAdd for that
// reason.
SelectItem* AreaButtonCreate(const AreaDefinition& area, int32_t id, uint32_t skipped,
                             uint32_t disabled, ScriptEngine& engine, classSelecter& selecter,
                             std::vector<std::pair<int32_t, Sprite*>>& sprites, int hoverKind) {
    if (!area.enabled) return nullptr;
    GraphicLayer* layer = MessageLayerFind(engine, area.layer);
    if (!LayerShown(layer)) return nullptr;
    SelectItem* item = selecter.ItemAdd(id);
    // The script gives the rectangle relative to the layer. The layer's position is added once,
    // here, and AreaButtonSpritesRefresh does not compute it again.
    SelectItemRectSet(*item, LayerCoordinateTruncate(area.left + layer->x),
                      LayerCoordinateTruncate(area.top + layer->y),
                      LayerCoordinateTruncate(area.right + layer->x),
                      LayerCoordinateTruncate(area.bottom + layer->y));
    item->skipped = skipped;
    item->disabled = disabled;
    item->selectCursor = 1;
    if (hoverKind == 1) item->kind = kSelectHover;
    PicturesAdd(area, engine, layer, item, sprites);
    const int32_t sounds[3] = {area.focusSound, area.decideSound, area.disabledSound};
    SoundSlot** fields[3] = {&item->focusSound, &item->decideSound, &item->disabledSound};
    // Covers both the slot lookups and the storing of the pointers found. A number without a slot
    // leaves that sound field unchanged.
    SoundLockGuard hold;
    for (int i = 0; i < 3; ++i) {
        if (sounds[i] < 0) continue;
        if (SoundSlot* slot = SoundManagerFindSlot(SoundManagerOf(engine), sounds[i]))
            *fields[i] = slot;
    }
    return item;
}

// Removes one button sprite from its layer and from the list. The pointer may already be stale, so
// it is only compared by address until the layer confirms that it still holds it.
bool AreaSpriteRemove(ScriptEngine& engine, Sprite* sprite,
                      std::vector<std::pair<int32_t, Sprite*>>& sprites) {
    if (sprite) {
        // A script run from the wait may have deleted the layer or cleared
        // it: only a sprite the layer still holds is touched.
        for (const auto& [number, held] : sprites) {
            if (held != sprite) continue;
            GraphicLayer* layer = MessageLayerFind(engine, number);
            if (layer && layer->SpriteContains(sprite)) {
                SelecterSpriteHide(sprite);
                layer->SpriteDelete(sprite);
            }
            break;
        }
    }
    // The record goes even when the layer or sprite was already gone. AreaButtonsRemove loops
    // until the list is empty and relies on this to finish.
    sprites.erase(std::remove_if(sprites.begin(), sprites.end(),
                                 [sprite](const auto& p) { return p.second == sprite; }),
                  sprites.end());
    return true;
}

// Swaps the pictures of an existing button for those of the given area, which may differ from the
// one it was created with. The item's rectangle and sounds stay as they are. On null nothing has
// changed and the old sprites are still in place.
SelectItem* AreaButtonSpritesRefresh(SelectItem* item, const AreaDefinition& area,
                                     ScriptEngine& engine, classSelecter& selecter,
                                     std::vector<std::pair<int32_t, Sprite*>>& sprites) {
    (void)selecter;
    if (!item || !area.enabled) return nullptr;
    GraphicLayer* layer = MessageLayerFind(engine, area.layer);
    if (!LayerShown(layer)) return nullptr;
    AreaSpriteRemove(engine, item->normalSprite, sprites);
    AreaSpriteRemove(engine, item->focusedSprite, sprites);
    AreaSpriteRemove(engine, item->disabledSprite, sprites);
    // Cleared before PicturesAdd, which writes only the pictures it manages to make; otherwise a
    // field could still point to a sprite just deleted.
    item->normalSprite = item->focusedSprite = item->disabledSprite = nullptr;
    PicturesAdd(area, engine, layer, item, sprites);
    return item;
}

// --- mode icons ---

namespace {

// Drops the icon pointers without deleting anything, since they belong to the old list's layers.
// It has to run before a stored icon pointer is used, and show and hide both call it first.
void IconsForgetIfListChanged(ScriptEngine& engine, InputAreaState& s) {
    // The icons of an earlier run of the game went with its layer list.
    GraphicLayerList* list = EngineLayerList(engine);
    if (s.iconList == list) return;
    s.iconSprites.fill(nullptr);
    s.shownMask = 0;
    s.iconList = list;
}

}  // namespace

// Puts icon i on its target layer. Does nothing when the icon is already shown or not configured,
// so repeated calls are harmless.
void ModeIconShow(ScriptEngine& engine, int i) {
    if (i < 0 || i >= kModeIconCount) return;
    InputAreaState& s = InputAreaStateOf(engine);
    IconsForgetIfListChanged(engine, s);
    const ModeIconEntry& entry = s.icons[static_cast<size_t>(i)];
    if (s.iconSprites[static_cast<size_t>(i)] || !entry.Configured()) return;
    GraphicLayer* target = MessageLayerFind(engine, entry.layer);
    GraphicLayer* source = MessageLayerFind(engine, entry.sourceLayer);
    if (!target || !source || !source->image) return;
    auto sprite = std::make_unique<Sprite>();
    if (!SpriteSet(*sprite, source->image, entry.character, entry.x, entry.y, 0, 1)) return;
    sprite->kind = kSpriteImage;
    sprite->keepOnTop = 1;
    Sprite* added = target->SpriteAdd(std::move(sprite));
    if (!added) return;
    {
        FrameLockGuard lock;
        SpriteInvalidate(lock.token(), *added);
    }
    // Recorded only after the sprite was really added. If a layer or image was missing, the mask
    // still says hidden, and the next ModeIconsSync tries again.
    s.iconSprites[static_cast<size_t>(i)] = added;
    s.shownMask = static_cast<uint8_t>(s.shownMask | (1u << i));
}

void ModeIconHide(ScriptEngine& engine, int i) {
    if (i < 0 || i >= kModeIconCount) return;
    InputAreaState& s = InputAreaStateOf(engine);
    IconsForgetIfListChanged(engine, s);
    Sprite* sprite = s.iconSprites[static_cast<size_t>(i)];
    if (!sprite) return;
    // The pointer and the bit are cleared first, so the icon counts as hidden even when its layer
    // no longer holds the sprite.
    s.iconSprites[static_cast<size_t>(i)] = nullptr;
    s.shownMask = static_cast<uint8_t>(s.shownMask & ~(1u << i));
    GraphicLayer* target = MessageLayerFind(engine, s.icons[static_cast<size_t>(i)].layer);
    if (target && target->SpriteContains(sprite)) {
        {
            // The sprite is made invisible and invalidated while it still exists; after
            // SpriteDelete the pointer must not be used.
            FrameLockGuard lock;
            sprite->visible = 0;
            SpriteInvalidate(lock.token(), *sprite);
        }
        target->SpriteDelete(sprite);
    }
}

bool ModeIconIsShown(ScriptEngine& engine, int i) {
    if (i < 0 || i >= kModeIconCount) return false;
    InputAreaState& s = InputAreaStateOf(engine);
    return s.icons[static_cast<size_t>(i)].Configured() && s.iconSprites[static_cast<size_t>(i)];
}

// Brings the first three icons in line with the current modes. Bit i of the masks stands for icon
// i, so auto mode is 1, already-skip 2 and skip 4. With auto mode and skip on and all three
// configured, want is 5; if shown is 1, the loop runs and shows only icon 2.
void ModeIconsSync(ScriptEngine& engine, bool autoMode, bool alreadySkip, bool skip) {
    InputAreaState& s = InputAreaStateOf(engine);
    // Before every statement: with no icon set, or every icon as its mode
    // says, this is all that runs.
    const uint8_t want =
        static_cast<uint8_t>((autoMode ? 1u : 0u) | (alreadySkip ? 2u : 0u) | (skip ? 4u : 0u)) &
        s.configuredMask;
    // The mask 7 keeps just the three icons handled here, so the bit of another shown icon cannot
    // make the comparison fail.
    const uint8_t shown = s.shownMask & s.configuredMask & 7u;
    if (want == shown) return;
    const bool on[3] = {autoMode, alreadySkip, skip};
    for (int i = 0; i < 3; ++i) {
        const bool isShown = ModeIconIsShown(engine, i);
        if (on[i] && !isShown) ModeIconShow(engine, i);
        if (!on[i] && isShown) ModeIconHide(engine, i);
    }
}

namespace {

void AlreadyIconShow(ScriptEngine& engine, bool show) {
    if (show)
        ModeIconShow(engine, kIconAlready);
    else
        ModeIconHide(engine, kIconAlready);
}

// --- the buttons of the key waits and choices ---

AreaButtonRun* RunOf(InputAreaState& s, const classSelecter& selecter) {
    for (auto it = s.runs.rbegin(); it != s.runs.rend(); ++it)
        if (it->selecter == &selecter) return &*it;
    return nullptr;
}

// Takes away the sprites recorded for this selecter and drops the record. The items themselves
// stay with the selecter. Without a record it does nothing.
void AreaButtonsRemove(ScriptEngine& engine, classSelecter& selecter) {
    InputAreaState& s = InputAreaStateOf(engine);
    for (auto it = s.runs.begin(); it != s.runs.end(); ++it) {
        if (it->selecter != &selecter) continue;
        while (!it->sprites.empty())
            AreaSpriteRemove(engine, it->sprites.back().second, it->sprites);
        s.runs.erase(it);
        return;
    }
}

// Creates the buttons for one wait. Each entry of ids is the id its button reports, and a negative
// entry leaves that button out: history, window erase, skip, auto mode, already-skip, then the
// base id for the script nodes.
void AreaButtonsAdd(ScriptEngine& engine, classSelecter& selecter, const int32_t ids[6]) {
    InputAreaState& s = InputAreaStateOf(engine);
    // A wait adds its buttons once.  A record left for a selecter at the same
    // place is from a wait that ended without taking its buttons away: its
    // items are gone, and only the sprites its layers still hold are removed.
    AreaButtonsRemove(engine, selecter);
    s.runs.push_back(AreaButtonRun{});
    AreaButtonRun* run = &s.runs.back();
    run->selecter = &selecter;
    auto& sprites = run->sprites;
    const auto button = [&](int area, int32_t id) {
        return AreaButtonCreate(s.areas[static_cast<size_t>(area)], id, 0, 0, engine, selecter,
                                sprites, 0);
    };
    if (ids[0] >= 0) button(kAreaHistoryMode, ids[0]);
    if (ids[1] >= 0) button(kAreaWindowErase, ids[1]);
    if (ids[2] >= 0) button(kAreaSkip, ids[2]);
    if (ids[4] >= 0) run->alreadyItem = button(kAreaAlreadySkip, ids[4]);
    if (ids[3] >= 0) {
        // The auto mode button has two area definitions, and the mode at this moment picks one.
        // The item is remembered so AreaButtonsRefresh can change its pictures when the mode
        // changes.
        const bool on = ScriptEngineSystem(engine).autoMode.load();
        run->autoItem = button(on ? kAreaAutoModeExecute : kAreaAutoMode, ids[3]);
    }
    if (ids[5] < 0) return;
    for (size_t i = 0; i < s.nodes.size(); ++i) {
        KeyScriptNode& node = *s.nodes[i];
        if (node.area.mode & kAreaModeHistoryIndicator) continue;
        // The id carries the node's position: with a base of 100, the third node answers as 102.
        // NodeFindOrAdd only appends, so positions stay valid while a wait runs.
        const int32_t id = ids[5] + static_cast<int32_t>(i);
        const AreaDefinition& a = node.area;
        // A rectangle of four zeros means the node has no area to click.
        if (a.left != 0 || a.top != 0 || a.right != 0 || a.bottom != 0) {
            // A node with an empty script becomes a hover item, since there is nothing to run on a
            // click.
            SelectItem* item = AreaButtonCreate(a, id, 0, 0, engine, selecter, sprites,
                                                node.script.empty() ? 1 : 0);
            if (item && node.mouseOver) item->decideOnHover = 1;
        }
        // Keys get an item of their own with the same id, so a node with both an area and keys
        // leads to the same script either way.
        if (KeyListCount(node.keys) > 0) SelectItemKeyListAssign(*selecter.ItemAdd(id), node.keys);
    }
}

// Renews the pictures of one remembered button: 0 is auto mode, 1 is already-skip. Other values,
// or a button that was not created, change nothing.
void AreaButtonsRefresh(ScriptEngine& engine, classSelecter& selecter, int which) {
    InputAreaState& s = InputAreaStateOf(engine);
    AreaButtonRun* run = RunOf(s, selecter);
    if (!run) return;
    if (which == 0 && run->autoItem) {
        const bool on = ScriptEngineSystem(engine).autoMode.load();
        AreaButtonSpritesRefresh(run->autoItem, s.areas[on ? kAreaAutoModeExecute : kAreaAutoMode],
                                 engine, selecter, run->sprites);
    } else if (which == 1 && run->alreadyItem) {
        AreaButtonSpritesRefresh(run->alreadyItem, s.areas[kAreaAlreadySkip], engine, selecter,
                                 run->sprites);
    } else {
        return;
    }
    // The new pictures take the look the button has now; the next wait's
    // own refresh goes on from there without playing its sounds again.
    SelectItem* item = which == 0 ? run->autoItem : run->alreadyItem;
    // State 2 is tested first, so a focused button shows its focused picture even when it is
    // disabled.
    Sprite* look = item->state == 2 ? item->focusedSprite
                   : item->disabled ? item->disabledSprite
                                    : item->normalSprite;
    SelecterSpriteShow(look);
}

// Looks up a node by its position in the list, which is the item id minus the base given to
// AreaButtonsAdd. When the index is out of range it returns false and leaves both outputs
// untouched.
bool ScriptAreaScript(ScriptEngine& engine, int32_t index, std::string* script, int32_t* mode) {
    InputAreaState& s = InputAreaStateOf(engine);
    if (index < 0 || static_cast<size_t>(index) >= s.nodes.size()) return false;
    const KeyScriptNode& node = *s.nodes[static_cast<size_t>(index)];
    *script = node.script;
    *mode = static_cast<int32_t>(node.area.mode);
    return true;
}

// --- commands ---

using Args = ScriptArguments;
using Result = std::unique_ptr<Value>;

Result FixedAreaSet(ScriptEngine& e, int n, Args& a, int which) {
    const std::vector<int32_t> values = Integers(a, n, 0);
    AreaParameterParse(InputAreaStateOf(e).areas[static_cast<size_t>(which)], e, n, values.data());
    return nullptr;
}

// One instance per fixed area, so each command name in the table maps to its own slot. Calling the
// command without arguments disables the area.
template <int Which>
Result FixedAreaCommand(ScriptEngine& e, int n, Args& a) {
    return FixedAreaSet(e, n, a, Which);
}

// Parses the area like the others, then moves its top and bottom by y: top 100, bottom 300 and y 8
// become 92 and 308.
template <int Which>
Result ScrollBarAreaCommand(ScriptEngine& e, int n, Args& a) {
    FixedAreaSet(e, n, a, Which);
    AreaDefinition& area = InputAreaStateOf(e).areas[Which];
    // Negated in 64 bits, because the smallest 32-bit value has no positive counterpart; the sum
    // is then held at the ends of the range.
    area.top = AddSaturated(area.top, -static_cast<int64_t>(area.y));
    area.bottom = AddSaturated(area.bottom, area.y);
    return nullptr;
}

// Tells whether the skip area is enabled, not whether skipping is going on.
Result SkipCheckCommand(ScriptEngine& e, int, Args&) {
    return ValueInteger(InputAreaStateOf(e).areas[kAreaSkip].enabled ? 1 : 0);
}
Result AlreadySkipCheckCommand(ScriptEngine& e, int, Args&) {
    return ValueInteger(InputAreaStateOf(e).areas[kAreaAlreadySkip].enabled ? 1 : 0);
}

// Nodes are held through unique_ptr, so a returned reference stays valid when the list grows.
KeyScriptNode& NodeFindOrAdd(ScriptEngine& e, int32_t id) {
    InputAreaState& s = InputAreaStateOf(e);
    for (auto& node : s.nodes)
        if (node->id == id) return *node;
    s.nodes.push_back(std::make_unique<KeyScriptNode>());
    s.nodes.back()->id = id;
    return *s.nodes.back();
}

// Arguments are the node id, the script, then the area values. Seven is the least that leaves the
// five values of a plain rectangle; with fewer the node is only disabled and keeps its old script.
KeyScriptNode* MouseLeftScript(ScriptEngine& e, int n, Args& a) {
    if (n < 1) return nullptr;
    KeyScriptNode& node = NodeFindOrAdd(e, ArgumentInteger(a, n, 0));
    node.area.enabled = 0;
    if (n >= 7) {
        node.script = ArgumentText(a, n, 1);
        const std::vector<int32_t> values = Integers(a, n, 2);
        AreaParameterParse(node.area, e, n - 2, values.data());
    }
    return &node;
}

Result MouseLeftScriptCommand(ScriptEngine& e, int n, Args& a) {
    MouseLeftScript(e, n, a);
    return nullptr;
}

Result MouseAreaScriptCommand(ScriptEngine& e, int n, Args& a) {
    if (KeyScriptNode* node = MouseLeftScript(e, n, a)) {
        // Set after the parse, which replaces the whole area and would wipe the flag.
        node->area.mode |= kAreaModeHover;
        node->mouseOver = 1;
    }
    return nullptr;
}

// The indicator form; the node, or null when nothing was done.
KeyScriptNode* Indicate(ScriptEngine& e, int n, Args& a) {
    if (n <= 0) return nullptr;
    KeyScriptNode& node = NodeFindOrAdd(e, ArgumentInteger(a, n, 0));
    node.area.enabled = 0;
    if (n < 6) return &node;
    // The empty script is what makes AreaButtonsAdd create this node as a hover item.
    node.script.clear();
    const std::vector<int32_t> v = Integers(a, n, 1);
    // Counts it has no form for go to the parser with the count it would
    // have seen, which shows the box.
    if (n >= 7 && n <= 10) {
        AreaParameterParse(node.area, e, n - 1, v.data());
        return &node;
    }
    if (n >= 15) {
        AreaParameterParse(node.area, e, n + 2, v.data());
        return &node;
    }
    // Laid out as the full area form: the pressed picture and the decide and
    // disabled sounds are none.
    int32_t full[15] = {v[0], v[1], v[2], v[3], v[4], -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int count = 5;
    // With 11 arguments, v[5] to v[9] become the source layer, x, y, and the normal and over
    // pictures. The count of 15 selects the parser's full form, and the places not filled stay at
    // -1.
    if (n >= 11) {
        for (int k = 0; k < 5; ++k) full[5 + k] = v[static_cast<size_t>(5 + k)];
        count = 15;
        if (n == 12) full[12] = v[10];  // the focus sound
        if (n >= 13) full[11] = v[10];  // the spare value
    }
    AreaParameterParse(node.area, e, count, full);
    return &node;
}

Result IndicateCommand(ScriptEngine& e, int n, Args& a) {
    Indicate(e, n, a);
    return nullptr;
}

Result HistoryIndicateCommand(ScriptEngine& e, int n, Args& a) {
    // The flag makes AreaButtonsAdd pass over this node, so it gets no button in the key waits and
    // choices.
    if (KeyScriptNode* node = Indicate(e, n, a)) node->area.mode |= kAreaModeHistoryIndicator;
    return nullptr;
}

// Arguments are the node id, the script, the decide and disabled sounds, then one to three keys.
// The area is reset first in any case; with fewer than five arguments that is all that happens,
// and the script and keys stay.
Result KeyInScriptCommand(ScriptEngine& e, int n, Args& a) {
    if (n < 1) return nullptr;
    KeyScriptNode& node = NodeFindOrAdd(e, ArgumentInteger(a, n, 0));
    AreaDefinition& area = node.area;
    area = AreaDefinition{};
    area.layer = area.left = area.top = area.right = area.bottom = -1;
    area.sourceLayer = area.x = area.y = -1;
    area.normal = area.over = area.spare = area.pressed = -1;
    area.focusSound = area.decideSound = area.disabledSound = -1;
    if (n < 5) return nullptr;
    node.script = ArgumentText(a, n, 1);
    area.decideSound = ArgumentInteger(a, n, 2);
    area.disabledSound = ArgumentInteger(a, n, 3);
    const auto key = [&](int k) { return static_cast<uint32_t>(ArgumentInteger(a, n, k)); };
    if (n == 5) KeyListSet1(node.keys, key(4));
    if (n == 6) KeyListSet2(node.keys, key(4), key(5));
    if (n == 7) KeyListSet3(node.keys, key(4), key(5), key(6));
    return nullptr;
}

// Sets the script for the sub menu and detaches the popup, or with no arguments clears the script
// and attaches the popup again.
Result SubMenuScriptCommand(ScriptEngine& e, int n, Args& a) {
    MessageState& state = MessageStateOf(e);
    InputAreaState& s = InputAreaStateOf(e);
    MessageWindowLink* link = MessageWindowLinkGet();
    state.subMenuScript.clear();
    state.subMenuValue = 0;
    // Read before the flag is set, so a call without arguments attaches the popup only if this
    // command has run before.
    const bool saved = s.popupSaved;
    s.popupSaved = true;
    if (n <= 0) {
        if (saved && link) link->PopupAttach();
        return nullptr;
    }
    state.subMenuScript = ArgumentText(a, n, 0);
    if (n >= 2) state.subMenuValue = static_cast<uint32_t>(ArgumentInteger(a, n, 1));
    // A right click then reaches the waits instead of opening the menu.
    if (link) link->PopupDetach();
    return nullptr;
}

// Without arguments this only reports the current size; with one it stores the value and returns
// it.
Result HistoryPageSizeCommand(ScriptEngine& e, int n, Args& a) {
    MessageState& state = MessageStateOf(e);
    if (n >= 1) state.historyPageSize = static_cast<uint32_t>(ArgumentInteger(a, n, 0));
    return ValueInteger(static_cast<int32_t>(state.historyPageSize));
}

// Stores the entry and updates its bit in configuredMask, which ModeIconsSync tests first. An icon
// already on screen is not redrawn, as ModeIconShow leaves an existing sprite alone.
template <int Icon>
Result IconSetCommand(ScriptEngine& e, int n, Args& a) {
    if (n < 5) return nullptr;
    InputAreaState& s = InputAreaStateOf(e);
    ModeIconEntry& entry = s.icons[Icon];
    entry.layer = ArgumentInteger(a, n, 0);
    entry.x = ArgumentInteger(a, n, 1);
    entry.y = ArgumentInteger(a, n, 2);
    entry.sourceLayer = ArgumentInteger(a, n, 3);
    entry.character = ArgumentInteger(a, n, 4);
    if (entry.Configured())
        s.configuredMask = static_cast<uint8_t>(s.configuredMask | (1u << Icon));
    else
        s.configuredMask = static_cast<uint8_t>(s.configuredMask & ~(1u << Icon));
    return nullptr;
}

// The template argument picks which key list of the system data is replaced. No arguments leave
// the list alone, while a single 0 empties it.
template <KeyList SystemData::*List>
Result SystemKeyCommand(ScriptEngine& e, int n, Args& a) {
    if (n < 1) return nullptr;
    const std::vector<int32_t> values = Integers(a, n, 0);
    KeyListSetFromArray(ScriptEngineSystem(e).*List, values.data(), n);
    return nullptr;
}

// Pairs each script command name with its handler. AreaSetKeyInScript and KeySetScript are two
// names for the same one.
constexpr CommandBinding kInputAreaCommands[] = {
    {"AreaSetHistoryMode", FixedAreaCommand<kAreaHistoryMode>},
    {"AreaSetSkip", FixedAreaCommand<kAreaSkip>},
    {"AreaSetAlreadySkip", FixedAreaCommand<kAreaAlreadySkip>},
    {"AreaSetAutoMode", FixedAreaCommand<kAreaAutoMode>},
    {"AreaSetAutoModeExecute", FixedAreaCommand<kAreaAutoModeExecute>},
    {"AreaSetWindowErase", FixedAreaCommand<kAreaWindowErase>},
    {"AreaSetHistoryPageSize", HistoryPageSizeCommand},
    {"AreaSetSkipCheck", SkipCheckCommand},
    {"AreaSetAlreadySkipCheck", AlreadySkipCheckCommand},
    {"AreaSetMouseLeftScript", MouseLeftScriptCommand},
    {"AreaSetIndicate", IndicateCommand},
    {"AreaSetMouseAreaScript", MouseAreaScriptCommand},
    {"AreaSetKeyInScript", KeyInScriptCommand},
    {"KeySetScript", KeyInScriptCommand},
    {"SystemKeySetDecide", SystemKeyCommand<&SystemData::Decide>},
    {"SystemKeySetSelectPrev", SystemKeyCommand<&SystemData::SelectPrev>},
    {"SystemKeySetSelectNext", SystemKeyCommand<&SystemData::SelectNext>},
    {"SystemKeySetWindowErase", SystemKeyCommand<&SystemData::WindowErase>},
    {"SystemKeySetAutoMode", SystemKeyCommand<&SystemData::AutoMode>},
    {"SystemKeySetHistoryMode", SystemKeyCommand<&SystemData::HistoryMode>},
    {"SystemKeySetKeyInSkip", SystemKeyCommand<&SystemData::KeyInSkip>},
    {"SystemKeySetSkip", SystemKeyCommand<&SystemData::Skip>},
    {"IconSetAutoMode", IconSetCommand<kIconAutoMode>},
    {"IconSetAlreadySkip", IconSetCommand<kIconAlreadySkip>},
    {"IconSetSkip", IconSetCommand<kIconSkip>},
    {"IconSetAlready", IconSetCommand<kIconAlready>},
    {"SubMenuScript", SubMenuScriptCommand},
    {"AreaSetHistoryNext", FixedAreaCommand<kAreaHistoryNext>},
    {"AreaSetHistoryPrev", FixedAreaCommand<kAreaHistoryPrev>},
    {"AreaSetHistoryPageNext", FixedAreaCommand<kAreaHistoryPageNext>},
    {"AreaSetHistoryPagePrev", FixedAreaCommand<kAreaHistoryPagePrev>},
    {"AreaSetHistoryLast", FixedAreaCommand<kAreaHistoryLast>},
    {"AreaSetHistoryHead", FixedAreaCommand<kAreaHistoryHead>},
    {"AreaSetHistoryExit", FixedAreaCommand<kAreaHistoryExit>},
    {"AreaSetHistoryMouseR", FixedAreaCommand<kAreaHistoryMouseR>},
    {"AreaSetHistoryIndicate", HistoryIndicateCommand},
    {"AreaSetHistoryScrollBarH", ScrollBarAreaCommand<kAreaHistoryScrollBarH>},
    {"AreaSetHistoryScrollBarV", ScrollBarAreaCommand<kAreaHistoryScrollBarV>},
};

}  // namespace

// The span points to a constant static table, so it stays valid for the whole run of the program.
std::span<const CommandBinding> InputAreaCommands() {
    return kInputAreaCommands;
}

// Must run before the message code uses these hooks. Apart from ModeIconsSync, the functions set
// here are local to this source, so other code can reach them only through the hooks.
void InputAreasInstall() {
    MessageHooks& hooks = MessageHooksGlobal();
    hooks.modeIconsSync = &ModeIconsSync;
    hooks.alreadyIconShow = &AlreadyIconShow;
    hooks.areaButtonsAdd = &AreaButtonsAdd;
    hooks.areaButtonsRefresh = &AreaButtonsRefresh;
    hooks.areaButtonsRemove = &AreaButtonsRemove;
    hooks.scriptAreaScript = &ScriptAreaScript;
}

}  // namespace vexa
