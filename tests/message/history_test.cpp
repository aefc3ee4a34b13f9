// The history ring (what a page records, the ring's indices, the commands
// that record and reset it) and the viewer driven by message records.
#include "message/history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "message/key_wait.h"
#include "message/message_fixture.h"
#include "sound/sound_device.h"
#include "sound/sound_lock.h"
#include "sound/sound_slot.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

class HistoryTest : public MessageTest {
  protected:
    HistoryTest() {
        system->textSpeed = 0;
        // Another test may have put its own viewer hook in place.
        MessageHooksGlobal().historyView = &HistoryKeyWaitView;
    }
    ~HistoryTest() override { std::lock_guard<std::mutex> hold(sleepLock); }

    HistoryState& History() { return HistoryStateOf(*engine); }

    // One page on layer 10 holding `text` (single-byte characters), recorded.
    bool RecordPage(const std::string& text, int32_t layer = 10) {
        GraphicLayer* window = Layer(layer);
        window->TextClear();
        for (char c : text) {
            const char one[2] = {c, 0};
            if (c == '\n')
                window->LineFeed();
            else
                window->CharacterAddDefault(one);
        }
        const int32_t numbers[1] = {layer};
        return HistoryRecordLayers(*engine, 1, numbers);
    }

    // The characters the viewer shows on a layer (one-character pages).
    std::string DrawnFirstCharacters(int32_t number) { return VisibleText(number); }
    // The height of one line of the default font.
    int32_t LineHeight() {
        GraphicLayer* scratch = list.Create(30);
        const int32_t h = scratch->CharacterAddDefault("a")->height;
        list.Delete(30);
        return h;
    }
    std::string VisibleText(int32_t number) {
        std::string out;
        for (const Sprite* s : Characters(number))
            if (s->visible) out += s->character[0];
        return out;
    }

    // The viewer on its own thread, stopped at the end of the test if a
    // failed assertion leaves it waiting for input.
    AsyncRun ViewAsync() {
        if (engine->frames.empty()) ScriptFramePush(*engine);
        return AsyncRun(std::async(std::launch::async,
                                   [this] {
                                       HistoryModeRun(*engine);
                                       return true;
                                   }),
                        system.get());
    }
    // Waits until the viewer (re)joined the hooks after `addsBefore` joins.
    bool NextPass(int addsBefore) {
        return WaitUntil([&] { return window.hookAdds.load() > addsBefore; }) && WaitForHook();
    }
    // Sends one message record to the viewer and waits for its next wait.
    void Turn(int32_t notches) {
        const int adds = window.hookAdds;
        window.WheelTurn(notches);
        ASSERT_TRUE(NextPass(adds));
    }
    void Press(uint32_t key) {
        const int adds = window.hookAdds;
        window.Key(key);
        ASSERT_TRUE(NextPass(adds));
    }

    void HistoryWindowUse(int32_t bottom) {
        GraphicLayer* history = list.Create(20);
        history->textRect = SurfaceRect{0, 0, 600, bottom};
        MessageState& state = MessageStateOf(*engine);
        state.historyWindowSet = 1;
        state.historyWindowLayer = 20;
    }
};

// --- recording ---

TEST_F(HistoryTest, APageRecordsItsCharactersAndLineBreaksAsTheyStand) {
    GraphicLayer* window = Layer(10);
    OutputDirect("StrOut", {"ab"});
    window->LineFeed();
    OutputDirect("StrOut", {"c@r(1,xy)"});
    // A hidden string sprite and a hidden character are not part of the page.
    window->StringAdd("hidden", 0, 0, 0, 0, 0, 0, 0);
    Sprite* invisible = window->CharacterAddDefault("z");
    invisible->visible = 0;

    std::vector<HistoryItem> expected;
    for (int32_t i = 0; i < window->spriteCount; ++i) {
        const Sprite* s = window->sprites[static_cast<size_t>(i)].get();
        if (!s || s->hasString || s == invisible) continue;
        if (s->kind != kSpriteText && s->kind != kSpriteLineBreak) continue;
        HistoryItem item;
        item.layer = 10;
        item.kind = static_cast<uint32_t>(s->kind);
        item.x = s->x - window->textRect.left;
        item.y = s->y - window->textRect.top;
        if (s->kind == kSpriteText) {
            item.character[0] = static_cast<uint8_t>(s->character[0]);
            item.value = static_cast<uint32_t>(s->fontSlot);
            item.color = s->color;
        }
        expected.push_back(item);
    }
    ScriptArguments none;
    CommandTableEntry(CommandTableFind("PF")).handler(*engine, 0, none);

    const HistoryEntry* entry = HistoryReadableEntry(History(), 0);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->items.size(), expected.size());
    std::string text;
    int breaks = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(std::memcmp(&entry->items[i], &expected[i], sizeof(HistoryItem)), 0) << i;
        if (entry->items[i].kind == kHistoryLineBreak) ++breaks;
        if (entry->items[i].kind == kHistoryCharacter) text += entry->items[i].character[0];
    }
    EXPECT_EQ(text.substr(0, 3), "abc");
    EXPECT_GE(breaks, 1);
    EXPECT_EQ(entry->items[0].x, 0);  // relative to the text rectangle
    EXPECT_EQ(entry->items[0].y, 0);
    // PF cleared the page and left the pen at the top.
    for (const Sprite* s : Characters(10)) EXPECT_TRUE(s->hasString);
    EXPECT_EQ(window->penX, window->textRect.left);
}

TEST_F(HistoryTest, WhatAPageWithoutCharactersLeavesInTheRing) {
    GraphicLayer* window = Layer(10);
    // Nothing at all: nothing recorded and the layer stays unflagged.
    const int32_t ten[1] = {10};
    EXPECT_FALSE(HistoryRecordLayers(*engine, 1, ten));
    EXPECT_EQ(window->recorded, 0);
    // Only line breaks: nothing recorded, but the layer is flagged.
    window->LineFeed();
    window->LineFeed();
    EXPECT_FALSE(HistoryRecordLayers(*engine, 1, ten));
    EXPECT_EQ(window->recorded, 1);
    EXPECT_EQ(HistoryReadableCount(History()), 0u);
    // A flagged layer is not recorded again until its text is cleared.
    window->CharacterAddDefault("a");
    EXPECT_FALSE(HistoryRecordLayers(*engine, 1, ten));
    window->TextClear();
    window->CharacterAddDefault("a");
    // Named twice, and with a missing layer: recorded once.
    const int32_t layers[3] = {10, 99, 10};
    EXPECT_TRUE(HistoryRecordLayers(*engine, 3, layers));
    EXPECT_EQ(HistoryReadableEntry(History(), 0)->items.size(), 1u);
}

TEST_F(HistoryTest, PFClearsEveryLayerButRecordsTheDefaultGroup) {
    Layer(11)->textRect = SurfaceRect{0, 0, 300, 100};
    Layer(11)->TextCursorReset();
    ASSERT_TRUE(RunSource("StrOut(\"ab\"); StrOut(11, \"cd\"); PF();"));
    ASSERT_EQ(HistoryReadableCount(History()), 1u);
    for (const HistoryItem& item : HistoryReadableEntry(History(), 0)->items)
        EXPECT_EQ(item.layer, 10u);
    EXPECT_EQ(CharacterCount(10), 0);
    EXPECT_EQ(CharacterCount(11), 0);
    // With layers, only those are cleared.
    ASSERT_TRUE(RunSource("StrOut(\"ef\"); StrOut(11, \"gh\"); PF(11);"));
    EXPECT_EQ(HistoryReadableCount(History()), 2u);
    EXPECT_EQ(LayerText(10), "ef");
    EXPECT_EQ(CharacterCount(11), 0);
}

TEST_F(HistoryTest, TheRingWrapsAtAThousandAndKeeps999) {
    for (int i = 0; i < 999; ++i) ASSERT_TRUE(RecordPage(std::string(1, 'a' + i % 26)));
    EXPECT_EQ(History().start, 0u);
    EXPECT_EQ(History().write, 999u);
    EXPECT_EQ(HistoryReadableCount(History()), 999u);
    ASSERT_TRUE(RecordPage("Z"));  // the 1000th
    EXPECT_EQ(History().write, 0u);
    EXPECT_EQ(History().start, 1u);
    EXPECT_EQ(HistoryReadableCount(History()), 999u);
    EXPECT_EQ(HistoryReadableEntry(History(), 998)->items[0].character[0], 'Z');
    EXPECT_EQ(HistoryReadableEntry(History(), 0)->items[0].character[0], 'b');
    ASSERT_TRUE(RecordPage("Y"));
    EXPECT_EQ(History().write, 1u);
    EXPECT_EQ(History().start, 2u);
    EXPECT_EQ(HistoryReadableEntry(History(), 0)->items[0].character[0], 'c');
    EXPECT_EQ(HistoryReadableEntry(History(), 998)->items[0].character[0], 'Y');
    // Around the end of the array the rule holds on.
    while (History().write != 999) ASSERT_TRUE(RecordPage("x"));
    EXPECT_EQ(History().start, 0u);
    ASSERT_TRUE(RecordPage("w"));
    EXPECT_EQ(History().write, 0u);
    EXPECT_EQ(History().start, 1u);
    EXPECT_EQ(HistoryReadableCount(History()), 999u);

    ASSERT_TRUE(RunSource("HistoryReset();"));
    EXPECT_EQ(HistoryReadableCount(History()), 0u);
    EXPECT_EQ(History().start, 0u);
    EXPECT_TRUE(History().ring[500].items.empty());
}

TEST_F(HistoryTest, ThePendingVoiceGoesWithThePageAndIsEmptiedByIt) {
    MessageHooks& hooks = MessageHooksGlobal();
    ASSERT_NE(hooks.pendingVoiceSet, nullptr);
    hooks.pendingVoiceSet(*engine, "v1.ogg\tv2.ogg");
    ASSERT_TRUE(RecordPage("a"));
    EXPECT_EQ(HistoryReadableEntry(History(), 0)->voice, "v1.ogg\tv2.ogg");
    EXPECT_EQ(hooks.pendingVoiceGet(*engine), "");
    ASSERT_TRUE(RecordPage("b"));
    EXPECT_EQ(HistoryReadableEntry(History(), 1)->voice, "");
    // Reset empties the pending voice and the voice-pending flag too.
    hooks.pendingVoiceSet(*engine, "v3.ogg");
    MessageStateOf(*engine).voicePending = 1;
    HistoryClear(*engine);
    EXPECT_EQ(hooks.pendingVoiceGet(*engine), "");
    EXPECT_EQ(MessageStateOf(*engine).voicePending, 0);
}

TEST_F(HistoryTest, SettingCommandsAndTheirLimits) {
    std::string groups = "HistorySoundGroupSet(";
    for (int i = 0; i < 40; ++i) groups += (i ? ", " : "") + std::to_string(256 + i);
    groups += ");";
    ASSERT_TRUE(RunSource(groups + " HistorySoundIconSet(5, 1); HistorySoundNumberSet(7);"
                                   " Flag[1] = HistoryExitToNext(); HistoryExitToNext(3);"
                                   " Flag[2] = HistoryExitToNext();"));
    const MessageState& state = MessageStateOf(*engine);
    EXPECT_EQ(state.historySoundGroupCount, 32u);  // further groups are ignored
    EXPECT_EQ(state.historySoundGroups[0], 0u);    // the low byte of 256
    EXPECT_EQ(state.historySoundGroups[31], 31u);
    EXPECT_EQ(state.historySoundIconSet, 0);  // fewer than three arguments
    EXPECT_EQ(system->historySound[0], 1);
    EXPECT_EQ(system->historySound[1], 7);
    EXPECT_EQ(engine->Flag[1], 0);
    EXPECT_EQ(engine->Flag[2], 1);
    // Without arguments the list stays and is added to the triggers again.
    SoundManagerOf(*engine).restrainTriggers.clear();
    ASSERT_TRUE(RunSource("HistorySoundGroupSet(); HistorySoundNumberSet();"));
    EXPECT_EQ(state.historySoundGroupCount, 32u);
    EXPECT_FALSE(SoundManagerOf(*engine).restrainTriggers.empty());
    EXPECT_EQ(system->historySound[0], 0);
}

TEST_F(HistoryTest, StoredItemsRoundTripAndDamagedIndicesAreRefused) {
    HistoryItem item;
    item.layer = 10;
    item.kind = kHistoryCharacter;
    item.x = -3;
    item.y = 48;
    item.character[0] = 0x82;
    item.character[1] = 0xA0;
    item.value = 2;
    item.color = 0x00112233;
    uint8_t bytes[kHistoryItemBytes];
    HistoryItemEncode(item, bytes);
    EXPECT_EQ(bytes[8], 0xFD);  // little-endian -3
    EXPECT_EQ(bytes[16], 0x82);
    EXPECT_EQ(bytes[24], 0x33);
    HistoryItem back;
    ASSERT_TRUE(HistoryItemDecode(bytes, &back));
    EXPECT_EQ(std::memcmp(&back, &item, sizeof item), 0);
    EXPECT_FALSE(HistoryItemDecode(std::span<const uint8_t>(bytes, 27), &back));

    struct Case {
        uint32_t start, write;
        bool ok;
    };
    for (const Case& c : {Case{0, 0, true}, Case{0, 999, true}, Case{1, 0, true},
                          Case{500, 499, true}, Case{1000, 0, false}, Case{0, 1000, false},
                          Case{5, 1, false}, Case{0xFFFFFFFF, 3, false}}) {
        HistoryState& h = History();
        h.start = 0;
        h.write = 0;
        EXPECT_EQ(HistoryIndicesSet(h, c.start, c.write), c.ok) << c.start << " " << c.write;
        if (!c.ok) {
            EXPECT_EQ(h.write, 0u);
        }
    }
}

// --- the viewer ---

TEST_F(HistoryTest, AnEmptyRingWithoutAHistoryWindowReturnsAtOnce) {
    HistoryModeRun(*engine);
    EXPECT_EQ(window.HookCount(), 0u);
}

TEST_F(HistoryTest, TheHistoryWindowStacksPagesAndScrollsWithinItsBounds) {
    for (const char* page : {"a", "b", "c", "d", "e"}) ASSERT_TRUE(RecordPage(page));
    Layer(10)->TextClear();
    OutputDirect("StrOut", {"now"});
    // Three one-line pages fit; a fourth would be cut.
    const int32_t stride = LineHeight() + system->HistoryRowsMargin;
    HistoryWindowUse(3 * stride + LineHeight() / 2);
    const bool saveAllowed = system->saveAllowed;
    auto view = ViewAsync();
    ASSERT_TRUE(WaitForHook());
    // Opened at the top index from which the newest page still fits.
    EXPECT_EQ(DrawnFirstCharacters(20), "cde");
    EXPECT_TRUE(Layer(20)->visible);
    EXPECT_FALSE(Layer(10)->visible);
    EXPECT_EQ(CharacterCount(10), 0);  // the text is taken away meanwhile
    EXPECT_FALSE(system->saveAllowed);
    Turn(-1);  // at the bottom already: stays
    EXPECT_EQ(DrawnFirstCharacters(20), "cde");
    Turn(1);
    EXPECT_EQ(DrawnFirstCharacters(20), "bcd");
    Press(vk::kUp);
    EXPECT_EQ(DrawnFirstCharacters(20), "abc");
    Press(vk::kLeft);  // at the top already
    EXPECT_EQ(DrawnFirstCharacters(20), "abc");
    Press(vk::kNext);  // the page size: two entries
    EXPECT_EQ(DrawnFirstCharacters(20), "cde");
    Press(vk::kPrior);
    EXPECT_EQ(DrawnFirstCharacters(20), "abc");
    window.RightClick();
    ASSERT_EQ(view.wait_for(kHangGuard), std::future_status::ready);
    // The text window as it was, the history window hidden again.
    EXPECT_EQ(LayerText(10), "now");
    EXPECT_TRUE(Layer(10)->visible);
    EXPECT_FALSE(Layer(20)->visible);
    EXPECT_EQ(CharacterCount(20), 0);
    EXPECT_EQ(system->saveAllowed, saveAllowed);
    EXPECT_EQ(HistoryReadableCount(History()), 5u);
}

TEST_F(HistoryTest, ANegativePageSizePagesTheOtherWay) {
    for (const char* page : {"a", "b", "c", "d", "e"}) ASSERT_TRUE(RecordPage(page));
    const int32_t stride = LineHeight() + system->HistoryRowsMargin;
    HistoryWindowUse(3 * stride + LineHeight() / 2);
    if (engine->frames.empty()) ScriptFramePush(*engine);
    ASSERT_TRUE(RunSource("Flag[1] = AreaSetHistoryPageSize(-1);"));
    EXPECT_EQ(engine->Flag[1], -1);
    auto view = ViewAsync();
    ASSERT_TRUE(WaitForHook());
    EXPECT_EQ(DrawnFirstCharacters(20), "cde");
    Press(vk::kNext);
    EXPECT_EQ(DrawnFirstCharacters(20), "bcd");
    Press(vk::kPrior);
    EXPECT_EQ(DrawnFirstCharacters(20), "cde");
    window.RightClick();
    ASSERT_EQ(view.wait_for(kHangGuard), std::future_status::ready);
}

TEST_F(HistoryTest, TheLinesOfOneLayerKeepTheirPlacesAgainstItsFirstLine) {
    // A page whose first line starts 16 pixels in and whose second starts at
    // the margin: only a change of layer takes a new line start, so the
    // second line stays 16 pixels left of the first.
    HistoryState& history = History();
    HistoryItem a, lineBreak, b;
    a.layer = lineBreak.layer = b.layer = 10;
    a.kind = b.kind = kHistoryCharacter;
    lineBreak.kind = kHistoryLineBreak;
    a.character[0] = 'a';
    b.character[0] = 'b';
    a.x = 16;
    b.y = LineHeight();
    a.color = b.color = 0x00FFFFFFu;
    history.ring[0].items = {a, lineBreak, b};
    history.write = 1;
    HistoryWindowUse(400);
    auto view = ViewAsync();
    ASSERT_TRUE(WaitForHook());
    const std::vector<const Sprite*> drawn = Characters(20);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0]->x, Layer(20)->textRect.left);
    EXPECT_EQ(drawn[1]->x, drawn[0]->x - 16);
    window.RightClick();
    ASSERT_EQ(view.wait_for(kHangGuard), std::future_status::ready);
}

TEST_F(HistoryTest, TheViewersAreasPageItAndTheExitAreaTakesOverLeaving) {
    for (const char* page : {"a", "b", "c", "d", "e"}) ASSERT_TRUE(RecordPage(page));
    const int32_t stride = LineHeight() + system->HistoryRowsMargin;
    HistoryWindowUse(3 * stride + LineHeight() / 2);
    // Buttons on the history window (at (0, 0)), one 10-pixel square each.
    if (engine->frames.empty()) ScriptFramePush(*engine);
    ASSERT_TRUE(
        RunSource("AreaSetHistoryPrev(20, 0, 100, 10, 110);"
                  "AreaSetHistoryNext(20, 20, 100, 30, 110);"
                  "AreaSetHistoryHead(20, 40, 100, 50, 110);"
                  "AreaSetHistoryLast(20, 60, 100, 70, 110);"
                  "AreaSetHistoryExit(20, 80, 100, 90, 110);"));
    const auto click = [this](int32_t x, int32_t y) {
        const int adds = window.hookAdds;
        window.Click(x, y);
        ASSERT_TRUE(NextPass(adds));
    };
    auto view = ViewAsync();
    ASSERT_TRUE(WaitForHook());
    EXPECT_EQ(DrawnFirstCharacters(20), "cde");
    click(5, 105);
    EXPECT_EQ(DrawnFirstCharacters(20), "bcd");
    click(45, 105);
    EXPECT_EQ(DrawnFirstCharacters(20), "abc");
    click(25, 105);  // next is on again below the newest
    EXPECT_EQ(DrawnFirstCharacters(20), "bcd");
    click(65, 105);
    EXPECT_EQ(DrawnFirstCharacters(20), "cde");
    // At the newest top index the next button is off, and with an exit
    // area a click elsewhere is no longer a way out: neither ends the wait.
    {
        const int adds = window.hookAdds;
        window.Click(25, 105);
        window.Click(300, 300);
        window.Click(45, 105);
        ASSERT_TRUE(NextPass(adds));
    }
    EXPECT_EQ(DrawnFirstCharacters(20), "abc");
    window.Click(85, 105);
    ASSERT_EQ(view.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    // The buttons' sprites went with the viewer.
    EXPECT_EQ(Layer(20)->SpriteLiveCount(), 0);
}

TEST_F(HistoryTest, TheScrollBarThumbFollowsThePageAndAClickOnTheBarScrollsThere) {
    for (const char* page : {"a", "b", "c", "d", "e"}) ASSERT_TRUE(RecordPage(page));
    const int32_t stride = LineHeight() + system->HistoryRowsMargin;
    HistoryWindowUse(3 * stride + LineHeight() / 2);
    // The thumb: an 8 x 8 cell of layer 21.
    GraphicLayer* pictures = list.Create(21);
    pictures->image = std::make_shared<Surface>();
    ASSERT_TRUE(SurfaceCreate(*pictures->image, 8, 8, 32));
    const int32_t record[8] = {0, 0, 8, 8, 100, 0, 0, 0};
    SurfaceCharacterTableSet(pictures->image->cells, reinterpret_cast<const uint8_t*>(record),
                             sizeof record);
    // The bar's rectangle grows by the picture's y (10) at both ends: -10..110.
    ASSERT_TRUE(
        RunSource("AreaSetHistoryScrollBarV(20, 590, 0, 600, 100, 21, 590, 10, 0, -1, "
                  "-1);"));
    const auto thumbY = [this] {
        for (int32_t i = 0; i < Layer(20)->spriteCount; ++i) {
            const Sprite* s = Layer(20)->sprites[static_cast<size_t>(i)].get();
            if (s && s->kind != kSpriteText) return s->y;
        }
        return -1000;
    };
    auto view = ViewAsync();
    ASSERT_TRUE(WaitForHook());
    // The newest top index (2 of 0..2): the thumb's centre at the bottom, 110 - 4.
    EXPECT_EQ(thumbY(), 102);
    // Index 1 stands for -10 + 112 / 2 = 46 up to 102: the thumb goes to its start.
    Press(vk::kUp);
    EXPECT_EQ(DrawnFirstCharacters(20), "bcd");
    EXPECT_EQ(thumbY(), 42);
    // A click on the bar near its top scrolls to the first page.
    window.cursorX = 595;
    window.cursorY = 20;
    const int adds = window.hookAdds;
    window.Click(595, 20);
    ASSERT_TRUE(NextPass(adds));
    EXPECT_EQ(DrawnFirstCharacters(20), "abc");
    EXPECT_EQ(thumbY(), 16);
    window.RightClick();
    ASSERT_EQ(view.wait_for(std::chrono::seconds(3)), std::future_status::ready);
}

TEST_F(HistoryTest, ExitToNextLeavesPastTheNewestPage) {
    for (const char* page : {"a", "b"}) ASSERT_TRUE(RecordPage(page));
    HistoryWindowUse(400);
    for (bool exitToNext : {false, true}) {
        system->HistoryExitToNext = exitToNext;
        const int addsBefore = window.hookAdds;
        auto view = ViewAsync();
        ASSERT_TRUE(NextPass(addsBefore));
        const int adds = window.hookAdds;
        window.WheelTurn(-1);
        if (exitToNext) {
            EXPECT_EQ(view.wait_for(kHangGuard), std::future_status::ready);
        } else {
            ASSERT_TRUE(NextPass(adds));
            EXPECT_EQ(DrawnFirstCharacters(20), "ab");
            window.RightClick();
            ASSERT_EQ(view.wait_for(kHangGuard), std::future_status::ready);
        }
    }
}

TEST_F(HistoryTest, APageCutByTheBottomShowsItsUpperLinesOrNothing) {
    ASSERT_TRUE(RecordPage("a\nb\nc\nd"));
    HistoryWindowUse(60);  // room for about two lines
    for (bool completeOnly : {false, true}) {
        system->HistoryStringVisibleCompleteOnly = completeOnly;
        const int addsBefore = window.hookAdds;
        auto view = ViewAsync();
        ASSERT_TRUE(NextPass(addsBefore));
        const std::string shown = VisibleText(20);
        if (completeOnly) {
            EXPECT_EQ(shown, "");
        } else {
            EXPECT_FALSE(shown.empty());
            EXPECT_EQ(shown, std::string("abcd").substr(0, shown.size()));
            EXPECT_LT(shown.size(), 4u);
        }
        window.RightClick();
        ASSERT_EQ(view.wait_for(kHangGuard), std::future_status::ready);
    }
}

TEST_F(HistoryTest, OneEntryModeDrawsAnEntryWhereItStoodAndKeepsUnusedWindowsHidden) {
    GraphicLayer* name = Layer(11);
    name->textRect = SurfaceRect{4, 4, 200, 40};
    name->TextCursorReset();
    system->DefaultTextWindowGroup[1] = 11;
    system->DefaultTextWindowGroupCount = 2;
    // Entry 0: name and text; entry 1: text only.
    name->CharacterAddDefault("N");
    Layer(10)->CharacterAddDefault("t");
    const int32_t both[2] = {11, 10};
    ASSERT_TRUE(HistoryRecordLayers(*engine, 2, both));
    name->TextClear();
    ASSERT_TRUE(RecordPage("u"));
    Layer(10)->TextClear();
    OutputDirect("StrOut", {"live"});

    auto view = ViewAsync();
    ASSERT_TRUE(WaitForHook());
    EXPECT_EQ(VisibleText(10), "u");  // the newest entry first
    EXPECT_FALSE(name->visible);
    Press(vk::kPrior);  // one entry in this mode
    EXPECT_EQ(VisibleText(10), "t");
    EXPECT_EQ(VisibleText(11), "N");
    EXPECT_TRUE(name->visible);
    EXPECT_EQ(Characters(11)[0]->x, name->textRect.left);
    EXPECT_EQ(Characters(10)[0]->x, Layer(10)->textRect.left);
    Press(vk::kDown);
    EXPECT_EQ(VisibleText(10), "u");
    EXPECT_FALSE(name->visible);
    window.RightClick();
    ASSERT_EQ(view.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_EQ(LayerText(10), "live");
    EXPECT_TRUE(name->visible);
    EXPECT_EQ(CharacterCount(11), 0);
}

TEST_F(HistoryTest, ACurrentTextWindowOutsideTheGroupKeepsItsText) {
    system->DefaultTextWindowGroup[0] = 11;
    Layer(11)->CharacterAddDefault("n");
    ASSERT_TRUE(RecordPage("n", 11));
    OutputDirect("StrOut", {"live"});  // the current text window, layer 10
    auto view = ViewAsync();
    ASSERT_TRUE(WaitForHook());
    EXPECT_EQ(VisibleText(11), "n");
    window.RightClick();
    ASSERT_EQ(view.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_EQ(LayerText(10), "live");
    EXPECT_TRUE(Layer(10)->visible);
}

TEST_F(HistoryTest, TheEraseKeyHidesAShownTextWindowElseLeaves) {
    ASSERT_TRUE(RecordPage("a"));
    // One-entry mode: the text window shows the entry; erase hides it until
    // the next input, and the viewer goes on.
    auto view = ViewAsync();
    ASSERT_TRUE(WaitForHook());
    int adds = window.hookAdds;
    window.Key(0x1B);
    ASSERT_TRUE(NextPass(adds));
    EXPECT_FALSE(Layer(10)->visible);
    adds = window.hookAdds;
    window.RightClick();  // ends the hidden-window wait only
    ASSERT_TRUE(NextPass(adds));
    EXPECT_TRUE(Layer(10)->visible);
    EXPECT_NE(view.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    window.RightClick();
    ASSERT_EQ(view.wait_for(kHangGuard), std::future_status::ready);
    // In the history window the text window is hidden: erase leaves.
    HistoryWindowUse(300);
    adds = window.hookAdds;
    auto stacked = ViewAsync();
    ASSERT_TRUE(NextPass(adds));
    window.Key(0x1B);
    EXPECT_EQ(stacked.wait_for(kHangGuard), std::future_status::ready);
}

// 16-bit stereo PCM at one level as a RIFF WAVE file.
std::string Wav(int16_t level, uint32_t frames) {
    auto u32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto u16 = [](std::string& s, uint16_t v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>(v >> 8);
    };
    std::string s = "RIFF";
    u32(s, 36 + frames * 4);
    s += "WAVEfmt ";
    u32(s, 16);
    u16(s, 1);
    u16(s, 2);
    u32(s, 44100);
    u32(s, 44100 * 4);
    u16(s, 4);
    u16(s, 16);
    s += "data";
    u32(s, frames * 4);
    for (uint32_t i = 0; i < frames * 2; ++i) u16(s, static_cast<uint16_t>(level));
    return s;
}

TEST_F(HistoryTest, AVoicedPageTakesColourTwoAndItsVoiceReplaysInTheSlot) {
    TempDir folder;
    folder.Write("voice1.wav", Wav(8000, 44100));
    folder.Write("voice2.wav", Wav(8000, 44100));
    DSoundOptions options;
    options.output = false;  // mixed only when the test asks
    ASSERT_TRUE(DSoundCreate(options));
    HistoryWindowUse(300);
    ASSERT_TRUE(RecordPage("a"));
    MessageHooksGlobal().pendingVoiceSet(*engine, "voice1.wav\tvoice2.wav");
    ASSERT_TRUE(RecordPage("b"));
    MessageState& state = MessageStateOf(*engine);
    state.historyColorsSet = 1;
    state.historyTextColor = {0x000011u, 0x000022u};
    auto view = ViewAsync();
    ASSERT_TRUE(WaitForHook());
    const std::vector<const Sprite*> drawn = Characters(20);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0]->color, 0x000011u);
    EXPECT_EQ(drawn[1]->color, 0x000022u);
    // Click the voiced page's text.
    const GraphicLayer* target = Layer(20);
    const int adds = window.hookAdds;
    window.Click(static_cast<int32_t>(target->x) + drawn[1]->x + 1,
                 static_cast<int32_t>(target->y) + drawn[1]->y + 1);
    ASSERT_TRUE(NextPass(adds));
    {
        SoundLockGuard hold;
        SoundSlot* slot = SoundManagerFindSlot(SoundManagerOf(*engine), -1);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(SoundSlotNameList(slot), "voice1.wav\tvoice2.wav");
        EXPECT_NE(SoundSlotPlayState(slot), 0);
    }
    // The mixer plays the voice.
    std::vector<int16_t> out(4410 * 2);
    DSoundMix(out.data(), 4410);
    int32_t peak = 0;
    for (int16_t v : out) peak = std::max<int32_t>(peak, std::abs(v));
    EXPECT_GT(peak, 1000);
    window.RightClick();
    ASSERT_EQ(view.wait_for(kHangGuard), std::future_status::ready);
    {
        SoundLockGuard hold;
        EXPECT_EQ(SoundManagerFindSlot(SoundManagerOf(*engine), -1), nullptr);
    }
    SoundManagerClearSlots(SoundManagerOf(*engine));
    DSoundRelease();
}

TEST_F(HistoryTest, TheKeyWaitShowsTheCurrentPageAndLeavesTheRingAsItWas) {
    // A full ring: taking the page back must not cost the oldest entry.
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(RecordPage(std::string(1, 'a' + i % 26)));
    const uint32_t start = History().start, write = History().write;
    Layer(10)->TextClear();
    MessageHooksGlobal().pendingVoiceSet(*engine, "now.wav");
    auto run = RunAsync("StrOut(\"q\"); KeyWait(); Flag[1] = 1;");
    ASSERT_TRUE(WaitForHook());
    const int adds = window.hookAdds;
    window.WheelTurn(1);  // opens the history
    ASSERT_TRUE(NextPass(adds));
    EXPECT_EQ(VisibleText(10), "q");  // the page on screen is the newest entry
    const int before = window.hookAdds;
    window.RightClick();  // leaves the viewer; the key wait goes on
    ASSERT_TRUE(NextPass(before));
    EXPECT_EQ(engine->Flag[1], 0);
    EXPECT_EQ(History().start, start);
    EXPECT_EQ(History().write, write);
    EXPECT_EQ(HistoryReadableCount(History()), 999u);
    EXPECT_TRUE(History().ring[write].items.empty());
    EXPECT_EQ(History().pendingVoice, "now.wav");
    EXPECT_EQ(Layer(10)->recorded, 0);
    EXPECT_EQ(LayerText(10), "q");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    window.Click(2, 2);
    ASSERT_TRUE(Finishes(run));
    EXPECT_EQ(engine->Flag[1], 1);
}

}  // namespace
}  // namespace vexa::test
