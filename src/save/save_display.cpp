/*
 * Draws one save slot (its thumbnail, its date and two comments) on a graphic layer and gives
 * scripts the commands that set up this drawing. The setup commands only store their values in the
 * engine's SaveDisplayState, and the thumbnail size in SaveSlotState, where they last from call to
 * call. GraphicCreateSaveData reads both when it runs, so settings must come before the drawing
 * they are meant for. Drawing gathers the slot's data and decodes its picture first, then rebuilds
 * the layer under the frame lock.
 */
#include "save/save_display.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/lock_order.h"
#include "core/system_data.h"
#include "graphics/blit.h"
#include "graphics/graphic_layer.h"
#include "graphics/image_load.h"
#include "graphics/layer_list_state.h"
#include "graphics/sprite.h"
#include "platform/files.h"
#include "platform/sjis.h"
#include "save/save_file.h"
#include "save/save_slots.h"

namespace vexa {

namespace {

// The ellipsis that ends a comment cut at the clip rectangle (CP932).
constexpr char kEllipsis[] = "\x81\x63";

int32_t SelectorValue(const platform::LocalTime& t, int32_t selector) {
    switch (selector) {
        case 1:
            return t.year;
        case 2:
            // Two digits at most: 2005 gives 5, so a format needs "%02d" to print 05.
            return t.year % 100;
        case 3:
            return t.month;
        case 4:
            return t.day;
        case 11:
            // Midnight and noon both give 0, not 12.
            return t.hour % 12;
        case 12:
            return t.hour;
        case 13:
            return t.minute;
        case 14:
            return t.second;
        default:
            return 0;
    }
}

// One conversion of `format` at `at` (just after its '%'): how many bytes
// it spans and its conversion letter (0 when the text ends first).
size_t ConversionSpan(const std::string& format, size_t at, char* conversion) {
    // For "%02d" with at on the 0, the flag loop takes the 0, the width loop the 2, and the span
    // is 3 with the letter d counted. For a text ending in "%5" the span is 1 and the letter is 0.
    size_t i = at;
    while (i < format.size() && std::strchr("-+ #0", format[i])) ++i;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;
    if (i < format.size() && format[i] == '.') {
        ++i;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;
    }
    while (i < format.size() && std::strchr("hljztL", format[i])) ++i;
    *conversion = i < format.size() ? format[i] : 0;
    return (i < format.size() ? i + 1 : i) - at;
}

// The flags, width and precision of a conversion rebuilt for one int, with
// the numbers held small enough that a script's "%999999999d" cannot ask
// for more than the text can hold.
std::string IntegerSpec(const std::string& body, char conversion) {
    // Size letters such as l are left out, because the value passed to snprintf is an int: a body
    // of "+05l" with d becomes "%+05d".
    std::string spec = "%";
    size_t i = 0;
    while (i < body.size() && std::strchr("-+ #0", body[i])) spec += body[i++];
    auto number = [&] {
        // Capping after each digit keeps v small, so a long run of digits cannot overflow it.
        int64_t v = 0;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9')
            v = std::min<int64_t>(v * 10 + (body[i++] - '0'), int64_t{kSaveDisplayDateMax});
        return v;
    };
    const size_t widthAt = i;
    const int64_t width = number();
    // Written only when digits were read: a 0 put in for a missing width would act as the
    // zero-fill flag.
    if (i > widthAt) spec += std::to_string(width);
    if (i < body.size() && body[i] == '.') {
        ++i;
        spec += '.';
        spec += std::to_string(number());
    }
    spec += conversion;
    return spec;
}

// Restores the default font effect however the drawing ends.
struct DefaultEffectHold {
    SystemData& system;
    int32_t saved;
    DefaultEffectHold(SystemData& s, int32_t effect)
        : system(s), saved(s.DefaultFontEffect.load()) {
        system.DefaultFontEffect.store(effect);
    }
    ~DefaultEffectHold() { system.DefaultFontEffect.store(saved); }
    DefaultEffectHold(const DefaultEffectHold&) = delete;
    DefaultEffectHold& operator=(const DefaultEffectHold&) = delete;
};

bool InLineHeadList(const std::string& list, const char* ch) {
    // Only two-byte characters can match; a one-byte character may start a line even if the list
    // holds it.
    if (platform::CharLength(ch) != 2) return false;
    // Walks whole characters, so that the second byte of one and the first byte of the next are
    // not taken for a match.
    for (size_t i = 0; i < list.size();) {
        const size_t n = platform::CharLength(list, i);
        if (n == 0) break;
        if (n == 2 && list[i] == ch[0] && list[i + 1] == ch[1]) return true;
        i += n;
    }
    return false;
}

// The thumbnail at the configured size: the slot's picture as it is when it
// has that size, else stretched to it.  Empty when the slot has none or it
// does not decode.
std::shared_ptr<Surface> ThumbnailSurface(const std::vector<uint8_t>& bmp, int32_t width,
                                          int32_t height, int32_t slot) {
    // The result is never null; without a usable picture it is a surface as newly constructed.
    auto surface = std::make_shared<Surface>();
    if (bmp.empty()) return surface;
    Surface decoded;
    if (!SurfaceLoadFromMemory(decoded, bmp.data(), bmp.size())) {
        std::fprintf(stderr, "Save slot %d: its thumbnail does not decode (%s)\n", slot,
                     ImageLastError().c_str());
        return surface;
    }
    if (decoded.width == width && decoded.height == height) {
        SurfaceSwap(*surface, decoded);
        return surface;
    }
    if (SurfaceCreate(*surface, width, height, 32))
        SurfaceStretchBlit(*surface, 0, 0, width, height, decoded, 0, 0, decoded.width,
                           decoded.height);
    return surface;
}

void ThumbnailAdd(GraphicLayer& layer, std::shared_ptr<Surface> surface, int32_t x, int32_t y) {
    auto sprite = std::make_unique<Sprite>();
    const FrameRecord whole{0, 0, surface->width, surface->height, 0, 0, 0, 0};
    // The sprite is handed the raw pointer, so it also becomes an owner of the surface; the
    // pointer has to be taken before the move below empties the argument.
    SpriteSetFrames(*sprite, surface.get(), x, y, &whole, 0, 0, 1);
    sprite->surfaceOwner = std::move(surface);
    sprite->kind = kSpriteOwnImage;
    Sprite* placed = layer.SpriteAdd(std::move(sprite));
    layer.Invalidate();
    if (placed) placed->visible = 1;
}

void StringShow(GraphicLayer& layer, const char* text, int32_t font, uint32_t color, int32_t x,
                int32_t y, int32_t effect) {
    Sprite* placed =
        layer.StringAdd(text, font, color, x, y, effect, kColorUseDefault, kColorUseDefault);
    if (!placed) return;
    placed->visible = 1;
    SpriteInvalidate(FrameLockGuard().token(), *placed);
}

// The comment laid out in the clip rectangle with the layer's text pen,
// ended by an ellipsis where the rectangle is full.
void CommentWrap(GraphicLayer& layer, const std::string& text, const SurfaceRect& clip,
                 int32_t font, uint32_t color, int32_t effect, const std::string& lineHead) {
    // CharacterAdd lays text out with the layer's own rectangle and pen, so these are borrowed for
    // the comment and put back afterwards.
    const SurfaceRect savedRect = layer.textRect;
    const int32_t savedPenX = layer.penX, savedPenY = layer.penY;
    layer.textRect = clip;
    layer.penX = layer.lastX = clip.left;
    layer.penY = layer.lastY = clip.top;
    const char* s = text.c_str();
    for (size_t i = 0; i < text.size();) {
        const size_t n = platform::CharLength(text, i);
        if (n == 0) break;
        // A character that may not start a line stays at the end of the one
        // before, unless the next one may not either.
        if (InLineHeadList(lineHead, s + i) && !InLineHeadList(lineHead, s + i + n)) {
            layer.penX = layer.lastX;
            layer.penY = layer.lastY;
            layer.pageFull = 0;
        }
        const char ch[3] = {s[i], n == 2 ? s[i + 1] : '\0', '\0'};
        layer.CharacterAdd(ch, font, color, effect, kColorUseDefault, kColorUseDefault);
        i += n;
        if (layer.pageFull) {
            // The ellipsis goes to the last position, not to where the pen stands, and the rest of
            // the text is dropped.
            layer.penX = layer.lastX;
            layer.penY = layer.lastY;
            layer.CharacterAdd(kEllipsis, font, color, effect, kColorUseDefault, kColorUseDefault);
            break;
        }
    }
    layer.textRect = savedRect;
    // Only the rectangle and the pen go back: the last position stays where
    // the comment ended, as the layer's next line feed sees it.
    layer.penX = savedPenX, layer.penY = savedPenY;
}

}  // namespace

std::string SaveDisplayDateText(uint64_t localFileTime, const std::string& format,
                                std::span<const int32_t> selectors) {
    platform::LocalTime t;
    if (!platform::LocalTimeFromFileTime(localFileTime, &t)) return {};
    std::vector<int32_t> values;
    // The list ends at its first 0 or at kSaveDisplaySelectorMax. Selectors 12 and 13 with the
    // format "%02d:%02d" print 09:05 at five past nine in the morning.
    for (const int32_t s : selectors.first(std::min(selectors.size(), kSaveDisplaySelectorMax))) {
        if (s == 0) break;
        values.push_back(SelectorValue(t, s));
    }
    // A conversion past the listed values prints 0.
    size_t next = 0;
    std::string out;
    // The bound is checked between pieces, so one piece may overrun it; the resize at the end cuts
    // the text to size.
    for (size_t i = 0; i < format.size() && out.size() < kSaveDisplayDateMax;) {
        if (format[i] != '%') {
            out += format[i++];
            continue;
        }
        char conversion = 0;
        const size_t span = ConversionSpan(format, i + 1, &conversion);
        if (conversion == '%') {
            out += '%';
        } else if (conversion && std::strchr("diouxXc", conversion)) {
            const int32_t v = next < values.size() ? values[next] : 0;
            ++next;
            // span counts the letter, so span - 1 leaves it out; i and d print alike.
            const std::string spec =
                IntegerSpec(format.substr(i + 1, span - 1), conversion == 'i' ? 'd' : conversion);
            char buffer[kSaveDisplayDateMax + 1];
            // snprintf returns the length it wanted to write, which can exceed the buffer, so the
            // append is held to what the buffer contains.
            const int written = std::snprintf(buffer, sizeof buffer, spec.c_str(), v);
            if (written > 0)
                out.append(buffer,
                           std::min<size_t>(static_cast<size_t>(written), sizeof buffer - 1));
        } else {
            // Other letters, such as s or n, and a conversion cut off by the end are copied as
            // they stand: snprintf gets one int, which would not fit them.
            out.append(format, i, span + 1);
        }
        i += span + 1;
    }
    // The text ends at its first NUL, as a "%c" of 0 would end it.
    out.resize(std::min({out.size(), std::strlen(out.c_str()), kSaveDisplayDateMax}));
    return out;
}

bool GraphicCreateSaveData(ScriptEngine& engine, int32_t layerNumber, int32_t slot, int32_t x,
                           int32_t y) {
    const SaveDisplayState& d = SaveDisplayStateOf(engine);
    SystemData& system = ScriptEngineSystem(engine);
    // Declared ahead of the early returns, so the engine's default effect is put back on each of
    // them.
    const DefaultEffectHold effectHold(system, d.effect);

    std::string date;
    uint64_t lastWrite = 0;
    if (SaveDataExists(system, slot, &lastWrite))
        date = SaveDisplayDateText(lastWrite, d.dateFormat, d.dateSelectors);

    SaveDataInfo info;
    if (!SaveDataFileInfoRead(SaveDataFileName(system, slot), kSaveDisplayTextBuffer,
                              kSaveDisplayTextBuffer, &info))
        return false;
    GraphicLayerList* list = EngineLayerList(engine);
    if (!list) {
        std::fprintf(stderr, "GraphicCreateSaveData: no layer list to draw slot %d on\n", slot);
        return false;
    }

    // The size comes from SaveSlotState, where SetToGraphicCommand puts it; sizes of 0 or less are
    // raised to 1.
    const SaveSlotState& sizes = SaveSlotStateOf(engine);
    std::shared_ptr<Surface> thumbnail;
    if (d.parts & kSaveDisplayThumbnail)
        thumbnail = ThumbnailSurface(info.thumbnail, std::max(1, sizes.thumbnailWidth),
                                     std::max(1, sizes.thumbnailHeight), slot);
    const SharedText lineHead = LineHeadManageCharacterGet(system);

    // The frame thread never sees the layer half made.
    FrameLockGuard lock;
    // The returns above leave a former layer of this number as it was; from here on it is gone,
    // even when Create fails.
    list->Delete(layerNumber);
    GraphicLayer* layer = list->Create(layerNumber);
    if (!layer) return false;

    if (thumbnail) ThumbnailAdd(*layer, std::move(thumbnail), d.thumbnailX, d.thumbnailY);

    if ((d.parts & kSaveDisplayDate) && !date.empty())
        StringShow(*layer, date.c_str(), d.font, d.color, d.dateX, d.dateY, d.effect);

    if (d.parts & kSaveDisplayComment1) {
        // A negative start would point before the text: it starts at 0.
        const size_t from =
            static_cast<size_t>(std::max(0, system.SaveDataIndexCommentStartLength.load()));
        // The start is a byte offset: 4 shows "EF" of "ABCDEF", and 6 or more shows nothing.
        if (from < info.text.size()) {
            // A negative font or effect and a colour of 0xFFFFFFFF mean the common setting. A
            // script can give -1 for each, as FontSet casts a colour of -1 to 0xFFFFFFFF.
            StringShow(*layer, info.text.c_str() + from,
                       d.comment1Font < 0 ? d.font : d.comment1Font,
                       d.comment1Color == 0xFFFFFFFFu ? d.color : d.comment1Color, d.comment1X,
                       d.comment1Y, d.comment1Effect < 0 ? d.effect : d.comment1Effect);
        }
    }

    if ((d.parts & kSaveDisplayComment2) && !info.comment.empty()) {
        const int32_t font = d.comment2Font < 0 ? d.font : d.comment2Font;
        const uint32_t color = d.comment2Color == 0xFFFFFFFFu ? d.color : d.comment2Color;
        const int32_t effect = d.comment2Effect < 0 ? d.effect : d.comment2Effect;
        const SurfaceRect& clip = d.comment2Clip;
        // An all-zero clip means that none is set: the comment is one string at its own position.
        // With a clip it starts at the clip's corner instead.
        if (clip.left == 0 && clip.top == 0 && clip.right == 0 && clip.bottom == 0)
            StringShow(*layer, info.comment.c_str(), font, color, d.comment2X, d.comment2Y, effect);
        else
            CommentWrap(*layer, info.comment, clip, font, color, effect,
                        lineHead ? *lineHead : std::string());
    }

    layer->MoveTo(x, y);
    layer->VisibleSet(1);
    return true;
}

namespace {

using Args = ScriptArguments;

int32_t Int(const Args& a, int n, int k) {
    return ArgumentInteger(a, n, k);
}

void FontSet(const Args& a, int n, int32_t& font, int32_t& effect, uint32_t& color) {
    // Arguments left out keep their former setting. The references go straight to the caller's
    // state fields, so each value given is stored at once.
    if (n >= 1) font = Int(a, n, 0);
    if (n >= 2) effect = Int(a, n, 1);
    if (n >= 3) color = static_cast<uint32_t>(Int(a, n, 2));
}

std::unique_ptr<Value> SetToFontCommand(ScriptEngine& e, int n, Args& a) {
    SaveDisplayState& d = SaveDisplayStateOf(e);
    FontSet(a, n, d.font, d.effect, d.color);
    return nullptr;
}

std::unique_ptr<Value> SetToComment1FontCommand(ScriptEngine& e, int n, Args& a) {
    SaveDisplayState& d = SaveDisplayStateOf(e);
    FontSet(a, n, d.comment1Font, d.comment1Effect, d.comment1Color);
    return nullptr;
}

std::unique_ptr<Value> SetToComment2FontCommand(ScriptEngine& e, int n, Args& a) {
    SaveDisplayState& d = SaveDisplayStateOf(e);
    FontSet(a, n, d.comment2Font, d.comment2Effect, d.comment2Color);
    return nullptr;
}

// Each part command switches its part off, and on again when the form
// gives a position.
bool PartSet(SaveDisplayState& d, int32_t part, int n) {
    // With fewer than 2 arguments the part stays off and false tells the command to stop, with its
    // stored position untouched.
    d.parts &= ~part;
    if (n < 2) return false;
    d.parts |= part;
    return true;
}

std::unique_ptr<Value> SetToGraphicCommand(ScriptEngine& e, int n, Args& a) {
    SaveDisplayState& d = SaveDisplayStateOf(e);
    if (!PartSet(d, kSaveDisplayThumbnail, n)) return nullptr;
    d.thumbnailX = Int(a, n, 0);
    d.thumbnailY = Int(a, n, 1);
    // Three arguments set just the position; the size needs both numbers. It is kept in
    // SaveSlotState, so a change here reaches whatever else reads those sizes.
    if (n >= 4) {
        SaveSlotState& sizes = SaveSlotStateOf(e);
        sizes.thumbnailWidth = Int(a, n, 2);
        sizes.thumbnailHeight = Int(a, n, 3);
    }
    return nullptr;
}

std::unique_ptr<Value> SetToDateCommand(ScriptEngine& e, int n, Args& a) {
    SaveDisplayState& d = SaveDisplayStateOf(e);
    if (!PartSet(d, kSaveDisplayDate, n)) return nullptr;
    d.dateX = Int(a, n, 0);
    d.dateY = Int(a, n, 1);
    if (n < 3) return nullptr;
    // A format that is not a text leaves the format as it was; the
    // selectors after it are taken all the same.
    if (ArgumentIsText(a, n, 2))
        d.dateFormat = ArgumentText(a, n, 2);
    else
        std::fprintf(stderr, "SaveDataDisplaySetToDate: the date format is not a text\n");
    if (n < 4) return nullptr;
    // Cleared first, so that a shorter list than before ends at a 0 instead of running on into old
    // selectors; with just a format the old list stays.
    d.dateSelectors.fill(0);
    // The first three arguments are x, y and the format, so 6 arguments carry 3 selectors; those
    // beyond kSaveDisplaySelectorMax are ignored.
    const int count = std::min<int>(n - 3, static_cast<int>(kSaveDisplaySelectorMax));
    for (int i = 0; i < count; ++i) d.dateSelectors[static_cast<size_t>(i)] = Int(a, n, 3 + i);
    return nullptr;
}

std::unique_ptr<Value> SetToComment1Command(ScriptEngine& e, int n, Args& a) {
    SaveDisplayState& d = SaveDisplayStateOf(e);
    if (!PartSet(d, kSaveDisplayComment1, n)) return nullptr;
    d.comment1X = Int(a, n, 0);
    d.comment1Y = Int(a, n, 1);
    return nullptr;
}

std::unique_ptr<Value> SetToComment2Command(ScriptEngine& e, int n, Args& a) {
    SaveDisplayState& d = SaveDisplayStateOf(e);
    // Cleared ahead of the early return, so that a call with fewer than 4 arguments goes back to
    // drawing the comment unwrapped.
    d.comment2Clip = SurfaceRect{};
    if (!PartSet(d, kSaveDisplayComment2, n)) return nullptr;
    d.comment2X = Int(a, n, 0);
    d.comment2Y = Int(a, n, 1);
    if (n >= 4)
        d.comment2Clip = SurfaceRect{Int(a, n, 0), Int(a, n, 1), Int(a, n, 2), Int(a, n, 3)};
    return nullptr;
}

std::unique_ptr<Value> GraphicCreateSaveDataCommand(ScriptEngine& e, int n, Args& a) {
    // Unlike the setup commands, which return nullptr, this one gives the script a number: 1 when
    // the layer was made, 0 on failure or a wrong argument count.
    if (n != 4) return ValueInteger(0);
    return ValueInteger(
        GraphicCreateSaveData(e, Int(a, n, 0), Int(a, n, 1), Int(a, n, 2), Int(a, n, 3)) ? 1 : 0);
}

constexpr CommandBinding kSaveDisplayCommands[] = {
    {"GraphicCreateSaveData", GraphicCreateSaveDataCommand},
    {"SaveDataDisplaySetToFont", SetToFontCommand},
    {"SaveDataDisplaySetToGraphic", SetToGraphicCommand},
    {"SaveDataDisplaySetToDate", SetToDateCommand},
    {"SaveDataDisplaySetToComment1", SetToComment1Command},
    {"SaveDataDisplaySetToComment2", SetToComment2Command},
    {"SaveDataDisplaySetToComment1Font", SetToComment1FontCommand},
    {"SaveDataDisplaySetToComment2Font", SetToComment2FontCommand},
};

}  // namespace

std::span<const CommandBinding> SaveDisplayCommands() {
    // The table has static storage, so the span stays valid for the whole run.
    return kSaveDisplayCommands;
}

}  // namespace vexa
