// Frame animation: stepping by elapsed time as the frame tick does, the
// one-shot and accumulating modes, and records from files that jump outside
// their list, loop without showing, or last no time at all.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "graphics/image_load.h"
#include "graphics/sprite.h"
#include "graphics/surface.h"

namespace vexa {
namespace {

FrameRecord Show(int32_t x, int32_t duration, int32_t mode = 0) {
    FrameRecord r;
    r.x = x;
    r.y = 0;
    r.width = 10;
    r.height = 8;
    r.duration = duration;
    r.mode = mode;
    return r;
}
FrameRecord Jump(int32_t target) {
    FrameRecord r;
    r.x = target;
    r.command = 1;
    return r;
}
FrameRecord Switch(int32_t character) {
    FrameRecord r;
    r.x = character;
    r.command = 2;
    return r;
}

// A Surface whose cell table holds `records` (all-zero records end characters).
void Cells(Surface& s, const std::vector<FrameRecord>& records) {
    ASSERT_TRUE(SurfaceCreate(s, 64, 64, 32));
    SurfaceCharacterTableSet(s.cells, reinterpret_cast<const uint8_t*>(records.data()),
                             records.size() * sizeof(FrameRecord));
}

// What the frame tick does to one sprite for `ms` elapsed milliseconds.
void Tick(Sprite& s, int32_t ms) {
    if (s.animationMode == 0 || s.animationMode == 1 || s.animationHeld) return;
    if (s.remainingTime > ms) {
        s.remainingTime -= ms;
    } else {
        s.remainingTime -= ms;
        SpriteAnimationAdvance(s);
    }
}

// The x of the cell shown after each tick.
std::vector<int32_t> Shown(Sprite& s, const std::vector<int32_t>& ticks) {
    std::vector<int32_t> shown;
    for (int32_t ms : ticks) {
        Tick(s, ms);
        shown.push_back(s.source.left);
    }
    return shown;
}

TEST(SpriteAnimationTest, StepsThroughTheModesWithElapsedTime) {
    // Cells are told apart by x: A = 100, B = 200, C = 300.
    struct Case {
        const char* what;
        std::vector<FrameRecord> records;
        int32_t mode;
        int32_t firstShown;
        std::vector<int32_t> ticks;
        std::vector<int32_t> shown;
        bool held;  // ends holding its frame (the tick only counts the hold down)
    } cases[] = {
        {"loop passes over a record of no time",
         {Show(100, 100), Show(200, 0), Show(300, 50)},
         2,
         100,
         {60, 40, 30, 20, 100},
         {100, 300, 300, 100, 300},
         false},
        {"backward loop",
         {Show(100, 10), Show(200, 10), Show(300, 10)},
         3,
         100,
         {10, 10, 10},
         {300, 200, 100},
         false},
        {"forward once holds the last",
         {Show(100, 10), Show(200, 10), Show(300, 10)},
         4,
         100,
         {10, 10, 10, 1000},
         {200, 300, 300, 300},
         true},
        {"backward once starts last and holds the first",
         {Show(100, 10), Show(200, 10), Show(300, 10)},
         5,
         300,
         {10, 10, 10},
         {200, 100, 100},
         true},
        {"one record holds in a loop mode", {Show(100, 10)}, 2, 100, {10, 500}, {100, 100}, true},
        {"jump at the end loops without showing itself",
         {Show(100, 10), Show(200, 10), Jump(0)},
         2,
         100,
         {10, 10, 10},
         {200, 100, 200},
         false},
        {"a record's mode takes over",
         {Show(100, 10, 4), Show(200, 10), Show(300, 10)},
         2,
         100,
         {10, 10, 10},
         {200, 300, 300},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Surface surface;
        Cells(surface, c.records);
        Sprite s;
        ASSERT_TRUE(SpriteSet(s, &surface, 0, 0, 0, c.mode, 1));
        EXPECT_EQ(s.source.left, c.firstShown);
        EXPECT_EQ(s.width, 10);
        EXPECT_EQ(Shown(s, c.ticks), c.shown);
        if (c.held) {
            EXPECT_GT(s.remainingTime, kSpriteHoldForever - 10000);
        } else {
            EXPECT_LT(s.remainingTime, 1000);
        }
    }
}

TEST(SpriteAnimationTest, AccumulatingModesTakeALateTickFromTheNextFrame) {
    Surface surface;
    Cells(surface, {Show(100, 100), Show(200, 100), Show(300, 100)});
    Sprite late, plain;
    ASSERT_TRUE(SpriteSet(late, &surface, 0, 0, 0, 102, 1));
    ASSERT_TRUE(SpriteSet(plain, &surface, 0, 0, 0, 2, 1));
    Tick(late, 130);  // 30 ms late
    Tick(plain, 130);
    EXPECT_EQ(late.source.left, 200);
    EXPECT_EQ(plain.source.left, 200);
    EXPECT_EQ(late.remainingTime, 70);
    EXPECT_EQ(plain.remainingTime, 100);
    // A tick far too late in an accumulating mode goes round the list a
    // bounded number of times and then drops the overshoot.
    Tick(late, 1000000);
    EXPECT_GT(late.remainingTime, 0);
}

TEST(SpriteAnimationTest, BadFrameListsEndTheStepping) {
    struct Case {
        const char* what;
        std::vector<FrameRecord> records;
        int32_t mode;
    } cases[] = {
        {"jump past the end", {Show(100, 10), Jump(7)}, 2},
        {"jump to a negative record", {Show(100, 10), Jump(-1)}, 2},
        {"jump to itself", {Jump(0), Show(100, 10)}, 2},
        {"two jumps to each other", {Show(100, 10), Jump(2), Jump(1)}, 2},
        {"every record lasts no time", {Show(100, 0), Show(200, 0)}, 2},
        {"negative durations", {Show(100, -5), Show(200, -1000)}, 102},
        {"only unknown commands",
         {FrameRecord{1, 1, 1, 1, 1, 0, 0, 9}, FrameRecord{1, 1, 1, 1, 1, 0, 0, 9}},
         2},
        {"durations that overflow when added", {Show(100, 0x7ffffff0), Show(200, 0x7ffffff0)}, 102},
        {"switch to a character that does not exist", {Show(100, 10), Switch(5)}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Surface surface;
        Cells(surface, c.records);
        Sprite s;
        ASSERT_TRUE(SpriteSet(s, &surface, 0, 0, 0, c.mode, 1));
        // Every tick returns; nothing reads outside the list.
        for (int i = 0; i < 50; ++i) Tick(s, 16);
        EXPECT_LE(s.frameIndex, std::max(0, s.FrameCount() - 1));
        EXPECT_GE(s.frameIndex, 0);
    }
}

TEST(SpriteAnimationTest, SwitchCyclesBetweenCharactersEnd) {
    // Character 0 switches to 1, which switches back to 0: nothing is ever shown.
    Surface surface;
    Cells(surface, {Switch(1), FrameRecord{}, Switch(0)});
    ASSERT_EQ(surface.cells.CharacterCount(), 2);
    Sprite s;
    ASSERT_TRUE(SpriteSet(s, &surface, 0, 0, 0, 2, 1));
    EXPECT_EQ(s.remainingTime, kSpriteHoldForever);
    // A switch to a real character starts it at its first record.
    Surface good;
    Cells(good, {Show(100, 10), Switch(1), FrameRecord{}, Show(300, 10), Show(400, 10)});
    Sprite t;
    ASSERT_TRUE(SpriteSet(t, &good, 0, 0, 0, 2, 1));
    EXPECT_EQ(Shown(t, {10, 10, 10}), (std::vector<int32_t>{300, 400, 300}));
    EXPECT_EQ(t.characterNumber, 1);
}

TEST(SpriteAnimationTest, BindingChecksTheSurfaceAndTheCharacter) {
    Surface surface;
    Cells(surface, {Show(100, 10), Show(200, 10), FrameRecord{}, Show(300, 10)});
    ASSERT_EQ(surface.cells.CharacterCount(), 2);
    Sprite s;
    ASSERT_TRUE(SpriteSet(s, &surface, 1, 5, 6, 0, 1));
    EXPECT_EQ(s.source.left, 300);
    EXPECT_EQ(s.x, 5);
    // Character number equal to the count, negative, or no Surface: refused,
    // the previous binding stays.
    EXPECT_FALSE(SpriteSet(s, &surface, 2, 0, 0, 0, 1));
    EXPECT_FALSE(SpriteSet(s, &surface, -1, 0, 0, 0, 1));
    EXPECT_FALSE(SpriteSet(s, static_cast<Surface*>(nullptr), 0, 0, 0, 0, 1));
    EXPECT_EQ(s.characterNumber, 1);
    EXPECT_EQ(s.source.left, 300);
    EXPECT_EQ(s.x, 5);

    // An explicit list without a Surface keeps no records.
    const FrameRecord records[2] = {Show(1, 1), Show(2, 2)};
    Sprite f;
    EXPECT_TRUE(SpriteSetFrames(f, nullptr, 0, 0, records, 2, 1, 2));
    EXPECT_EQ(f.FrameCount(), 0);
    EXPECT_EQ(f.characterNumber, -1);
    EXPECT_TRUE(SpriteSetFrames(f, &surface, 0, 0, records, 2, 1, 2));
    EXPECT_EQ(f.FrameCount(), 2);
    EXPECT_EQ(f.source.left, 1);
}

TEST(SpriteAnimationTest, CopiesShareThePictureAndAreReleasedSafely) {
    auto picture = std::make_shared<Surface>();
    ASSERT_TRUE(SurfaceCreate(*picture, 4, 4, 32));
    std::weak_ptr<Surface> watch = picture;
    auto original = std::make_unique<Sprite>();
    original->kind = kSpriteOwnImage;  // a thumbnail owns its picture
    original->surfaceOwner = picture;
    original->surface = picture.get();
    original->string = "comment";
    original->hasString = true;
    original->frames = {Show(1, 1), Show(2, 2)};
    picture.reset();

    Sprite copy;
    SpriteCopy(copy, *original);
    EXPECT_EQ(copy.surface, original->surface);
    EXPECT_EQ(copy.string, "comment");
    EXPECT_NE(copy.frames.data(), original->frames.data());
    SpriteRelease(*original);
    EXPECT_EQ(original->surface, nullptr);
    SpriteRelease(*original);  // twice is harmless
    original.reset();
    EXPECT_FALSE(watch.expired());  // the copy still shows it
    ASSERT_NE(copy.surface, nullptr);
    EXPECT_EQ(copy.surface->width, 4);
    SpriteRelease(copy);
    EXPECT_TRUE(watch.expired());
}

// A glyph the font image does not have still makes a glyph sprite of that
// number, unbound, so it draws nothing and measures nothing.
TEST(SpriteAnimationTest, GlyphSpritesWithoutTheirCellAreMadeUnbound) {
    // Glyph numbers one past the process-wide font images' cells (other
    // tests of this program may have loaded them).
    const int32_t pastGraphic = GraphicFontSurface().cells.CharacterCount();
    const int32_t pastOriginal = OriginalFontSurface().cells.CharacterCount();
    struct Case {
        bool original;
        int32_t glyph;
    } cases[] = {{false, pastGraphic}, {false, -1}, {true, pastOriginal}, {true, -7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.glyph);
        Sprite s;
        if (c.original) {
            EXPECT_TRUE(SpriteOriginalFontSet(s, c.glyph, 5, 6, 0x123456, 3, 0x11, 0x22));
            EXPECT_EQ(s.kind, kSpriteOriginalFont);
            EXPECT_EQ(s.color, 0x123456u);
            EXPECT_EQ(s.effect, 3);
            EXPECT_EQ(s.shadowColor, 0x11u);
            EXPECT_EQ(s.borderColor, 0x22u);
        } else {
            EXPECT_TRUE(SpriteGraphicFontSet(s, c.glyph, 5, 6));
            EXPECT_EQ(s.kind, kSpriteGraphicFont);
        }
        EXPECT_EQ(s.fontSlot, c.glyph);
        EXPECT_EQ(s.surface, nullptr);
        EXPECT_EQ(s.width, 0);
        EXPECT_EQ(s.height, 0);
        EXPECT_TRUE(s.frames.empty());
    }
}

TEST(SpriteAnimationTest, TextSpritesHoldTheirCharacterOrString) {
    Sprite s;
    EXPECT_FALSE(SpriteCharSet(s, nullptr, 0, 0, 0, 0xFFFFFF, 2, 0, 0));
    EXPECT_NE(s.kind, kSpriteText);
    // An empty text is a character too: one NUL byte, rendered as nothing.
    ASSERT_TRUE(SpriteCharSet(s, "", 3, 4, 0, 0xFFFFFF, 2, 0, 0));
    EXPECT_EQ(s.kind, kSpriteText);
    EXPECT_EQ(s.character, (std::array<char, 3>{}));
    EXPECT_EQ(s.x, 3);
    EXPECT_EQ(s.surface, nullptr);
    EXPECT_EQ(s.width, 0);
    ASSERT_TRUE(SpriteCharSet(s,
                              "\x83\x5C"
                              "A",
                              0, 0, 0, 0xFFFFFF, 2, 0, 0));  // "ソ", then "A"
    EXPECT_EQ(std::strcmp(s.character.data(), "\x83\x5C"), 0);
    EXPECT_EQ(s.kind, kSpriteText);
    ASSERT_TRUE(SpriteCharSet(s, "\x82", 0, 0, 0, 0xFFFFFF, 2, 0, 0));  // a lone lead byte
    EXPECT_EQ(std::strcmp(s.character.data(), "\x82"), 0);
    for (const char* text : {static_cast<const char*>(nullptr), ""}) {
        Sprite t;
        ASSERT_TRUE(SpriteStringSet(t, text, 0, 0, 0, 0xFFFFFF, 2, 0, 0));
        EXPECT_EQ(t.string, " ");
        EXPECT_NE(t.surface, nullptr);  // a blank still has a picture
    }
    Sprite u;
    ASSERT_TRUE(SpriteStringSet(u, "AB", 0, 0, 0, 0xFFFFFF, 2, 0, 0));
    std::weak_ptr<Surface> old = u.surfaceOwner;
    ASSERT_TRUE(SpriteTextRedraw(u));
    EXPECT_TRUE(old.expired());  // the earlier picture is gone
    EXPECT_NE(u.surface, nullptr);
    EXPECT_EQ(u.surface, u.surfaceOwner.get());
}

}  // namespace
}  // namespace vexa
