// Fonts: Japanese face names matched to installed faces, metrics in the
// original's model, two-level drawing that stays inside the text cell.

#include "platform/fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/sjis.h"

namespace vexa::platform {
namespace {

FontHandle Make(const std::string& faceCp932, int32_t height, int32_t weight = 400,
                bool italic = false, int32_t width = 0) {
    FontDescription d;
    d.faceName = faceCp932;
    d.height = height;
    d.weight = weight;
    d.italic = italic;
    d.width = width;
    return FontCreate(d);
}

// "ＭＳ ゴシック", "ＭＳ 明朝", "ＭＳ Ｐゴシック" in CP932.
const std::string kMsGothic = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";
const std::string kMsMincho = "\x82\x6C\x82\x72\x20\x96\xBE\x92\xA9";
const std::string kMsPGothic = "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E";
// "日本" (two full-width characters).
const std::string kNihon = "\x93\xFA\x96\x7B";

TEST(FontsTest, GameFaceNamesMatchInstalledJapaneseFacesAndKeepTheGivenName) {
    struct Case {
        std::string face;
        std::string family;
    } cases[] = {
        {kMsGothic, "IPAGothic"},
        {kMsMincho, "IPAMincho"},
        {kMsPGothic, "IPAPGothic"},
        {"NoSuchFaceAnywhere", "IPAGothic"},  // unknown: the Japanese sans-serif fallback
        {"", "IPAGothic"},                    // no face set
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Cp932ToUtf8(c.face));
        FontHandle font = Make(c.face, 24);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(FontFamilyUsed(*font), c.family);
        EXPECT_EQ(FontRequestedFace(*font), c.face);
        EXPECT_FALSE(FontFaceMatchedByName(*font));
    }
    FontHandle byName = Make("IPAMincho", 24);
    ASSERT_NE(byName, nullptr);
    EXPECT_TRUE(FontFaceMatchedByName(*byName));
}

TEST(FontsTest, ExtentsFollowTheCellAndTheAdvances) {
    FontHandle font = Make(kMsGothic, 24);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(FontCellHeight(*font), 24);
    struct Case {
        std::string text;
        int32_t width;
    } cases[] = {
        {kNihon, 48},      // full-width: one em each
        {"AB", 24},        // half-width: half an em each
        {"\x83\x5C", 24},  // "ソ": 0x5C trail byte, one character
        {"A\x82", 36},     // a lone lead byte at the end: one full-width replacement glyph
        {"", 0},
    };
    for (const Case& c : cases) {
        int32_t w = -1, h = -1;
        FontTextExtent(*font, c.text, w, h);
        EXPECT_EQ(w, c.width) << Cp932ToUtf8(c.text);
        EXPECT_EQ(h, 24);
    }
    // A negative height asks for the em itself (this face's cell is one em).
    FontHandle em = Make(kMsGothic, -30);
    ASSERT_NE(em, nullptr);
    int32_t w = 0, h = 0;
    FontTextExtent(*em, kNihon, w, h);
    EXPECT_EQ(w, 60);
    EXPECT_EQ(h, 30);
    // A width doubles into the em width: half-width letters advance by it.
    FontHandle narrow = Make(kMsGothic, 24, 400, false, 6);
    ASSERT_NE(narrow, nullptr);
    FontTextExtent(*narrow, "AB", w, h);
    EXPECT_EQ(w, 12);
}

struct Ink {
    int64_t count = 0;
    int32_t minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
};

Ink Draw(Font& font, const std::string& text, int32_t w, int32_t h, int32_t x, int32_t y,
         std::vector<uint32_t>& pixels) {
    pixels.assign(static_cast<size_t>(w) * h, 0x00FFFFFF);
    PixelView view{pixels.data(), w, h, w, true};
    FontTextDraw(font, text, view, x, y, 0, false, 0);
    Ink ink;
    for (int32_t row = 0; row < h; ++row)
        for (int32_t col = 0; col < w; ++col)
            if (pixels[static_cast<size_t>(h - 1 - row) * w + col] == 0) {
                ++ink.count;
                ink.minX = std::min(ink.minX, col);
                ink.maxX = std::max(ink.maxX, col);
                ink.minY = std::min(ink.minY, row);
                ink.maxY = std::max(ink.maxY, row);
            }
    return ink;
}

TEST(FontsTest, DrawingInksOnlyInsideTheTextCellAndHonoursBottomUpRows) {
    FontHandle font = Make(kMsGothic, 24);
    ASSERT_NE(font, nullptr);
    std::vector<uint32_t> pixels;
    const Ink ink = Draw(*font, kNihon, 100, 60, 10, 20, pixels);
    ASSERT_GT(ink.count, 50);
    EXPECT_GE(ink.minX, 10);
    EXPECT_LT(ink.maxX, 10 + 48);
    EXPECT_GE(ink.minY, 20);
    EXPECT_LT(ink.maxY, 20 + 24);
    // Both characters have ink: the left and the right half of the extent.
    EXPECT_LT(ink.minX, 10 + 24);
    EXPECT_GE(ink.maxX, 10 + 24);

    // Only two levels: every pixel is the text colour or untouched.
    for (uint32_t p : pixels) EXPECT_TRUE(p == 0 || p == 0x00FFFFFF);

    // Drawing half outside the picture is clipped, not written elsewhere.
    const Ink clipped = Draw(*font, kNihon, 30, 30, -20, -10, pixels);
    EXPECT_GT(clipped.count, 0);

    // Opaque drawing fills exactly the cell box.
    pixels.assign(100 * 60, 0x00123456);
    PixelView view{pixels.data(), 100, 60, 100, true};
    FontTextDraw(*font, "A", view, 5, 5, 0, true, 0x00FFFFFF);
    int64_t filled = 0;
    for (uint32_t p : pixels) filled += p != 0x00123456;
    EXPECT_EQ(filled, 12 * 24);
}

TEST(FontsTest, BoldAndItalicAreSynthesisedForFacesWithoutThem) {
    FontHandle regular = Make(kMsGothic, 24);
    FontHandle bold = Make(kMsGothic, 24, 700);
    FontHandle italic = Make(kMsGothic, 24, 400, true);
    ASSERT_TRUE(regular && bold && italic);
    std::vector<uint32_t> a, b, c;
    const Ink r = Draw(*regular, kNihon, 120, 40, 0, 0, a);
    const Ink bo = Draw(*bold, kNihon, 120, 40, 0, 0, b);
    const Ink it = Draw(*italic, kNihon, 120, 40, 0, 0, c);
    EXPECT_GT(bo.count, r.count);
    EXPECT_NE(a, c);
    EXPECT_GT(it.count, 0);
}

TEST(FontsTest, EnumerationListsTheInstalledJapaneseFamiliesInCp932) {
    const std::vector<std::string> names = FontEnumerate();
    EXPECT_NE(std::find(names.begin(), names.end(), "IPAGothic"), names.end());
    // "IPAゴシック"
    EXPECT_NE(std::find(names.begin(), names.end(), "IPA\x83\x53\x83\x56\x83\x62\x83\x4E"),
              names.end());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

}  // namespace
}  // namespace vexa::platform
