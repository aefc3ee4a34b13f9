/*
 * Checks how PNG files become the colour and alpha planes of a Surface. Each test describes a
 * picture as raw rows, has the fixture encode it in memory, runs it through the general loader or
 * the PNG loaders directly, and compares the pixels with words of the form 0x00RRGGBB. The alpha
 * plane holds transparency, not opacity: black is opaque and white is invisible. An alpha channel
 * fills that plane inverted, while a picture loaded as an alpha image goes in as it is. Failed
 * loads must leave no half-decoded data behind.
 */
#include <gtest/gtest.h>

#include <vector>

#include "graphics/image_fixtures.h"
#include "graphics/image_load.h"

namespace vexa {
namespace {

using test::AlphaAt;
using test::MakePng;
using test::PixelAt;
using test::PngPicture;

// Each alpha word repeats 255 minus the file's alpha in its three low bytes and leaves the top
// byte zero, the same layout as a colour word.
TEST(PngLoad, RgbaFillsTheInvertedAlphaPlane) {
    // 2 x 2: opaque red, transparent green / half blue, opaque white.
    const std::vector<uint8_t> rgba = {255, 0, 0,   255, 0,   255, 0,   0,
                                       0,   0, 255, 128, 255, 255, 255, 255};
    std::vector<uint8_t> file = test::MakePngRgba(2, 2, rgba);
    Surface s;
    // The decoder's own message is printed on failure, so a refused file explains itself in the
    // test log.
    ASSERT_TRUE(SurfaceLoadFromMemory(s, file.data(), file.size())) << ImageLastError();
    EXPECT_EQ(s.kind, kSurfaceAlpha);
    EXPECT_EQ(PixelAt(s, 0, 0), 0x00FF0000u);
    EXPECT_EQ(PixelAt(s, 1, 0), 0x0000FF00u);  // colour kept under zero opacity
    EXPECT_EQ(PixelAt(s, 0, 1), 0x000000FFu);
    EXPECT_EQ(AlphaAt(s, 0, 0), 0u);           // opaque: black
    EXPECT_EQ(AlphaAt(s, 1, 0), 0x00FFFFFFu);  // transparent: white
    EXPECT_EQ(AlphaAt(s, 0, 1), 0x007F7F7Fu);  // 255 - 128
}

TEST(PngLoad, ConvertsEveryColourTypeAndDepth) {
    // The rows are packed as PNG stores them, while the expected words are unpacked and indexed by
    // y * width + x.
    struct Case {
        const char* what;
        PngPicture file;
        std::vector<uint32_t> picture;  // top row first
        int32_t kind;
        std::vector<uint32_t> alpha;  // expected alpha plane pixels, when kind 2
    };
    // Sets only what the table varies; palette, transparency and interlacing keep the defaults of
    // PngPicture until a case changes them.
    auto make = [](uint32_t w, uint32_t h, int type, int depth, std::vector<uint8_t> rows) {
        PngPicture s;
        s.width = w;
        s.height = h;
        s.colorType = type;
        s.bitDepth = depth;
        s.rows = std::move(rows);
        return s;
    };
    std::vector<Case> cases;
    cases.push_back({"RGB 8",
                     make(2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}),
                     {0x00010203, 0x00040506},
                     kSurfaceColor,
                     {}});
    // PNG stores 16-bit samples high byte first, so 0x12FF must give 0x12. Scaling with rounding
    // would give 0x13, which is why the low bytes are 0xFF.
    cases.push_back({"RGB 16 keeps the high bytes",
                     make(1, 1, PNG_COLOR_TYPE_RGB, 16, {0x12, 0xFF, 0x34, 0xFF, 0x56, 0xFF}),
                     {0x00123456},
                     kSurfaceColor,
                     {}});
    // The leftmost pixel sits in the highest bit: 0x40 is 01 followed by six unused bits, so black
    // comes first and white second.
    cases.push_back({"grey 1 is black and white",
                     make(2, 1, PNG_COLOR_TYPE_GRAY, 1, {0x40}),
                     {0x00000000, 0x00FFFFFF},
                     kSurfaceColor,
                     {}});
    // 0x1B is 00 01 10 11, the levels 0 to 3 in order. Each is multiplied by 0x55, so level 3
    // reaches full white.
    cases.push_back({"grey 2 spreads four levels",
                     make(4, 1, PNG_COLOR_TYPE_GRAY, 2, {0x1B}),
                     {0x00000000, 0x00555555, 0x00AAAAAA, 0x00FFFFFF},
                     kSurfaceColor,
                     {}});
    // The two nibbles are 0 and 15; 15 * 17 = 255, so the top level becomes full white and not
    // 0xF0.
    cases.push_back({"grey 4",
                     make(2, 1, PNG_COLOR_TYPE_GRAY, 4, {0x0F}),
                     {0x00000000, 0x00FFFFFF},
                     kSurfaceColor,
                     {}});
    cases.push_back(
        {"grey 8", make(1, 1, PNG_COLOR_TYPE_GRAY, 8, {0x42}), {0x00424242}, kSurfaceColor, {}});
    // The grey is copied into all three colour bytes. Alpha 255 becomes 0 and alpha 0 becomes
    // white, while the second pixel keeps its colour.
    cases.push_back({"grey with alpha",
                     make(2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {0x10, 255, 0x20, 0}),
                     {0x00101010, 0x00202020},
                     kSurfaceAlpha,
                     {0, 0x00FFFFFF}});
    {
        PngPicture p = make(3, 1, PNG_COLOR_TYPE_PALETTE, 2, {0x18});  // 0, 1, 2, (pad)
        p.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
        cases.push_back(
            {"palette 2-bit", p, {0x00FF0000, 0x0000FF00, 0x000000FF}, kSurfaceColor, {}});
        // The case above holds its own copy, so changing p leaves it alone. Only two of the three
        // palette entries get an alpha here; by the PNG rules the third counts as opaque.
        p.trnsAlpha = {255, 0};
        cases.push_back({"palette with transparency loads opaque",
                         p,
                         {0x00FF0000, 0x0000FF00, 0x000000FF},
                         kSurfaceColor,
                         {}});
    }
    {
        PngPicture p = make(2, 1, PNG_COLOR_TYPE_GRAY, 8, {0x00, 0x80});
        p.greyTrns = true;
        // The marked level is that of the second pixel, so a loader that honoured the chunk would
        // give an alpha plane here.
        p.greyTrnsValue = 0x80;
        cases.push_back({"grey with a transparent level loads opaque",
                         p,
                         {0x00000000, 0x00808080},
                         kSurfaceColor,
                         {}});
    }
    {
        std::vector<uint8_t> rows;
        // Red equals the pixel's index, so no two pixels are alike and a misplaced one shows up.
        // The largest green value is 80 * 3 = 240, so nothing wraps. Nine by nine gives each of
        // the seven interlace passes some pixels and runs past the 8 x 8 block on which the passes
        // are laid out.
        for (int i = 0; i < 9 * 9; ++i) {
            rows.push_back(static_cast<uint8_t>(i));
            rows.push_back(static_cast<uint8_t>(i * 3));
            rows.push_back(static_cast<uint8_t>(255 - i));
        }
        PngPicture p = make(9, 9, PNG_COLOR_TYPE_RGB, 8, rows);
        std::vector<uint32_t> picture;
        for (int i = 0; i < 81; ++i) {
            picture.push_back((static_cast<uint32_t>(i) << 16) |
                              (static_cast<uint32_t>(i * 3 & 0xFF) << 8) |
                              static_cast<uint32_t>(255 - i));
        }
        cases.push_back({"plain 9x9", p, picture, kSurfaceColor, {}});
        // The same expected picture serves both cases: interlacing changes the order in the file,
        // not the result.
        p.interlaced = true;
        cases.push_back({"interlaced 9x9", p, picture, kSurfaceColor, {}});
    }

    for (const Case& c : cases) {
        std::vector<uint8_t> file = MakePng(c.file);
        // An empty file means that the encoder failed, which should not be mistaken for a fault in
        // the loader.
        ASSERT_FALSE(file.empty()) << c.what;
        Surface s;
        ASSERT_TRUE(SurfaceLoadFromMemory(s, file.data(), file.size()))
            << c.what << ": " << ImageLastError();
        EXPECT_EQ(s.kind, c.kind) << c.what;
        // The size is asserted and not merely expected, because the loop below indexes the
        // expected words with the Surface's own width and height.
        ASSERT_EQ(s.width, static_cast<int32_t>(c.file.width)) << c.what;
        ASSERT_EQ(s.height, static_cast<int32_t>(c.file.height)) << c.what;
        for (int32_t y = 0; y < s.height; ++y) {
            for (int32_t x = 0; x < s.width; ++x) {
                EXPECT_EQ(PixelAt(s, x, y), c.picture[y * s.width + x])
                    << c.what << " " << x << "," << y;
                if (c.kind == kSurfaceAlpha) {
                    EXPECT_EQ(AlphaAt(s, x, y), c.alpha[y * s.width + x]) << c.what;
                }
            }
        }
        // An opaque picture must have no alpha plane at all, not one filled with zeros.
        EXPECT_EQ(s.alpha.empty(), c.kind != kSurfaceAlpha) << c.what;
    }
}

// Only an alpha channel of the file's own makes a see-through picture; a
// transparency chunk is ignored.  Each file marks its second pixel as fully
// transparent in its own way; what shows is the kind and that pixel's alpha
// (no alpha plane at all for an opaque picture).
TEST(PngLoad, OnlyAnAlphaChannelMakesThePictureSeeThrough) {
    // The alpha word is compared only when an alpha plane is expected; in the opaque cases its 0
    // is just a filler.
    struct Case {
        const char* what;
        PngPicture file;
        int32_t kind;
        bool alphaPlane;
        uint32_t secondAlpha;  // alpha word of picture pixel (1, 0)
        uint32_t secondColor;  // its colour, kept whatever its opacity
    };
    std::vector<Case> cases;
    {
        // The second palette entry has alpha 0, yet the pixel must come out opaque with its colour
        // 40, 50, 60, which is 0x0028323C.
        PngPicture p;
        p.width = 2;
        p.height = 1;
        p.colorType = PNG_COLOR_TYPE_PALETTE;
        p.bitDepth = 8;
        p.rows = {0, 1};
        p.palette = {{10, 20, 30}, {40, 50, 60}};
        p.trnsAlpha = {255, 0};
        cases.push_back(
            {"palette with a transparency chunk", p, kSurfaceColor, false, 0, 0x0028323C});
    }
    {
        PngPicture p;
        p.width = 2;
        p.height = 1;
        p.colorType = PNG_COLOR_TYPE_RGB;
        p.rows = {10, 20, 30, 40, 50, 60};
        p.rgbTrns = true;
        // The transparent colour equals the second pixel exactly, so the chunk does apply to it
        // and is still ignored.
        p.rgbTrnsValue.red = 40;
        p.rgbTrnsValue.green = 50;
        p.rgbTrnsValue.blue = 60;
        cases.push_back({"RGB with a transparency chunk", p, kSurfaceColor, false, 0, 0x0028323C});
    }
    {
        PngPicture p;
        p.width = 2;
        p.height = 1;
        p.colorType = PNG_COLOR_TYPE_RGBA;
        p.rows = {10, 20, 30, 255, 40, 50, 60, 0};
        cases.push_back({"RGBA", p, kSurfaceAlpha, true, 0x00FFFFFF, 0x0028323C});
    }
    {
        PngPicture p;
        p.width = 2;
        p.height = 1;
        p.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
        // Pairs of grey and alpha; the second grey, 60, is 0x3C in each colour byte.
        p.rows = {30, 255, 60, 0};
        cases.push_back({"grey with alpha", p, kSurfaceAlpha, true, 0x00FFFFFF, 0x003C3C3C});
    }
    for (const Case& c : cases) {
        std::vector<uint8_t> file = MakePng(c.file);
        ASSERT_FALSE(file.empty()) << c.what;
        Surface s;
        ASSERT_TRUE(SurfaceLoadFromMemory(s, file.data(), file.size()))
            << c.what << ": " << ImageLastError();
        EXPECT_EQ(s.kind, c.kind) << c.what;
        EXPECT_EQ(SurfaceHasAlpha(s), c.alphaPlane) << c.what;
        // Pixels of the alpha plane are read only where one is expected, since the opaque cases
        // have none to index.
        if (c.alphaPlane) {
            EXPECT_EQ(AlphaAt(s, 0, 0), 0u) << c.what;
            EXPECT_EQ(AlphaAt(s, 1, 0), c.secondAlpha) << c.what;
        }
        EXPECT_EQ(PixelAt(s, 1, 0), c.secondColor) << c.what;
    }
}

TEST(PngLoad, RefusesWhatLibpngRejectsWithoutAHalfMadeSurface) {
    PngPicture png;
    png.width = 16;
    png.height = 16;
    png.rows.resize(16 * 16 * 3, 0x5A);
    // Gives the rows varied content: 7 is odd, so the byte values run through all 256 before they
    // repeat.
    for (size_t i = 0; i < png.rows.size(); ++i) png.rows[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> good = MakePng(png);
    ASSERT_FALSE(good.empty());

    std::vector<std::pair<const char*, std::vector<uint8_t>>> cases;
    // Each edit works on its own copy of the good file, so the cases do not add up.
    auto with = [&](const char* what, auto edit) {
        std::vector<uint8_t> b = good;
        edit(b);
        cases.emplace_back(what, b);
    };
    // The closing IEND chunk takes 12 bytes and a data chunk's checksum 4, so cutting 30 reaches
    // into the compressed data itself.
    with("cut inside the image data", [](auto& b) { b.resize(b.size() - 30); });
    // 8 bytes of signature and 25 of header chunk (length 4, type 4, fields 13, checksum 4) make
    // 33, so the file ends right after a complete header.
    with("cut after the header", [](auto& b) { b.resize(33); });
    with("only the signature", [](auto& b) { b.resize(8); });
    with("shorter than a signature", [](auto& b) { b.resize(5); });
    // The header's fields start at 16 and take 13 bytes, so byte 29 is the first of its checksum.
    with("broken header checksum", [](auto& b) { b[29] ^= 0xFF; });
    // The width is the big-endian number in bytes 16 to 19.
    with("zero width", [](auto& b) { b[16] = b[17] = b[18] = b[19] = 0; });
    with("huge width", [](auto& b) {
        b[16] = 0x00;
        b[17] = 0x10;
        b[18] = 0x00;
        b[19] = 0x00;  // 1 M pixels wide
    });
    with("signature damaged", [](auto& b) { b[5] = 'x'; });

    for (const auto& [what, bytes] : cases) {
        Surface s;
        // Starting from a loaded picture shows that a refusal clears what was there. The PNG
        // loader is then called directly, so even files with a damaged or cut signature reach it
        // without the general loader choosing a format first.
        ASSERT_TRUE(SurfaceLoadFromMemory(s, good.data(), good.size()));
        EXPECT_FALSE(SurfaceLoadPng(s, bytes.data(), bytes.size())) << what;
        EXPECT_EQ(s.kind, kSurfaceEmpty) << what;
        EXPECT_TRUE(s.color.empty()) << what;
        EXPECT_FALSE(ImageLastError().empty()) << what;
    }
}

TEST(PngLoad, AlphaLoaderTakesTheColourAsItIs) {
    Surface s;
    ASSERT_TRUE(SurfaceCreate(s, 2, 2, 32));
    SurfaceFill(s, 0x00FFFFFF);
    // A 1 x 2 grey picture lands in the left column; the rest stays shown.
    PngPicture png;
    png.width = 1;
    png.height = 2;
    png.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    png.rows = {0x40, 0, 0xC0, 0};  // its own alpha is not used
    std::vector<uint8_t> file = MakePng(png);
    ASSERT_TRUE(SurfaceAlphaLoadPng(s, file.data(), file.size())) << ImageLastError();
    EXPECT_EQ(s.kind, kSurfaceAlpha);
    // The grey value itself becomes the alpha word. Had the file's own alpha of 0 been used, this
    // would be white.
    EXPECT_EQ(AlphaAt(s, 0, 0), 0x00404040u);
    EXPECT_EQ(AlphaAt(s, 0, 1), 0x00C0C0C0u);
    // Lies outside the 1 x 2 image, so it stays 0, which means opaque.
    EXPECT_EQ(AlphaAt(s, 1, 0), 0u);
    EXPECT_EQ(PixelAt(s, 1, 1), 0x00FFFFFFu);

    // A broken alpha image leaves the colour picture and no alpha promise.
    file.resize(file.size() / 2);
    // The Surface still has the alpha plane of the load above, so the failure must take the kind
    // back to colour and drop that plane, with the picture untouched.
    EXPECT_FALSE(SurfaceAlphaLoadPng(s, file.data(), file.size()));
    EXPECT_EQ(s.kind, kSurfaceColor);
    EXPECT_TRUE(s.alpha.empty());
    EXPECT_EQ(PixelAt(s, 1, 1), 0x00FFFFFFu);

    // Nor does an alpha image make a Surface without a picture kind 2.
    Surface empty;
    // The size is filled in by hand while the colour plane stays empty, so the refusal comes from
    // the missing pixels and not from a zero size.
    empty.width = 2;
    empty.height = 2;
    empty.depth = 32;
    // The file was cut in half above and is encoded anew, so that the image is valid and only the
    // Surface gives cause to refuse.
    file = MakePng(png);
    EXPECT_FALSE(SurfaceAlphaLoadPng(empty, file.data(), file.size()));
    EXPECT_EQ(empty.kind, kSurfaceEmpty);
    EXPECT_TRUE(empty.alpha.empty());
}

}  // namespace
}  // namespace vexa
