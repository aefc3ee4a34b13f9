/*
 * Keeps a backlog of displayed text: the text sprites of message layers become items, and the
 * items of one recording, together with the pending voice, become one entry in a ring buffer.
 * Script commands pass layer numbers to HistoryRecordLayers, which flags the layers against being
 * recorded twice and stores the entry through HistoryEntryPut. The counting and lookup functions
 * present the ring as a list from oldest to newest. The key-wait view records the current page for
 * a while, runs history mode and then undoes the recording.
 */
#include "message/history.h"

#include <algorithm>
#include <cstring>

#include "core/system_data.h"
#include "graphics/graphic_layer.h"
#include "graphics/layer_list_state.h"
#include "graphics/sprite.h"
#include "message/message_state.h"
#include "message/modes.h"
#include "message/text_output.h"
#include "message/window_link.h"
#include "script/command_table.h"
#include "script/value.h"
#include "sound/sound_group.h"
#include "sound/sound_slot.h"

namespace vexa {

namespace {

using Args = ScriptArguments;

SystemData& Sys(ScriptEngine& engine) {
    return ScriptEngineSystem(engine);
}

bool Recordable(const Sprite* sprite) {
    return sprite && (sprite->kind == kSpriteText || sprite->kind == kSpriteOriginalFont ||
                      sprite->kind == kSpriteGraphicFont || sprite->kind == kSpriteLineBreak);
}

// The item a sprite records, or false when it records none (an invisible
// character or glyph, a string sprite).
bool ItemOf(const GraphicLayer& layer, const Sprite& sprite, HistoryItem* item) {
    *item = HistoryItem{};
    item->layer = static_cast<uint32_t>(layer.number);
    item->kind = static_cast<uint32_t>(sprite.kind);
    // Positions are stored relative to the layer's text rectangle: a sprite at x 130 with the
    // rectangle's left at 100 records 30. Widening before the negation keeps the smallest 32-bit
    // value from overflowing.
    item->x = AddSaturated(sprite.x, -static_cast<int64_t>(layer.textRect.left));
    item->y = AddSaturated(sprite.y, -static_cast<int64_t>(layer.textRect.top));
    // A line break is recorded even when invisible, and keeps the item's default value and colour.
    if (sprite.kind == kSpriteLineBreak) return true;
    if (!sprite.visible) return false;
    if (sprite.kind == kSpriteText) {
        if (sprite.hasString) return false;
        item->character[0] = static_cast<uint8_t>(sprite.character[0]);
        item->character[1] = static_cast<uint8_t>(sprite.character[1]);
    }
    item->value = static_cast<uint32_t>(sprite.fontSlot);
    item->color = sprite.color;
    return true;
}

std::vector<int32_t> DefaultGroup(ScriptEngine& engine) {
    SystemData& data = Sys(engine);
    const int32_t count =
        std::clamp(data.DefaultTextWindowGroupCount.load(), 0, kTextWindowGroupCapacity);
    std::vector<int32_t> numbers;
    for (int32_t i = 0; i < count; ++i)
        numbers.push_back(data.DefaultTextWindowGroup[static_cast<size_t>(i)].load());
    return numbers;
}

std::unique_ptr<Value> PFCommand(ScriptEngine& e, int n, Args& a) {
    // Recording must come before the clearing below, since it reads the layers' sprites. It takes
    // the default group whatever the arguments are; they choose only what is cleared, and without
    // any that is each layer in the list.
    const std::vector<int32_t> group = DefaultGroup(e);
    HistoryRecordLayers(e, static_cast<int32_t>(group.size()), group.data());
    if (n == 0) {
        if (GraphicLayerList* list = EngineLayerList(e))
            for (GraphicLayer* layer = list->first; layer; layer = layer->next) layer->TextClear();
    } else {
        for (int k = 0; k < n && k < kArgumentCapacity; ++k)
            if (GraphicLayer* layer = MessageLayerFind(e, ArgumentInteger(a, n, k)))
                layer->TextClear();
    }
    if (!IsSkipping(e)) WindowPresentLocked();
    return nullptr;
}

std::unique_ptr<Value> HistoryRecordCommand(ScriptEngine& e, int n, Args& a) {
    std::vector<int32_t> layers;
    for (int k = 0; k < n && k < 16 && k < kArgumentCapacity; ++k)
        layers.push_back(ArgumentInteger(a, n, k));
    HistoryRecordLayers(e, static_cast<int32_t>(layers.size()), layers.data());
    return nullptr;
}

std::unique_ptr<Value> HistoryResetCommand(ScriptEngine& e, int, Args&) {
    HistoryClear(e);
    return nullptr;
}

std::unique_ptr<Value> HistorySoundGroupSetCommand(ScriptEngine& e, int n, Args& a) {
    MessageState& state = MessageStateOf(e);
    // Without arguments the stored groups stay as they are and are only passed to the sound
    // manager again. With arguments each number keeps its low 8 bits, so 259 is stored as 3.
    if (n >= 1) {
        const int count = std::min<int>({n, 32, kArgumentCapacity});
        for (int k = 0; k < count; ++k)
            state.historySoundGroups[static_cast<size_t>(k)] =
                static_cast<uint32_t>(ArgumentInteger(a, n, k)) & 0xFFu;
        state.historySoundGroupCount = static_cast<uint32_t>(count);
    }
    const uint32_t count =
        std::min<uint32_t>(state.historySoundGroupCount, state.historySoundGroups.size());
    int32_t groups[32] = {};
    for (uint32_t i = 0; i < count; ++i)
        groups[i] = static_cast<int32_t>(state.historySoundGroups[i]);
    SoundManagerRestrainTriggerAdd(SoundManagerOf(e), groups, static_cast<int32_t>(count));
    return nullptr;
}

std::unique_ptr<Value> HistorySoundIconSetCommand(ScriptEngine& e, int n, Args& a) {
    if (n < 3) return nullptr;
    MessageState& state = MessageStateOf(e);
    state.historySoundIconA = ArgumentInteger(a, n, 0);
    state.historySoundIconB = ArgumentInteger(a, n, 1);
    state.historySoundIconC = ArgumentInteger(a, n, 2);
    state.historySoundIconSet = 1;
    return nullptr;
}

std::unique_ptr<Value> HistorySoundNumberSetCommand(ScriptEngine& e, int n, Args& a) {
    SystemData& data = Sys(e);
    // Element 0 says whether a number is set and element 1 holds it; without arguments only the
    // flag is cleared and the old number remains.
    data.historySound[0].store(n >= 1 ? 1 : 0);
    if (n >= 1) data.historySound[1].store(ArgumentInteger(a, n, 0));
    return nullptr;
}

std::unique_ptr<Value> HistoryExitToNextCommand(ScriptEngine& e, int n, Args& a) {
    SystemData& data = Sys(e);
    if (n >= 1) data.HistoryExitToNext.store(ArgumentInteger(a, n, 0) != 0);
    return ValueInteger(data.HistoryExitToNext.load() ? 1 : 0);
}

std::unique_ptr<Value> HistoryModeCommand(ScriptEngine& e, int, Args&) {
    HistoryModeRun(e);
    return nullptr;
}

constexpr CommandBinding kHistoryCommands[] = {
    {"PF", PFCommand},
    {"HistoryRecord", HistoryRecordCommand},
    {"HistoryReset", HistoryResetCommand},
    {"HistorySoundGroupSet", HistorySoundGroupSetCommand},
    {"HistorySoundIconSet", HistorySoundIconSetCommand},
    {"HistorySoundNumberSet", HistorySoundNumberSetCommand},
    {"HistoryExitToNext", HistoryExitToNextCommand},
    {"HistoryMode", HistoryModeCommand},
};

}  // namespace

bool HistoryRecordLayers(ScriptEngine& engine, int32_t count, const int32_t* layers) {
    if (count <= 0 || !layers) return false;
    // Each layer once, in the order given: a layer named twice is walked
    // only the first time, as its flag is set by then.
    std::vector<GraphicLayer*> walk;
    for (int32_t i = 0; i < count; ++i) {
        GraphicLayer* layer = MessageLayerFind(engine, layers[i]);
        if (layer && !layer->recorded && std::find(walk.begin(), walk.end(), layer) == walk.end())
            walk.push_back(layer);
    }
    // Layers without any text sprite are left unflagged.
    size_t candidates = 0;
    for (GraphicLayer* layer : walk)
        for (int32_t s = 0; s < layer->spriteCount && s < kSpriteTableSize; ++s)
            if (Recordable(layer->sprites[static_cast<size_t>(s)].get())) ++candidates;
    // Leaving here flags nothing. Past this point each layer of the walk gets flagged, even one
    // whose sprites yield no item.
    if (candidates == 0) return false;
    std::vector<HistoryItem> items;
    items.reserve(candidates);
    bool drawn = false;
    for (GraphicLayer* layer : walk) {
        for (int32_t s = 0; s < layer->spriteCount && s < kSpriteTableSize; ++s) {
            const Sprite* sprite = layer->sprites[static_cast<size_t>(s)].get();
            if (!Recordable(sprite)) continue;
            HistoryItem item;
            if (!ItemOf(*layer, *sprite, &item)) continue;
            if (item.kind != kHistoryLineBreak) drawn = true;
            items.push_back(item);
        }
        layer->recorded = 1;
    }
    // Line breaks alone make no entry. The pending voice then waits for the next recording, though
    // the layers are flagged by now.
    if (!drawn) return false;

    HistoryState& history = HistoryStateOf(engine);
    HistoryEntryPut(history, HistoryEntry{std::move(items), std::move(history.pendingVoice)});
    // A move need not leave its source empty, so the voice is cleared explicitly; otherwise it
    // could be attached to the next entry too.
    history.pendingVoice.clear();
    return true;
}

// write is the slot filled next, start the oldest readable one. Until the ring first wraps, start
// stays 0; from then on it is kept one ahead of write, so the slot about to be overwritten is not
// readable. With a capacity of 4, the fourth entry takes write from 3 to 0 and start to 1, which
// leaves 3 readable.
void HistoryEntryPut(HistoryState& history, HistoryEntry&& entry) {
    history.ring[history.write % kHistoryCapacity] = std::move(entry);
    history.write = (history.write + 1) % kHistoryCapacity;
    // Testing start alone is not enough: when write reaches the last slot, start comes round to 0
    // and looks like that of a ring that has never wrapped.
    const bool wrapped = history.write == 0;
    if (wrapped || history.start != 0) history.start = (history.write + 1) % kHistoryCapacity;
}

void HistoryClear(ScriptEngine& engine) {
    HistoryState& history = HistoryStateOf(engine);
    for (HistoryEntry& entry : history.ring) {
        entry.items.clear();
        entry.items.shrink_to_fit();
        entry.voice.clear();
    }
    history.start = 0;
    history.write = 0;
    history.pendingVoice.clear();
    MessageStateOf(engine).voicePending = 0;
}

uint32_t HistoryReadableCount(const HistoryState& history) {
    // Adding the capacity first keeps the unsigned difference from going below zero: with 4 slots,
    // write 0 and start 1 give 3.
    return (history.write + kHistoryCapacity - history.start) % kHistoryCapacity;
}

const HistoryEntry* HistoryReadableEntry(const HistoryState& history, uint32_t p) {
    if (p >= HistoryReadableCount(history)) return nullptr;
    // The pointer refers into the ring itself, so a later recording can replace the entry behind
    // it.
    return &history.ring[(history.start + p) % kHistoryCapacity];
}

bool HistoryIndicesSet(HistoryState& history, uint32_t start, uint32_t write) {
    if (start >= kHistoryCapacity || write >= kHistoryCapacity) return false;
    // Accepts only the two shapes HistoryEntryPut produces: start at 0, or one ahead of write.
    // With 4 slots, start 2 with write 1 passes, while start 2 with write 3 is refused and the
    // indices stay unchanged.
    if (start != 0 && start != (write + 1) % kHistoryCapacity) return false;
    history.start = start;
    history.write = write;
    return true;
}

// Fills bytes 0 to 27 with the lowest byte of each number first, whatever the machine's byte order
// or the struct's padding. Layer 258 becomes 02 01 00 00, and a negative position is stored as its
// two's complement. HistoryItemDecode relies on the same offsets, so both must change together.
void HistoryItemEncode(const HistoryItem& item, uint8_t out[kHistoryItemBytes]) {
    auto put = [out](size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, item.layer);
    put(4, item.kind);
    put(8, static_cast<uint32_t>(item.x));
    put(12, static_cast<uint32_t>(item.y));
    out[16] = item.character[0];
    out[17] = item.character[1];
    out[18] = static_cast<uint8_t>(item.reserved);
    out[19] = static_cast<uint8_t>(item.reserved >> 8);
    put(20, item.value);
    put(24, item.color);
}

bool HistoryItemDecode(std::span<const uint8_t> bytes, HistoryItem* item) {
    // Longer input is accepted and only its front is read; input that is too short leaves the item
    // untouched.
    if (bytes.size() < kHistoryItemBytes || !item) return false;
    auto get = [&bytes](size_t at) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
        return v;
    };
    item->layer = get(0);
    item->kind = get(4);
    item->x = static_cast<int32_t>(get(8));
    item->y = static_cast<int32_t>(get(12));
    item->character[0] = bytes[16];
    item->character[1] = bytes[17];
    item->reserved = static_cast<uint16_t>(bytes[18] | (bytes[19] << 8));
    item->value = get(20);
    item->color = get(24);
    return true;
}

std::span<const CommandBinding> HistoryCommands() {
    return kHistoryCommands;
}

void HistoryKeyWaitView(ScriptEngine& engine) {
    HistoryState& history = HistoryStateOf(engine);
    // Saved before recording so that the ring can be put back. The recording fills only the write
    // slot, which was not readable, so restoring both indices brings back the same readable list
    // even when start had moved.
    const uint32_t start = history.start;
    const uint32_t write = history.write;
    // The layers this recording flags, so that the flags are taken back.
    const std::vector<int32_t> group = DefaultGroup(engine);
    std::vector<int32_t> unflagged;
    for (int32_t number : group) {
        GraphicLayer* layer = MessageLayerFind(engine, number);
        if (layer && !layer->recorded) unflagged.push_back(number);
    }
    const bool recorded =
        HistoryRecordLayers(engine, static_cast<int32_t>(group.size()), group.data());
    HistoryModeRun(engine);
    // Runs even when no entry was made, because layers holding only line breaks are flagged
    // without one. The layers are looked up again by number, as history mode has run since they
    // were first found.
    for (int32_t number : unflagged)
        if (GraphicLayer* layer = MessageLayerFind(engine, number)) layer->recorded = 0;
    if (!recorded) return;
    // The page goes back to being the one on screen: its voice is pending
    // again, and the entry (and the start, which the recording may have
    // moved) are as before.
    HistoryEntry& entry = history.ring[write % kHistoryCapacity];
    if (!entry.voice.empty()) history.pendingVoice = entry.voice;
    entry.items.clear();
    entry.voice.clear();
    history.write = write;
    history.start = start;
}

}  // namespace vexa
