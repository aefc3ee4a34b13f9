// The sprite table (limit, compaction, keep-on-top, removal) and text
// placement at the pen (advance, wrapping, page full, line feeds).

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/frame_thread.h"
#include "graphics/font_slot.h"
#include "graphics/frame_lock_probe.h"
#include "graphics/graphic_layer.h"
#include "graphics/image_load.h"
#include "support/message_box_recorder.h"

namespace vexa {
namespace {

// Makes a sprite that no layer owns yet. SpriteAdd takes the pointer over and sets owner, which
// AddingCompactsHolesAndKeepsTopSpritesLast checks.
std::unique_ptr<Sprite> Item(int32_t id, int32_t keepOnTop = 0, int32_t kind = kSpriteImage) {
    auto s = std::make_unique<Sprite>();
    s->id = id;
    s->keepOnTop = keepOnTop;
    s->kind = kind;
    return s;
}

// Reads the table up to spriteCount and gives a hole as -1, so a comparison also fails when
// compaction left a gap. Entries behind spriteCount do not show up here and need a check of their
// own.
std::vector<int32_t> Ids(const GraphicLayer& l) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < l.spriteCount; ++i) out.push_back(l.sprites[i] ? l.sprites[i]->id : -1);
    return out;
}

// Gives each test a 640 x 480 layer list with one layer, number 10. The font slots are not part of
// the list but shared by the process, so they are set back both before and after a test; a pitch
// changed in one test would otherwise move the pens of the next.
class SpriteTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (FontSlot& slot : FontSlotTable()) FontSlotInit(slot);
        list.screenWidth = 640;
        list.screenHeight = 480;
        layer = list.Create(10);
    }
    void TearDown() override {
        for (FontSlot& slot : FontSlotTable()) FontSlotInit(slot);
    }
    GraphicLayerList list;
    // Borrowed: list creates and owns the layer, so the pointer is good for as long as list keeps
    // layer 10.
    GraphicLayer* layer = nullptr;
};

// Fills the table to its limit of 1000 and follows the refusals. A box belongs to the moment the
// table is found full, not to each refused sprite, and a successful add makes the next refusal
// count as new.
TEST_F(SpriteTableTest, TheThousandAndFirstSpriteIsRefusedWithOneBox) {
    test::LockProbingBoxes boxes;
    for (int32_t i = 0; i < 1000; ++i) ASSERT_NE(layer->SpriteAdd(Item(i)), nullptr);
    EXPECT_TRUE(layer->SpriteTableFull());
    EXPECT_EQ(layer->SpriteAdd(Item(1000)), nullptr);
    EXPECT_EQ(layer->spriteCount, 1000);
    ASSERT_EQ(boxes.count(), 1u);  // at once, on this thread
    EXPECT_EQ(boxes.boxes()[0].caption, "Sprite Error");
    EXPECT_EQ(boxes.boxes()[0].text, "Sprite Out of Limit\n\nGraphicLayerNumber[10]");
    EXPECT_EQ(boxes.boxes()[0].icon, platform::MbIcon::Stop);
    // The frame lock has to be free while the box is up; the next test covers the case where the
    // caller itself holds it.
    EXPECT_TRUE(boxes.lockFree[0]);

    // Text on a full window still moves the pen, without a box per character.
    const int32_t pen = layer->penX;
    // Null says that no sprite was made, not that the call did nothing: each one-byte character
    // still moves the pen by half the pitch of 24, so two of them give the 24 expected below.
    EXPECT_EQ(layer->CharacterAddDefault("A"), nullptr);
    EXPECT_EQ(layer->CharacterAddDefault("B"), nullptr);
    EXPECT_EQ(layer->penX, pen + 24);
    EXPECT_EQ(boxes.count(), 1u);

    // A hole counts as used until the table is compacted; the next add
    // compacts and fills it.
    layer->sprites[500].reset();
    // Fullness goes by spriteCount, which is still 1000 here although 999 sprites are left.
    EXPECT_TRUE(layer->SpriteTableFull());
    // Compaction moves entries 501 to 999 down by one, which frees index 999 for the new sprite
    // and brings the count back to 1000.
    ASSERT_NE(layer->SpriteAdd(Item(2000)), nullptr);
    EXPECT_EQ(layer->spriteCount, 1000);
    EXPECT_EQ(layer->sprites[999]->id, 2000);
    // Once it had room again, the next refusal is told again.
    EXPECT_EQ(layer->SpriteAdd(Item(2001)), nullptr);
    EXPECT_EQ(boxes.count(), 2u);
}

// The same limit, reached while the calling thread holds the frame lock. The refusals are noted at
// once, but the box has to come later and from outside the lock.
TEST_F(SpriteTableTest, TheLimitBoxWaitsUntilACallerLetsGoOfTheFrameLock) {
    test::LockProbingBoxes boxes;
    for (int32_t i = 0; i < 1000; ++i) ASSERT_NE(layer->SpriteAdd(Item(i)), nullptr);
    {
        FrameLockGuard hold;
        EXPECT_EQ(layer->SpriteAdd(Item(1000)), nullptr);
        EXPECT_EQ(layer->SpriteAdd(Item(1001)), nullptr);
        // The third refusal in this scope. The pen starts at 0 and moves by half of 24, so text
        // placement does not depend on the box having been shown.
        EXPECT_EQ(layer->CharacterAddDefault("A"), nullptr);
        // Placement goes on; the box has not come up under the lock.
        EXPECT_EQ(layer->penX, 12);
        EXPECT_EQ(boxes.count(), 0u);
    }
    // Has to stand after the guard's scope: the box waits for the lock to be let go, so waiting
    // for it while holding the lock could not end. Without the wait the count below might be read
    // too early.
    SpriteLimitReportsWait();
    ASSERT_EQ(boxes.count(), 1u);  // one for the full table, as without the lock
    EXPECT_EQ(boxes.boxes()[0].text, "Sprite Out of Limit\n\nGraphicLayerNumber[10]");
    EXPECT_TRUE(boxes.lockFree[0]);
}

// Checks the order of the table after adds. Holes close without changing the order of the sprites
// around them, and sprites with keepOnTop set stay behind the ordinary ones whatever the order of
// the calls.
TEST_F(SpriteTableTest, AddingCompactsHolesAndKeepsTopSpritesLast) {
    for (int32_t i = 0; i < 8; ++i) layer->SpriteAdd(Item(i));
    layer->sprites[2].reset();
    layer->sprites[5].reset();
    // Resetting an entry does not lower the count; the holes at 2 and 5 stay in range until
    // something compacts the table.
    EXPECT_EQ(layer->spriteCount, 8);
    layer->SpriteAdd(Item(8));
    EXPECT_EQ(Ids(*layer), (std::vector<int32_t>{0, 1, 3, 4, 6, 7, 8}));
    // Six sprites remained and one was added, so the count is 7 and index 7 is the first entry
    // behind it. It must be empty, or a moved sprite would have left something behind.
    EXPECT_EQ(layer->sprites[7], nullptr);

    layer->SpriteClearAll();
    EXPECT_EQ(layer->spriteCount, 0);
    // Runs over the whole array rather than up to spriteCount, which is 0 now and would let a
    // leftover sprite pass unseen.
    for (const auto& entry : layer->sprites) EXPECT_EQ(entry, nullptr);
    layer->SpriteAdd(Item(1));
    layer->SpriteAdd(Item(100, 1));
    layer->SpriteAdd(Item(2));
    // The keepOnTop values 1 and 3 both count as on top: sprites 3 and 4, added after this one,
    // still end up before 100 and 101.
    layer->SpriteAdd(Item(101, 3));
    layer->SpriteAdd(Item(3));
    layer->SpriteAdd(Item(4));
    EXPECT_EQ(Ids(*layer), (std::vector<int32_t>{1, 2, 3, 4, 100, 101}));
    for (int32_t i = 0; i < layer->spriteCount; ++i) EXPECT_EQ(layer->sprites[i]->owner, layer);
}

// Covers the three ways a sprite leaves the table: SpriteDelete destroys it, SpriteDetach hands it
// back to the caller, and TextClear takes the text kinds while images stay.
TEST_F(SpriteTableTest, DeleteDetachAndTextClearTakeTheRightSprites) {
    Sprite* a = layer->SpriteAdd(Item(1));
    Sprite* b = layer->SpriteAdd(Item(2));
    layer->SpriteAdd(Item(3));
    EXPECT_TRUE(layer->SpriteContains(b));
    EXPECT_TRUE(layer->SpriteDelete(b));
    // The sprite behind b is destroyed by now, so b serves as an address to look up and must not
    // be dereferenced.
    EXPECT_FALSE(layer->SpriteContains(b));
    EXPECT_EQ(Ids(*layer), (std::vector<int32_t>{1, 3}));
    Sprite stranger;
    EXPECT_TRUE(layer->SpriteDelete(&stranger));  // not found: nothing but compaction
    // Detaching passes ownership on, so for a sprite that the layer does not hold there is nothing
    // to return but null.
    EXPECT_EQ(layer->SpriteDetach(&stranger), nullptr);
    // The sprite survives its removal: kept now owns the object that a points to, and the table
    // has closed up to sprite 3.
    std::unique_ptr<Sprite> kept = layer->SpriteDetach(a);
    ASSERT_EQ(kept.get(), a);
    EXPECT_EQ(Ids(*layer), (std::vector<int32_t>{3}));

    for (int32_t kind :
         {kSpriteText, kSpriteOriginalFont, kSpriteGraphicFont, kSpriteLineBreak, kSpriteOwnImage})
        layer->SpriteAdd(Item(10 + kind, 0, kind));
    // The rectangle supplies the pen's start after the clear. Pen, pageFull and recorded are given
    // other values first, so that the reset can be seen.
    layer->textRect = SurfaceRect{10, 5, 586, 78};
    layer->penX = 300;
    layer->penY = 40;
    layer->pageFull = 1;
    layer->recorded = 1;
    EXPECT_TRUE(layer->TextClear());
    // Closes any holes the clear left before the ids are compared; Ids would report them as -1.
    layer->SpriteCompact();
    // The line-break marks go together with the text. The sprite with its own image stays, and so
    // does sprite 3, a plain image.
    EXPECT_EQ(Ids(*layer), (std::vector<int32_t>{3, 10 + kSpriteOwnImage}));
    EXPECT_EQ(layer->penX, 10);
    EXPECT_EQ(layer->penY, 5);
    EXPECT_EQ(layer->lastX, 10);
    EXPECT_EQ(layer->pageFull, 0);
    EXPECT_EQ(layer->recorded, 0);
}

// One step of a placement: a character, a line feed ("\n"), or "hang": what
// message output does for a line-head character after a wrap (pen := last,
// page full := 0), so the character stays at the end of the previous line.
struct Step {
    std::string op;
};

// Runs short texts through CharacterAddDefault and LineFeed and compares the sprites, the pen, the
// last position and the page state. After a character the pen moves on; if the pen plus the full
// pitch reaches the right edge, it goes to the left edge one line down. From x 550, a two-byte
// character gives 574, and 574 + 24 = 598 reaches 586, so the pen becomes (10, 29). A one-byte
// character at 551 gives 563, and 563 + 24 = 587 wraps as well.
TEST_F(SpriteTableTest, PlacementAdvancesWrapsAndFillsThePage) {
    const SurfaceRect kWindow{10, 5, 586, 78};
    // A rectangle of zeros turns wrapping off but not the page check: any line feed from y 0
    // downwards ends below its bottom of 0, which is why those cases expect pageFull 1.
    const SurfaceRect kNone{0, 0, 0, 0};
    struct Case {
        const char* what;
        SurfaceRect rect;
        // The advance of a two-byte character; a one-byte character takes half. With 0 the slot is
        // proportional: characters advance by their own width, and the wrap check adds nothing to
        // the pen.
        int32_t pitch;
        std::pair<int32_t, int32_t> pen;
        std::vector<std::string> steps;
        std::vector<std::pair<int32_t, int32_t>> placed;  // text sprites' positions
        std::pair<int32_t, int32_t> penAfter;
        // Where the last character ended on its own line, before any wrap. It differs from
        // penAfter just when that character wrapped: (574, 5) against (10, 29). A line feed brings
        // the two together again.
        std::pair<int32_t, int32_t> lastAfter;
        int32_t pageFull;
        // Line-break sprites expected. A line feed right after a wrap is used up by it and leaves
        // none, so the text does not gain an empty line.
        int32_t lineBreaks;
    } cases[] = {
        {"one byte advances half the pitch",
         kNone,
         24,
         {0, 0},
         {"A"},
         {{0, 0}},
         {12, 0},
         {12, 0},
         0,
         0},
        {"two bytes advance the pitch",
         kNone,
         24,
         {0, 0},
         {"\x93\xfa"},
         {{0, 0}},
         {24, 0},
         {24, 0},
         0,
         0},
        {"0x5C trail bytes stay inside their character",
         kNone,
         24,
         {0, 0},
         {"\x83\x5C", "\x95\x5C"},
         {{0, 0}, {24, 0}},
         {48, 0},
         {48, 0},
         0,
         0},
        {"a lone lead byte is one byte",
         kNone,
         24,
         {0, 0},
         {"\x82"},
         {{0, 0}},
         {12, 0},
         {12, 0},
         0,
         0},
        {"wrap at the right edge; the line feed after it starts no line",
         kWindow,
         24,
         {550, 5},
         {"\x93\xfa", "\n"},
         {{550, 5}},
         {10, 29},
         {10, 29},
         0,
         0},
        {"last stays at the end of the wrapped line",
         kWindow,
         24,
         {550, 5},
         {"\x93\xfa"},
         {{550, 5}},
         {10, 29},
         {574, 5},
         0,
         0},
        {"a one-byte character wraps by the full pitch",
         kWindow,
         24,
         {551, 5},
         {"A"},
         {{551, 5}},
         {10, 29},
         {563, 5},
         0,
         0},
        {"a line-head character hangs at the end of the line",
         kWindow,
         24,
         {550, 5},
         {"\x93\xfa", "hang", "\x81\x42", "\x93\xfa"},
         {{550, 5}, {574, 5}, {10, 29}},
         {34, 29},
         {34, 29},
         0,
         0},
        {"the line that reaches the bottom fills the page",
         kWindow,
         24,
         {550, 53},
         {"\x93\xfa"},
         {{550, 53}},
         {10, 77},
         {574, 53},
         1,
         0},
        {"a line that still fits does not",
         kWindow,
         24,
         {550, 29},
         {"\x93\xfa"},
         {{550, 29}},
         {10, 53},
         {574, 29},
         0,
         0},
        {"line feeds move down and mark the break",
         kWindow,
         24,
         {100, 5},
         {"A", "\n", "\n"},
         {{100, 5}},
         {10, 53},
         {10, 53},
         0,
         2},
        {"a line feed into the last line fills the page",
         kWindow,
         24,
         {100, 29},
         {"\n", "\n"},
         {},
         {10, 77},
         {10, 77},
         1,
         2},
        {"no rectangle: no wrapping, but line feeds go down",
         kNone,
         24,
         {600, 0},
         {"\x93\xfa", "\x93\xfa", "\n"},
         {{600, 0}, {624, 0}},
         {0, 24},
         {0, 24},
         1,
         1},
        {"a proportional slot looks ahead by its pitch, not the character's width",
         SurfaceRect{0, 0, 30, 100},
         0,
         {0, 0},
         {"A", "A", "A"},
         {{0, 0}, {12, 0}, {24, 0}},
         {0, 24},
         {36, 0},
         0,
         0},
        // Pens, margins and pitches come from scripts: at the ends of the
        // number range the pen stops there instead of wrapping around.
        {"a pen at the end of the number range stays there",
         kNone,
         24,
         {INT32_MAX - 5, 0},
         {"A"},
         {{INT32_MAX - 5, 0}},
         {INT32_MAX, 0},
         {INT32_MAX, 0},
         0,
         0},
        {"a pitch as large as can be still wraps",
         kWindow,
         INT32_MAX,
         {550, 5},
         {"\x93\xfa"},
         {{550, 5}},
         {10, 29},
         {INT32_MAX, 5},
         0,
         0},
        {"a line feed at the bottom of the number range",
         kNone,
         24,
         {0, INT32_MAX - 10},
         {"\n"},
         {},
         {0, INT32_MAX},
         {0, INT32_MAX},
         1,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GraphicLayer* l = list.Create(20);
        // A layer starts out with slot 0, so setting the pitch there is enough for the whole case.
        FontSlotTable()[0].fixedWidth = c.pitch;
        l->textRect = c.rect;
        l->penX = l->lastX = c.pen.first;
        l->penY = l->lastY = c.pen.second;
        for (const std::string& op : c.steps) {
            if (op == "\n") {
                l->LineFeed();
            } else if (op == "hang") {
                // Takes the wrap back. In the hanging case the pen returns from (10, 29) to (574,
                // 5), the next character is placed there and wraps anew, and the one after it
                // starts the line at (10, 29).
                l->penX = l->lastX;
                l->penY = l->lastY;
                // The wrap being taken back may have been the one that filled the page, so its
                // mark has to go too.
                l->pageFull = 0;
            } else {
                Sprite* s = l->CharacterAddDefault(op.c_str());
                ASSERT_NE(s, nullptr);
                // Both bytes must arrive as one character, also when the second is 0x5C, the code
                // of a backslash.
                EXPECT_EQ(std::string(s->character.data()), op);
            }
        }
        std::vector<std::pair<int32_t, int32_t>> placed;
        int32_t breaks = 0;
        for (int32_t i = 0; i < l->spriteCount; ++i) {
            // No null check is needed: nothing has removed a sprite from this layer, so the table
            // has no holes.
            const Sprite* s = l->sprites[i].get();
            if (s->kind == kSpriteText) placed.emplace_back(s->x, s->y);
            if (s->kind == kSpriteLineBreak) {
                ++breaks;
                // The mark records where a line ended but must neither be drawn nor take up room.
                EXPECT_EQ(s->visible, 0);
                EXPECT_EQ(s->width, 0);
            }
        }
        EXPECT_EQ(placed, c.placed);
        EXPECT_EQ(std::make_pair(l->penX, l->penY), c.penAfter);
        EXPECT_EQ(std::make_pair(l->lastX, l->lastY), c.lastAfter);
        EXPECT_EQ(l->pageFull, c.pageFull);
        EXPECT_EQ(breaks, c.lineBreaks);
        // Deleting the layer gives the next case an empty table and a fresh page state under the
        // same number.
        list.Delete(20);
        // Back to the pitch that FontSlotInit gives. If an ASSERT leaves the loop early, TearDown
        // does the same.
        FontSlotTable()[0].fixedWidth = 24;
    }
}

// An unusable slot number may come as an argument or stand in the layer itself; in both cases text
// is still placed and line feeds still work.
TEST_F(SpriteTableTest, SlotsAndGlyphsFromScriptsAreCheckedBeforeUse) {
    // A slot number outside the table places with slot 0.
    Sprite* s = layer->CharacterAddWithFont("A", 99);
    ASSERT_NE(s, nullptr);
    // The sprite keeps the number that was really used, not the 99 passed in, so later readers can
    // index the slot table with it.
    EXPECT_EQ(s->fontSlot, 0);
    EXPECT_EQ(layer->penX, 12);
    layer->fontSlot = -3;
    ASSERT_NE(layer->CharacterAddDefault("A"), nullptr);
    // LineFeed has to cope with the slot of -3 as well, since it takes its line height from the
    // layer's slot.
    EXPECT_TRUE(layer->LineFeed());
}

// A glyph the font picture lacks (or no font picture at all) is placed as a
// sprite that draws nothing and still advances the pen by the slot's pitch,
// so the text after it keeps its place.
TEST_F(SpriteTableTest, AMissingGlyphKeepsItsPlaceOnTheLine) {
    Surface& graphic = GraphicFontSurface();
    Surface& original = OriginalFontSurface();
    struct Case {
        const char* what;
        bool withPicture;  // a font picture with one 30 x 20 cell
        bool originalFont;
        // The picture has one cell, number 0, so both 1 and -1 lie outside it.
        int32_t glyph;
    } cases[] = {
        {"graphic font, no picture", false, false, 0},
        {"graphic font, cell past the table", true, false, 1},
        {"graphic font, negative glyph", true, false, -1},
        {"original font, no picture", false, true, 0},
        {"original font, cell past the table", true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Surface& font = c.originalFont ? original : graphic;
        // Other tests of this program may have loaded the process-wide font.
        SurfaceRelease(font);
        // SurfaceRelease keeps the cell table, so it needs this call of its own; otherwise cells
        // from an earlier font would make a glyph appear present.
        SurfaceCharacterTableClear(font.cells);
        if (c.withPicture) {
            ASSERT_TRUE(SurfaceCreate(font, 64, 64, 32));
            FrameRecord glyph{0, 0, 30, 20, 0, 0, 0, 0};
            SurfaceCharacterTableSet(font.cells, reinterpret_cast<const uint8_t*>(&glyph),
                                     sizeof glyph);
        }
        layer->textRect = SurfaceRect{10, 5, 586, 78};
        // With a pitch of 24 the pen goes from 54 to 78 for the character and to 102 for the
        // missing glyph, which is where the next character must start.
        layer->penX = layer->lastX = 54;
        layer->penY = layer->lastY = 5;
        ASSERT_NE(layer->CharacterAddDefault("\x93\xfa"), nullptr);
        EXPECT_EQ(layer->penX, 78);
        Sprite* g = c.originalFont ? layer->OriginalFontAddDefault(c.glyph)
                                   : layer->GraphicFontAdd(c.glyph);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->kind, c.originalFont ? kSpriteOriginalFont : kSpriteGraphicFont);
        // For glyph sprites this field holds the glyph number as it was passed, even -1, so it
        // must not be used as an index without a check.
        EXPECT_EQ(g->fontSlot, c.glyph);
        EXPECT_EQ(g->surface, nullptr);
        // The width of 0 describes the sprite, not the advance; the pen moved by the slot's pitch
        // all the same.
        EXPECT_EQ(g->width, 0);
        EXPECT_EQ(layer->penX, 102);
        EXPECT_EQ(layer->lastX, 102);
        Sprite* next = layer->CharacterAddDefault("\x93\xfa");
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->x, 102);
        EXPECT_EQ(layer->spriteCount, 3);
        // The cases share the fixture's layer, so it is emptied for the count of 3 to hold in the
        // next one.
        layer->SpriteClearAll();
        SurfaceRelease(font);
        SurfaceCharacterTableClear(font.cells);
    }
}

// A proportional slot (pitch 0 or less) looks ahead by that pitch, not by
// the width of the character just placed: a line takes characters until the
// pen, less nothing (or plus the negative pitch), reaches the right margin.
TEST_F(SpriteTableTest, ProportionalLinesRunToTheMargin) {
    struct Case {
        int32_t right;
        int32_t pitch;
        const char* character;
        int32_t perLine;
    } cases[] = {
        {30, 0, "A", 3},         // pens 12, 24, 36: the third passes 30
        {36, 0, "A", 3},         // 36 reaches 36
        {37, 0, "A", 4},         // 36 < 37: one more
        {12, 0, "A", 1},         // one character even when it fills the line
        {30, -12, "A", 4},       // 48 - 12 reaches 30
        {60, 0, "\x93\xfa", 3},  // two-byte characters of 24: 72 passes 60
        {48, 0, "\x93\xfa", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.right) + " " + std::to_string(c.pitch) + " " + c.character);
        FontSlotTable()[0].fixedWidth = c.pitch;
        // The bottom of 1000 keeps the page from filling, so the right margin alone decides where
        // lines end.
        layer->textRect = SurfaceRect{0, 0, c.right, 1000};
        layer->penX = layer->lastX = 0;
        layer->penY = layer->lastY = 0;
        // Enough for two full lines and one character on the third, which proves that the second
        // line ends by the same rule as the first.
        for (int32_t i = 0; i < 2 * c.perLine + 1; ++i)
            ASSERT_NE(layer->CharacterAddDefault(c.character), nullptr);
        std::vector<int32_t> perRow(3, 0);
        for (int32_t i = 0; i < layer->spriteCount; ++i) {
            const Sprite& s = *layer->sprites[i];
            ASSERT_EQ(s.y % 24, 0);
            // Checked with ASSERT because the row is used as an index into perRow, which has three
            // entries.
            ASSERT_LT(s.y / 24, 3);
            ++perRow[static_cast<size_t>(s.y / 24)];
            // Every character starts where the look-ahead still let it.
            if (s.x != 0) {
                // The first character of a row is exempt, since a line takes one even if it fills
                // the line. With right 30 and pitch -12 the fourth starts at 36, and 36 - 12 = 24
                // is below 30; the pen then reaches 48, and 36 is not, so the line ends.
                EXPECT_LT(int64_t{s.x} + c.pitch, c.right);
            }
        }
        EXPECT_EQ(perRow, (std::vector<int32_t>{c.perLine, c.perLine, 1}));
        layer->SpriteClearAll();
    }
    FontSlotTable()[0].fixedWidth = 24;
}

// Graphic-font glyphs bring their own size, which competes with the slot's: the larger width moves
// the pen and the larger height moves the line.
TEST_F(SpriteTableTest, GlyphsAdvanceByTheLargerOfTheirSizeAndTheSlot) {
    // A graphic font of one 30 x 20 glyph (restored afterwards: the image is
    // process-wide).
    Surface& font = GraphicFontSurface();
    ASSERT_TRUE(SurfaceCreate(font, 64, 64, 32));
    FrameRecord glyph{0, 0, 30, 20, 0, 0, 0, 0};
    SurfaceCharacterTableSet(font.cells, reinterpret_cast<const uint8_t*>(&glyph), sizeof glyph);
    layer->textRect = SurfaceRect{10, 5, 586, 78};
    layer->penX = layer->lastX = 100;
    layer->penY = layer->lastY = 5;
    Sprite* s = layer->GraphicFontAdd(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, kSpriteGraphicFont);
    EXPECT_EQ(s->x, 100);
    EXPECT_EQ(s->width, 30);
    // The glyph's width of 30 beats the pitch of 24, so the pen goes from 100 to 130.
    EXPECT_EQ(layer->penX, 130);
    layer->penX = 540;
    layer->GraphicFontAdd(0);  // 570 + 30 >= 586: wraps by the line height (24 > 20)
    EXPECT_EQ(layer->penX, 10);
    EXPECT_EQ(layer->penY, 29);
    // Sprites placed from the font go first, then its planes, then the cells, which SurfaceRelease
    // leaves in place.
    layer->SpriteClearAll();
    SurfaceRelease(font);
    SurfaceCharacterTableClear(font.cells);
}

// StringAdd places a whole string at a given point as one sprite, apart from the running text: it
// starts hidden, and the layer's pen does not move.
TEST_F(SpriteTableTest, StringSpritesAreAddedHiddenAndLeaveThePen) {
    layer->textEffect = 4;
    layer->penX = 77;
    // Emptied so that what is found in it below comes from StringAdd alone.
    list.dirty = SurfaceRect{};
    Sprite* s = layer->StringAdd("Save 01", 0, 0xFFFFFF, 30, 40, -1, kColorUseDefault, 0x123456);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->visible, 0);
    EXPECT_EQ(s->effect, 4);                      // negative: the layer's
    EXPECT_EQ(s->shadowColor, kColorUseDefault);  // the layer's, which is the default
    EXPECT_EQ(s->borderColor, 0x123456u);
    EXPECT_EQ(s->string, "Save 01");
    EXPECT_EQ(layer->penX, 77);
    // The string is drawn into a surface during the call, although the sprite is still hidden.
    ASSERT_NE(s->surface, nullptr);
    // The area is marked for redrawing despite the hidden state, from x 30 over the sprite's
    // width.
    EXPECT_EQ(list.dirty.left, 30);
    EXPECT_EQ(list.dirty.right, 30 + s->width);
}

}  // namespace
}  // namespace vexa
