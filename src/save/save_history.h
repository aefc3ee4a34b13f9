// The history ring's entries as a save file holds them: the writer asks the
// ring for its entries oldest first, the reader hands each record back.  The
// ring lives with the message text; it reaches the save files through this
// link, which it fills when it is installed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "message/history.h"

namespace vexa {

struct ScriptEngine;

struct SaveHistoryRecord {
    uint32_t itemCount = 0;
    std::vector<uint8_t> items;  // itemCount records of 28 bytes, as in memory
    std::string voice;           // the entry's voice name list; empty = none
};

struct SaveHistoryLink {
    // The entries from the ring's start index up to its write index.
    std::vector<SaveHistoryRecord> (*entries)(ScriptEngine& engine) = nullptr;
    // Puts one record into the entry at the write index (freeing its old
    // items) and advances the write index as the ring does, wrapping at 1000.
    void (*append)(ScriptEngine& engine, SaveHistoryRecord&& record) = nullptr;
};
SaveHistoryLink& SaveHistoryLinkGlobal();

// Fills the link with the message history's own ring.
void SaveHistoryLinkInstall();

// The History block: per record a u32 item count, the items, a u32 voice
// length (NUL counted, 0 = none) and the voice text.
void SaveHistoryBlockAppend(const std::vector<SaveHistoryRecord>& records,
                            std::vector<uint8_t>* out);
// Parses a whole block; false when a count or a length runs past its end.
bool SaveHistoryBlockParse(std::span<const uint8_t> block, std::vector<SaveHistoryRecord>* out);

}  // namespace vexa
