// The history viewer: a modal wait on the game thread that draws the pages
// of the history ring again, either stacked in the history window or one
// entry at a time in the text windows they came from, replays their voices,
// and gives the text windows back exactly as it found them.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/frame_thread.h"
#include "core/key_list.h"
#include "core/system_data.h"
#include "graphics/graphic_layer.h"
#include "graphics/layer_list_state.h"
#include "graphics/sprite.h"
#include "message/history.h"
#include "message/input_areas.h"
#include "message/key_wait.h"
#include "message/message_state.h"
#include "message/selecter.h"
#include "message/text_output.h"
#include "message/window_link.h"
#include "sound/sound_lock.h"
#include "sound/sound_slot.h"

namespace vexa {

namespace {

// Half the int32 range, so a rectangle from -kEverywhere to kEverywhere is 2147483646 wide and its
// width still fits in an int32_t.
constexpr int32_t kEverywhere = 0x3FFFFFFF;
// The voice button of page p has the id 10000 + p. Indicator ids count up from 14 and must stay
// below this, or the main loop would take one for a voice.
constexpr int32_t kVoiceItemBase = 10000;
// Means "no colour given". PageBuild then falls back to the colour recorded with the item.
constexpr uint32_t kNoColour = 0xFFFFFFFFu;

// Ids of the selectable items, which the main loop gets back from the wait. kIndicatorBase has to
// stay the highest, because indicators are numbered upwards from it. An id the loop doesn't test
// for ends the viewer, which is how kLeave, kExit and kRightButton work.
enum ViewerItem : int32_t {
    kLeave = 0,
    kErase = 1,
    kLineBack = 2,
    kLineForward = 3,
    kWheelBack = 4,
    kWheelForward = 5,
    kExit = 6,
    kRightButton = 7,
    kPageBack = 8,
    kPageForward = 9,
    kHead = 10,
    kNewest = 11,
    kScrollBarH = 12,
    kScrollBarV = 13,
    kIndicatorBase = 14,
};

SystemData& Sys(ScriptEngine& engine) {
    return ScriptEngineSystem(engine);
}

// One ring entry while the viewer runs.
struct HistoryPage {
    // Borrowed from the ring, so the ring must not change while the viewer runs. Null when the
    // ring has no readable entry.
    const HistoryEntry* entry = nullptr;
    // Set as soon as a build starts, even if no sprite comes of it; PageRelease does nothing
    // without it.
    bool built = false;
    // The drawn sprites and the layers that own them.
    std::vector<std::pair<GraphicLayer*, Sprite*>> sprites;
    std::vector<std::pair<GraphicLayer*, Sprite*>> icons;  // normal, mouse-over
    // The bottom also includes the rows margin once PageBuild has finished, so it is the distance
    // to the next stacked page.
    SurfaceRect box;  // relative to the page's origin; bottom is its height
    bool boxEmpty = true;
    // True while the selecter holds an item under voiceId, which PageRelease then has to remove.
    bool voiceItem = false;
    int32_t voiceId = 0;
};

// What a text layer held before the viewer borrowed it. The layer is kept by number, not by
// pointer, so LayersPutBack can look it up again and pass over one that no longer exists.
struct LayerKeep {
    int32_t number = 0;
    uint8_t visible = 0;
    std::vector<std::unique_ptr<Sprite>> sprites;
    int32_t penX = 0, penY = 0, lastX = 0, lastY = 0;
    uint8_t recorded = 0;
};

// The state the helpers share during one run. It holds references to the selecter and the
// settings, so both must outlive it.
struct Viewer {
    Viewer(ScriptEngine& e, SystemData& d, classSelecter& s) : engine(e), data(d), selecter(s) {}
    ScriptEngine& engine;
    SystemData& data;
    classSelecter& selecter;
    bool windowMode = false;  // stacked in the history window
    // The history window's layer in window mode, otherwise the current text window. HistoryModeRun
    // returns before drawing if there is none.
    GraphicLayer* target = nullptr;
    uint32_t colour1 = kNoColour;
    uint32_t colour2 = kNoColour;
    std::vector<int32_t> group;  // the default text window group
    std::vector<HistoryPage> pages;
    // cur is the top page in window mode and the shown page otherwise; max is the largest cur that
    // may be drawn, and last is the newest page. While drawing, 0 <= cur <= max <= last. cur
    // reaches max + 1 only when HistoryExitToNext is on, and the loop then ends before drawing.
    int32_t cur = 0, max = 0, last = 0;
    // Tells ReplayStop that a replay was started. The slot itself is looked up again by replayId
    // under the sound lock instead of being used through this pointer.
    SoundSlot* replay = nullptr;
    int32_t replayId = 0;
    // The buttons made from the viewer's areas, and their sprites.
    std::vector<std::pair<int32_t, Sprite*>> areaSprites;
    SelectItem* backButtons[3] = {};     // previous line, oldest, previous page
    SelectItem* forwardButtons[3] = {};  // next line, newest, next page
    SelectItem* scrollBar = nullptr;     // the vertical bar's thumb
    AreaDefinition scrollArea;
};

// Separates a window's text from its frame and decorations: LayersTakeApart leaves copies of the
// sprites for which this is false.
bool IsTextKind(int32_t kind) {
    return kind == kSpriteText || kind == kSpriteOriginalFont || kind == kSpriteGraphicFont ||
           kind == kSpriteLineBreak;
}

// Position of a layer in the default group, or -1. With a number listed twice, the first position
// counts.
int32_t GroupIndex(const Viewer& v, int32_t number) {
    for (size_t i = 0; i < v.group.size(); ++i)
        if (v.group[i] == number) return static_cast<int32_t>(i);
    return -1;
}

// Undoes PageBuild: deletes the page's sprites and icons from their layers and removes its voice
// item, whose sprite pointers would otherwise be left dangling. Calling it on a page that isn't
// built is harmless, so callers don't check first.
void PageRelease(Viewer& v, HistoryPage& page) {
    if (!page.built) return;
    page.built = false;
    for (auto& [layer, sprite] : page.sprites) layer->SpriteDelete(sprite);
    for (auto& [layer, sprite] : page.icons) layer->SpriteDelete(sprite);
    page.sprites.clear();
    page.icons.clear();
    if (page.voiceItem) v.selecter.ItemRemove(page.voiceId);
    page.voiceItem = false;
}

// Where the voice icon stands against the page's bounding rectangle.
void IconPlace(const SystemData& data, Sprite& icon, const SurfaceRect& box, int32_t firstRight,
               int32_t lastRight) {
    // PageBuild has already added the rows margin to the box's bottom. It is taken off here so
    // that the icon lines up with the text and not with the gap below it.
    const int32_t rows = data.HistoryRowsMargin.load();
    const int32_t bottom = box.bottom - rows;
    const int32_t w = icon.width, h = icon.height;
    // With a box from 0 to 60, a rows margin of 10 and an icon 20 high, the text ends at 50 and
    // the icon's y is 25 - 10 = 15.
    const int32_t centre = (bottom - box.top) / 2 - h / 2;
    int32_t x = 0, y = 0;
    switch (data.HistorySoundIconPositionType.load()) {
        case 1:
            y = centre;
            break;
        case 2:
            // The 5 pixels of drop are matched in PageBuild, which extends the click rectangle by
            // the same amount for this position type.
            y = bottom - h + 5;
            break;
        case 3:
            x = box.right;
            break;
        case 4:
            x = box.right;
            y = centre;
            break;
        case 5:
            x = box.right;
            y = bottom - h;
            break;
        case 6:
            x = firstRight;
            break;
        case 7:
            x = lastRight;
            y = bottom - h;
            break;
        case 8:
            x = -w;
            break;
        case 9:
            x = -w;
            y = centre;
            break;
        case 10:
            x = -w;
            y = bottom - h;
            break;
        default:
            break;
    }
    // The position type gives the base place, and the script's offsets are added on top. An
    // unlisted type leaves the base at the page's origin.
    icon.x = AddSaturated(x, data.HistorySoundIconPositionX.load());
    icon.y = AddSaturated(y, data.HistorySoundIconPositionY.load());
}

// Draws page p at page y into the target layer (window mode) or into the
// layers its items came from; `used` collects the group layers drawn into.
void PageBuild(Viewer& v, int32_t p, int32_t pageY, std::vector<uint8_t>* used, bool visible) {
    // The items are walked in recorded order: a change of layer picks the layer to draw into and
    // the line offset, and each drawable item becomes a sprite that also widens the page's box.
    // The box is complete only after the walk, so the voice icon and its click rectangle come
    // last.
    HistoryPage& page = v.pages[static_cast<size_t>(p)];
    if (!page.entry || page.entry->items.empty()) return;
    // Building a page twice would otherwise lose track of the first set of sprites and leave them
    // in the layers.
    PageRelease(v, page);
    page.built = true;
    page.box = SurfaceRect{};
    page.boxEmpty = true;
    const SystemData& data = v.data;
    const bool voiced = !page.entry->voice.empty();
    const int32_t effect = data.HistoryFontEffectSet.load();
    const SystemData* settings = &GraphicLayerListSettings(EngineLayerList(v.engine));

    GraphicLayer* drawing = v.target;
    const std::vector<HistoryItem>& items = page.entry->items;
    // A number that differs from the first item's layer, so a page that opens with a drawable item
    // goes through the layer change below at once and gets its drawing layer and line start there.
    uint32_t current = items[0].layer + 1;
    int32_t lineOffset = 0, lineStartX = 0, firstRight = 0, lastRight = 0;
    // In window mode the first line is moved to the left edge of the text rectangle. In one-entry
    // mode the recorded x is kept, unless a line break comes before a change of layer.
    bool newLine = v.windowMode;
    for (const HistoryItem& item : items) {
        if (item.kind == kHistoryLineBreak) {
            newLine = true;
            continue;
        }
        if (item.kind != kHistoryCharacter && item.kind != kHistoryOriginalFont &&
            item.kind != kHistoryGraphicFont)
            continue;  // a kind no recording makes (a damaged save)
        if (item.layer != current) {
            current = item.layer;
            if (v.windowMode) {
                lineOffset = AddSaturated(page.boxEmpty ? 0 : page.box.bottom,
                                          data.HistoryLineMargin.load());
                newLine = true;
            } else if (GraphicLayer* layer =
                           MessageLayerFind(v.engine, static_cast<int32_t>(item.layer))) {
                // If the recorded layer no longer exists this is skipped, and the items go into
                // the layer used last, at first the target.
                drawing = layer;
                const int32_t index = GroupIndex(v, layer->number);
                if (used && index >= 0) (*used)[static_cast<size_t>(index)] = 1;
            }
            // Only a change of layer takes up a pending new line: the lines
            // of one layer keep their places relative to its first line.
            if (newLine) {
                lineStartX = item.x;
                newLine = false;
            }
        }
        if (!drawing) continue;
        // The line start is widened before it is negated, because -2147483648 has no positive
        // counterpart in 32 bits and a save can hold that value. With a text left of 20, a line
        // start of 32 and an item x of 56, the sprite stands at 44.
        const int32_t x = AddSaturated(
            AddSaturated(drawing->textRect.left, -static_cast<int64_t>(lineStartX)), item.x);
        const int32_t y = AddSaturated(
            AddSaturated(AddSaturated(drawing->textRect.top, item.y), pageY), lineOffset);
        // Pages with a voice use the second history colour, the others the first. When that one is
        // unset, the item keeps its recorded colour.
        uint32_t colour = voiced ? v.colour2 : v.colour1;
        if (colour == kNoColour) colour = item.color;
        auto sprite = std::make_unique<Sprite>();
        bool made = false;
        if (item.kind == kHistoryCharacter) {
            // A single-byte character has 0 as its second byte, which ends the string early; the
            // third byte ends a two-byte one.
            const char text[3] = {static_cast<char>(item.character[0]),
                                  static_cast<char>(item.character[1]), 0};
            made = SpriteCharSet(*sprite, text, x, y, static_cast<int32_t>(item.value), colour,
                                 effect, kNoColour, kNoColour, settings);
        } else if (item.kind == kHistoryOriginalFont) {
            made = SpriteOriginalFontSet(*sprite, static_cast<int32_t>(item.value), x, y, colour,
                                         effect, kNoColour, kNoColour);
        } else {
            made = SpriteGraphicFontSet(*sprite, static_cast<int32_t>(item.value), x, y);
        }
        if (!made) continue;
        sprite->visible = visible ? 1 : 0;
        // The size is read before the sprite is moved into the layer, since the pointer is empty
        // afterwards.
        const int32_t w = sprite->width, h = sprite->height;
        Sprite* added = drawing->SpriteAdd(std::move(sprite));
        if (!added) continue;
        // The owning layer is stored with the sprite because one page can draw into several
        // layers, and PageRelease has to delete each sprite from the right one.
        page.sprites.emplace_back(drawing, added);
        // pageY is left out on purpose: the box is relative to the page, and the page's place is
        // added where the click rectangle is made.
        const SurfaceRect r{item.x, AddSaturated(item.y, lineOffset), AddSaturated(item.x, w),
                            AddSaturated(AddSaturated(item.y, lineOffset), h)};
        if (page.boxEmpty) {
            page.box = r;
            page.boxEmpty = false;
        } else {
            page.box.left = std::min(page.box.left, r.left);
            page.box.top = std::min(page.box.top, r.top);
            page.box.right = std::max(page.box.right, r.right);
            page.box.bottom = std::max(page.box.bottom, r.bottom);
        }
        if (item.y == 0 && lineOffset == 0) firstRight = std::max(firstRight, r.right);
        // After the last item this holds the right edge of the last sprite drawn, where position
        // type 7 puts the icon.
        lastRight = r.right;
    }
    // Draw stacks the next page at this bottom, so the margin becomes the gap between pages.
    // IconPlace and the click rectangle take it off again.
    page.box.bottom = AddSaturated(page.box.bottom, data.HistoryRowsMargin.load());

    if (!voiced || !drawing) return;
    // The voice's button: the icon, when one is set, and a clickable rectangle.
    const MessageState& state = MessageStateOf(v.engine);
    SelectItem* item = v.selecter.ItemAdd(page.voiceId);
    page.voiceItem = true;
    Sprite* normal = nullptr;
    Sprite* over = nullptr;
    // Without a set icon, or when its layer is gone, the page still gets a clickable rectangle,
    // just no picture.
    GraphicLayer* source =
        state.historySoundIconSet ? MessageLayerFind(v.engine, state.historySoundIconA) : nullptr;
    if (source) {
        // The image cells for the normal and the mouse-over icon, in that order; a negative number
        // means there is no such icon.
        const int32_t characters[2] = {state.historySoundIconB, state.historySoundIconC};
        for (int k = 0; k < 2; ++k) {
            const int32_t character = characters[k];
            Sprite* made = nullptr;
            if (character >= 0) {
                auto icon = std::make_unique<Sprite>();
                if (SpriteSet(*icon, source->image, character, 0, 0, 0, visible ? 1 : 0)) {
                    IconPlace(data, *icon, page.box, firstRight, lastRight);
                    // IconPlace works relative to the page, so the layer's text corner and the
                    // page's y are added here.
                    icon->x = AddSaturated(icon->x, drawing->textRect.left);
                    icon->y = AddSaturated(AddSaturated(icon->y, drawing->textRect.top), pageY);
                    made = drawing->SpriteAdd(std::move(icon));
                    if (made) page.icons.emplace_back(drawing, made);
                }
            }
            (k == 0 ? normal : over) = made;
        }
    }
    item->normalSprite = normal;
    // Without a mouse-over icon the normal one stays in view while the item has the focus.
    item->focusedSprite = over ? over : normal;
    const int32_t iconWidth = over ? over->width : normal ? normal->width : 0;
    // Sprites are placed in layer coordinates but click rectangles on the screen, so the layer's
    // own position is added to the rectangles below.
    const int32_t lx = static_cast<int32_t>(drawing->x);
    const int32_t ly = static_cast<int32_t>(drawing->y);
    const SurfaceRect& text = drawing->textRect;
    if (v.windowMode) {
        // The rectangle covers the text and one icon width to its left. With a box left of 0, an
        // icon 24 wide, the layer at 100 and a text left of 16, it starts at 92.
        int32_t left = page.box.left - iconWidth + lx + text.left;
        int32_t top = page.box.top + pageY + ly + text.top;
        int32_t right = page.box.right + lx + text.left;
        int32_t bottom = page.box.bottom - data.HistoryRowsMargin.load() + pageY + ly + text.top;
        // For this position type the clickable part is one icon width from the text's left edge,
        // not the full width of the text.
        if (data.HistorySoundIconPositionType.load() == 2) {
            right = lx + text.left + iconWidth;
            bottom += 5;
        }
        SelectItemRectSet(*item, left, top, right, bottom);
    } else {
        // One entry fills the window, so the whole text rectangle of the layer drawn into last
        // replays the voice, widened to the left by the icon.
        SelectItemRectSet(*item, text.left + lx - iconWidth, text.top + ly, text.right + lx,
                          text.bottom + ly);
    }
}

// Hides what page p shows below the bottom of the target's text rectangle.
void PageClip(Viewer& v, int32_t p) {
    // Used in window mode, where pages are built hidden: this is also the step that makes the
    // fitting sprites visible, so it must follow each PageBuild there.
    HistoryPage& page = v.pages[static_cast<size_t>(p)];
    if (!page.built) return;
    const int32_t limit = v.target->textRect.bottom;
    bool cut = false;
    for (auto& [layer, sprite] : page.sprites) {
        // Sprite and limit are both in the target's layer coordinates. With a limit of 400, a
        // sprite at y 380 and 24 high ends at 404 and is hidden whole.
        const bool fits = AddSaturated(sprite->y, sprite->height) <= limit;
        sprite->visible = fits ? 1 : 0;
        if (!fits) cut = true;
    }
    // With HistoryStringVisibleCompleteOnly set, a page that doesn't fit entirely shows none of
    // its text, not just the lines above the edge.
    if (cut && v.data.HistoryStringVisibleCompleteOnly.load())
        for (auto& [layer, sprite] : page.sprites) sprite->visible = 0;
    if (!page.voiceItem) return;
    SelectItem* item = v.selecter.ItemFind(page.voiceId);
    if (!item) return;
    // An icon past the edge is hidden and switches the voice item off. With two icons, the later
    // one in the list decides whether the item is disabled. A page without icons stays clickable.
    for (auto& [layer, sprite] : page.icons) {
        const bool past = AddSaturated(sprite->y, sprite->height) > limit;
        item->disabled = past ? 1 : 0;
        sprite->visible = past ? 0 : 1;
    }
    const int32_t screenBottom = AddSaturated(static_cast<int32_t>(v.target->y), limit);
    // The click rectangle must not reach below the window, where the page's text has been cut
    // away.
    if (item->bottom > screenBottom) item->bottom = screenBottom;
}

// The height is known only once the sprites exist, so the page is built invisibly, measured and
// released. The result includes the rows margin; an entry without items gives 0.
int32_t PageHeight(Viewer& v, int32_t p) {
    PageBuild(v, p, 0, nullptr, false);
    HistoryPage& page = v.pages[static_cast<size_t>(p)];
    const int32_t height = page.built ? page.box.bottom : 0;
    PageRelease(v, page);
    return height;
}

// Rebuilds the view from cur: every page is released, the visible ones are built anew with their
// voice items, and the result is presented.
void Draw(Viewer& v) {
    FrameThread* frame = WindowFrameThread();
    // Held while the old pages go and the new ones are built, so that a half-drawn view isn't
    // presented. An early return before the matching store(false) would leave it held.
    if (frame) frame->presentHeld.store(true);
    // cur may have jumped any distance since the last draw, so the pages then on screen aren't
    // known here and the whole range is released.
    for (int32_t p = 0; p <= v.last; ++p) PageRelease(v, v.pages[static_cast<size_t>(p)]);
    if (v.windowMode) {
        const int32_t height = v.target->textRect.bottom - v.target->textRect.top;
        int32_t pageY = 0;
        // In a rectangle 300 high, pages 120 high are placed at 0, 120 and 240. The next would
        // start at 360, so the loop stops, and PageClip trims the third.
        for (int32_t p = v.cur; p <= v.last && pageY <= height; ++p) {
            PageBuild(v, p, pageY, nullptr, false);
            PageClip(v, p);
            const HistoryPage& page = v.pages[static_cast<size_t>(p)];
            if (page.built) pageY = AddSaturated(pageY, page.box.bottom);
        }
    } else {
        std::vector<uint8_t> used(v.group.size(), 0);
        PageBuild(v, v.cur, 0, &used, true);
        // The group's windows that this entry doesn't draw into are hidden, so the screen shows
        // the same windows as the recorded page.
        for (size_t i = 0; i < v.group.size(); ++i)
            if (GraphicLayer* layer = MessageLayerFind(v.engine, v.group[i]))
                layer->VisibleSet(used[i]);
        // Must come after the loop, which hides the target when it belongs to the group and the
        // entry doesn't use it.
        v.target->VisibleSet(1);
    }
    v.target->Invalidate();
    if (frame) frame->presentHeld.store(false);
    // The temporary guard lives until the end of this statement, so the frame lock is held during
    // the call and released again before presenting.
    if (GraphicLayerList* list = EngineLayerList(v.engine))
        list->InvalidateAll(FrameLockGuard().token());
    WindowPresentLocked();
}

// Ends a replayed voice in one of two ways: with wait, it is stopped and waited for before its
// slot is deleted, as on leaving the viewer; without, it is handed to a fade so that the next
// voice can start at once.
void ReplayStop(Viewer& v, bool wait) {
    if (!v.replay) return;
    SoundManager& manager = SoundManagerOf(v.engine);
    if (wait) {
        SoundSlot* slot = nullptr;
        {
            // The lock covers just the lookup. It is released before the wait below, so other
            // users of the sound lock aren't blocked for as long as the voice takes to stop.
            SoundLockGuard hold;
            slot = SoundManagerFindSlot(manager, v.replayId);
        }
        // The callback lets a pending script request cut the wait short.
        if (slot)
            SoundSlotStopAndWait(
                slot, 100, [&v] { return ScriptRequestPending(v.engine); },
                [](uint32_t ms) { ClockSleep(ms); });
        // The lock is taken afresh, and the slot is deleted by its number, not through the pointer
        // found before the wait.
        SoundLockGuard hold;
        SoundManagerDeleteSlot(manager, v.replayId);
    } else {
        SoundLockGuard hold;
        SoundSlotDeleteToFade(SoundManagerFindSlot(manager, v.replayId), 100);
    }
    v.replay = nullptr;
}

void ReplayVoice(Viewer& v, const std::string& voice) {
    // Must run before replayId is set below, because it finds the old voice by that number.
    ReplayStop(v, false);
    // The first setting says whether a fixed slot number is configured; the second is that number.
    // Otherwise -1 is passed on.
    const bool numbered = v.data.historySound[0].load() != 0;
    v.replayId = numbered ? v.data.historySound[1].load() : -1;
    SoundLockGuard hold;
    SoundSlot* slot = SoundManagerGetOrCreateSlot(SoundManagerOf(v.engine), v.replayId);
    // The page's string is passed whole, so a page with several voice files hands over the
    // TAB-joined list.
    SoundSlotLoad(slot, voice.c_str());
    SoundSlotPlay(slot);
    v.replay = slot;
}

// Adds a key to the item with this id; 0 means no key is configured. ItemsBuild calls it twice for
// the line items, so the configured key and the arrow key both work.
void KeyItem(classSelecter& selecter, int32_t id, uint32_t key) {
    if (key == 0) return;
    SelectItemKeyAssignEx(*selecter.ItemAdd(id), key, 1);
}

// Creates the items that last for the whole run. The voice items aren't among them, as PageBuild
// and PageRelease add and remove those with their pages.
void ItemsBuild(Viewer& v) {
    classSelecter& s = v.selecter;
    // Without an enabled exit area, a click anywhere leaves the viewer. With one, this full-screen
    // item is left out, so a stray click doesn't close the history.
    if (!InputAreaStateOf(v.engine).areas[kAreaHistoryExit].enabled)
        SelectItemRectSet(*s.ItemAdd(kLeave), -kEverywhere, -kEverywhere, kEverywhere, kEverywhere);
    SelectItemKeyListAssign(*s.ItemAdd(kErase), v.data.WindowErase);
    // The configured keys are, by index: 0 line back, 1 line forward, 2 page back, 3 page forward.
    const auto key = [&v](size_t i) {
        return static_cast<uint32_t>(v.data.historyViewerKeys[i].load());
    };
    KeyItem(s, kLineBack, key(0));
    KeyItem(s, kLineBack, vk::kUp);
    KeyItem(s, kLineForward, key(1));
    KeyItem(s, kLineForward, vk::kDown);
    SelectItemMouseSet(*s.ItemAdd(kWheelBack), 4);
    SelectItemMouseSet(*s.ItemAdd(kWheelForward), 5);
    SelectItemMouseSet(*s.ItemAdd(kRightButton), 2);
    KeyItem(s, kPageBack, key(2));
    KeyItem(s, kPageForward, key(3));

    InputAreaState& input = InputAreaStateOf(v.engine);
    // The button made may be null, which is why the stored ones are checked before use. Sprites
    // made for it are listed in areaSprites, which HistoryModeRun empties at the end.
    const auto button = [&](int area, int32_t id) {
        return AreaButtonCreate(input.areas[static_cast<size_t>(area)], id, 0, 0, v.engine, s,
                                v.areaSprites, 0);
    };
    v.backButtons[0] = button(kAreaHistoryPrev, kLineBack);
    v.forwardButtons[0] = button(kAreaHistoryNext, kLineForward);
    button(kAreaHistoryExit, kExit);
    v.backButtons[2] = button(kAreaHistoryPagePrev, kPageBack);
    v.forwardButtons[2] = button(kAreaHistoryPageNext, kPageForward);
    v.backButtons[1] = button(kAreaHistoryHead, kHead);
    v.forwardButtons[1] = button(kAreaHistoryLast, kNewest);
    button(kAreaHistoryScrollBarH, kScrollBarH);
    v.scrollBar = button(kAreaHistoryScrollBarV, kScrollBarV);
    v.scrollArea = input.areas[kAreaHistoryScrollBarV];
    // The viewer opens at the newest position, where there is nothing further to go to.
    // ButtonsEnable sets this again before each wait.
    for (SelectItem* item : v.forwardButtons)
        if (item) item->disabled = 1;
    // The right button leaves with the HistoryMouseR area's decide sound.
    const int32_t rightSound = input.areas[kAreaHistoryMouseR].decideSound;
    // A negative number means the area has no decide sound.
    if (rightSound >= 0) {
        SoundLockGuard hold;
        if (SelectItem* right = s.ItemFind(kRightButton))
            right->decideSound = SoundManagerFindSlot(SoundManagerOf(v.engine), rightSound);
    }
    int32_t id = kIndicatorBase;
    for (const auto& node : input.nodes) {
        if (!(node->area.mode & kAreaModeHistoryIndicator)) continue;
        // The id moves on even when no item comes of the area, so each indicator node has its own
        // number.
        SelectItem* item = AreaButtonCreate(node->area, id++, 0, 0, v.engine, s, v.areaSprites,
                                            node->script.empty() ? 1 : 0);
        if (item && node->mouseOver) item->decideOnHover = 1;
    }
}

// The previous buttons are off at the oldest entry; the next ones at the
// newest top index, and always in one-entry mode.
void ButtonsEnable(Viewer& v) {
    for (SelectItem* item : v.backButtons)
        if (item) item->disabled = v.cur == 0 ? 1 : 0;
    // The wheel items have ids of their own and stay enabled, so with HistoryExitToNext the wheel
    // can still step past the newest page and leave.
    for (SelectItem* item : v.forwardButtons)
        if (item) item->disabled = (!v.windowMode || v.cur >= v.max) ? 1 : 0;
}

// The vertical bar's thumb: its height and the track it runs on.
// In 64 bits: the bar's ends are the script's numbers and may lie at the
// ends of the range.
struct Thumb {
    // Half the thumb's height, rounded down. For a bar from 100 to 400 and a thumb 41 high, half
    // is 20, the centre may run from 120 to 380, and the track is 260.
    int64_t half = 0;
    int64_t top = 0, bottom = 0;
    double track = 0;
};

// False when there is no vertical bar or it has no sprite to measure. After true, callers may rely
// on the bar and on at least one of its three sprites.
bool ThumbOf(const Viewer& v, Thumb* thumb) {
    if (!v.scrollBar) return false;
    const Sprite* sprite = v.scrollBar->normalSprite    ? v.scrollBar->normalSprite
                           : v.scrollBar->focusedSprite ? v.scrollBar->focusedSprite
                                                        : v.scrollBar->disabledSprite;
    if (!sprite) return false;
    thumb->half = sprite->height / 2;
    thumb->top = v.scrollArea.top;
    thumb->bottom = v.scrollArea.bottom;
    thumb->track = static_cast<double>(thumb->bottom) - thumb->top - 2.0 * thumb->half;
    return true;
}

void ThumbMove(Viewer& v, const Thumb& thumb, int64_t centre) {
    // std::clamp needs its lower bound not to exceed the upper one, which the inner max ensures
    // for a thumb taller than its bar. With a bar from 0 to 30 and half 20, both bounds become 20.
    centre = std::clamp(centre, thumb.top + thumb.half,
                        std::max(thumb.top + thumb.half, thumb.bottom - thumb.half));
    FrameLockGuard lock;
    for (Sprite* sprite :
         {v.scrollBar->normalSprite, v.scrollBar->focusedSprite, v.scrollBar->disabledSprite}) {
        if (!sprite) continue;
        // Invalidated before and after the move, so that both the old place and the new one are
        // redrawn.
        SpriteInvalidate(lock.token(), *sprite);
        sprite->y = AddSaturated(centre, -thumb.half);
        SpriteInvalidate(lock.token(), *sprite);
    }
}

// Puts the thumb on the segment of the bar that stands for cur.
void ThumbFollow(Viewer& v) {
    Thumb thumb;
    if (!ThumbOf(v, &thumb)) return;
    const Sprite* sprite = v.scrollBar->normalSprite    ? v.scrollBar->normalSprite
                           : v.scrollBar->focusedSprite ? v.scrollBar->focusedSprite
                                                        : v.scrollBar->disabledSprite;
    const int64_t centre = sprite->y + thumb.half;
    int64_t to = centre;
    if (v.max <= 0) {
        to = thumb.top + thumb.half;
    } else {
        // cur's segment of the track. With top 100, track 260, max 4 and cur 2, it runs from 230
        // to 295: a centre at 250 stays where it is, one at 310 moves to 230. Leaving the thumb
        // alone inside its segment keeps a drag from snapping back at each redraw.
        const int64_t from = thumb.top + static_cast<int64_t>(v.cur * thumb.track / v.max);
        const int64_t until = thumb.top + static_cast<int64_t>((v.cur + 1) * thumb.track / v.max);
        if (centre < from || centre > until) {
            // The two ends are exact, so the oldest position puts the thumb right at the top and
            // the newest right at the bottom.
            to = v.cur == 0       ? thumb.top + thumb.half
                 : v.cur == v.max ? thumb.bottom - thumb.half
                                  : from;
        }
    }
    ThumbMove(v, thumb, to);
}

// The pointer on the bar: the thumb goes there and cur follows it.
void ThumbToPointer(Viewer& v) {
    Thumb thumb;
    MessageWindowLink* link = MessageWindowLinkGet();
    int32_t x = 0, pointerY = 0;
    // If the bar or the pointer's position can't be had, cur stays as it is.
    if (!ThumbOf(v, &thumb) || !link || !link->CursorPosGet(&x, &pointerY)) return;
    int64_t y = pointerY;
    // The bar's coordinates are its layer's.
    if (GraphicLayer* layer = MessageLayerFind(v.engine, v.scrollArea.layer))
        y -= LayerCoordinateTruncate(layer->y);
    y = std::clamp(y, thumb.top + thumb.half,
                   std::max(thumb.top + thumb.half, thumb.bottom - thumb.half));
    ThumbMove(v, thumb, y);
    // A bar no taller than its thumb has no track to measure along; a thumb
    // taller than the track reads past the newest index, which is cut off
    // before the conversion.
    const double at =
        thumb.track > 0 ? static_cast<double>(y - thumb.top) / thumb.track * v.max : 0;
    // Rounding down picks the same segment that ThumbFollow uses. With top 100, track 260 and max
    // 4, a pointer at 250 gives 2.3 and so page 2; at 380 it gives 4.3, which is cut to 4.
    v.cur = static_cast<int32_t>(std::clamp(at, 0.0, static_cast<double>(std::max(0, v.max))));
}

// Moves the sprites of the group's layers into kept, with pen position, visibility and recorded
// flag, and leaves the layers hidden for the viewer to draw into. LayersPutBack is the reverse and
// has to run on the same list.
void LayersTakeApart(Viewer& v, std::vector<LayerKeep>* kept) {
    for (int32_t number : v.group) {
        GraphicLayer* layer = MessageLayerFind(v.engine, number);
        if (!layer) continue;
        // A layer already in the list is skipped. Taken a second time it would yield the emptied
        // layer, and putting that back last would wipe the text restored first.
        if (std::any_of(kept->begin(), kept->end(),
                        [number](const LayerKeep& k) { return k.number == number; }))
            continue;
        LayerKeep keep;
        keep.number = number;
        keep.visible = layer->visible;
        {
            FrameLockGuard lock;
            for (int32_t i = 0; i < layer->spriteCount && i < kSpriteTableSize; ++i)
                if (layer->sprites[static_cast<size_t>(i)])
                    keep.sprites.push_back(std::move(layer->sprites[static_cast<size_t>(i)]));
            // Set under the same lock as the moves, so that nobody holding the frame lock sees a
            // count that covers emptied slots.
            layer->spriteCount = 0;
            layer->Invalidate();
        }
        // The window's frame and decorations stay while its text is away.
        for (const auto& sprite : keep.sprites) {
            if (IsTextKind(sprite->kind)) continue;
            // Copies are shown while the originals wait in keep; LayersPutBack clears the copies
            // away before it moves the originals in.
            auto copy = std::make_unique<Sprite>();
            SpriteCopy(*copy, *sprite);
            layer->SpriteAdd(std::move(copy));
        }
        keep.penX = layer->penX;
        keep.penY = layer->penY;
        keep.lastX = layer->lastX;
        keep.lastY = layer->lastY;
        keep.recorded = layer->recorded;
        layer->VisibleSet(0);
        kept->push_back(std::move(keep));
    }
}

void LayersPutBack(Viewer& v, std::vector<LayerKeep>& kept) {
    for (LayerKeep& keep : kept) {
        GraphicLayer* layer = MessageLayerFind(v.engine, keep.number);
        // Sprites kept for a layer that has gone are freed with the list.
        if (!layer) continue;
        layer->VisibleSet(keep.visible);
        // Removes the copied decorations and whatever else was drawn meanwhile, so the kept
        // sprites can fill the table from slot 0. Empty slots weren't kept, so the sprites close
        // up but keep their order.
        layer->SpriteClearAll();
        {
            FrameLockGuard lock;
            int32_t count = 0;
            for (auto& sprite : keep.sprites) {
                if (count >= kSpriteTableSize) break;
                sprite->owner = layer;
                layer->sprites[static_cast<size_t>(count++)] = std::move(sprite);
            }
            layer->spriteCount = count;
            layer->Invalidate();
        }
        // Restored after the clearing above, so the kept values are the ones that stand, and the
        // script's next text continues where it left off.
        layer->penX = keep.penX;
        layer->penY = keep.penY;
        layer->lastX = keep.lastX;
        layer->lastY = keep.lastY;
        layer->recorded = keep.recorded;
    }
}

bool RequestPending(ScriptEngine& engine) {
    return ScriptRequestPending(engine);
}

}  // namespace

// Sets up the layers and items, then loops: apply the last move, draw, wait, and turn the chosen
// item into the next move. Every way out of the loop reaches the clean-up at the end, whose order
// matters. It blocks its caller until the viewer is left.
void HistoryModeRun(ScriptEngine& engine) {
    SystemData& data = Sys(engine);
    MessageState& state = MessageStateOf(engine);
    HistoryState& history = HistoryStateOf(engine);
    const bool windowMode = state.historyWindowSet != 0;
    // With one entry at a time an empty ring has nothing to show; the history window opens even
    // when empty.
    if (!windowMode && history.start == history.write) return;

    // The old value is kept and stored back at both later exits, so saving isn't switched on for a
    // script that had it off.
    const bool saveAllowed = data.saveAllowed.exchange(false);
    MessageWindowLink* link = MessageWindowLinkGet();
    bool detached = false;
    if (link && data.PopmenuDisableHistoryMode.load() && link->PopupAttached()) {
        link->PopupDetach();
        detached = true;
    }
    GraphicLayer* target = MessageLayerFind(
        engine, windowMode ? state.historyWindowLayer : state.textWindowLayerNumber);
    if (!target) {
        // Past this point popup and save flag have been changed, so this early exit has to put
        // both back itself.
        if (detached) link->PopupAttach();
        data.saveAllowed.store(saveAllowed);
        return;
    }

    // Declared before the viewer, which keeps a reference to it, and so destroyed after it.
    classSelecter selecter(&data);
    Viewer v(engine, data, selecter);
    v.windowMode = windowMode;
    v.target = target;
    if (state.historyColorsSet) {
        v.colour1 = state.historyTextColor[0];
        v.colour2 = state.historyTextColor[1];
    }
    // Clamped because the count comes from the settings and is used to index a fixed array.
    const int32_t groupCount =
        std::clamp(data.DefaultTextWindowGroupCount.load(), 0, kTextWindowGroupCapacity);
    for (int32_t i = 0; i < groupCount; ++i)
        v.group.push_back(data.DefaultTextWindowGroup[static_cast<size_t>(i)].load());

    std::vector<LayerKeep> kept;
    LayersTakeApart(v, &kept);
    // In one-entry mode the pages are drawn into the current text window; one
    // outside the group keeps its own page aside too, or viewing the history
    // would wipe the text it shows.
    if (!windowMode && GroupIndex(v, target->number) < 0) {
        const std::vector<int32_t> group = v.group;
        v.group = {target->number};
        LayersTakeApart(v, &kept);
        v.group = group;
    }
    target->VisibleSet(1);
    target->TextClear();

    const uint32_t readable = HistoryReadableCount(history);
    // An empty ring still gets one page, with a null entry that PageBuild passes over, so indexing
    // with cur 0 is valid.
    v.last = readable == 0 ? 0 : static_cast<int32_t>(readable) - 1;
    v.pages.resize(static_cast<size_t>(v.last) + 1);
    for (int32_t p = 0; p <= v.last; ++p) {
        HistoryPage& page = v.pages[static_cast<size_t>(p)];
        page.entry = HistoryReadableEntry(history, static_cast<uint32_t>(p));
        page.voiceId = kVoiceItemBase + p;
    }

    if (windowMode) {
        // The largest top index: from there on the pages up to the newest
        // still fit the text rectangle.
        const int64_t height = target->textRect.bottom - target->textRect.top;
        // Summed in 64 bits, as up to 999 heights of 32 bits each are added.
        int64_t total = 0;
        v.max = v.last;
        // With five pages 120 high and a window 300 high, pages 4 and 3 make 240 and page 2 would
        // make 360, so max is 3. If the newest page alone is too tall, max stays at last.
        for (int32_t p = v.last; p >= 0; --p) {
            total += PageHeight(v, p);
            if (total >= height) break;
            v.max = p;
        }
    } else {
        v.max = v.last;
    }
    v.cur = v.max;
    ItemsBuild(v);

    const bool exitToNext = data.HistoryExitToNext.load();
    int32_t move = 0;
    bool dragging = false;
    for (;;) {
        // Moves one step at a time, so a move past the newest page is noticed the moment it
        // happens. With cur and max both 3, one step forward gives 4 and leaves when
        // HistoryExitToNext is on; otherwise it is clamped back to 3.
        for (int32_t step = 0; step < std::abs(move); ++step) {
            v.cur += move > 0 ? 1 : -1;
            if (exitToNext && v.cur > v.max) break;
            v.cur = std::clamp(v.cur, 0, v.max);
        }
        move = 0;
        ButtonsEnable(v);
        // Must come before the drawing: in one-entry mode cur would then be one past the last page
        // and index outside the list.
        if (exitToNext && v.cur > v.max) break;
        ThumbFollow(v);
        Draw(v);

        // The item focused before may be a voice button that Draw has just removed, so each wait
        // starts without a focus.
        selecter.focused = nullptr;
        selecter.dropFocusOnLeave = 1;
        selecter.quietInitialFocus = 1;
        int32_t result;
        if (dragging && link && link->ButtonHeld(1)) {
            // Dragging the thumb: one look a frame at what is under the
            // pointer, so the drag follows it without spinning.
            result = selecter.Wait(16);
            if (selecter.waitResult == kWaitTimedOut) {
                int32_t x = 0, y = 0;
                SelectItem* under = link->CursorPosGet(&x, &y) ? selecter.HitTest(x, y) : nullptr;
                result = under ? under->id : -1;
            }
        } else {
            result = selecter.WaitInfinite();
        }
        dragging = false;
        // Checked before the result is looked at, so an interrupted wait isn't acted on as a
        // choice.
        if (RequestPending(engine) || selecter.aborted) break;

        if (result == kErase) {
            GraphicLayer* window = MessageLayerFind(engine, state.textWindowLayerNumber);
            // If the text window is already hidden, the erase key leaves the viewer. Otherwise the
            // window is hidden until the next input, and the same pages are drawn again.
            if (!window || !window->visible) break;
            TextWindowHideUntilInput(engine);
            continue;
        }
        if (result == kLineBack || result == kWheelBack) {
            move = -1;
        } else if (result == kLineForward || result == kWheelForward) {
            move = 1;
        } else if (result == kPageBack || result == kPageForward) {
            // The size is the script's signed number (a negative one pages
            // the other way); more than the ring holds moves no further.
            const int32_t ring = static_cast<int32_t>(kHistoryCapacity);
            // The limit also bounds the stepping loop above and keeps std::abs away from
            // -2147483648, which it can't represent.
            const int32_t size =
                v.windowMode ? std::clamp(static_cast<int32_t>(state.historyPageSize), -ring, ring)
                             : 1;
            move = result == kPageBack ? -size : size;
        } else if (result == kHead) {
            move = -v.cur;
        } else if (result == kNewest) {
            move = v.max - v.cur;
        } else if (result == kScrollBarH) {
            dragging = true;
        } else if (result == kScrollBarV) {
            // This sets cur directly and leaves move at 0; the next pass just draws the new
            // position.
            ThumbToPointer(v);
            dragging = true;
        } else if (result >= kIndicatorBase && result < kVoiceItemBase) {
            // an indicator has no action of its own
        } else if (result >= kVoiceItemBase && result <= kVoiceItemBase + v.last) {
            const HistoryPage& voiced = v.pages[static_cast<size_t>(result - kVoiceItemBase)];
            if (voiced.entry && !voiced.entry->voice.empty()) ReplayVoice(v, voiced.entry->voice);
        } else {
            break;  // leave: the whole screen, the right button, -1
        }
    }

    // The click or key that closed the viewer is used up here, so that the next wait doesn't take
    // it as its own.
    InputConsume(InputKind::Decide);
    InputConsume(InputKind::Left);
    ReplayStop(v, true);
    // AreaSpriteRemove also takes the entry off the list passed to it, which is what ends this
    // loop.
    while (!v.areaSprites.empty())
        AreaSpriteRemove(engine, v.areaSprites.back().second, v.areaSprites);
    // Has to come before LayersPutBack, which clears the layers: the pages' sprite pointers would
    // be stale by then.
    for (HistoryPage& page : v.pages) PageRelease(v, page);
    LayersPutBack(v, kept);
    // Hides the history window again, after the layers are restored, in case it is itself one of
    // the group.
    if (windowMode) target->VisibleSet(0);
    WindowPresentLocked();
    if (detached) link->PopupAttach();
    data.saveAllowed.store(saveAllowed);
}

}  // namespace vexa
