/*
 * Runs a script's choice: reads the block after the choosing statement, lets the player pick from
 * it and moves the script to the picked body. SelectExecute builds one SelectRun on its stack and
 * hands it through the phases in a fixed order: Scan turns the case statements into selecter
 * items, sprites and interrupts, SystemAreasAdd numbers the mode buttons after them, and WaitLoop
 * alternates between waiting and running interrupt bodies. The id counter of the run ties it
 * together, since a choice's id gives its screen position, its result and its already-chosen flag.
 * Sprites belong to their layers, so the run rechecks its pointers after script code has run.
 */
#include "message/selection.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/frame_thread.h"
#include "core/system_data.h"
#include "graphics/font_slot.h"
#include "graphics/graphic_layer.h"
#include "graphics/layer_list_state.h"
#include "graphics/sprite.h"
#include "message/history.h"
#include "message/key_wait.h"
#include "message/message_state.h"
#include "message/modes.h"
#include "message/selecter.h"
#include "message/text_output.h"
#include "message/window_link.h"
#include "platform/messagebox.h"
#include "platform/threads.h"
#include "script/interpreter.h"
#include "script/script_commands.h"
#include "script/script_engine.h"
#include "script/script_frame.h"
#include "script/script_loader.h"

namespace vexa {

namespace {

// With kHighest, these form the rectangle of items that must match at any pointer position. Item
// rectangles are inclusive at both ends, so the extremes of the type leave no coordinate outside.
constexpr int32_t kLowest = std::numeric_limits<int32_t>::min();
constexpr int32_t kHighest = std::numeric_limits<int32_t>::max();
// What one scan keeps at most.
constexpr size_t kCreatedSpriteLimit = 256;
constexpr size_t kInterruptLimit = 256;
// Sizes the fixed operand and cell arrays of ScanEvaluate; a longer expression is reported and
// left unevaluated instead of overrunning them.
constexpr uint32_t kOperandLimit = 16;
constexpr uint32_t kSequenceLimit = 16;
// No case kind reads more arguments than this.
constexpr uint32_t kCaseArgumentLimit = 32;

// The values are positions in SystemData::selectSettings, so an entry inserted or moved here would
// make Setting read another setting.
enum SelectSetting : size_t {
    kNormalColor = 0,
    kFocusedColor = 1,
    kAlreadyNormalColor = 2,
    kAlreadyFocusedColor = 3,
    kSelectModeSetting = 4,
    kCursorLayer = 5,
    kCursorCharacter = 6,
    kSelectLayer = 7,
    kBaseX = 8,
    kBaseY = 9,
    kStepX = 10,
    kStepY = 11,
};

SystemData& Sys(ScriptEngine& engine) {
    return ScriptEngineSystem(engine);
}

// Loads the setting afresh on every call and keeps no copy, so two calls can differ if something
// stores a new value in between.
int32_t Setting(ScriptEngine& engine, SelectSetting which) {
    return Sys(engine).selectSettings[which].load();
}

// --- the already-chosen records ---

uint8_t* AlreadyRecord(const std::string& name, uint32_t size) {
    // Null when no provider is installed or when the provider gives none, so callers test the
    // pointer before they touch a byte.
    ScriptReadFlagsProvider provider = ScriptReadFlagsProviderGet();
    return provider ? provider(name, size) : nullptr;
}

// Choice group 7 uses two records: ".SELECTCOUNT:7" with 4 bytes holding a size, and ".SELECT:7"
// with that many bytes, one per choice id. Both names are keys into stored data, so a changed
// spelling would no longer find flags that were saved earlier.
std::string CountName(int32_t selectId) {
    return ".SELECTCOUNT:" + std::to_string(selectId);
}
std::string FlagsName(int32_t selectId) {
    return ".SELECT:" + std::to_string(selectId);
}

// Puts the number together byte by byte, lowest first, so the stored form doesn't depend on the
// machine. The bytes 2C 01 00 00 give 0x2C + 1 * 256 = 300; CountWrite is the exact inverse.
uint32_t CountRead(const uint8_t* record) {
    return static_cast<uint32_t>(record[0]) | (static_cast<uint32_t>(record[1]) << 8) |
           (static_cast<uint32_t>(record[2]) << 16) | (static_cast<uint32_t>(record[3]) << 24);
}
void CountWrite(uint8_t* record, uint32_t n) {
    for (int i = 0; i < 4; ++i) record[i] = static_cast<uint8_t>(n >> (8 * i));
}

// The byte count a count record holds, or 0 when it is missing or lies: a
// count above the limit comes from a damaged "Already.dat", and trusting it
// would make a flags record of that many bytes.
uint32_t CountOf(int32_t selectId, uint8_t** record) {
    *record = AlreadyRecord(CountName(selectId), 4);
    // The caller's pointer is set before this test, so a zero return with a null pointer means no
    // store, while a zero with a valid pointer means a record that can still be written.
    // SelectAlreadySet depends on that difference.
    if (!*record) return 0;
    const uint32_t n = CountRead(*record);
    if (n > kSelectAlreadyCountLimit) {
        std::fprintf(stderr,
                     "vexa: the read flags give choice %d a count of %u; its already-chosen "
                     "flags are taken as none\n",
                     selectId, n);
        // The record pointer stays set here, so the next SelectAlreadySet with a count above 0
        // treats the group as new and overwrites the bad number.
        return 0;
    }
    return n;
}

// --- the parts built elsewhere ---

void ModeIconsSync(ScriptEngine& engine) {
    ModeIconsSyncNow(engine);
}

// An installed hook decides alone: when it returns false, the script kept in the message state
// isn't tried. Without a hook, an empty script name means there is no sub-menu, and the outputs
// are left as they were.
bool SubMenuScriptGet(ScriptEngine& engine, std::string* script, int32_t* flags) {
    if (auto subMenu = MessageHooksGlobal().subMenuScript) return subMenu(engine, script, flags);
    const MessageState& state = MessageStateOf(engine);
    if (state.subMenuScript.empty()) return false;
    *script = state.subMenuScript;
    *flags = static_cast<int32_t>(state.subMenuValue);
    return true;
}

void TemporarySaveWrite(ScriptEngine& engine) {
    if (auto save = MessageHooksGlobal().saveTemporary) {
        save(engine);
    } else {
        MessageNotBuilt("writing the temporary save \"savedata.---\"");
    }
}

bool ScriptCall(ScriptEngine& engine, const std::string& script) {
    if (auto call = MessageHooksGlobal().scriptCallFile) return call(engine, script);
    return ScriptCallFile(engine, script);
}

void SoundNotBuilt() {
    MessageNotBuilt("the focus and decide sounds of choices (sound slots)");
}

// --- one run of SelectExecute ---

struct SelectInterrupt {
    int32_t kind = 0;  // 1 time-out, 2 TimeInterrupt, 3 IntervalInterrupt
    int32_t due = 0;   // ms after the wait starts
    // Stays 0 for the kinds that happen once; for kind 3 WaitLoop adds it to `due` after each run
    // of the body.
    int32_t interval = 0;
    int32_t body = 0;  // the body's "{"
    int32_t end = 0;   // its "}", found when the body runs
};

struct CreatedSprite {
    int32_t layer = 0;
    Sprite* sprite = nullptr;
};

// Everything one SelectExecute call works on. It borrows the engine and the frame, so both must
// outlive it. A choice made by a script called from an interrupt body gets a SelectRun of its own,
// which keeps the two id counters and interrupt tables apart.
struct SelectRun {
    SelectRun(ScriptEngine& e, ScriptFrame& f)
        : engine(e), data(Sys(e)), frame(f), selecter(&data) {}

    ScriptEngine& engine;
    // Must be declared before `selecter`: members are initialised in declaration order, and the
    // selecter is constructed with the address of this object.
    SystemData& data;
    ScriptFrame& frame;
    classSelecter selecter;
    uint32_t mode = 0;  // the selection mode: 1 Select, 2 MouseSelect
    // Statements that can't be chosen also take a number, among them TimeInterrupt and
    // AlreadyIndicatePreceding. A block of Case, TimeInterrupt, Case gives its choices the ids 0
    // and 2, hence the results 1 and 3. Changing which statements count would shift the results
    // that scripts test and the flags already stored.
    int32_t ids = 0;    // the id counter
    // Describes the case statement that last called AlreadyCompute. AlreadyIndicatePreceding reads
    // it afterwards, so it must survive from one statement to the next.
    uint8_t already = 0;
    // Position of the latest text choice, kept for an AlreadyIndicatePreceding that gives no
    // position. Cases of the other kinds leave it alone.
    int32_t lastX = 0, lastY = 0;
    int32_t tag = 1;
    // Null when the configured layer doesn't exist. TextAdd and PictureAdd then return no sprite,
    // but the items are still created.
    GraphicLayer* selectLayer = nullptr;
    bool selectLayerMissingSaid = false;
    bool spriteLimitSaid = false;
    bool interruptLimitSaid = false;
    // Borrowed pointers: the layers own the sprites. The layer is remembered by number, not by
    // address, so a layer deleted by an interrupt body shows up as a failed lookup.
    std::vector<CreatedSprite> sprites;
    // From WaitLoop's `pending` index onwards this is kept sorted by due time; entries before that
    // index are finished.
    std::vector<SelectInterrupt> interrupts;
    // the statement being scanned, for messages
    const char* command = "";
};

GraphicLayer* LayerFind(SelectRun& run, int32_t number) {
    return MessageLayerFind(run.engine, number);
}

// The current text window: where the choices take their colour and font.
GraphicLayer* TextWindow(SelectRun& run) {
    return TextOutputLayer(run.engine);
}

int32_t FontHeight(GraphicLayer* window) {
    if (!window) return 0;
    const FontSlot* slot = FontSlotGet(window->fontSlot);
    return slot ? slot->font.height : 0;
}

// Ties a sprite to this run so that it gets the tag, the animation start and the deletion at the
// end. The layer must not be null when a sprite is given; a null sprite is refused without
// recording anything.
bool RecordSprite(SelectRun& run, GraphicLayer* layer, Sprite* sprite) {
    if (!sprite) return false;
    run.sprites.push_back({layer->number, sprite});
    return true;
}

bool RoomForSprite(SelectRun& run) {
    // Counts pictures and texts together. The message is printed once per choice, while the
    // refusal repeats for each further sprite.
    if (run.sprites.size() < kCreatedSpriteLimit) return true;
    if (!run.spriteLimitSaid) {
        std::fprintf(stderr,
                     "vexa: %s: a choice shows at most %zu pictures; the rest are left out\n",
                     run.frame.name.c_str(), kCreatedSpriteLimit);
        run.spriteLimitSaid = true;
    }
    return false;
}

// A sprite of character `character` of the source layer's picture on the
// display layer; null when either layer is missing or the character is not
// in the picture.
Sprite* PictureAdd(SelectRun& run, GraphicLayer* display, GraphicLayer* source, int32_t character,
                   int32_t x, int32_t y, bool visible) {
    // The room test stands last, so the limit message appears only for a picture that could
    // otherwise have been made. A negative character is the normal way for a script to ask for no
    // picture.
    if (!display || !source || character < 0 || !RoomForSprite(run)) return nullptr;
    auto sprite = std::make_unique<Sprite>();
    // On failure the unique_ptr still owns the sprite and frees it; ownership moves to the layer
    // only in the next step, and the raw pointer is good for as long as the layer keeps the
    // sprite.
    if (!SpriteSet(*sprite, source->image, character, x, y, 0, visible ? 1 : 0)) return nullptr;
    Sprite* added = display->SpriteAdd(std::move(sprite));
    RecordSprite(run, display, added);
    return added;
}

// A string sprite on the select layer, visible or left hidden.
Sprite* TextAdd(SelectRun& run, const char* text, uint32_t color, int32_t x, int32_t y,
                bool visible) {
    GraphicLayer* layer = run.selectLayer;
    if (!layer || !RoomForSprite(run)) return nullptr;
    // Font and effects come from the text window, although the sprite goes onto the select layer.
    // Without a window the text uses font slot 0, no effect and the default shadow and border
    // colours.
    GraphicLayer* window = TextWindow(run);
    const int32_t slot = window ? window->fontSlot : 0;
    const int32_t effect = window ? window->textEffect : 0;
    const uint32_t shadow = window ? window->shadowColor : kColorUseDefault;
    const uint32_t border = window ? window->borderColor : kColorUseDefault;
    Sprite* sprite = layer->StringAdd(text, slot, color, x, y, effect, shadow, border);
    if (!RecordSprite(run, layer, sprite)) return nullptr;
    if (visible) SelecterSpriteShow(sprite);
    return sprite;
}

// A choice colour: the setting, or the text window's colour when it is -1.
uint32_t ColorOf(SelectRun& run, int32_t setting) {
    // Only -1 stands for "not set"; any other negative number passes through as colour bits. With
    // neither a setting nor a text window the choice is drawn in white.
    if (setting != -1) return static_cast<uint32_t>(setting);
    GraphicLayer* window = TextWindow(run);
    return window ? window->textColor : 0xFFFFFFu;
}

void GraphicLayerErrorBox(SelectRun& run, const char* what, const char* command, int32_t layer,
                          int32_t id) {
    char text[512];
    // The buffer is fixed, and snprintf cuts a long text short and still ends it with a zero. The
    // id is printed one higher because scripts count choices from 1, as the result of
    // SelectExecute does.
    std::snprintf(text, sizeof text,
                  "%s\n\nCommand[%s]\nScripte[%s]\n\nGraphicLayerNumber[%d]\nSelectLine[%d]", what,
                  command, run.frame.name.c_str(), layer, id + 1);
    platform::MessageBoxShow(text, "Graphic Layer Error", platform::MbButtons::Ok,
                             platform::MbIcon::Stop);
}

// The layer checks of MouseCase, MouseCase2 and AlreadyIndicatePreceding.
void LayersCheck(SelectRun& run, const char* command, int32_t display, int32_t source, int32_t id) {
    // Only reports: the scan goes on after the box. PictureAdd then returns null for the missing
    // layer, so the case remains choosable by its rectangle without a picture.
    if (!LayerFind(run, display)) {
        GraphicLayerErrorBox(run, "Display Graphic Layer Not Found", command, display, id);
    }
    if (!LayerFind(run, source)) {
        GraphicLayerErrorBox(run, "Sprite Base Graphic Layer Not Found", command, source, id);
    }
}

// The arguments of one case statement, read without running it.
struct CaseArguments {
    std::vector<ScriptOperand> items;
    // How many arguments the script wrote, which can exceed the number held in `items`. The
    // scanners compare it with a length to learn which optional groups are present.
    uint32_t count = 0;
    // A missing argument and one that isn't an integer both read as 0. Since 0 is also a valid
    // character number, callers check `count` before they use an optional picture argument.
    int32_t Int(uint32_t k) const {
        return k < items.size() && items[k].kind == ScriptArgumentKind::kInteger ? items[k].integer
                                                                                 : 0;
    }
    // An unset String or a temporary with no value reads as "".
    const char* Text(uint32_t k) const {
        if (k >= items.size()) return "";
        const ScriptOperand& o = items[k];
        const bool text =
            o.kind == ScriptArgumentKind::kText || o.kind == ScriptArgumentKind::kWord;
        return text && o.text ? o.text : "";
    }
};

CaseArguments CaseArgumentsRead(SelectRun& run, int32_t pc, uint32_t n) {
    CaseArguments a;
    a.count = n;
    const uint32_t read = std::min(n, kCaseArgumentLimit);
    a.items.reserve(read);
    for (uint32_t k = 0; k < read; ++k) {
        // A statement lies in the code as its command, its argument count and then the arguments.
        // With pc 40 and n 3 the arguments are the words 42 to 44. Scan has already checked that
        // all n words are inside the code.
        a.items.push_back(ScriptOperandResolve(
            run.engine, run.frame, run.frame.script.code[static_cast<size_t>(pc) + 2 + k]));
    }
    return a;
}

// Decides whether this choice was taken before, from one of two sources. With SelectIDAutoSet the
// answer is the read flag at the body's position, which SelectExecute sets when the body is
// chosen; otherwise it is the stored flag of the group named by the frame's select id. With
// neither, the choice counts as new.
void AlreadyCompute(SelectRun& run, int32_t id, int32_t body) {
    ScriptFrame& f = run.frame;
    if (run.data.SelectIDAutoSet.load()) {
        run.already = f.readFlags && body >= 0 && static_cast<uint32_t>(body) < f.readFlagCount &&
                      f.readFlags[body] != 0;
    } else if (f.selectIdSet) {
        run.already = SelectAlreadyCheck(f.selectId, id) ? 1 : 0;
    } else {
        run.already = 0;
    }
}

void SoundsSet(SelectItem&, const CaseArguments& a, uint32_t focusAt, uint32_t decideAt) {
    if ((a.count > focusAt && a.Int(focusAt) >= 0) || (a.count > decideAt && a.Int(decideAt) >= 0))
        SoundNotBuilt();
}

void Flags(SelectItem& item, int32_t flags, bool hover) {
    // Without this return, a -1 meaning "no flags" would switch on every flag, because all its
    // bits are set. A value of 12 is 4 + 8: the item can't be decided and the previous and next
    // keys pass over it.
    if (flags < 0) return;
    if (flags & 1) item.selectCursor = 0;
    if (flags & 4) item.notDecidable = 1;
    if (flags & 8) item.skipped = 1;
    if (hover && (flags & 64)) item.decideOnHover = 1;
    if (flags & 128) item.continuousFocusSound = 1;
}

// Case and Case2; `base` is where the text stands (0 or 1).
void TextChoice(SelectRun& run, const CaseArguments& a, uint32_t base, int32_t body) {
    // The number is taken before anything can go wrong, so a choice whose layer is missing still
    // counts and the later choices keep their results.
    const int32_t id = run.ids++;
    GraphicLayer* layer = run.selectLayer;
    if (!layer && !run.selectLayerMissingSaid) {
        // Without its layer the choice has no pen to stand at: it is placed
        // as on a layer at (0, 0) and drawn nowhere, so it can still be made.
        std::fprintf(stderr,
                     "vexa: %s: the select layer %d does not exist; its text choices are not "
                     "shown\n",
                     run.frame.name.c_str(), Setting(run.engine, kSelectLayer));
        run.selectLayerMissingSaid = true;
    }
    const int32_t stepX = Setting(run.engine, kStepX);
    const int32_t stepY = Setting(run.engine, kStepY);
    const int32_t penX = layer ? layer->penX : 0;
    const int32_t penY = layer ? layer->penY : 0;
    // The row is the id times the step, from the pen and the base. With id 2, step 30, pen 100 and
    // base 10, y is 2 * 30 + 100 + 10 = 170. The product is made in 64 bits, as a script's step
    // could overflow 32. A statement that took an id without showing text therefore leaves a gap
    // in the rows.
    int32_t x = AddSaturated(static_cast<int64_t>(id) * stepX + penX, Setting(run.engine, kBaseX));
    int32_t y = AddSaturated(static_cast<int64_t>(id) * stepY + penY, Setting(run.engine, kBaseY));
    // A position in the script replaces the computed one only when both coordinates are 0 or more.
    // One negative value keeps the computed pair, so a script can pass -1, -1 to reach the later
    // arguments.
    if (a.count >= base + 3 && a.Int(base + 1) >= 0 && a.Int(base + 2) >= 0) {
        x = a.Int(base + 1);
        y = a.Int(base + 2);
    }

    SelectItem* item = run.selecter.ItemAdd(id);
    // The index of the word after the statement, where the body starts. SelectExecute continues
    // the script there when this item is chosen.
    item->codePosition = static_cast<uint32_t>(body);
    if (a.count >= base + 7) {
        SelectItemRectSet(*item, a.Int(base + 3), a.Int(base + 4), a.Int(base + 5),
                          a.Int(base + 6));
    } else {
        // Sprites are placed relative to their layer, but items are hit in game coordinates, so
        // the layer's own position is added to the rectangles worked out here. A rectangle written
        // in the script is taken as it stands.
        const int32_t px = layer ? static_cast<int32_t>(layer->x) : 0;
        const int32_t py = layer ? static_cast<int32_t>(layer->y) : 0;
        const SurfaceRect text = layer ? layer->textRect : SurfaceRect{};
        // With a usable text area the row reaches from 5 above the text to one step below it. For
        // a layer at 0, y 170 and step 30, that is 165 to 200, and the right edge is the text
        // area's.
        if (text.right > text.left && text.bottom > text.top) {
            SelectItemRectSet(*item, px, AddSaturated(py + static_cast<int64_t>(y), -5),
                              AddSaturated(text.right, px),
                              AddSaturated(py + static_cast<int64_t>(y), stepY));
        } else {
            // Without a text area the margin is half a step on both sides: y 170 and step 30 give
            // h = 15, so 155 to 215. The width comes from the layer's picture, or from the game's
            // width when the picture is missing or empty.
            const int32_t h = stepY / 2;
            const int32_t width = layer && layer->image && layer->image->width >= 1
                                      ? layer->image->width
                                      : run.data.gameWidth.load();
            SelectItemRectSet(*item, px, AddSaturated(py + static_cast<int64_t>(y), -h),
                              AddSaturated(width, px),
                              AddSaturated(py + static_cast<int64_t>(y) + stepY, h));
        }
    }
    SoundsSet(*item, a, base + 7, base + 8);
    item->selectCursor = 1;
    // Must come before the colours are picked, since they depend on `already`.
    AlreadyCompute(run, id, body);

    const uint32_t mode = static_cast<uint32_t>(Setting(run.engine, kSelectModeSetting));
    const char* text = a.Text(base);
    // Mode 0 shows the same text twice, in a normal and a focused colour. Mode 2 shows it once and
    // uses a cursor picture for the focus. Any other mode leaves the item without sprites, though
    // it can still be chosen.
    if (mode == 0) {
        uint32_t normal = ColorOf(run, Setting(run.engine, kNormalColor));
        uint32_t focused = ColorOf(run, Setting(run.engine, kFocusedColor));
        if (run.already) {
            // Each already-chosen colour replaces its partner on its own; -1 keeps the ordinary
            // colour. A script can thus mark old choices in the normal state only.
            if (Setting(run.engine, kAlreadyNormalColor) != -1)
                normal = static_cast<uint32_t>(Setting(run.engine, kAlreadyNormalColor));
            if (Setting(run.engine, kAlreadyFocusedColor) != -1)
                focused = static_cast<uint32_t>(Setting(run.engine, kAlreadyFocusedColor));
        }
        // Both texts stand at the same place and only the normal one starts visible.
        item->normalSprite = TextAdd(run, text, normal, x, y, true);
        item->focusedSprite = TextAdd(run, text, focused, x, y, false);
    } else if (mode == 2) {
        item->normalSprite =
            TextAdd(run, text, ColorOf(run, Setting(run.engine, kNormalColor)), x, y, true);
        GraphicLayer* cursor = LayerFind(run, Setting(run.engine, kCursorLayer));
        item->focusedSprite =
            PictureAdd(run, layer, cursor, Setting(run.engine, kCursorCharacter), x, y, false);
    }
    run.lastX = x;
    run.lastY = y;
}

void MouseCaseScan(SelectRun& run, const CaseArguments& a, int32_t body) {
    // Leaves before an id is taken, so a case that is left out doesn't shift the numbers of those
    // after it.
    if (a.count < 4) {
        std::fprintf(stderr, "vexa: %s: MouseCase needs a rectangle; the case is left out\n",
                     run.frame.name.c_str());
        return;
    }
    const int32_t id = run.ids++;
    SelectItem* item = run.selecter.ItemAdd(id);
    item->codePosition = static_cast<uint32_t>(body);
    SelectItemRectSet(*item, a.Int(0), a.Int(1), a.Int(2), a.Int(3));
    item->selectCursor = 1;
    // The arguments are: 0 to 3 the rectangle, 4 the display layer, 5 the source layer, 6 and 7
    // the position, 8 and 9 the normal and focused characters, 10 and 11 the sounds, 12 the flags.
    // The pictures are made only when the whole group up to 9 is there.
    if (a.count >= 10) {
        const int32_t normal = a.Int(8), focused = a.Int(9);
        if (normal >= 0 || focused >= 0) LayersCheck(run, "MouseCase", a.Int(4), a.Int(5), id);
        GraphicLayer* display = LayerFind(run, a.Int(4));
        GraphicLayer* source = LayerFind(run, a.Int(5));
        item->normalSprite = PictureAdd(run, display, source, normal, a.Int(6), a.Int(7), true);
        item->focusedSprite = PictureAdd(run, display, source, focused, a.Int(6), a.Int(7), false);
    }
    SoundsSet(*item, a, 10, 11);
    // Has to follow the line that sets selectCursor, because flag 1 clears it again.
    if (a.count >= 13) Flags(*item, a.Int(12), true);
    AlreadyCompute(run, id, body);
}

// MouseCase2 and MouseCase2Already.
void MouseCase2Scan(SelectRun& run, const CaseArguments& a, int32_t body, bool withAlready) {
    // The already form needs all 15 because it may read the second set of pictures at 12 to 14.
    // The plain form needs only the on/off value and the rectangle.
    if (a.count < (withAlready ? 15u : 5u)) {
        std::fprintf(stderr, "vexa: %s: %s needs %s; the case is left out\n",
                     run.frame.name.c_str(), withAlready ? "MouseCase2Already" : "MouseCase2",
                     withAlready ? "15 arguments" : "a rectangle");
        return;
    }
    const int32_t id = run.ids++;
    SelectItem* item = run.selecter.ItemAdd(id);
    item->codePosition = static_cast<uint32_t>(body);
    SelectItemRectSet(*item, a.Int(1), a.Int(2), a.Int(3), a.Int(4));
    // A case switched off still gets its item and its number, so the other choices keep theirs.
    // Case2 behaves differently: with a first argument of 0 it takes no number at all.
    const bool enabled = a.Int(0) != 0;
    item->selectCursor = enabled ? 1 : 0;
    item->disabled = enabled ? 0 : 1;
    AlreadyCompute(run, id, body);
    if (a.count >= 12) {
        // Arguments 9 to 11 are the normal, focused and disabled characters, and 12 to 14 the same
        // three for a choice made before. In the plain form 12 to 14 hold sounds and flags, so the
        // shift depends on `withAlready` as well.
        const uint32_t from = withAlready && run.already ? 12 : 9;
        const int32_t normal = a.Int(from), focused = a.Int(from + 1), disabled = a.Int(from + 2);
        if (!withAlready && (normal >= 0 || focused >= 0 || disabled >= 0))
            LayersCheck(run, "MouseCase", a.Int(5), a.Int(6), id);
        GraphicLayer* display = LayerFind(run, a.Int(5));
        GraphicLayer* source = LayerFind(run, a.Int(6));
        const int32_t x = a.Int(7), y = a.Int(8);
        // Exactly one of the normal and disabled pictures starts visible, depending on `enabled`;
        // the focused one waits hidden.
        item->normalSprite = PictureAdd(run, display, source, normal, x, y, enabled);
        item->focusedSprite = PictureAdd(run, display, source, focused, x, y, false);
        item->disabledSprite = PictureAdd(run, display, source, disabled, x, y, !enabled);
    }
    if (withAlready) {
        SoundsSet(*item, a, 15, 16);
    } else {
        SoundsSet(*item, a, 12, 13);
        // Deciding on hover is kept from this statement, both by clearing bit 64 and by the last
        // argument. A -1 becomes -65, still negative, so it goes on meaning no flags.
        if (a.count >= 15) Flags(*item, a.Int(14) & ~64, false);
    }
}

void MouseKeyCaseScan(SelectRun& run, const CaseArguments& a, int32_t body) {
    const int32_t button = a.Int(0);
    // The button numbers 1 to 5 are left, right, middle, wheel up and wheel down. A missing
    // argument reads as 0 and is dropped here too, before an id is taken.
    if (a.count < 1 || button < 1 || button > 5) return;
    if (a.count >= 2 && a.count <= 4) {
        std::fprintf(stderr,
                     "vexa: %s: MouseKeyCase with %u arguments has half a rectangle; the case is "
                     "left out\n",
                     run.frame.name.c_str(), a.count);
        return;
    }
    const int32_t id = run.ids++;
    SelectItem* item = run.selecter.ItemAdd(id);
    item->codePosition = static_cast<uint32_t>(body);
    if (a.count >= 5) {
        SelectItemRectSet(*item, a.Int(1), a.Int(2), a.Int(3), a.Int(4));
    } else {
        // Without a rectangle the button counts wherever the pointer is.
        SelectItemRectSet(*item, kLowest, kLowest, kHighest, kHighest);
    }
    SelectItemMouseSet(*item, button);
    if (a.count >= 11) {
        GraphicLayer* display = LayerFind(run, a.Int(5));
        GraphicLayer* source = LayerFind(run, a.Int(6));
        item->normalSprite = PictureAdd(run, display, source, a.Int(9), a.Int(7), a.Int(8), true);
        item->focusedSprite =
            PictureAdd(run, display, source, a.Int(10), a.Int(7), a.Int(8), false);
    }
    SoundsSet(*item, a, 11, 12);
    // Bit 32 lets a button decide by its held state. The sign is tested first because a -1
    // contains that bit as well.
    if (a.count >= 14 && a.Int(13) >= 0 && (a.Int(13) & 32)) item->held = 1;
    AlreadyCompute(run, id, body);
}

void KeyTableCaseScan(SelectRun& run, const CaseArguments& a, int32_t body) {
    if (a.count < 1 || a.Int(0) == 0) return;
    // Starts as zeros, so a short sequence is padded at its end as SelectItemKeySequenceSet
    // expects. The script's order, oldest key first, is passed on unchanged; keys after the
    // sixteenth are ignored.
    std::array<uint32_t, 16> keys{};
    for (uint32_t k = 0; k < std::min(a.count, kSequenceLimit); ++k)
        keys[k] = static_cast<uint32_t>(a.Int(k));
    const int32_t id = run.ids++;
    SelectItem* item = run.selecter.ItemAdd(id);
    item->codePosition = static_cast<uint32_t>(body);
    SelectItemKeySequenceSet(*item, keys);
    AlreadyCompute(run, id, body);
}

// Base of the statements that only show something. The item is disabled and passed over by the
// previous and next keys, yet it takes an id, so it moves the results of the choices after it.
SelectItem* IndicatorAdd(SelectRun& run, int32_t kind, int32_t body) {
    SelectItem* item = run.selecter.ItemAdd(run.ids++);
    item->codePosition = static_cast<uint32_t>(body);
    SelectItemRectSet(*item, kLowest, kLowest, kHighest, kHighest);
    // Written after SelectItemRectSet, so this kind stands whatever that call stores in the item.
    item->kind = kind;
    item->disabled = 1;
    item->skipped = 1;
    return item;
}

void IndicateCaseScan(SelectRun& run, const CaseArguments& a, int32_t body) {
    if (a.count < 4) {
        std::fprintf(stderr, "vexa: %s: IndicateCase needs a rectangle; the case is left out\n",
                     run.frame.name.c_str());
        return;
    }
    SelectItem* item = IndicatorAdd(run, kSelectHover, body);
    // The four edges are written directly, which replaces the unbounded rectangle of IndicatorAdd
    // and leaves the hover kind untouched.
    item->left = a.Int(0);
    item->top = a.Int(1);
    item->right = a.Int(2);
    item->bottom = a.Int(3);
    if (a.count >= 10) {
        GraphicLayer* display = LayerFind(run, a.Int(4));
        GraphicLayer* source = LayerFind(run, a.Int(5));
        item->normalSprite = PictureAdd(run, display, source, a.Int(8), a.Int(6), a.Int(7), true);
        item->focusedSprite = PictureAdd(run, display, source, a.Int(9), a.Int(6), a.Int(7), false);
    }
    if (a.count >= 11 && a.Int(10) >= 0) SoundNotBuilt();
}

void IndicateUsualCaseScan(SelectRun& run, const CaseArguments& a, int32_t body) {
    SelectItem* item = IndicatorAdd(run, kSelectHover, body);
    // The rectangle stays unbounded here, and there is only a focused picture. The arguments are
    // display layer, source layer, x, y and character.
    if (a.count >= 5) {
        GraphicLayer* display = LayerFind(run, a.Int(0));
        GraphicLayer* source = LayerFind(run, a.Int(1));
        item->focusedSprite = PictureAdd(run, display, source, a.Int(4), a.Int(2), a.Int(3), false);
    }
    if (a.count >= 6 && a.Int(5) >= 0) SoundNotBuilt();
}

// The indicator shows only after the delay: an empty frame of that length
// stands before the character's own frames.
void IndicateUsualTimeCaseScan(SelectRun& run, const CaseArguments& a, int32_t body) {
    SelectItem* item = IndicatorAdd(run, kSelectHover, body);
    if (a.count >= 6) {
        GraphicLayer* display = LayerFind(run, a.Int(1));
        GraphicLayer* source = LayerFind(run, a.Int(2));
        const int32_t character = a.Int(5);
        Surface* picture = source ? source->image.get() : nullptr;
        // The character comes from the script and indexes the picture's tables just below, so it
        // is checked against the number of characters first.
        if (display && picture && character >= 0 && character < picture->cells.CharacterCount() &&
            RoomForSprite(run)) {
            const CharacterTable& cells = picture->cells;
            const int32_t first = cells.firstRecord[static_cast<size_t>(character)];
            const int32_t count = cells.recordCount[static_cast<size_t>(character)];
            // Starts with one empty frame that lasts for the delay, then appends the character's
            // own records. A delay of 500 before a character of 3 records makes 4 frames. The
            // first frame takes its mode from the character, as that mode is also handed to the
            // sprite.
            std::vector<FrameRecord> frames(1);
            frames[0].duration = a.Int(0);
            if (count >= 1) frames[0].mode = cells.records[static_cast<size_t>(first)].mode;
            frames.insert(frames.end(), cells.records.begin() + first,
                          cells.records.begin() + first + count);
            auto sprite = std::make_unique<Sprite>();
            if (SpriteSetFrames(*sprite, picture, a.Int(3), a.Int(4), frames.data(), frames[0].mode,
                                1, static_cast<int32_t>(frames.size()))) {
                // The sprite is built from the bare picture pointer, so it keeps its own share of
                // the image; otherwise the picture could be released while the sprite still draws
                // from it.
                sprite->surfaceOwner = source->image;
                Sprite* added = display->SpriteAdd(std::move(sprite));
                RecordSprite(run, display, added);
                item->focusedSprite = added;
            }
        }
    }
    if (a.count >= 7 && a.Int(6) >= 0) SoundNotBuilt();
}

void IndicateStringScan(SelectRun& run, const CaseArguments& a, bool centred) {
    // These texts are made only in mode 0, where choices are shown as plain text. They create no
    // item and take no number.
    if (Setting(run.engine, kSelectModeSetting) != 0 || a.count < 3) return;
    Sprite* sprite = TextAdd(run, a.Text(0), ColorOf(run, Setting(run.engine, kNormalColor)),
                             a.Int(1), a.Int(2), false);
    if (!sprite) return;
    // The width is known only once the string sprite exists, so the text is added hidden, moved
    // and then shown. With x 320 and a width of 100 it ends at 270, and the player doesn't see it
    // jump.
    if (centred) sprite->x = AddSaturated(sprite->x, -(sprite->width / 2));
    SelecterSpriteShow(sprite);
}

void InterruptAdd(SelectRun& run, int32_t kind, int32_t due, int32_t interval, int32_t body) {
    if (run.interrupts.size() >= kInterruptLimit) {
        if (!run.interruptLimitSaid) {
            std::fprintf(stderr,
                         "vexa: %s: a choice runs at most %zu interrupts; the rest are left out\n",
                         run.frame.name.c_str(), kInterruptLimit);
            run.interruptLimitSaid = true;
        }
        return;
    }
    run.interrupts.push_back({kind, due, interval, body, body});
}

void IntervalInterruptScan(SelectRun& run, const CaseArguments& a, int32_t body) {
    const int32_t ms = a.Int(0);
    // Counted before the interval is checked, so a wrong interval doesn't renumber the choices
    // below it.
    run.ids++;
    if (ms <= 0) {
        // Repeating every 0 ms or less would never let the player choose:
        // the body runs once, at once.
        std::fprintf(stderr,
                     "vexa: %s: IntervalInterrupt(%d) needs an interval above 0; its body runs "
                     "once\n",
                     run.frame.name.c_str(), ms);
        InterruptAdd(run, 2, ms, 0, body);
        return;
    }
    InterruptAdd(run, 3, ms, ms, body);
}

void AlreadyIndicatePrecedingScan(SelectRun& run, const CaseArguments& a) {
    // Takes its number even when the argument count is wrong and nothing is shown.
    const int32_t id = run.ids++;
    if (a.count != 4 && a.count != 6) return;
    const int32_t displayNumber = a.Int(0), sourceNumber = a.Int(1);
    if (displayNumber >= 0 || sourceNumber >= 0)
        LayersCheck(run, "AlreadyIndicatePreceding", displayNumber, sourceNumber, id);
    const bool placed = a.count == 6;
    const int32_t x = placed ? a.Int(2) : run.lastX;
    const int32_t y = placed ? a.Int(3) : run.lastY;
    // With 4 arguments the characters are at 2 and 3 and the place is that of the last text
    // choice; with 6 the place is at 2 and 3 and the characters at 4 and 5. The second character
    // of the pair is for a choice made before. `already` still describes the case above, because
    // this statement doesn't compute it anew.
    const int32_t character = run.already ? a.Int(placed ? 5 : 3) : a.Int(placed ? 4 : 2);
    PictureAdd(run, LayerFind(run, displayNumber), LayerFind(run, sourceNumber), character, x, y,
               true);
}

void TogetherIndicateCaseScan(SelectRun& run, const CaseArguments& a, int32_t body) {
    // A companion has no trigger arguments: the script gives two layers, a position and the normal
    // and focused characters.
    SelectItem* item = IndicatorAdd(run, kSelectCompanion, body);
    if (a.count >= 6) {
        GraphicLayer* display = LayerFind(run, a.Int(0));
        GraphicLayer* source = LayerFind(run, a.Int(1));
        item->normalSprite = PictureAdd(run, display, source, a.Int(4), a.Int(2), a.Int(3), true);
        item->focusedSprite = PictureAdd(run, display, source, a.Int(5), a.Int(2), a.Int(3), false);
    }
}

void KeyOverScan(SelectRun& run, int32_t body, bool previous) {
    // An item without a picture that is marked to be decided when the previous or next keys reach
    // it. Its codePosition makes it run a body like a visible choice.
    SelectItem* item = run.selecter.ItemAdd(run.ids++);
    item->codePosition = static_cast<uint32_t>(body);
    SelectItemRectSet(*item, 0, 0, 0, 0);
    if (previous) {
        item->decideWhenReachedPrev = 1;
    } else {
        item->decideWhenReachedNext = 1;
    }
}

// --- "=" statements met by the scan ---

void CalculateToStringBox() {
    platform::MessageBoxShow("Select Calculate To String", "Select Error", platform::MbButtons::Ok,
                             platform::MbIcon::Stop);
}

// Stores the result of a "=" found between the cases. What the target record is decides the route:
// temporaries take a number or a text, while the other targets take numbers only and answer a text
// with an error box.
void ScanStore(SelectRun& run, uint32_t target, const Value& v) {
    ScriptFrame& f = run.frame;
    ScriptRecord* record = ScriptRecordAt(f, target);
    if (!record || v.kind == kValueNone) return;
    switch (record->type) {
        case kRecordTemporary:
        case kRecordTemporaryInteger:
        case kRecordTemporaryText: {
            // The offset comes from the compiled file, so it is checked before it is used as an
            // index.
            if (record->valueOffset >= f.temps.size()) return;
            Value& slot = f.temps[record->valueOffset];
            slot.kind = v.kind;
            slot.integer = v.kind == kValueInteger ? v.integer : 0;
            slot.text = v.kind == kValueText ? v.text : std::string();
            // The record takes on the type of the value just stored, so a temporary can change
            // between number and text, and a later read picks the matching half of the slot.
            record->type = v.kind == kValueInteger ? kRecordTemporaryInteger : kRecordTemporaryText;
            return;
        }
        case kRecordNamedCell:
        case kRecordIntegerLiteral:
            if (v.kind == kValueText) {
                CalculateToStringBox();
            } else {
                ScriptDataCellSet(f.script, record->valueOffset, v.integer);
            }
            return;
        case kRecordIndexedInteger: {
            if (v.kind == kValueText) {
                CalculateToStringBox();
                return;
            }
            const char* name = ScriptDataText(f, record->nameOffset);
            const ScriptVariable which = name ? ScriptVariableOf(name) : ScriptVariable::kNone;
            int32_t index = 0;
            // The index of the flag is itself a data cell, read at this moment; a script can
            // therefore set the index in one statement of the block and use it in the next.
            if (!ScriptDataCellGet(f.script, record->aux, &index)) return;
            if (which != ScriptVariable::kFlag && which != ScriptVariable::kGlobalFlag) return;
            if (int32_t* cell =
                    ScriptFlagCell(run.engine, which == ScriptVariable::kGlobalFlag, index)) {
                *cell = v.integer;
            } else {
                std::fprintf(stderr, "vexa: %s: Flag index %d is out of range in a choice\n",
                             f.name.c_str(), index);
            }
            return;
        }
        default:
            // A text variable takes no number here, and a text goes only
            // into a temporary.
            if (v.kind == kValueText) CalculateToStringBox();
            return;
    }
}

void ScanEvaluate(SelectRun& run, int32_t pc, uint32_t n, uint32_t target) {
    ScriptFrame& f = run.frame;
    if (n > kOperandLimit) {
        std::fprintf(stderr,
                     "vexa: %s: an expression of %u operands inside a choice is not worked out "
                     "(at most %u)\n",
                     f.name.c_str(), n, kOperandLimit);
        return;
    }
    std::array<ScriptOperand, kOperandLimit> operands;
    // The arguments passed to ScriptEvaluate point into this array and into `operands`, so both
    // must stay alive and in place until that call has returned.
    std::array<int32_t, kOperandLimit> cells{};
    ScriptArguments arguments;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t word = f.script.code[static_cast<size_t>(pc) + 2 + k];
        operands[k] = ScriptOperandResolve(run.engine, f, word);
        ScriptArgument& item = arguments.items[k];
        // The evaluator tells operators from operands, and numbers from
        // texts, by what each argument was written as.
        if (const ScriptRecord* record = ScriptRecordAt(f, word)) {
            item.recordType = record->type;
            item.recordIndex = word;
        }
        item.kind = operands[k].kind;
        if (item.kind == ScriptArgumentKind::kInteger) {
            cells[k] = operands[k].integer;
            item.cell = &cells[k];
        } else if (item.kind != ScriptArgumentKind::kNone) {
            item.text = operands[k].text;
            // An argument without a text is turned into "none", so the evaluator doesn't get a
            // text kind with a null pointer.
            if (!item.text) item.kind = ScriptArgumentKind::kNone;
        }
    }
    // The frame stands on this statement while it is worked out, so whatever looks at the frame's
    // position sees the right place. It is put back afterwards because the scan must leave the
    // frame on the choice itself.
    const int32_t pcBefore = f.pc;
    f.pc = pc;
    Value result;
    const bool have = ScriptEvaluate(static_cast<int>(n), arguments, result);
    f.pc = pcBefore;
    if (have && target != ScriptArgument::kNoRecord) ScanStore(run, target, result);
}

void CaseStatement(SelectRun& run, const char* name, int32_t pc, uint32_t n) {
    // The body follows the last argument: pc 40 with 3 arguments puts it at 45. This index serves
    // as jump target, as start of an interrupt body and as position in the read flags.
    const int32_t body = pc + 2 + static_cast<int32_t>(n);
    const CaseArguments a = CaseArgumentsRead(run, pc, n);
    if (std::strcmp(name, "Case") == 0) {
        if (n >= 1) {
            TextChoice(run, a, 0, body);
        } else {
            std::fprintf(stderr, "vexa: %s: Case without a text is left out\n",
                         run.frame.name.c_str());
        }
    } else if (std::strcmp(name, "Case2") == 0) {
        // A first argument of 0 removes the choice completely, number included, so the choices
        // after it move up by one.
        if (n >= 2 && a.Int(0) != 0) TextChoice(run, a, 1, body);
    } else if (std::strcmp(name, "MouseCase") == 0) {
        MouseCaseScan(run, a, body);
    } else if (std::strcmp(name, "MouseCase2") == 0) {
        MouseCase2Scan(run, a, body, false);
    } else if (std::strcmp(name, "MouseCase2Already") == 0) {
        MouseCase2Scan(run, a, body, true);
    } else if (std::strcmp(name, "MouseKeyCase") == 0) {
        MouseKeyCaseScan(run, a, body);
    } else if (std::strcmp(name, "KeyTableCase") == 0) {
        KeyTableCaseScan(run, a, body);
    } else if (std::strcmp(name, "IndicateCase") == 0) {
        IndicateCaseScan(run, a, body);
    } else if (std::strcmp(name, "IndicateUsualCase") == 0) {
        IndicateUsualCaseScan(run, a, body);
    } else if (std::strcmp(name, "IndicateUsualTimeCase") == 0) {
        IndicateUsualTimeCaseScan(run, a, body);
    } else if (std::strcmp(name, "IndicateString") == 0) {
        IndicateStringScan(run, a, false);
    } else if (std::strcmp(name, "IndicateStringC") == 0) {
        IndicateStringScan(run, a, true);
    } else if (std::strcmp(name, "TimeInterrupt") == 0) {
        run.ids++;
        // Without an argument the time reads as 0, which makes the body due as soon as the wait
        // begins.
        InterruptAdd(run, 2, a.Int(0), 0, body);
    } else if (std::strcmp(name, "IntervalInterrupt") == 0) {
        IntervalInterruptScan(run, a, body);
    } else if (std::strcmp(name, "KeyOverPrev") == 0) {
        KeyOverScan(run, body, true);
    } else if (std::strcmp(name, "KeyOverNext") == 0) {
        KeyOverScan(run, body, false);
    } else if (std::strcmp(name, "AlreadyIndicatePreceding") == 0) {
        AlreadyIndicatePrecedingScan(run, a);
    } else if (std::strcmp(name, "TogetherIndicateCase") == 0) {
        TogetherIndicateCaseScan(run, a, body);
    }
    // Any other command (KeyCase among them) makes nothing of a choice.
}

// Walks the block that starts at the frame's next statement.  The compiled
// code comes from a file: every step is checked against the code's length.
void Scan(SelectRun& run) {
    ScriptFrame& f = run.frame;
    const int32_t codeCount = ScriptFrameCodeCount(f);
    int32_t pc = f.nextPc;
    int32_t depth = 0;
    uint32_t target = ScriptArgument::kNoRecord;
    // The loop ends at the brace that closes the block, at a damaged statement or at the end of
    // the code. A first word that isn't an opening brace leaves the depth at 0 and stops at once,
    // so a choice without a block gets no items.
    while (pc >= 0 && pc < codeCount) {
        const uint32_t recordIndex = f.script.code[static_cast<size_t>(pc)];
        const ScriptRecord* record = ScriptRecordAt(f, recordIndex);
        if (!record || record->type != kRecordCommand) {
            const uint8_t tag = ScriptRecordTag(f, recordIndex);
            target = ScriptArgument::kNoRecord;
            if (record && record->type == kRecordWord) {
                // Both bits are tested, so a word that opens and closes in one changes nothing in
                // the depth.
                if (tag & kTagOpenBrace) ++depth;
                if (tag & kTagCloseBrace) --depth;
            } else if (record && record->type != kRecordTextLiteral &&
                       record->type != kRecordTextConstant) {
                target = recordIndex;  // a variable that waits for a result
            }
            ++pc;
            if (depth < 1) break;
            continue;
        }
        if (pc + 1 >= codeCount) break;
        const uint32_t n = f.script.code[static_cast<size_t>(pc) + 1];
        // The test above guarantees that the subtraction isn't negative. With 100 words and pc 95,
        // at most 3 arguments fit. Comparing this way round also avoids the overflow that pc + 2 +
        // n could have with a huge count.
        if (n > static_cast<uint32_t>(codeCount - pc - 2)) {
            std::fprintf(stderr,
                         "vexa: %s: a statement at %d runs past the code; the choice "
                         "stops reading there\n",
                         f.name.c_str(), pc);
            break;
        }
        // Only statements directly in the block count. The contents of a case body lie at depth 2
        // or more and are stepped over, to be run later if that case is chosen.
        if (depth == 1) {
            const char* name = ScriptDataText(f, record->nameOffset);
            if (name && std::strcmp(name, "=") == 0) {
                // Assignments take effect during the scan, in written order, so a case below one
                // already sees the new value in its arguments.
                ScanEvaluate(run, pc, n, target);
            } else if (name) {
                CaseStatement(run, name, pc, n);
            }
        }
        // A target is good for the one statement that follows it; without this, a later "=" could
        // store into a variable left over from an earlier one.
        target = ScriptArgument::kNoRecord;
        pc += 2 + static_cast<int32_t>(n);
        if (depth < 1) break;
    }
}

// --- system areas ---

struct SystemIds {
    // -1 marks an area that isn't offered. WaitLoop handles the id -1 before it compares with
    // these fields, so an unoffered area isn't taken for a click on nothing.
    int32_t history = -1, erase = -1, skip = -1, autoMode = -1, already = -1, subMenu = -1,
            scriptBase = -1;
};

bool SubMenuOffered(ScriptEngine& engine, ScriptFrame& frame) {
    std::string script;
    int32_t flags = 0;
    return SubMenuScriptGet(engine, &script, &flags) && frame.subMenuAllowed;
}

SystemIds SystemAreasAdd(SelectRun& run) {
    MessageState& state = MessageStateOf(run.engine);
    // The two choosing modes have separate sets of bits; MouseSelect uses the second.
    const uint32_t bits = state.systemAreaBits[run.mode == 2 ? 1 : 0];
    SystemIds ids;
    // The numbers go on from the scanned statements, so switching an area on doesn't change the
    // result of a script choice. After 3 cases, bits 1 and 32 alone give history the id 3 and skip
    // the id 4.
    if (bits & 1) ids.history = run.ids++;
    if (bits & 2) ids.erase = run.ids++;
    if (bits & 32) ids.skip = run.ids++;
    if (bits & 16) ids.autoMode = run.ids++;
    if (bits & 64) ids.already = run.ids++;
    if (bits & 8) run.ids++;  // taken for the script areas, given to no item
    if ((bits & 4) && !state.selectTiming && SubMenuOffered(run.engine, run.frame)) {
        ids.subMenu = run.ids++;
        SelectItemMouseSet(*run.selecter.ItemAdd(ids.subMenu), 2);
    }
    // Must be the last number handed out: WaitLoop takes every id from here upwards as a script
    // area and gets its index by subtracting this one.
    if (bits & 8) ids.scriptBase = run.ids++;

    classSelecter& selecter = run.selecter;
    if (ids.history >= 0) {
        // The keys and the wheel are added under the same id, so WaitLoop opens the history the
        // same way for either.
        if (bits & 512)
            SelectItemKeyListAssign(*selecter.ItemAdd(ids.history), run.data.HistoryMode);
        if (bits & 256) SelectItemMouseSet(*selecter.ItemAdd(ids.history), 4);
    }
    if (ids.erase >= 0 && (bits & 128))
        SelectItemKeyListAssign(*selecter.ItemAdd(ids.erase), run.data.WindowErase);
    const int32_t areaIds[6] = {ids.history,  ids.erase,   ids.skip,
                                ids.autoMode, ids.already, ids.scriptBase};
    if (auto add = MessageHooksGlobal().areaButtonsAdd) {
        add(run.engine, selecter, areaIds);
    } else if (bits & (1 | 2 | 8 | 16 | 32 | 64)) {
        MessageNotBuilt("the area buttons of choices (input areas)");
    }
    return ids;
}

// --- sprites that interrupt bodies may have freed ---

bool SpriteAlive(GraphicLayerList* list, const Sprite* sprite) {
    if (!list || !sprite) return false;
    // Looks for the address in each layer and reads nothing through the sprite pointer here,
    // because the sprite may already be gone.
    for (GraphicLayer* layer = list->first; layer; layer = layer->next) {
        if (layer->SpriteContains(sprite)) return true;
    }
    return false;
}

// An interrupt body may delete layers or sprites (GraphicDelete and its
// kind run there): what is gone is forgotten before anything touches it.
void SpritesRecheck(SelectRun& run) {
    GraphicLayerList* list = EngineLayerList(run.engine);
    std::vector<CreatedSprite> kept;
    for (const CreatedSprite& created : run.sprites) {
        GraphicLayer* layer = list ? list->Find(created.layer) : nullptr;
        // The order matters: the tag may be read only after the layer has confirmed that it still
        // holds the sprite. The tag then rejects a sprite at the same address that carries another
        // tag.
        if (layer && layer->SpriteContains(created.sprite) && created.sprite->tag == run.tag)
            kept.push_back(created);
    }
    run.sprites = std::move(kept);
    for (const auto& item : run.selecter.Items()) {
        for (Sprite** sprite : {&item->normalSprite, &item->focusedSprite, &item->disabledSprite}) {
            // The items hold their own copies of the pointers, so clearing the run's list alone
            // would leave the selecter switching deleted sprites.
            if (*sprite && !SpriteAlive(list, *sprite)) *sprite = nullptr;
        }
    }
}

void SpritesDelete(SelectRun& run) {
    GraphicLayerList* list = EngineLayerList(run.engine);
    for (const CreatedSprite& created : run.sprites) {
        GraphicLayer* layer = list ? list->Find(created.layer) : nullptr;
        // A layer or sprite that no longer exists is passed over, so the function also works after
        // scripts have removed some of them.
        if (!layer || !layer->SpriteContains(created.sprite)) continue;
        SelecterSpriteHide(created.sprite);
        layer->SpriteDelete(created.sprite);
    }
    run.sprites.clear();
    // The guard is a temporary and lives until the end of this statement, so the lock is held for
    // the whole call that receives its token.
    if (list) list->InvalidateAll(FrameLockGuard().token());
}

// --- interrupts ---

// Runs the body of an interrupt in interrupt mode: the frame runs from the
// body's "{" up to its "}" as if the code ended there.
void InterruptBodyRun(SelectRun& run, SelectInterrupt& entry) {
    ScriptEngine& engine = run.engine;
    ScriptFrame& f = run.frame;
    const int32_t codeCount = ScriptFrameCodeCount(f);
    if (entry.body < 0 || entry.body >= codeCount) return;
    entry.end = ScriptFollowingBlockEnd(f, entry.body);
    if (entry.end <= entry.body || entry.end > codeCount) return;

    const int32_t pc = f.pc, nextPc = f.nextPc;
    // Cuts the script's code at the closing brace and keeps the rest aside. With 200 words and a
    // body from 60 to 90, the words from 90 on go into `tail`, and the run stops when pc reaches
    // 90. Until the tail is back, the code behind the block doesn't exist for the interpreter.
    std::vector<uint32_t> tail(f.script.code.begin() + entry.end, f.script.code.end());
    f.script.code.resize(static_cast<size_t>(entry.end));
    f.pc = entry.body;
    f.nextPc = entry.body;
    engine.interruptMode = 1;
    for (;;) {
        ScriptFrame* top = ScriptEngineTop(engine);
        // A load, title or quit request ends the body at once; WaitLoop sees the same request at
        // the start of its next turn.
        if (!top || ScriptRequestPending(engine)) break;
        if (top != &f) {
            // A script called from the body runs to its end first.
            ScriptExecute(engine);
            top = ScriptEngineTop(engine);
            // A called script that has reached its end is removed here so that the choice's frame
            // comes back on top; otherwise this loop would go on executing a finished script.
            if (top && top != &f && top->pc >= ScriptFrameCodeCount(*top))
                ScriptFramePop(engine, top);
            continue;
        }
        if (f.pc >= ScriptFrameCodeCount(f)) break;
        if (!ScriptExecute(engine)) break;
    }
    engine.interruptMode = 0;
    // The body ran in the frame's own script: its code gets its end back.
    if (f.script.code.size() == static_cast<size_t>(entry.end))
        f.script.code.insert(f.script.code.end(), tail.begin(), tail.end());
    // The body has moved the frame. The choice is still in progress, so its position and next
    // statement are restored before the wait goes on.
    f.pc = pc;
    f.nextPc = nextPc;
    SpritesRecheck(run);
}

void InterruptsSort(std::vector<SelectInterrupt>& table, size_t from) {
    if (from >= table.size()) return;
    // The stable sort keeps interrupts with the same due time in the order the script wrote them.
    // Entries before `from` have already run and must not move back among the waiting ones.
    std::stable_sort(
        table.begin() + static_cast<std::ptrdiff_t>(from), table.end(),
        [](const SelectInterrupt& a, const SelectInterrupt& b) { return a.due < b.due; });
}

// Waits without items (nothing can be decided): for the time given, in
// slices that see the requests.
void SleepWatching(ScriptEngine& engine, uint32_t ms) {
    const uint32_t start = ClockNow();
    while (!ScriptRequestPending(engine)) {
        // The unsigned difference stays right when the clock wraps past its highest value. A wait
        // of 250 ms sleeps 100, 100 and about 50, looking for a request before each slice.
        const uint32_t elapsed = ClockNow() - start;
        if (elapsed >= ms) break;
        platform::SleepMs(std::min<uint32_t>(100, ms - elapsed));
    }
}

bool WindowVisibleForModes(SelectRun& run) {
    GraphicLayer* window = TextWindow(run);
    // System scripts are excluded, so the mode buttons do nothing in a choice that a sub-menu
    // makes itself.
    return window && window->visible && !run.frame.systemScript;
}

void AreaRefresh(SelectRun& run, int which) {
    if (auto refresh = MessageHooksGlobal().areaButtonsRefresh)
        refresh(run.engine, run.selecter, which);
}

// What the wait ended with.
struct WaitOutcome {
    int32_t id = -1;
    bool called = false;  // a sub-menu or script-area script was called
};

// The sub-menu and script-area call: the same Select runs again when the
// called script returns.
void ScriptAreaCall(SelectRun& run, const std::string& script, int32_t selectPc, bool holdPresent) {
    // The focus is dropped and the pictures refreshed while the sprites are still known to the
    // run; they stay on screen under the called script.
    run.selecter.focused = nullptr;
    run.selecter.FocusRefresh();
    // Set before the save is written and the script is called, so the frame already points back at
    // the choosing statement at both moments.
    run.frame.nextPc = selectPc;
    // The sprites stay on their layers until the repeated choice deletes
    // them by their tag.
    run.sprites.clear();
    if (holdPresent) {
        if (FrameThread* frame = WindowFrameThread()) frame->presentHeld.store(true);
    }
    TemporarySaveWrite(run.engine);
    ScriptFrame* before = &run.frame;
    const bool called = ScriptCall(run.engine, script);
    ScriptFrame* top = ScriptEngineTop(run.engine);
    // Marks only a frame that was really added. If the call failed, the choice's own frame is on
    // top and must not become a system script.
    if (called && top && top != before) top->systemScript = 1;
}

WaitOutcome WaitLoop(SelectRun& run, const SystemIds& ids, bool noArgument, int32_t selectPc,
                     bool* entryHeld) {
    ScriptEngine& engine = run.engine;
    SystemData& data = run.data;
    classSelecter& selecter = run.selecter;
    const uint32_t start = ClockNow();
    size_t pending = 0;
    WaitOutcome outcome;
    for (;;) {
        if (ScriptRequestPending(engine)) {
            outcome.id = -1;
            break;
        }
        // Read again on every turn, as a called mode or an interrupt body may have changed the
        // keys. An empty list leaves the selecter with the keys it has.
        if (data.SelectPrev.count.load() > 0) selecter.PrevKeysSet(data.SelectPrev);
        if (data.SelectNext.count.load() > 0) selecter.NextKeysSet(data.SelectNext);

        bool interrupt = false;
        int32_t id = -1;
        selecter.decided = nullptr;
        if (pending >= run.interrupts.size()) {
            if (selecter.Items().empty()) {
                // Nothing can be decided and nothing is due: waiting would
                // only return at once, over and over.
                std::fprintf(stderr, "vexa: %s: a choice with nothing to choose ends at once\n",
                             run.frame.name.c_str());
                outcome.id = -1;
                break;
            }
            id = selecter.WaitInfinite();
        } else {
            const int64_t elapsed = static_cast<int64_t>(ClockNow() - start);
            const int64_t due = run.interrupts[pending].due;
            // Strictly smaller, so an interrupt due at this very moment goes through a wait of 0
            // ms, in which the selecter still gets its turn. Negative due times are past from the
            // start.
            if (due < elapsed) {
                interrupt = true;
            } else if (selecter.Items().empty()) {
                SleepWatching(engine, static_cast<uint32_t>(due - elapsed));
                // A request also ends the sleep early; the interrupt then doesn't run, and the
                // code below leaves the loop.
                interrupt = !ScriptRequestPending(engine);
            } else {
                id = selecter.Wait(
                    static_cast<uint32_t>(std::min<int64_t>(due - elapsed, 0x7FFFFFFF)));
                // Tells the end of the time from a decision: an item chosen in time leaves the
                // interrupt pending for the next turn.
                interrupt = selecter.waitResult == kWaitTimedOut;
            }
        }

        if (!interrupt) {
            if (ScriptRequestPending(engine)) {
                outcome.id = id;
                break;
            }
            // Stays true for whatever is handled inside the choice. Only an ordinary case sets it
            // to false, so a mode button or a click on nothing returns to the wait.
            bool again = true;
            ScriptFrame& frame = run.frame;
            // Tested first because areas that aren't offered also hold -1.
            if (id == -1) {
                // a click outside every choice, or an abandoned wait
            } else if (id == ids.erase) {
                if (WindowVisibleForModes(run)) TextWindowHideUntilInput(engine);
            } else if (id == ids.history) {
                if (WindowVisibleForModes(run)) {
                    HistoryModeRun(engine);
                }
            } else if (id == ids.autoMode) {
                if (WindowVisibleForModes(run)) {
                    data.autoMode.store(!data.autoMode.load());
                    // With ModeExclusive the other two modes go off whichever way this one was
                    // switched, so at most one of the three is on.
                    if (data.ModeExclusive.load()) {
                        data.skipMode.store(false);
                        data.alreadySkipMode.store(false);
                    }
                    ModeIconsSync(engine);
                    AreaRefresh(run, 0);
                    selecter.focused = nullptr;
                }
            } else if (id == ids.skip) {
                if (WindowVisibleForModes(run)) {
                    data.skipMode.store(!data.skipMode.load());
                    if (data.ModeExclusive.load()) {
                        data.autoMode.store(false);
                        data.alreadySkipMode.store(false);
                    }
                }
            } else if (id == ids.already) {
                if (WindowVisibleForModes(run)) {
                    data.alreadySkipMode.store(!data.alreadySkipMode.load());
                    if (data.ModeExclusive.load()) {
                        data.autoMode.store(false);
                        data.skipMode.store(false);
                    }
                }
                // The click that pressed the area also counts as a
                // cancelling click.
                if (data.AlreadySkipModeCancelLKey.load()) data.alreadySkipMode.store(false);
                ModeIconsSync(engine);
                AreaRefresh(run, 1);
                selecter.focused = nullptr;
            } else if (id == ids.subMenu) {
                std::string script;
                int32_t flags = 0;
                // A choice given a time limit or a starting choice doesn't open the sub-menu. When
                // there is none to open, the click is swallowed and the wait goes on.
                if (noArgument && SubMenuScriptGet(engine, &script, &flags) &&
                    frame.subMenuAllowed) {
                    ScriptAreaCall(run, script, selectPc, true);
                    *entryHeld = false;
                    outcome.id = id;
                    outcome.called = true;
                    break;
                }
            } else if (ids.scriptBase >= 0 && id >= ids.scriptBase) {
                std::string script;
                int32_t areaMode = 0;
                auto area = MessageHooksGlobal().scriptAreaScript;
                if (noArgument && area && area(engine, id - ids.scriptBase, &script, &areaMode) &&
                    !script.empty()) {
                    ScriptAreaCall(run, script, selectPc, false);
                    MessageStateOf(engine).scriptState = 1;
                    *entryHeld = false;
                    outcome.id = id;
                    outcome.called = true;
                    break;
                }
            } else {
                again = false;
            }
            if (!again) {
                outcome.id = id;
                break;
            }
            ModeIconsSync(engine);
            continue;
        }

        // The pending interrupt is due.
        SelectInterrupt& entry = run.interrupts[pending];
        if (entry.kind == 1) {
            outcome.id = -1;
            break;
        }
        const uint32_t bodyStart = ClockNow();
        InterruptBodyRun(run, entry);
        if (entry.kind == 2) {
            // One-time interrupts are passed by moving the index, so they stay in the table but
            // aren't looked at again.
            ++pending;
        } else {
            const uint32_t took = ClockNow() - bodyStart;
            // The body's own running time is added, so the interval counts from the end of the
            // body. Due at 1000 with an interval of 1000 and a body of 200 ms, it is next due at
            // 2200. A body slower than its interval therefore leaves the player time to choose.
            entry.due = AddSaturated(static_cast<int64_t>(entry.due) + entry.interval, took);
            // The new due time may lie behind other entries, and the loop looks only at the first
            // pending one.
            InterruptsSort(run.interrupts, pending);
        }
    }
    return outcome;
}

void PresentHeldSet(bool held) {
    if (FrameThread* frame = WindowFrameThread()) frame->presentHeld.store(held);
}

void NextFrameWait(SystemData& data) {
    if (FrameThread* frame = WindowFrameThread()) FrameThreadWaitFrame(*frame, &data);
}

}  // namespace

// --- the already-chosen flags ---

bool SelectAlreadyCheck(int32_t selectId, int32_t choice) {
    uint8_t* countRecord = nullptr;
    const uint32_t n = CountOf(selectId, &countRecord);
    // A written record covers at least 5 choices, so a smaller count means there are no flags. An
    // id outside the record counts as not chosen.
    if (n < 5 || choice < 0 || static_cast<uint32_t>(choice) >= n) return false;
    const uint8_t* flags = AlreadyRecord(FlagsName(selectId), n);
    return flags && flags[choice] != 0;
}

bool SelectAlreadySet(int32_t selectId, int32_t count, int32_t choice, uint8_t value) {
    if (choice > count) return false;
    uint8_t* countRecord = nullptr;
    uint32_t n = CountOf(selectId, &countRecord);
    if (!countRecord) return false;
    // The count is held to the same limit that CountOf accepts, so a record written here is
    // believed when it is read again.
    const uint32_t wanted =
        static_cast<uint32_t>(std::clamp<int32_t>(count, 0, kSelectAlreadyCountLimit));
    if (n < wanted) {
        if (n < 5) {
            // The smallest record has 5 flags: a choice of 3 gets 5 bytes, and a later one of 4
            // finds the record large enough.
            n = std::max<uint32_t>(wanted, 5);
            AlreadyRecord(FlagsName(selectId), n);
        } else {
            // The record of the old size stays in the store beside the new
            // one, as records are found by name and size.
            const uint8_t* old = AlreadyRecord(FlagsName(selectId), n);
            // Growing from 5 to 8 means a second record under the same name, with the 5 old flags
            // copied to its start. The old pointer has to stay valid while the provider makes the
            // new record.
            uint8_t* grown = AlreadyRecord(FlagsName(selectId), wanted);
            if (old && grown) std::memcpy(grown, old, n);
            n = wanted;
        }
        // Written after the flags record has been asked for in its new size, through the pointer
        // got at the start, which must have outlived those requests.
        CountWrite(countRecord, n);
    }
    if (n >= 5 && choice >= 0 && static_cast<uint32_t>(choice) < n) {
        if (uint8_t* flags = AlreadyRecord(FlagsName(selectId), n)) flags[choice] = value;
    }
    return false;
}

// --- parts built elsewhere ---

void SelectTransitionRun(ScriptEngine& engine, int32_t type, int32_t duration) {
    if (auto transition = MessageHooksGlobal().transition) {
        transition(engine, type, duration);
    } else {
        MessageNotBuilt("the transition that shows choices (they appear at once)");
    }
}

void SelectSaveSlotZeroWrite(ScriptEngine& engine) {
    if (auto save = MessageHooksGlobal().saveSlotZero) {
        save(engine);
    } else {
        MessageNotBuilt("writing save slot 0 before a choice");
    }
}

// --- the engine ---

std::unique_ptr<Value> SelectExecute(ScriptEngine& engine, int count, ScriptArguments& arguments) {
    SystemData& data = Sys(engine);
    // Preparation.
    if (data.loadRequest.load() || data.titleRequest.load()) return nullptr;
    ScriptFrame* top = ScriptEngineTop(engine);
    if (!top) return nullptr;
    ScriptFrame& frame = *top;
    data.skipNoDraw.store(false);
    // Done before the choice changes any layer or pen position. Choices of system scripts don't
    // write the slot.
    if (!frame.systemScript) SelectSaveSlotZeroWrite(engine);
    FrameThread* frameThread = WindowFrameThread();
    // Stops presenting while the choice is built, so the player doesn't see half of it, and
    // remembers whether the caller had already stopped it. That memory decides below about the
    // transition and whether presenting resumes at the end.
    bool entryHeld = frameThread && frameThread->presentHeld.exchange(true);
    const int32_t tag = frame.systemScript ? 2 : 1;
    GraphicLayerList* list = EngineLayerList(engine);
    // Removes what an interrupted run of the same choice left behind when it called a sub-menu.
    // System scripts use a tag of their own, so their choices leave the sprites of the choice
    // beneath them alone.
    if (list) list->SpriteDeleteByTag(tag);

    SelectRun run(engine, frame);
    run.mode = engine.selectionMode;
    run.tag = tag;
    if (run.mode == 1) {
        // In Select mode one item under everything catches decisions outside the choices. Its id
        // -1 makes WaitLoop wait again, and the previous and next keys pass over it.
        SelectItem* everywhere = run.selecter.ItemAdd(-1);
        SelectItemRectSet(*everywhere, kLowest, kLowest, kHighest, kHighest);
        everywhere->skipped = 1;
    }
    ModeIconsSync(engine);
    if (GraphicLayer* window = TextOutputLayer(engine);
        window && window->penX != window->textRect.left) {
        // When the message text stopped in the middle of a line, the pen moves to the start of the
        // next one. This comes before the scan because text choices are placed from the pen of the
        // select layer, which can be this window.
        window->penX = window->textRect.left;
        window->penY = AddSaturated(window->penY, FontHeight(window));
    }
    run.selectLayer = MessageLayerFind(engine, Setting(engine, kSelectLayer));
    const int32_t selectPc = frame.pc;
    Scan(run);
    const bool noArgument = count == 0;
    // An empty block in Select mode gets a time-out of 0, so the choice ends with the result 0
    // instead of waiting for a decision that can't come. It must be tested before SystemAreasAdd
    // raises the id counter.
    if (run.mode == 1 && run.ids == 0 && noArgument) run.interrupts.push_back({1, 0, 0, 0, 0});

    SystemIds ids;
    if (noArgument) ids = SystemAreasAdd(run);

    // Showing.
    for (const CreatedSprite& created : run.sprites) created.sprite->tag = tag;
    // A single argument is the time limit in milliseconds after the wait starts. With two
    // arguments no limit is set, and the second may name the starting choice.
    if (count == 1) run.interrupts.push_back({1, ArgumentInteger(arguments, count, 0), 0, 0, 0});
    // Comes after the last entry has been added, since WaitLoop expects the table in order from
    // the beginning.
    InterruptsSort(run.interrupts, 0);
    {
        // The animations are started but held, so the pictures stay on their first frame during
        // the transition.
        FrameLockGuard hold;
        for (const CreatedSprite& created : run.sprites) {
            SpriteAnimationStart(*created.sprite);
            created.sprite->animationHeld = 1;
        }
    }
    if (entryHeld) {
        if (engine.noRedrawAfterLoad) {
            engine.noRedrawAfterLoad = 0;
            SelectTransitionRun(engine, 1, -1);
        } else if (engine.selectTransition[0] > 0) {
            SelectTransitionRun(engine, engine.selectTransition[0], engine.selectTransition[1]);
        }
    }
    // Has to come before the wait for a frame, since it is what lets the finished choice be
    // presented.
    PresentHeldSet(false);
    NextFrameWait(data);

    classSelecter& selecter = run.selecter;
    const auto& items = selecter.Items();
    if (run.mode == 1) {
        if (data.selectEngineFlag[0].load() && !items.empty())
            selecter.focused = items.front().get();
    } else if (run.mode == 2) {
        if (data.selectEngineFlag[1].load() && !items.empty())
            selecter.focused = items.front().get();
        if (count == 2) {
            const int32_t n = ArgumentInteger(arguments, count, 1);
            if (n >= 0) {
                // Scripts count from 1, so 3 means the item with id 2. A number without an item
                // keeps the focus chosen above.
                if (SelectItem* item = selecter.ItemFind(n - 1)) selecter.focused = item;
            }
        }
    }
    // The wait shows the focused picture of the starting choice; the rest
    // (and its focus sound) follow the first move of the focus.
    MessageState& state = MessageStateOf(engine);
    if (state.selectTiming) state.selectTimingStart = ClockNow();
    {
        // Starts the animations a second time and releases them, so they run from their first
        // frame together with the wait, however long the transition took.
        FrameLockGuard hold;
        for (const CreatedSprite& created : run.sprites) {
            SpriteAnimationStart(*created.sprite);
            created.sprite->animationHeld = 0;
        }
    }

    const WaitOutcome outcome = WaitLoop(run, ids, noArgument, selectPc, &entryHeld);
    const int32_t id = outcome.id;

    // End.
    auto result = ValueInteger(id == -1 ? 0 : id + 1);
    // Holds presenting again while the sprites and area buttons are taken away, so no frame shows
    // the choice partly removed.
    PresentHeldSet(true);
    ModeIconsSync(engine);
    if (auto remove = MessageHooksGlobal().areaButtonsRemove) remove(engine, selecter);
    SpritesDelete(run);
    // Presenting resumes only if it was running on entry or if a script was called, which clears
    // the mark. Otherwise the caller goes on building the screen unseen.
    if (!entryHeld) {
        PresentHeldSet(false);
        NextFrameWait(data);
    }
    if (id == -1) {
        // Nothing chosen: past the block, when one follows.
        if (!outcome.called) frame.nextPc = ScriptFollowingBlockEnd(frame, frame.nextPc);
    } else if (outcome.called) {
        // The called script starts at its beginning, which counts as read.
        // When the call failed the choice's own frame is still on top and
        // is left alone.
        ScriptFrame* called = ScriptEngineTop(engine);
        if (called && called != &frame) {
            // Execution continues at the start of the called script, whose first statement is
            // marked as read here because the choice moved the frame itself.
            called->nextPc = 0;
            if (called->readFlags && called->readFlagCount > 0) called->readFlags[0] = 1;
        }
        if (frame.selectIdSet) SelectAlreadySet(frame.selectId, run.ids, id, 1);
    } else {
        const SelectItem* chosen = selecter.ItemFind(id);
        if (chosen) {
            const int32_t body = static_cast<int32_t>(chosen->codePosition);
            frame.nextPc = body;
            // This mark is what AlreadyCompute reads for the same body next time when
            // SelectIDAutoSet is on. The position comes from compiled code, so it is checked
            // against the number of flags.
            if (frame.readFlags && body >= 0 && static_cast<uint32_t>(body) < frame.readFlagCount)
                frame.readFlags[body] = 1;
        }
        if (frame.selectIdSet) SelectAlreadySet(frame.selectId, run.ids, id, 1);
        // A select id serves one completed choice. In the branch above it is kept, because the
        // same choice runs again after the called script.
        frame.selectIdSet = 0;
    }
    // The press that decided the choice is used up here, so it doesn't also advance the message
    // that follows.
    InputConsume(InputKind::Decide);
    InputConsume(InputKind::Cancel);
    InputConsume(InputKind::Left);
    InputConsume(InputKind::Right);
    data.autoModeWaitAccumulator.store(0);
    return result;
}

}  // namespace vexa
