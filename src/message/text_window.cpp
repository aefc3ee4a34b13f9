/*
 * Implements the script commands that choose and set up the text, name and history windows, along
 * with their colours and fonts. A handler gets the engine, the argument count and the arguments,
 * and the count decides which form of the command runs. Values end up in one of three places:
 * fields of a graphic layer, the engine's message state, or system data that serves as defaults.
 * Layers are looked up by number on each call, so a missing layer turns the layer part of a
 * command into a no-op. TextWindowRead goes the other way and rebuilds text from a layer's
 * sprites, and the table at the end binds script names to handlers.
 */
#include "message/text_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/frame_thread.h"
#include "core/system_data.h"
#include "graphics/font_slot.h"
#include "graphics/graphic_layer.h"
#include "graphics/image_load.h"
#include "graphics/layer_list_state.h"
#include "message/message_state.h"
#include "message/text_output.h"
#include "platform/sjis.h"
#include "script/command_table.h"
#include "script/script_engine.h"

namespace vexa {

namespace {

using Args = ScriptArguments;

SystemData& Sys(ScriptEngine& engine) {
    return ScriptEngineSystem(engine);
}

// Slot numbers come straight from scripts, so they pass through here before being stored or used
// to fetch a font slot.
bool ValidSlot(int32_t slot) {
    return slot >= 0 && slot < kFontSlotCount;
}

// The unsigned cast folds negatives into the "too large" case: -1 becomes 0xFFFFFFFF and selects
// the default, as 0x1000000 does, while 0xFFFFFF is kept.
uint32_t ColorOrDefault(int32_t colour) {
    return static_cast<uint32_t>(colour) > 0xFFFFFFu ? kColorUseDefault
                                                     : static_cast<uint32_t>(colour);
}

// The layer of a one- or two-argument colour command.
GraphicLayer* ColourTarget(ScriptEngine& e, int n, Args& a, int32_t* colour) {
    // With one argument the colour applies to the current output layer. With two, the first is a
    // layer number and the second the colour. Other counts give null, which callers take as
    // nothing to do.
    if (n == 1) {
        *colour = ArgumentInteger(a, n, 0);
        return TextOutputLayer(e);
    }
    if (n == 2) {
        *colour = ArgumentInteger(a, n, 1);
        return MessageLayerFind(e, ArgumentInteger(a, n, 0));
    }
    return nullptr;
}

// Text rectangle and pen for the five-argument window forms.
void RectSet(GraphicLayer* layer, int n, Args& a, bool resetPen) {
    // Argument 0 is the layer number, so the four edges need five arguments. A shorter call such
    // as TextWindowSet(3) selects the window and leaves its rectangle and pen alone.
    if (!layer || n < 5) return;
    layer->textRect.left = ArgumentInteger(a, n, 1);
    layer->textRect.top = ArgumentInteger(a, n, 2);
    layer->textRect.right = ArgumentInteger(a, n, 3);
    layer->textRect.bottom = ArgumentInteger(a, n, 4);
    // This comes after the four edges are stored, so the pen is reset against the new rectangle
    // and not the old one.
    if (resetPen) layer->TextCursorReset();
}

// Replaces the list with the arguments. Numbers beyond the array's size are dropped, and a call
// without arguments sets the count to 0, which empties the list. Entries past the count keep stale
// numbers, so readers must stop at the count.
void ListSet(MessageState::LayerNumbers& list, int n, Args& a) {
    const int count = std::min(n, static_cast<int>(list.numbers.size()));
    for (int i = 0; i < count; ++i)
        list.numbers[static_cast<size_t>(i)] = static_cast<uint32_t>(ArgumentInteger(a, n, i));
    list.count = static_cast<uint32_t>(count);
}

// Selecting comes first and does not depend on the rectangle. If no layer has this number, the
// number is still remembered as the text window, but output stays on the earlier layer and RectSet
// does nothing.
std::unique_ptr<Value> TextWindowSetCommand(ScriptEngine& e, int n, Args& a) {
    if (n < 1 || !EngineLayerList(e)) return nullptr;
    const int32_t number = ArgumentInteger(a, n, 0);
    TextWindowSelect(e, number);
    RectSet(MessageLayerFind(e, number), n, a, true);
    return nullptr;
}

// Works like TextWindowSet, except that NameWindowSelect leaves the output layer unchanged, so
// one-string text keeps going where it went before.
std::unique_ptr<Value> NameWindowSetCommand(ScriptEngine& e, int n, Args& a) {
    if (n < 1 || !EngineLayerList(e)) return nullptr;
    const int32_t number = ArgumentInteger(a, n, 0);
    NameWindowSelect(e, number);
    RectSet(MessageLayerFind(e, number), n, a, true);
    return nullptr;
}

std::unique_ptr<Value> HistoryWindowSetCommand(ScriptEngine& e, int n, Args& a) {
    MessageState& state = MessageStateOf(e);
    // Without arguments the history window is switched off, but its layer number stays in the
    // state. Code that reads the number has to look at the flag first.
    if (n == 0) {
        state.historyWindowSet = 0;
        return nullptr;
    }
    state.historyWindowSet = 1;
    state.historyWindowLayer = ArgumentInteger(a, n, 0);
    // Unlike the text and name windows, the pen is left where it was.
    RectSet(MessageLayerFind(e, state.historyWindowLayer), n, a, false);
    return nullptr;
}

// Arguments past the capacity are ignored, and no arguments make the group empty. The numbers are
// stored before the count, so a larger count is not published ahead of the entries it covers.
std::unique_ptr<Value> DefaultTextWindowGroupCommand(ScriptEngine& e, int n, Args& a) {
    SystemData& data = Sys(e);
    const int32_t count = std::min(n, kTextWindowGroupCapacity);
    for (int32_t i = 0; i < count; ++i)
        data.DefaultTextWindowGroup[static_cast<size_t>(i)].store(ArgumentInteger(a, n, i));
    data.DefaultTextWindowGroupCount.store(count);
    return nullptr;
}

std::unique_ptr<Value> FontSetCommand(ScriptEngine& e, int n, Args& a) {
    if (n < 2) return nullptr;
    const int32_t slot = ArgumentInteger(a, n, 1);
    GraphicLayer* layer = MessageLayerFind(e, ArgumentInteger(a, n, 0));
    // An unknown layer or a slot out of range leaves the layer's present font in place.
    if (layer && ValidSlot(slot)) layer->fontSlot = slot;
    return nullptr;
}

// TextColor, TextShadowColor and TextBorderColor: one colour field of the
// layer, the default for a value above 0xFFFFFF.
std::unique_ptr<Value> LayerColourSet(ScriptEngine& e, int n, Args& a,
                                      uint32_t GraphicLayer::*field) {
    // The member pointer picks which colour is written, so the three commands share the same
    // argument forms and range rule.
    int32_t colour = 0;
    if (GraphicLayer* layer = ColourTarget(e, n, a, &colour))
        layer->*field = ColorOrDefault(colour);
    return nullptr;
}

std::unique_ptr<Value> TextColorCommand(ScriptEngine& e, int n, Args& a) {
    return LayerColourSet(e, n, a, &GraphicLayer::textColor);
}

// Skips the range rule of TextColor. The one-argument form stores the value as it is, while the
// two-argument form also sets the top byte, so 0x0000FF becomes 0xFF0000FF.
std::unique_ptr<Value> TextColorFromGlobalFlagCommand(ScriptEngine& e, int n, Args& a) {
    int32_t value = 0;
    GraphicLayer* layer = ColourTarget(e, n, a, &value);
    if (!layer) return nullptr;
    layer->textColor =
        n == 1 ? static_cast<uint32_t>(value) : (static_cast<uint32_t>(value) | 0xFF000000u);
    return nullptr;
}

std::unique_ptr<Value> TextShadowColorCommand(ScriptEngine& e, int n, Args& a) {
    return LayerColourSet(e, n, a, &GraphicLayer::shadowColor);
}

std::unique_ptr<Value> TextBorderColorCommand(ScriptEngine& e, int n, Args& a) {
    return LayerColourSet(e, n, a, &GraphicLayer::borderColor);
}

// No argument stores -1 and one argument stores its value unchecked. With more arguments the
// setting is left as it was.
std::unique_ptr<Value> TextAlreadyColorCommand(ScriptEngine& e, int n, Args& a) {
    if (n == 0) Sys(e).TextAlreadyColor.store(-1);
    if (n == 1) Sys(e).TextAlreadyColor.store(ArgumentInteger(a, n, 0));
    return nullptr;
}

std::unique_ptr<Value> HistoryTextColorCommand(ScriptEngine& e, int n, Args& a) {
    if (n != 1 && n != 2) return nullptr;
    MessageState& state = MessageStateOf(e);
    state.historyTextColor[0] = static_cast<uint32_t>(ArgumentInteger(a, n, 0));
    state.historyColorsSet = 1;
    // The second colour is written only when given, so a one-argument call keeps the earlier one.
    // Neither value is range-checked.
    if (n == 2) state.historyTextColor[1] = static_cast<uint32_t>(ArgumentInteger(a, n, 1));
    return nullptr;
}

std::unique_ptr<Value> RGBCommand(ScriptEngine&, int n, Args& a) {
    // Red lands in the lowest byte: RGB(1, 2, 3) is (3 * 256 + 2) * 256 + 1 = 0x030201. Components
    // are not masked, so a value above 255 carries into the next one, and RGB(256, 0, 0) equals
    // RGB(0, 1, 0). Unsigned arithmetic keeps large inputs from overflowing a signed type.
    if (n == 3) {
        const uint32_t r = static_cast<uint32_t>(ArgumentInteger(a, n, 0));
        const uint32_t g = static_cast<uint32_t>(ArgumentInteger(a, n, 1));
        const uint32_t b = static_cast<uint32_t>(ArgumentInteger(a, n, 2));
        return ValueInteger(static_cast<int32_t>(((b * 256u) + g) * 256u + r));
    }
    // The single-argument form reverses the byte order: 0x112233 is split into 0x33, 0x22, 0x11
    // and comes back as 0x332211. The text "ab" gives 0x616200, its missing third byte counting as
    // 0.
    if (n == 1) {
        // The first three bytes of the argument's storage: an integer's cell
        // (little-endian), or a text's bytes up to its end (none past it).
        uint8_t b[3] = {0, 0, 0};
        if (ArgumentIsInteger(a, n, 0)) {
            const uint32_t v = static_cast<uint32_t>(ArgumentInteger(a, n, 0));
            b[0] = v & 0xFF;
            b[1] = (v >> 8) & 0xFF;
            b[2] = (v >> 16) & 0xFF;
        } else {
            const char* text = ArgumentText(a, n, 0);
            for (int i = 0; i < 3 && text[i] != '\0'; ++i) b[i] = static_cast<uint8_t>(text[i]);
        }
        return ValueInteger(
            static_cast<int32_t>((uint32_t{b[0]} << 16) | (uint32_t{b[1]} << 8) | b[2]));
    }
    return ValueInteger(0);
}

std::unique_ptr<Value> DefaultFontEffectCommand(ScriptEngine& e, int n, Args& a) {
    if (n >= 1) {
        // The stored value is the argument plus one, so -1 is kept as 0 and 0 as 1. The sum is
        // made in 64 bits because INT32_MAX + 1 would overflow; that input is held at INT32_MAX.
        const int64_t v = int64_t{ArgumentInteger(a, n, 0)} + 1;
        Sys(e).DefaultFontEffect.store(static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX)));
    }
    return nullptr;
}

// The signed counterpart of ColorOrDefault for the system-wide defaults: a colour outside 0 to
// 0xFFFFFF is stored as -1.
int32_t DefaultColour(int32_t colour) {
    return colour >= 0 && colour <= 0xFFFFFF ? colour : -1;
}

std::unique_ptr<Value> DefaultTextShadowColorCommand(ScriptEngine& e, int n, Args& a) {
    if (n >= 1) Sys(e).DefaultTextShadowColor.store(DefaultColour(ArgumentInteger(a, n, 0)));
    return nullptr;
}

std::unique_ptr<Value> DefaultTextBorderColorCommand(ScriptEngine& e, int n, Args& a) {
    if (n >= 1) Sys(e).DefaultTextBorderColor.store(DefaultColour(ArgumentInteger(a, n, 0)));
    return nullptr;
}

std::unique_ptr<Value> DefaultFontSetCommand(ScriptEngine&, int n, Args& a) {
    if (n < 4 || n > 7) return nullptr;
    const int32_t index = ArgumentInteger(a, n, 0);
    FontSlot* slot = ValidSlot(index) ? FontSlotGet(index) : nullptr;
    if (!slot) return nullptr;
    // Five and seven arguments carry a width at position 3, which moves the weight to position 4.
    // Four and six have no width, so it is 0 and the weight sits at position 3.
    const bool withWidth = n == 5 || n == 7;
    const int32_t height = ArgumentInteger(a, n, 2);
    const int32_t width = withWidth ? ArgumentInteger(a, n, 3) : 0;
    const int32_t weight = ArgumentInteger(a, n, withWidth ? 4 : 3);
    // Starting from the slot's present font keeps the fields this command has no argument for. The
    // face name is cleared first so that a shorter name leaves no tail of the old one and the copy
    // below ends in a null byte.
    LogFont font = slot->font;
    font.faceName.fill('\0');
    const char* face = ArgumentText(a, n, 1);
    // Cut to 31 bytes, never inside a two-byte character.
    size_t length = 0;
    while (face[length] != '\0') {
        const size_t step = platform::CharLength(face + length);
        // Sixteen two-byte characters take 32 bytes: at length 30 the next step would reach 32, so
        // the name stops at 30 bytes.
        if (length + step > 31) break;
        length += step;
    }
    std::memcpy(font.faceName.data(), face, length);
    font.height = height;
    font.width = width;
    font.weight = weight;
    // As the engine has always done it: the pitch follows the height, the
    // line height the width (or the height when no width is given).
    int32_t fixedWidth = height;
    int32_t characterHeight = width != 0 ? width : height;
    // The six- and seven-argument forms end with these two values, hence the indexes counted back
    // from n: 4 and 5 for six arguments, 5 and 6 for seven.
    if (n == 6 || n == 7) {
        fixedWidth = ArgumentInteger(a, n, n - 2);
        characterHeight = ArgumentInteger(a, n, n - 1);
    }
    FontSlotFontSet(*slot, font, fixedWidth, characterHeight);
    return nullptr;
}

// Setter and getter in one: the result is the slot in force after the call, so without an
// argument, or with an invalid slot, it reports the unchanged setting.
std::unique_ptr<Value> RubyFontSetCommand(ScriptEngine& e, int n, Args& a) {
    if (n >= 1) {
        const int32_t slot = ArgumentInteger(a, n, 0);
        if (ValidSlot(slot)) Sys(e).RubyFont.store(slot);
    }
    return ValueInteger(Sys(e).RubyFont.load());
}

std::unique_ptr<Value> GraphicFontSetCommand(ScriptEngine&, int n, Args& a) {
    if (n >= 1) GraphicFontSurfaceLoad(ArgumentText(a, n, 0));
    return nullptr;
}

std::unique_ptr<Value> OriginalFontSetCommand(ScriptEngine&, int n, Args& a) {
    if (n >= 1) OriginalFontSurfaceLoad(ArgumentText(a, n, 0));
    return nullptr;
}

std::unique_ptr<Value> GraphicFontCommand(ScriptEngine& e, int n, Args& a) {
    if (n < 1) return nullptr;
    if (GraphicLayer* layer = TextOutputLayer(e)) layer->GraphicFontAdd(ArgumentInteger(a, n, 0));
    return nullptr;
}

std::unique_ptr<Value> OriginalFontCommand(ScriptEngine& e, int n, Args& a) {
    if (n < 1) return nullptr;
    if (GraphicLayer* layer = TextOutputLayer(e))
        layer->OriginalFontAddDefault(ArgumentInteger(a, n, 0));
    return nullptr;
}

std::unique_ptr<Value> KeyWaitGraphicShowCommand(ScriptEngine& e, int n, Args& a) {
    ListSet(MessageStateOf(e).keyWaitShowLayers, n, a);
    return nullptr;
}

std::unique_ptr<Value> KeyWaitGraphicHideCommand(ScriptEngine& e, int n, Args& a) {
    ListSet(MessageStateOf(e).keyWaitHideLayers, n, a);
    return nullptr;
}

// Without an argument the result is a default-constructed Value. With one it is a text value,
// empty when the layer does not exist.
std::unique_ptr<Value> StrInCommand(ScriptEngine& e, int n, Args& a) {
    auto value = std::make_unique<Value>();
    if (n < 1) return value;
    value->kind = kValueText;
    value->text = TextWindowRead(e, ArgumentInteger(a, n, 0));
    return value;
}

}  // namespace

bool TextWindowSelect(ScriptEngine& engine, int32_t number) {
    if (!EngineLayerList(engine)) return false;
    MessageState& state = MessageStateOf(engine);
    // The number is recorded before the layer is looked for, so a window can be named before its
    // layer exists. The output layer moves only once the lookup succeeds.
    state.textWindowLayerNumber = number;
    if (!MessageLayerFind(engine, number)) return false;
    state.outputLayerNumber = number;
    state.outputLayerSet = 1;
    return true;
}

void NameWindowSelect(ScriptEngine& engine, int32_t number) {
    if (EngineLayerList(engine)) MessageStateOf(engine).nameWindowLayerNumber = number;
}

std::string TextWindowRead(ScriptEngine& engine, int32_t number) {
    // Taken before the lookup and held until return, so the layer and its sprites are found and
    // read under one lock.
    FrameLockGuard hold;
    GraphicLayer* layer = MessageLayerFind(engine, number);
    std::string text;
    if (!layer) return text;
    // The clamp keeps the loop within the sprite table whatever the count says; empty places in
    // the table are skipped below.
    const int32_t count = std::clamp(layer->spriteCount, 0, kSpriteTableSize);
    for (int32_t i = 0; i < count; ++i) {
        const Sprite* sprite = layer->sprites[static_cast<size_t>(i)].get();
        if (!sprite) continue;
        char glyph[32];
        switch (sprite->kind) {
            case kSpriteText:
                // A text sprite holds either a whole string or a single character. The character's
                // bytes need not end in a null, so strnlen takes at most two: one for a
                // single-byte character, two for a double-byte one.
                if (sprite->hasString) {
                    text += sprite->string;
                } else {
                    text.append(sprite->character.data(), strnlen(sprite->character.data(), 2));
                }
                break;
            case kSpriteOriginalFont:
                // Font glyphs are written back as a tag with the sprite's fontSlot number. The
                // longest, "@o(-2147483648)", is 15 characters and fits the buffer with its null.
                std::snprintf(glyph, sizeof glyph, "@o(%d)", sprite->fontSlot);
                text += glyph;
                break;
            case kSpriteGraphicFont:
                std::snprintf(glyph, sizeof glyph, "@g(%d)", sprite->fontSlot);
                text += glyph;
                break;
            default:
                break;
        }
    }
    return text;
}

namespace {

// A new command needs its handler above and a row here; a handler without a row cannot be reached
// from this table.
constexpr CommandBinding kTextWindowCommands[] = {
    {"TextWindowSet", TextWindowSetCommand},
    {"NameWindowSet", NameWindowSetCommand},
    {"HistoryWindowSet", HistoryWindowSetCommand},
    {"DefaultTextWindowGroup", DefaultTextWindowGroupCommand},
    {"FontSet", FontSetCommand},
    {"TextColor", TextColorCommand},
    {"TextColorFromGlobalFlag", TextColorFromGlobalFlagCommand},
    {"TextShadowColor", TextShadowColorCommand},
    {"TextBorderColor", TextBorderColorCommand},
    {"TextAlreadyColor", TextAlreadyColorCommand},
    {"HistoryTextColor", HistoryTextColorCommand},
    {"RGB", RGBCommand},
    {"DefaultFontEffect", DefaultFontEffectCommand},
    {"DefaultTextShadowColor", DefaultTextShadowColorCommand},
    {"DefaultTextBorderColor", DefaultTextBorderColorCommand},
    {"DefaultFontSet", DefaultFontSetCommand},
    {"RubyFontSet", RubyFontSetCommand},
    {"GraphicFontSet", GraphicFontSetCommand},
    {"OriginalFontSet", OriginalFontSetCommand},
    {"GraphicFont", GraphicFontCommand},
    {"OriginalFont", OriginalFontCommand},
    {"KeyWaitGraphicShow", KeyWaitGraphicShowCommand},
    {"KeyWaitGraphicHide", KeyWaitGraphicHideCommand},
    {"StrIn", StrInCommand},
};

}  // namespace

// The span refers to the static table, so it stays valid for the life of the program.
std::span<const CommandBinding> TextWindowCommands() {
    return kTextWindowCommands;
}

}  // namespace vexa
