// Text rendering: the 17 grey levels of the 4x4 reduction, the effects'
// picture sizes, colours from GlobalFlag references, the extent without
// markup, and a rendered Japanese line checked for ink where the glyphs are.

#include "graphics/font_slot.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>

#include "core/system_data.h"
#include "graphics/graphic_layer.h"
#include "graphics/layer_snapshot.h"
#include "platform/fonts.h"

namespace vexa {
namespace {

// "日本語のテキストを表示します。" (15 full-width characters).
const char kLine[] =
    "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x4c\x83\x58\x83\x67\x82\xf0\x95\x5c\x8e\xa6"
    "\x82\xb5\x82\xdc\x82\xb7\x81\x42";
const char kNi[] = "\x93\xfa";  // "日"

// The settings the text sprites of these tests draw under.
SystemData gSettings;

class FontSlotTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (FontSlot& slot : FontSlotTable()) FontSlotInit(slot);
        SystemData& s = gSettings;
        s.DefaultFontEffect = 2;
        s.FontShadowThickSize = 2;
        s.FontBorderThickSize = 2;
        s.DefaultTextShadowColor = 0;
        s.DefaultTextBorderColor = 0;
    }
    void TearDown() override { SetUp(); }

    // The extent of `text` at four times the slot's size, as the effects see it.
    static void Scaled(const char* text, int32_t& cx, int32_t& cy) {
        platform::FontDescription d;
        d.height = 24 * 4;
        platform::FontHandle f = platform::FontCreate(d);
        ASSERT_NE(f, nullptr);
        platform::FontTextExtent(*f, text, cx, cy);
    }

    static Sprite Render(const char* text, int32_t effect, uint32_t color = 0xFFFFFF,
                         uint32_t shadow = kColorUseDefault) {
        Sprite s;
        SpriteStringSet(s, text, 0, 0, 0, color, effect, shadow, kColorUseDefault, &gSettings);
        return s;
    }
};

TEST_F(FontSlotTest, AntialiasedGlyphsUseTheSeventeenLevelsOfTheReduction) {
    Sprite s = Render(kLine, 0);  // 0: the default effect, antialiased
    ASSERT_NE(s.surface, nullptr);
    EXPECT_EQ(s.surface->kind, kSurfaceAlpha);
    EXPECT_EQ(s.width, 15 * 24);
    EXPECT_EQ(s.height, 24);
    std::set<uint32_t> allowed;
    for (uint32_t k = 0; k <= 16; ++k) allowed.insert(k * 255 / 16);
    std::set<uint32_t> seen;
    for (uint32_t a : s.surface->alpha) {
        const uint32_t b = a & 0xFF;
        EXPECT_EQ(a, b * 0x010101u);  // a grey level
        EXPECT_TRUE(allowed.count(b)) << b;
        seen.insert(b);
    }
    EXPECT_GT(seen.size(), 8u);  // real antialiasing, not two levels
    EXPECT_TRUE(seen.count(0) && seen.count(255));
    for (uint32_t c : s.surface->color) EXPECT_EQ(c, 0x00FFFFFFu);
}

TEST_F(FontSlotTest, EffectsGiveTheirPictureSizes) {
    int32_t cx = 0, cy = 0;
    Scaled(kNi, cx, cy);
    const int32_t cx4 = (cx + 3) / 4 * 4, cy4 = (cy + 3) / 4 * 4;
    struct Case {
        int32_t effect;
        int32_t w, h;
        int32_t factor;
    } cases[] = {
        {2, cx / 4, cy / 4, 4},
        {3, cx / 4 + 2, cy / 4 + 2, 4},    // drop shadow 2
        {4, cx4 / 4 + 2, cy4 / 4 + 2, 4},  // border 2
        {5, cx4 / 4 + 4, cy4 / 4 + 4, 4},  // double border: twice the border
        {7, 24, 24, 1},                    // plain, no supersampling
        {1, 24, 24, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        Sprite s = Render(kNi, c.effect);
        ASSERT_NE(s.surface, nullptr);
        EXPECT_EQ(s.width, c.w);
        EXPECT_EQ(s.height, c.h);
        EXPECT_EQ(s.source.right, c.w);
        EXPECT_EQ(FontSlotTable()[0].factor, c.factor);
        int64_t ink = 0;
        for (uint32_t a : s.surface->alpha) ink += (a & 0xFF) < 0x80;
        EXPECT_GT(ink, 20);
        if (c.factor == 1) {
            for (uint32_t a : s.surface->alpha) EXPECT_TRUE(a == 0 || a == 0xFFFFFF);
        }
    }
}

TEST_F(FontSlotTest, BorderSurroundsTheTextOnEverySide) {
    gSettings.FontBorderThickSize = 2;
    for (int32_t effect : {4, 5}) {
        SCOPED_TRACE(effect);
        // Red text on a blue border.
        Sprite s;
        SpriteStringSet(s, kNi, 0, 0, 0, 0x0000FF, effect, kColorUseDefault, 0xFF0000, &gSettings);
        ASSERT_NE(s.surface, nullptr);
        const Surface& p = *s.surface;
        // Mask ink reaches further than the red text's own ink on each side.
        auto rowOf = [&](int32_t memRow) { return p.height - 1 - memRow; };
        int32_t inkL = 1 << 30, inkR = -1, inkT = 1 << 30, inkB = -1;
        int32_t redL = 1 << 30, redR = -1, redT = 1 << 30, redB = -1;
        for (int32_t m = 0; m < p.height; ++m)
            for (int32_t x = 0; x < p.width; ++x) {
                const size_t i = static_cast<size_t>(m) * p.width + x;
                const int32_t y = rowOf(m);
                if ((p.alpha[i] & 0xFF) < 0x40) {
                    inkL = std::min(inkL, x);
                    inkR = std::max(inkR, x);
                    inkT = std::min(inkT, y);
                    inkB = std::max(inkB, y);
                }
                const uint32_t c = p.color[i];
                if (((c >> 16) & 0xFF) > 0xC0 && (c & 0xFF) < 0x40) {
                    redL = std::min(redL, x);
                    redR = std::max(redR, x);
                    redT = std::min(redT, y);
                    redB = std::max(redB, y);
                }
            }
        ASSERT_GE(redR, 0);
        EXPECT_LT(inkL, redL);
        EXPECT_GT(inkR, redR);
        EXPECT_LT(inkT, redT);
        EXPECT_GT(inkB, redB);
    }
}

// The double border is the border of effect 4 and a copy of it t pixels to
// the right and below.  Its picture holds both whole: the text and the
// first border are effect 4's, pixel for pixel, with nothing cut off at the
// top, where the tallest glyphs reach the edge of their cell.
TEST_F(FontSlotTest, DoubleBorderIsTheBorderAndItsCopyWithNothingCut) {
    auto index = [](const Surface& p, int32_t x, int32_t y) {
        return static_cast<size_t>(p.height - 1 - y) * p.width + x;
    };
    // "日", "｜" (ink from the top row of its cell down), "【".
    for (const char* text : {kNi, "\x81\x62", "\x81\x79"}) {
        for (int32_t t : {2, 4}) {
            SCOPED_TRACE(std::string(text) + " t=" + std::to_string(t));
            gSettings.FontBorderThickSize = t;
            // Red text on a blue border.
            Sprite border, twice;
            SpriteStringSet(border, text, 0, 0, 0, 0x0000FF, 4, kColorUseDefault, 0xFF0000,
                            &gSettings);
            SpriteStringSet(twice, text, 0, 0, 0, 0x0000FF, 5, kColorUseDefault, 0xFF0000,
                            &gSettings);
            ASSERT_TRUE(border.surface && twice.surface);
            const Surface& a = *border.surface;
            const Surface& b = *twice.surface;
            ASSERT_EQ(b.width, a.width + t);
            ASSERT_EQ(b.height, a.height + t);
            int64_t colourDiffers = 0, lessOpaque = 0, copyLessOpaque = 0, textA = 0, textB = 0;
            for (int32_t y = 0; y < a.height; ++y)
                for (int32_t x = 0; x < a.width; ++x) {
                    const uint32_t alphaA = a.alpha[index(a, x, y)] & 0xFF;
                    colourDiffers += b.color[index(b, x, y)] != a.color[index(a, x, y)];
                    lessOpaque += (b.alpha[index(b, x, y)] & 0xFF) > alphaA;
                    copyLessOpaque += (b.alpha[index(b, x + t, y + t)] & 0xFF) > alphaA;
                    textA += (a.color[index(a, x, y)] >> 16) != 0;
                }
            for (uint32_t c : b.color) textB += (c >> 16) != 0;
            ASSERT_GT(textA, 20);
            EXPECT_EQ(colourDiffers, 0);
            EXPECT_EQ(textB, textA);  // all of the text, none of it cut
            EXPECT_EQ(lessOpaque, 0);
            EXPECT_EQ(copyLessOpaque, 0);
        }
    }
}

TEST_F(FontSlotTest, ColoursComeFromGlobalFlagReferencesAndDefaults) {
    SystemData& settings = gSettings;
    GlobalFlagSet(settings, 5, 0x0000FF);  // red as a script colour
    Sprite s = Render(kNi, 2, 0x01000005);
    ASSERT_NE(s.surface, nullptr);
    EXPECT_EQ(s.color, 0x01000005u);  // the reference stays
    for (uint32_t c : s.surface->color) ASSERT_EQ(c, 0x00FF0000u);

    // A reference past the flags draws black instead of reading beyond them.
    Sprite far = Render(kNi, 2, 0x01FFFFFF);
    ASSERT_NE(far.surface, nullptr);
    for (uint32_t c : far.surface->color) ASSERT_EQ(c, 0u);
    GlobalFlagSet(settings, 5, 0);

    // Shadow colour: 0xFFFFFFFF takes the default, anything else (0 too) is used.
    settings.DefaultTextShadowColor = 0x00FF00;  // green
    auto shadowPixels = [](const Sprite& sp, uint32_t pixel) {
        int64_t n = 0;
        for (uint32_t c : sp.surface->color) n += c == pixel;
        return n;
    };
    Sprite byDefault = Render(kNi, 3, 0xFFFFFF, kColorUseDefault);
    Sprite black = Render(kNi, 3, 0xFFFFFF, 0);
    ASSERT_TRUE(byDefault.surface && black.surface);
    EXPECT_GT(shadowPixels(byDefault, 0x0000FF00u), 0);
    EXPECT_EQ(shadowPixels(black, 0x0000FF00u), 0);
    EXPECT_GT(shadowPixels(black, 0u), 0);
    // A shadow colour with a high byte is the colour of its low bytes.
    Sprite high = Render(kNi, 3, 0xFFFFFF, 0x0200FF00);
    ASSERT_NE(high.surface, nullptr);
    EXPECT_GT(shadowPixels(high, 0x0000FF00u), 0);
}

TEST_F(FontSlotTest, ExtentLeavesOutMarkupAndStaysInsideTheText) {
    FontSlot& slot = FontSlotTable()[0];
    struct Case {
        std::string text;
        bool ok;
        int32_t width;
    } cases[] = {
        {"ab@m(xyz)c", true, 36},   // the tag and its argument are left out
        {"ab@rc", true, 36},        // "@r" without an argument
        {"a@m(x\x82", true, 12},    // a tag left open on a lone lead byte
        {"a\x82", true, 24},        // a lone lead byte at the end counts as a byte
        {"@m(\x83)x)y", true, 12},  // the ")" after a lead byte is its trail byte
        {std::string(2000, 'a'), true, 24 * 1023 / 2},  // only 1023 bytes count
        {std::string(1000, 'a') + std::string(40, '\x88'), true, 24 * 1022 / 2},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        int32_t w = -1, h = -1;
        EXPECT_EQ(FontTextExtentGet(slot, c.text.c_str(), w, h), c.ok) << c.text.substr(0, 20);
        if (!c.ok) continue;
        EXPECT_EQ(w, c.width) << c.text.substr(0, 20);
        EXPECT_EQ(h, 24);
    }
    // A proportional slot measures the font (at the half width the
    // description gives for a full-width character).
    slot.fixedWidth = 0;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(FontTextExtentGet(slot, "ab@m(xyz)c", w, h));
    EXPECT_EQ(w, 36);
    EXPECT_EQ(h, 24);
}

TEST_F(FontSlotTest, EmptyTextKeepsThePictureUnrenderableTextLeavesNone) {
    Sprite s;
    EXPECT_FALSE(FontTextDraw(FontSlotTable()[0], s, ""));
    EXPECT_EQ(s.surface, nullptr);
    // An empty text renders nothing: the picture drawn before stays.
    ASSERT_TRUE(FontTextDraw(FontSlotTable()[0], s, "AB"));
    const Surface* before = s.surface;
    ASSERT_NE(before, nullptr);
    const int32_t width = s.width;
    for (const char* empty : {"", static_cast<const char*>(nullptr)}) {
        EXPECT_FALSE(FontTextDraw(FontSlotTable()[0], s, empty));
        EXPECT_EQ(s.surface, before);
        EXPECT_EQ(s.surfaceOwner.get(), before);
        EXPECT_EQ(s.width, width);
    }
    // A height no picture can hold.
    FontSlotTable()[1].font.height = 8000;
    Sprite big;
    big.string = kLine;
    EXPECT_FALSE(FontStringDraw(FontSlotTable()[1], big));
    EXPECT_EQ(big.surface, nullptr);
    EXPECT_EQ(big.width, 0);
    // Sizes from a system file at the ends of the number range are refused
    // the same way, without overflowing on the way.
    for (int32_t size : {INT32_MAX, INT32_MIN}) {
        for (int32_t effect : {2, 7}) {
            FontSlotTable()[1].font.height = size;
            FontSlotTable()[1].font.width = size;
            FontSlotCreate(FontSlotTable()[1]);
            big.effect = effect;
            EXPECT_FALSE(FontStringDraw(FontSlotTable()[1], big));
            EXPECT_EQ(big.surface, nullptr);
        }
    }
    // A slot index outside the table draws with slot 0.
    Sprite other;
    other.character = {'A', 0, 0};
    other.effect = 2;
    EXPECT_TRUE(FontSlotCharDraw(99, other));
    EXPECT_EQ(other.width, 12);
    EXPECT_TRUE(FontSlotCharDraw(-1, other));
}

TEST_F(FontSlotTest, SlotsGoToAndComeBackFromTheSystemFileRecords) {
    std::array<StoredFontRecord, kFontSlotCount> records = FontSlotRecordsGet();
    EXPECT_EQ(records[3].logFont.height, 24);
    EXPECT_EQ(records[3].fixedCharacterWidth, 24u);
    records[3].logFont.height = 32;
    records[3].fixedCharacterWidth = 30;
    records[3].characterHeight = 34;
    std::memcpy(records[3].logFont.faceName.data(), "\x82\x6C\x82\x72\x20\x96\xBE\x92\xA9", 10);
    records[4].logFont.height = 0;  // leaves slot 4 alone
    FontSlotTable()[4].fixedWidth = 17;
    FontSlotRecordsApply(records);
    const FontSlot& three = FontSlotTable()[3];
    EXPECT_EQ(three.font.height, 32);
    EXPECT_EQ(three.fixedWidth, 30);
    EXPECT_EQ(three.characterHeight, 34);
    EXPECT_STREQ(three.font.faceName.data(), "\x82\x6C\x82\x72\x20\x96\xBE\x92\xA9");
    EXPECT_EQ(FontSlotTable()[4].fixedWidth, 17);
    // The slot draws with the face the game named (matched to the installed
    // Mincho face) and keeps the name as given.
    Sprite s;
    SpriteCharSet(s, kNi, 0, 0, 3, 0xFFFFFF, 2, 0, 0, &gSettings);
    ASSERT_NE(s.surface, nullptr);
    EXPECT_EQ(s.width, 32);
    ASSERT_NE(three.currentFont, nullptr);
    EXPECT_EQ(platform::FontFamilyUsed(*three.currentFont), "IPAMincho");
    EXPECT_EQ(platform::FontRequestedFace(*three.currentFont),
              std::string(three.font.faceName.data()));
}

TEST_F(FontSlotTest, ReduceQuarterAveragesEveryByteOverItsBlock) {
    Surface src, dst;
    ASSERT_TRUE(SurfaceCreate(src, 8, 4, 32));
    ASSERT_TRUE(SurfaceCreate(dst, 2, 1, 32));
    for (size_t i = 0; i < src.color.size(); ++i)
        src.color[i] = (i % 8 < 4) ? 0x00FF0010u : 0x0000FF01u;
    src.color[0] = 0x00FF001Fu;
    ASSERT_TRUE(SurfaceReduceQuarter(dst, src));
    EXPECT_EQ(dst.color[0], 0x00FF0010u);  // (15 * 0x10 + 0x1F) / 16 rounds down to 0x10
    EXPECT_EQ(dst.color[1], 0x0000FF01u);
}

// A line written onto a text window: every character cell has ink, nothing
// lies outside the line, and each full-width character advances the pen 24.
TEST_F(FontSlotTest, RenderedJapaneseLineHasInkOnlyWhereTheGlyphsAre) {
    GraphicLayerList list;
    list.system = &gSettings;
    list.screenWidth = 640;
    list.screenHeight = 80;
    GraphicLayer* layer = list.Create(10);
    layer->visible = 1;
    layer->x = 20;
    layer->y = 10;
    layer->textRect = SurfaceRect{10, 5, 586, 78};
    layer->TextCursorReset();
    int32_t count = 0;
    for (const char* p = kLine; *p; p += 2, ++count) {
        const std::string ch(p, 2);
        const int32_t before = layer->penX;
        ASSERT_NE(layer->CharacterAddDefault(ch.c_str()), nullptr);
        EXPECT_EQ(layer->penX - before, 24);
    }
    EXPECT_EQ(count, 15);
    EXPECT_EQ(layer->penX, 10 + 15 * 24);

    Surface screen;
    ASSERT_TRUE(SurfaceCreate(screen, 640, 80, 32));
    ASSERT_TRUE(LayerListSnapshot(list, screen));
    SurfaceSavePng(screen, VEXA_BINARY_DIR "/font_slot_test_line.png");

    auto lit = [&](int32_t x, int32_t y) {
        return (screen.color[static_cast<size_t>(screen.height - 1 - y) * screen.width + x] &
                0xFF) > 0x40;
    };
    const int32_t left = 20 + 10, top = 10 + 5;
    for (int32_t c = 0; c < 15; ++c) {
        int64_t ink = 0;
        for (int32_t y = top; y < top + 24; ++y)
            for (int32_t x = left + 24 * c; x < left + 24 * (c + 1); ++x) ink += lit(x, y);
        EXPECT_GT(ink, 8) << "character " << c;
    }
    int64_t outside = 0;
    for (int32_t y = 0; y < screen.height; ++y)
        for (int32_t x = 0; x < screen.width; ++x) {
            const bool inLine = x >= left && x < left + 15 * 24 && y >= top && y < top + 24;
            if (!inLine) outside += lit(x, y);
        }
    EXPECT_EQ(outside, 0);
}

}  // namespace
}  // namespace vexa
