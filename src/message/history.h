// The history ring: the pages the player has read, kept as the characters,
// glyphs and line breaks of the text window layers (with their positions,
// fonts and colours) so that the viewer can draw a page again as it looked,
// and the voices played for each page.
//
// This header is public: the save slots write the ring's entries and read
// them back.  A `HistoryItem` is stored byte for byte (28 bytes,
// little-endian); `HistoryItemEncode`/`HistoryItemDecode` do that without
// relying on the host's layout, and `HistoryIndicesSet` refuses indices that
// break the ring's rules, so a damaged file cannot make the ring unreadable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "script/command_table.h"
#include "script/script_engine.h"

namespace vexa {

inline constexpr uint32_t kHistoryCapacity = 1000;
inline constexpr size_t kHistoryItemBytes = 28;

enum HistoryItemKind : uint32_t {
    kHistoryCharacter = 3,
    kHistoryOriginalFont = 4,
    kHistoryGraphicFont = 5,
    kHistoryLineBreak = 7,
};

// One recorded character, glyph or line break.  x and y are relative to the
// top-left of the layer's text rectangle.  Fields a kind does not use are 0.
struct HistoryItem {
    uint32_t layer = 0;
    uint32_t kind = 0;
    int32_t x = 0;
    int32_t y = 0;
    uint8_t character[2] = {0, 0};  // kind 3: first byte, second byte or 0
    uint16_t reserved = 0;
    uint32_t value = 0;  // kind 3: font slot; kinds 4 and 5: glyph number
    uint32_t color = 0;  // kinds 3, 4 and 5
};
static_assert(sizeof(HistoryItem) == kHistoryItemBytes);

// One page; `items.size()` is the entry's item count.
struct HistoryEntry {
    std::vector<HistoryItem> items;
    std::string voice;  // the voice files played for the page, TAB between them
};

struct HistoryState : SubsystemState {
    uint32_t start = 0;  // the oldest readable entry
    uint32_t write = 0;  // the entry the next recording fills
    // Voice files played since the last recording, joined by TAB.
    std::string pendingVoice;
    std::vector<HistoryEntry> ring = std::vector<HistoryEntry>(kHistoryCapacity);
};

inline HistoryState& HistoryStateOf(ScriptEngine& engine) {
    return engine.State<HistoryState>();
}

// Records one page: the characters, glyphs and line breaks of the given
// layers that exist and are not flagged recorded, in the order given.  True
// when an entry was filled (a page without any character or glyph records
// nothing, though its layers are flagged).
bool HistoryRecordLayers(ScriptEngine& engine, int32_t count, const int32_t* layers);
// Puts a page into the entry at the write index (its old page goes) and
// moves the write index on, wrapping at the ring's end; once it has wrapped,
// the start index follows one ahead of it.  Recording and a save's history
// both fill the ring this way.
void HistoryEntryPut(HistoryState& history, HistoryEntry&& entry);
// Empties the ring, the pending voice and the voice-pending flag.
void HistoryClear(ScriptEngine& engine);

// Readable entries run from the start index up to the write index.
uint32_t HistoryReadableCount(const HistoryState& history);
// The p-th readable entry, oldest first; null past the newest.
const HistoryEntry* HistoryReadableEntry(const HistoryState& history, uint32_t p);

// Sets the indices read from a save; false (nothing changed) unless both lie
// in 0..999 and the start is 0 or the one after the write index.
bool HistoryIndicesSet(HistoryState& history, uint32_t start, uint32_t write);

// The stored form of one item.
void HistoryItemEncode(const HistoryItem& item, uint8_t out[kHistoryItemBytes]);
// False when fewer than 28 bytes are given.
bool HistoryItemDecode(std::span<const uint8_t> bytes, HistoryItem* item);

// The history commands of the ring and the viewer.
std::span<const CommandBinding> HistoryCommands();

// The viewer (modal, on the game thread).
void HistoryModeRun(ScriptEngine& engine);
// What a key wait's history function does: the page still on screen is
// recorded, shown in the viewer, and taken out of the ring again.
void HistoryKeyWaitView(ScriptEngine& engine);

}  // namespace vexa
