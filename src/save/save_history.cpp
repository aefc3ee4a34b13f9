/*
 * Turns the message history into a block of bytes for a save file and back. SaveHistoryBlockAppend
 * and SaveHistoryBlockParse work on records and bytes alone and must agree on the layout.
 * RingEntries and RingAppend translate between those records and the engine's live ring. The save
 * code reaches these two through the function pointers of one shared link, which stay null until
 * SaveHistoryLinkInstall has run.
 */
#include "save/save_history.h"

#include <algorithm>
#include <cstring>

namespace vexa {

namespace {

// Low byte first whatever the machine's own order: 0x01020304 goes out as 04 03 02 01, which
// GetU32 puts together again.
void PutU32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Needs *pos <= b.size(), as the unsigned subtraction would wrap otherwise. On failure neither
// *pos nor *v changes.
bool GetU32(std::span<const uint8_t> b, size_t* pos, uint32_t* v) {
    if (b.size() - *pos < 4) return false;
    *v = static_cast<uint32_t>(b[*pos]) | static_cast<uint32_t>(b[*pos + 1]) << 8 |
         static_cast<uint32_t>(b[*pos + 2]) << 16 | static_cast<uint32_t>(b[*pos + 3]) << 24;
    *pos += 4;
    return true;
}

}  // namespace

SaveHistoryLink& SaveHistoryLinkGlobal() {
    static SaveHistoryLink link;
    return link;
}

void SaveHistoryBlockAppend(const std::vector<SaveHistoryRecord>& records,
                            std::vector<uint8_t>* out) {
    for (const SaveHistoryRecord& r : records) {
        // The count written is the number of whole items held, so a record
        // never claims more bytes than follow it.
        const uint32_t count = static_cast<uint32_t>(
            std::min<size_t>(r.itemCount, r.items.size() / kHistoryItemBytes));
        // With 28-byte items, an itemCount of 3 over 60 bytes gives min(3, 60 / 28) = 2, so 56
        // bytes follow and the last 4 are dropped.
        PutU32(out, count);
        out->insert(out->end(), r.items.begin(),
                    r.items.begin() + static_cast<std::ptrdiff_t>(count * kHistoryItemBytes));
        if (r.voice.empty()) {
            PutU32(out, 0);
        } else {
            // The length counts the NUL: "abc" is stored as 4 and four bytes. An empty voice is a
            // bare 0 with no text after it.
            PutU32(out, static_cast<uint32_t>(r.voice.size() + 1));
            out->insert(out->end(), r.voice.begin(), r.voice.end());
            out->push_back(0);
        }
    }
}

bool SaveHistoryBlockParse(std::span<const uint8_t> block, std::vector<SaveHistoryRecord>* out) {
    // Records gather in a local list, so a block that fails halfway leaves *out as it was. An
    // empty block is valid and gives an empty list.
    std::vector<SaveHistoryRecord> records;
    size_t pos = 0;
    while (pos < block.size()) {
        SaveHistoryRecord r;
        if (!GetU32(block, &pos, &r.itemCount)) return false;
        // Multiplied in 64 bits, since a damaged count could wrap a 32-bit product to a small
        // number and pass the check below.
        const uint64_t itemBytes = static_cast<uint64_t>(r.itemCount) * kHistoryItemBytes;
        if (itemBytes > block.size() - pos) return false;
        r.items.assign(block.begin() + static_cast<std::ptrdiff_t>(pos),
                       block.begin() + static_cast<std::ptrdiff_t>(pos + itemBytes));
        pos += static_cast<size_t>(itemBytes);
        uint32_t voiceLength = 0;
        if (!GetU32(block, &pos, &voiceLength)) return false;
        if (voiceLength > block.size() - pos) return false;
        if (voiceLength > 0) {
            const char* text = reinterpret_cast<const char*>(block.data() + pos);
            // strnlen drops the stored NUL and stops at voiceLength when the text has none, so the
            // read stays inside the block.
            r.voice.assign(text, strnlen(text, voiceLength));
        }
        pos += voiceLength;
        records.push_back(std::move(r));
    }
    if (out) *out = std::move(records);
    return true;
}

namespace {

std::vector<SaveHistoryRecord> RingEntries(ScriptEngine& engine) {
    const HistoryState& history = HistoryStateOf(engine);
    std::vector<SaveHistoryRecord> records;
    const uint32_t count = HistoryReadableCount(history);
    records.reserve(count);
    for (uint32_t p = 0; p < count; ++p) {
        const HistoryEntry* entry = HistoryReadableEntry(history, p);
        SaveHistoryRecord record;
        record.itemCount = static_cast<uint32_t>(entry->items.size());
        record.items.resize(entry->items.size() * kHistoryItemBytes);
        for (size_t i = 0; i < entry->items.size(); ++i)
            HistoryItemEncode(entry->items[i], &record.items[i * kHistoryItemBytes]);
        record.voice = entry->voice;
        records.push_back(std::move(record));
    }
    return records;
}

// Each record becomes the page at the ring's write index, as a recording
// would put it there.
void RingAppend(ScriptEngine& engine, SaveHistoryRecord&& record) {
    HistoryEntry entry;
    const std::span<const uint8_t> bytes(record.items);
    for (uint32_t i = 0; i < record.itemCount; ++i) {
        HistoryItem item;
        // The start is clamped because subspan may not begin past the end. When the decoder
        // refuses an item, the loop stops and the page keeps the items decoded before it.
        if (!HistoryItemDecode(bytes.subspan(std::min(bytes.size(), size_t{i} * kHistoryItemBytes)),
                               &item))
            break;
        entry.items.push_back(item);
    }
    entry.voice = std::move(record.voice);
    HistoryEntryPut(HistoryStateOf(engine), std::move(entry));
}

}  // namespace

void SaveHistoryLinkInstall() {
    SaveHistoryLinkGlobal().entries = &RingEntries;
    SaveHistoryLinkGlobal().append = &RingAppend;
}

}  // namespace vexa
