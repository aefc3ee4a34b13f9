// The message history's ring as the save files see it: what a save takes
// from the ring comes back entry for entry, voices included, and a save
// holding more pages than the ring keeps leaves the ring as recording them
// would have.
#include <gtest/gtest.h>

#include "message/history.h"
#include "save/save_fixture.h"
#include "save/save_history.h"

namespace vexa::test {
namespace {

// Drives the two callbacks of the global SaveHistoryLink against the engine's message ring:
// entries turns the readable pages into records, and append writes one record back as a page. The
// tests fill the ring by hand or through append and read it with HistoryReadableCount and
// HistoryReadableEntry. HistoryClear comes before each run of appends, so the appended pages start
// at index 0.
class SaveHistoryLinkTest : public SaveTest {
  protected:
    // y is minus x, so swapping the two fields shows for any x but 0.
    static HistoryItem Item(uint32_t layer, int32_t x, uint8_t byte) {
        HistoryItem item;
        item.layer = layer;
        item.kind = 3;
        item.x = x;
        item.y = -x;
        item.character[0] = byte;
        item.value = 2;
        item.color = 0x00FFEEDDu;
        return item;
    }
    static bool Same(const HistoryItem& a, const HistoryItem& b) {
        return a.layer == b.layer && a.kind == b.kind && a.x == b.x && a.y == b.y &&
               a.character[0] == b.character[0] && a.character[1] == b.character[1] &&
               a.value == b.value && a.color == b.color;
    }
};

TEST_F(SaveHistoryLinkTest, EntriesComeBackAsTheyWereRecorded) {
    const SaveHistoryLink& link = SaveHistoryLinkGlobal();
    ASSERT_NE(link.entries, nullptr);
    ASSERT_NE(link.append, nullptr);

    HistoryState& history = HistoryStateOf(*engine);
    history.ring[0].items = {Item(10, 4, 'a'), Item(10, 20, 'b')};
    history.ring[0].voice = "v01.ogg\tv02.ogg";
    history.ring[1].items = {};  // a page of line breaks only still counts
    history.ring[2].items = {Item(12, 8, 'c')};
    // The pages were put into the ring directly, so write has to be moved by hand to one past the
    // last of them.
    history.write = 3;

    std::vector<SaveHistoryRecord> records = link.entries(*engine);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].itemCount, 2u);
    // Items travel in encoded form, kHistoryItemBytes each, so two items take twice that.
    EXPECT_EQ(records[0].items.size(), 2 * kHistoryItemBytes);
    EXPECT_EQ(records[0].voice, "v01.ogg\tv02.ogg");

    // The records were taken before the clear and own their data, so they can refill the emptied
    // ring.
    HistoryClear(*engine);
    for (SaveHistoryRecord& r : records) link.append(*engine, std::move(r));

    ASSERT_EQ(HistoryReadableCount(history), 3u);
    EXPECT_EQ(history.start, 0u);
    const HistoryEntry* first = HistoryReadableEntry(history, 0);
    ASSERT_EQ(first->items.size(), 2u);
    EXPECT_TRUE(Same(first->items[0], Item(10, 4, 'a')));
    EXPECT_TRUE(Same(first->items[1], Item(10, 20, 'b')));
    EXPECT_EQ(first->voice, "v01.ogg\tv02.ogg");
    EXPECT_TRUE(HistoryReadableEntry(history, 1)->items.empty());
    EXPECT_TRUE(Same(HistoryReadableEntry(history, 2)->items[0], Item(12, 8, 'c')));
}

TEST_F(SaveHistoryLinkTest, MorePagesThanTheRingHoldsKeepTheNewestOnes) {
    HistoryState& history = HistoryStateOf(*engine);
    HistoryClear(*engine);
    for (uint32_t i = 0; i < kHistoryCapacity + 5; ++i) {
        SaveHistoryRecord record;
        record.itemCount = 1;
        record.items.resize(kHistoryItemBytes);
        HistoryItemEncode(Item(10, static_cast<int32_t>(i), 'x'), record.items.data());
        SaveHistoryLinkGlobal().append(*engine, std::move(record));
    }
    // Pages 0 to capacity + 4 were appended, so write has wrapped round to 5. The slot at write is
    // not readable, which puts start at 6 and leaves capacity - 1 pages.
    EXPECT_EQ(history.write, 5u);
    EXPECT_EQ(history.start, 6u);
    ASSERT_EQ(HistoryReadableCount(history), kHistoryCapacity - 1);
    // The oldest readable page is the one recorded after the overwritten ones.
    EXPECT_EQ(HistoryReadableEntry(history, 0)->items[0].x, 6);
    // The newest page sits just before write, in slot 4, and carries the last loop value, capacity
    // + 4.
    EXPECT_EQ(HistoryReadableEntry(history, kHistoryCapacity - 2)->items[0].x,
              static_cast<int32_t>(kHistoryCapacity + 4));
}

TEST_F(SaveHistoryLinkTest, ARecordShorterThanItsCountKeepsTheWholeItemsOnly) {
    HistoryClear(*engine);
    SaveHistoryRecord record;
    record.itemCount = 3;
    // The count claims three items, but the bytes hold one whole item and 10 bytes of a second, so
    // the length of the data decides and not the count.
    record.items.resize(kHistoryItemBytes + 10);
    HistoryItemEncode(Item(10, 7, 'q'), record.items.data());
    SaveHistoryLinkGlobal().append(*engine, std::move(record));
    const HistoryEntry* entry = HistoryReadableEntry(HistoryStateOf(*engine), 0);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->items.size(), 1u);
    EXPECT_EQ(entry->items[0].x, 7);
}

}  // namespace
}  // namespace vexa::test
