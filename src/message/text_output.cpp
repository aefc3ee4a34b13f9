#include "message/text_output.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/frame_thread.h"
#include "core/system_data.h"
#include "graphics/font_slot.h"
#include "graphics/graphic_layer.h"
#include "graphics/layer_list_state.h"
#include "message/key_wait.h"
#include "message/message_state.h"
#include "message/modes.h"
#include "message/window_link.h"
#include "platform/messagebox.h"
#include "platform/sjis.h"
#include "script/command_table.h"
#include "script/script_engine.h"
#include "script/script_frame.h"

namespace vexa {

namespace {

constexpr char kIdeographicSpace[] = "\x81\x40";
constexpr size_t kTagBodyLimit = 255;

bool IsTwoByte(const char* text) {
    return platform::CharLength(text) == 2;
}

// Whether the two-byte character at `ch` is one of the list's characters.
bool InLineHeadList(const std::string& list, const char* ch) {
    if (!IsTwoByte(ch)) return false;
    for (size_t i = 0; i < list.size();) {
        const size_t n = platform::CharLength(list, i);
        if (n == 0) break;
        if (n == 2 && list[i] == ch[0] && list[i + 1] == ch[1]) return true;
        i += n;
    }
    return false;
}

int32_t ClampToInt32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

void TextSleep(ScriptEngine& engine, uint32_t milliseconds) {
    uint32_t left = milliseconds;
    while (left > 0) {
        const uint32_t slice = std::min<uint32_t>(left, 100);
        ClockSleep(slice);
        left -= slice;
        if (ScriptRequestPending(engine) || IsSkipping(engine)) return;
    }
}

void FrameWait(ScriptEngine& engine) {
    if (FrameThread* frame = WindowFrameThread())
        FrameThreadWaitFrame(*frame, &ScriptEngineSystem(engine));
}

// The hold on the window's presents.  Without a window nothing presents, and
// the hold is kept here so that output goes on the same.
std::atomic<bool>& PresentHeld() {
    static std::atomic<bool> unlinked{false};
    FrameThread* frame = WindowFrameThread();
    return frame ? frame->presentHeld : unlinked;
}

// Text extent in a slot (0 x 0 for an empty text or a missing slot).
void Extent(int32_t slotIndex, const char* text, int32_t* w, int32_t* h) {
    *w = 0;
    *h = 0;
    FontSlot* slot = FontSlotGet(slotIndex);
    if (!slot) slot = FontSlotGet(0);
    if (!slot || !text || !*text) return;
    int32_t width = 0, height = 0;
    if (FontTextExtentGet(*slot, text, width, height)) {
        *w = width;
        *h = height;
    }
}

const FontSlot* SlotOf(int32_t index) {
    const FontSlot* slot = FontSlotGet(index);
    return slot ? slot : FontSlotGet(0);
}

// Runs the page feed of one layer: the history command when it is built,
// else the layer's text is cleared so that the next page has room.
void PageFeed(ScriptEngine& engine, GraphicLayer* layer) {
    if (auto feed = MessageHooksGlobal().pageFeed) {
        feed(engine, layer->number);
        return;
    }
    const int pf = CommandTableFind("PF");
    if (pf >= 0 && CommandTableIsBuilt(pf)) {
        ScriptArguments arguments;
        int32_t number = layer->number;
        arguments.items[0].kind = ScriptArgumentKind::kInteger;
        arguments.items[0].cell = &number;
        CommandTableEntry(pf).handler(engine, 1, arguments);
        return;
    }
    MessageNotBuilt("PF (the page feed into the history)");
    layer->TextClear();
}

// Whether the interpreter leaves a text statement after this execution with
// text still to come: a load, title or quit request ends the run; skipping
// in a section whose skip setting is 2 ends the script; a key wait of a full
// page started the sub-menu or a script area's script, which runs first.
bool StatementLeftUnfinished(ScriptEngine& engine, ScriptFrame* frame) {
    if (ScriptRequestPending(engine)) return true;
    if (ScriptEngineTop(engine) != frame) return true;
    return frame->skipMode == 2 && IsSkipping(engine);
}

// The page-full wait before the first character of a new page.
void PageFullWait(GraphicLayer* layer, ScriptEngine& engine) {
    WindowPresentLocked();
    const bool reHold = PresentHeld().exchange(false);
    FrameWait(engine);
    MessageHooks& hooks = MessageHooksGlobal();
    std::string voice;
    if (hooks.pendingVoiceGet) voice = hooks.pendingVoiceGet(engine);
    KeyWaitExecute(engine);
    // The page that filled goes into the history and is cleared: the full
    // layer's own, which is also the one whose pen goes back to the top.
    PageFeed(engine, layer);
    layer->penX = layer->textRect.left;
    layer->penY = layer->textRect.top;
    layer->pageFull = 0;
    if (hooks.pendingVoiceSet) hooks.pendingVoiceSet(engine, voice);
    WindowPresentLocked();
    if (reHold) {
        if (ScriptRequestPending(engine)) {
            // The run is ending (load, title, quit): nothing will clear the
            // hold again, so it is not put back.
            MessageStateOf(engine).instant = 0;
        } else {
            PresentHeld().store(true);
        }
    }
}

}  // namespace

GraphicLayer* MessageLayerFind(ScriptEngine& engine, int32_t number) {
    GraphicLayerList* list = EngineLayerList(engine);
    return list ? list->Find(number) : nullptr;
}

GraphicLayer* TextOutputLayer(ScriptEngine& engine) {
    MessageState& state = MessageStateOf(engine);
    if (!state.outputLayerSet) return nullptr;
    return MessageLayerFind(engine, state.outputLayerNumber);
}

// --- tags ---

uint32_t TextTagExtent(const char* text) {
    size_t i = 0;
    while (text[i] != '\0') {
        if (text[i] == '\r' || text[i] == '\n') return static_cast<uint32_t>(i);
        if (text[i] == ')') return static_cast<uint32_t>(i + 1);
        i += platform::CharLength(text + i);
    }
    return static_cast<uint32_t>(i);
}

std::string TextTagBody(const char* text, uint32_t openLength) {
    const uint32_t extent = TextTagExtent(text);
    if (extent <= openLength) return std::string();
    uint32_t end = extent;
    if (text[end - 1] == ')') --end;
    std::string body(text + openLength, end - openLength);
    if (body.size() > kTagBodyLimit) body.resize(kTagBodyLimit);
    return body;
}

int32_t TextTagNumber(const char* text) {
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    int64_t value = 0;
    for (;; ++p) {
        int digit;
        const char c = *p;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            break;
        }
        if (digit >= base) break;
        value = std::min<int64_t>(value * base + digit, int64_t{1} << 32);
    }
    return ClampToInt32(negative ? -value : value);
}

uint32_t TextTagRuby(GraphicLayer* layer, const char* text, ScriptEngine& engine, uint32_t color) {
    const uint32_t extent = TextTagExtent(text);
    if (!layer) return extent;
    std::string body = TextTagBody(text, 3);
    size_t start = 0;
    while (start < body.size() && body[start] == ' ') ++start;
    size_t comma = std::string::npos;
    for (size_t i = start; i < body.size();) {
        if (body[i] == ',') {
            comma = i;
            break;
        }
        i += platform::CharLength(body, i);
    }
    if (comma == std::string::npos) return extent;
    const int32_t n = TextTagNumber(body.c_str() + start);
    const std::string ruby = body.substr(comma + 1);
    if (ruby.empty()) return extent;

    const FontSlot* slot = SlotOf(layer->fontSlot);
    const int32_t p = slot->fixedWidth != 0 ? slot->fixedWidth : slot->characterHeight;
    const int32_t rubySlot = ScriptEngineSystem(engine).RubyFont.load();
    int32_t w = 0, h = 0;
    Extent(rubySlot, ruby.c_str(), &w, &h);

    const int32_t penX = layer->penX, penY = layer->penY;
    const int32_t lastX = layer->lastX, lastY = layer->lastY;
    layer->penY = ClampToInt32(int64_t{penY} - h);
    const int64_t shift = -(int64_t{n} * p) / 2 - w / 2;
    layer->penX = ClampToInt32(int64_t{penX} + shift);
    for (size_t i = 0; i < ruby.size();) {
        const size_t len = platform::CharLength(ruby, i);
        const std::string ch = ruby.substr(i, len);
        layer->CharacterAdd(ch.c_str(), rubySlot, color, layer->textEffect, layer->shadowColor,
                            layer->borderColor);
        i += len;
    }
    layer->penX = penX;
    layer->penY = penY;
    layer->lastX = lastX;
    layer->lastY = lastY;
    // The page-full flag stays as the ruby left it: a ruby that wraps past
    // the last line makes the next character wait for a new page.
    return extent;
}

uint32_t TextTagKeepTogether(GraphicLayer* layer, const char* text) {
    const uint32_t extent = TextTagExtent(text);
    if (!layer) return extent;
    const int32_t n = TextTagNumber(TextTagBody(text, 3).c_str());
    if (n <= 0) return extent;
    const char* rest = text + extent;
    std::string word;
    size_t i = 0;
    for (int32_t k = 0; k < n && rest[i] != '\0'; ++k) {
        const size_t len = platform::CharLength(rest + i);
        if (i + len > kTagBodyLimit) break;
        i += len;
    }
    word.assign(rest, i);
    if (word.empty()) return extent;
    int32_t w = 0, h = 0;
    Extent(layer->fontSlot, word.c_str(), &w, &h);
    if (int64_t{layer->penX} + w >= layer->textRect.right) layer->LineFeed();
    return extent;
}

uint32_t TextTagGraphicFont(GraphicLayer* layer, const char* text) {
    const uint32_t extent = TextTagExtent(text);
    if (!layer || extent <= 4) return extent;
    const int32_t n = TextTagNumber(TextTagBody(text, 4).c_str());
    if (n >= 0) layer->GraphicFontAdd(n);
    return extent;
}

uint32_t TextTagOriginalFont(GraphicLayer* layer, const char* text, uint32_t color) {
    const uint32_t extent = TextTagExtent(text);
    if (!layer || extent <= 4) return extent;
    const int32_t n = TextTagNumber(TextTagBody(text, 4).c_str());
    if (n >= 0)
        layer->OriginalFontAdd(n, color, layer->textEffect, layer->shadowColor, layer->borderColor);
    return extent;
}

// --- one character ---

uint32_t StrOutCharacter(GraphicLayer* layer, const char* text, ScriptEngine& engine) {
    return StrOutCharacter(layer, text, engine, layer ? layer->textColor : kTextColorDefault);
}

uint32_t StrOutCharacter(GraphicLayer* layer, const char* text, ScriptEngine& engine,
                         uint32_t color, bool allowPageWait) {
    if (!text || text[0] == '\0') return 0;
    if (!layer) return static_cast<uint32_t>(std::strlen(text));

    bool hung = false;
    if (layer->penX != layer->lastX && IsTwoByte(text)) {
        SharedText list = LineHeadManageCharacterGet(ScriptEngineSystem(engine));
        if (list && InLineHeadList(*list, text) && !InLineHeadList(*list, text + 2)) {
            layer->penX = layer->lastX;
            layer->penY = layer->lastY;
            layer->pageFull = 0;
            hung = true;
        }
    }

    if (layer->pageFull && allowPageWait) PageFullWait(layer, engine);

    uint32_t consumed;
    if (std::strncmp(text, "@r(", 3) == 0) {
        consumed = TextTagRuby(layer, text, engine, color);
    } else if (std::strncmp(text, "@m(", 3) == 0) {
        consumed = TextTagKeepTogether(layer, text);
    } else if (std::strncmp(text, "@gf(", 4) == 0) {
        consumed = TextTagGraphicFont(layer, text);
    } else if (std::strncmp(text, "@of(", 4) == 0) {
        consumed = TextTagOriginalFont(layer, text, color);
    } else {
        consumed = static_cast<uint32_t>(platform::CharLength(text));
        char ch[3] = {text[0], consumed == 2 ? text[1] : '\0', '\0'};
        layer->CharacterAdd(ch, layer->fontSlot, color, layer->textEffect, layer->shadowColor,
                            layer->borderColor);
    }
    if (hung) {
        while (std::strncmp(text + consumed, kIdeographicSpace, 2) == 0) consumed += 2;
    }
    return consumed;
}

// --- the commands ---

namespace {

enum class OutputForm { Normal, NoWait, Centred, Name };

struct OutputString {
    GraphicLayer* layer = nullptr;
    int32_t number = 0;
    bool numbered = false;
    const char* text = "";
    size_t length = 0;
    uint32_t* position = nullptr;
};

std::unique_ptr<Value> TextOutputRun(ScriptEngine& engine, int count, ScriptArguments& a,
                                     OutputForm form) {
    ScriptFrame* frame = ScriptEngineTop(engine);
    if (!frame) return nullptr;
    SystemData& data = ScriptEngineSystem(engine);
    MessageState& state = MessageStateOf(engine);

    std::vector<OutputString> strings;
    if (form == OutputForm::Name) {
        if (count >= 1) {
            OutputString s;
            s.numbered = true;
            s.number = state.nameWindowLayerNumber;
            s.layer = MessageLayerFind(engine, s.number);
            s.text = ArgumentText(a, count, 0);
            s.position = &frame->strOutPositions[0];
            strings.push_back(s);
        }
    } else if (count == 1) {
        OutputString s;
        s.layer = TextOutputLayer(engine);
        s.text = ArgumentText(a, count, 0);
        s.position = &frame->strOutPositions[0];
        strings.push_back(s);
    } else if (count >= 2) {
        const int pairs = std::min(count / 2, kStrOutPositionCount);
        for (int i = 0; i < pairs; ++i) {
            OutputString s;
            s.numbered = true;
            s.number = ArgumentInteger(a, count, 2 * i);
            s.layer = MessageLayerFind(engine, s.number);
            s.text = ArgumentText(a, count, 2 * i + 1);
            s.position = &frame->strOutPositions[static_cast<size_t>(i)];
            strings.push_back(s);
        }
    }
    for (OutputString& s : strings) s.length = std::strlen(s.text);

    // The one-string form's no-wait flag is the current text window's.
    GraphicLayer* oneStringLayer =
        (form != OutputForm::Name && count == 1) ? strings[0].layer : nullptr;
    const bool layerNoWait = oneStringLayer && oneStringLayer->GraphicTextNoWait;

    // Text speed for this execution: the no-wait forms take 0 without
    // touching the setting; a negative setting counts as 0.
    int32_t speed = std::max(0, data.textSpeed.load());
    if (form != OutputForm::Normal) speed = 0;

    // A statement is in its first execution while none of its positions has
    // moved (every text that has something left moves at each execution).
    bool first = true;
    for (uint32_t p : frame->strOutPositions) {
        if (p != 0) first = false;
    }
    if (first) {
        state.instant = 0;
        const bool instant = IsSkipping(engine) || speed == 0 ||
                             (engine.currentStatementAlreadyRead && state.alreadyNoWait == 1) ||
                             layerNoWait;
        if (instant && !PresentHeld().load()) {
            PresentHeld().store(true);
            state.instant = 1;
        }
        state.wheelSnapshot = InputWheelNotches();
        state.alreadyColor =
            engine.currentStatementAlreadyRead && data.TextAlreadyColor.load() != -1;

        if (form == OutputForm::Centred || form == OutputForm::Name) {
            for (OutputString& s : strings) {
                GraphicLayer* layer = s.layer;
                if (!s.numbered) layer = MessageLayerFind(engine, state.textWindowLayerNumber);
                if (!layer) {
                    platform::MessageBoxShow(
                        std::string("String Output Graphic Layer Not Found\n\nCommand   "
                                    ":StrOutNWC()\nOutputText:") +
                            s.text,
                        "No Graphic Layer", platform::MbButtons::Ok, platform::MbIcon::Exclamation);
                    continue;
                }
                int32_t w = 0, h = 0;
                Extent(layer->fontSlot, s.text, &w, &h);
                const int64_t x = layer->penX;
                layer->penX = ClampToInt32(x + (int64_t{layer->textRect.right} - x - w) / 2);
                layer->lastX = layer->penX;
            }
        }
    }

    for (OutputString& s : strings) {
        const uint32_t at = *s.position;
        if (at >= s.length) continue;  // this text is out (or changed under us)
        uint32_t color = s.layer ? s.layer->textColor : kTextColorDefault;
        if (state.alreadyColor && s.layer)
            color = static_cast<uint32_t>(data.TextAlreadyColor.load());
        const uint32_t used = StrOutCharacter(s.layer, s.text + at, engine, color);
        *s.position = static_cast<uint32_t>(std::min<size_t>(s.length, size_t{at} + used));
    }

    bool done = true;
    for (const OutputString& s : strings) {
        if (*s.position < s.length) done = false;
    }
    const bool wasInstant = state.instant != 0;
    if (done && state.instant) {
        state.instant = 0;
        PresentHeld().store(false);
        FrameWait(engine);
    } else if (state.instant && StatementLeftUnfinished(engine, frame)) {
        // The rest of this text will never come out, so the hold it set
        // would stand until some other command happened to clear it: the
        // screen would stay frozen on the next run or in the called script.
        state.instant = 0;
        PresentHeld().store(false);
    }

    if (!(IsSkipping(engine) || speed == 0 || wasInstant || layerNoWait)) {
        WindowPresentLocked();
        TextSleep(engine, static_cast<uint32_t>(speed));
        const int32_t wheel = InputWheelNotches();
        if (wheel != state.wheelSnapshot) {
            // A wheel notch during output counts as one decide press.  The
            // window thread owns the count, so the press is made by moving the
            // game thread's seen copy; the snapshot follows so that one notch
            // counts once.
            InputUnconsumeOne(InputKind::Decide);
            state.wheelSnapshot = wheel;
        }
    }

    const int64_t accumulated =
        int64_t{data.autoModeWaitAccumulator.load()} + data.AutoModeCharactorWait.load();
    data.autoModeWaitAccumulator.store(ClampToInt32(std::max<int64_t>(0, accumulated)));
    return nullptr;
}

std::unique_ptr<Value> StrOutCommand(ScriptEngine& e, int n, ScriptArguments& a) {
    return TextOutputRun(e, n, a, OutputForm::Normal);
}
std::unique_ptr<Value> StrOutNWCommand(ScriptEngine& e, int n, ScriptArguments& a) {
    return TextOutputRun(e, n, a, OutputForm::NoWait);
}
std::unique_ptr<Value> StrOutNWCCommand(ScriptEngine& e, int n, ScriptArguments& a) {
    return TextOutputRun(e, n, a, OutputForm::Centred);
}
std::unique_ptr<Value> NameOutCommand(ScriptEngine& e, int n, ScriptArguments& a) {
    // Without a text there is no name to put out: nothing happens.
    if (n < 1) return nullptr;
    return TextOutputRun(e, n, a, OutputForm::Name);
}

std::unique_ptr<Value> LFCommand(ScriptEngine& e, int n, ScriptArguments& a) {
    GraphicLayer* layer =
        n >= 1 ? MessageLayerFind(e, ArgumentInteger(a, n, 0)) : TextOutputLayer(e);
    if (layer) layer->LineFeed();
    return nullptr;
}

std::unique_ptr<Value> TextSpeedSetCommand(ScriptEngine& e, int n, ScriptArguments& a) {
    // Stored as given (the system file keeps it); output clamps it.
    if (n == 1) ScriptEngineSystem(e).textSpeed.store(ArgumentInteger(a, n, 0));
    return nullptr;
}

std::unique_ptr<Value> TextSpeedGetCommand(ScriptEngine& e, int, ScriptArguments&) {
    return ValueInteger(ScriptEngineSystem(e).textSpeed.load());
}

std::unique_ptr<Value> AlreadyNoWaitModeSetCommand(ScriptEngine& e, int n, ScriptArguments& a) {
    MessageState& state = MessageStateOf(e);
    if (n >= 1) state.alreadyNoWait = ArgumentInteger(a, n, 0) != 0 ? 1 : 0;
    return ValueInteger(state.alreadyNoWait ? 1 : 0);
}

std::unique_ptr<Value> AlreadyNoWaitModeGetCommand(ScriptEngine& e, int, ScriptArguments&) {
    return ValueInteger(MessageStateOf(e).alreadyNoWait ? 1 : 0);
}

std::unique_ptr<Value> GraphicTextNoWaitCommand(ScriptEngine& e, int n, ScriptArguments& a) {
    if (n < 1) return nullptr;
    GraphicLayer* layer = MessageLayerFind(e, ArgumentInteger(a, n, 0));
    if (!layer) return nullptr;
    layer->GraphicTextNoWait = n == 1 ? 1 : (ArgumentInteger(a, n, 1) != 0 ? 1 : 0);
    return nullptr;
}

constexpr CommandBinding kTextOutputCommands[] = {
    {"StrOut", StrOutCommand},
    {"StrOutNW", StrOutNWCommand},
    {"StrOutNWC", StrOutNWCCommand},
    {"NameOut", NameOutCommand},
    {"LF", LFCommand},
    {"TextSpeedSet", TextSpeedSetCommand},
    {"TextSpeedGet", TextSpeedGetCommand},
    {"AlreadyNoWaitModeSet", AlreadyNoWaitModeSetCommand},
    {"AlreadyNoWaitModeGet", AlreadyNoWaitModeGetCommand},
    {"GraphicTextNoWait", GraphicTextNoWaitCommand},
};

}  // namespace

std::span<const CommandBinding> TextOutputCommands() {
    return kTextOutputCommands;
}

}  // namespace vexa
