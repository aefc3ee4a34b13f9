/*
 * Checks the BMP reader and writer on files built in memory. A BmpLayout is turned into bytes by
 * MakeBmp, loaded through SurfaceLoadFromMemory and compared pixel by pixel with the picture it
 * was made from. Run-length data is appended by hand, because the builder writes plain rows only.
 * The broken files are small edits of one good file, and each is loaded over a surface that
 * already holds a picture, to show that a refusal empties it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "graphics/image_fixtures.h"
#include "graphics/image_load.h"

namespace vexa {
namespace {

using test::BmpLayout;
using test::MakeBmp;
using test::PixelAt;

// The 3 x 2 picture every layout below encodes (top row first).
const std::vector<uint32_t> kPicture = {0x00FF0000, 0x0000FF00, 0x000000FF,
                                        0x00FFFFFF, 0x00000000, 0x00808080};
// The same colours in the same order as the picture, so pixel i has index i and the values 0 to 5
// reproduce kPicture in the indexed layouts.
const std::vector<uint32_t> kPalette = {0x00FF0000, 0x0000FF00, 0x000000FF,
                                        0x00FFFFFF, 0x00000000, 0x00808080};

// The size is asserted before the loop, because PixelAt does not check its index. A failed ASSERT
// leaves only this helper, and the calling test goes on.
void ExpectPicture(const Surface& s, const std::vector<uint32_t>& picture, const char* what) {
    ASSERT_EQ(s.kind, kSurfaceColor) << what;
    ASSERT_EQ(s.width, 3) << what;
    ASSERT_EQ(s.height, 2) << what;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(PixelAt(s, x, y), picture[y * 3 + x]) << what << " " << x << "," << y;
}

TEST(BmpLoad, ReadsEveryDepthBottomUpAndTopDown) {
    struct Layout {
        const char* what;
        uint32_t headerSize, bpp;
        bool topDown;
    } layouts[] = {
        {"4-bit", 40, 4, false},
        {"4-bit top-down", 40, 4, true},
        {"8-bit", 40, 8, false},
        {"8-bit top-down", 40, 8, true},
        {"24-bit", 40, 24, false},
        {"24-bit top-down", 40, 24, true},
        {"32-bit", 40, 32, false},
        {"32-bit top-down", 40, 32, true},
        {"24-bit V5 header", 124, 24, false},
        {"8-bit V4 header", 108, 8, false},
        {"8-bit core header", 12, 8, false},
        {"24-bit core header", 12, 24, false},
    };
    for (const Layout& l : layouts) {
        BmpLayout layout;
        layout.headerSize = l.headerSize;
        layout.bpp = l.bpp;
        layout.width = 3;
        layout.height = 2;
        layout.topDown = l.topDown;
        if (l.bpp <= 8) {
            layout.palette = kPalette;
            // A 40-byte or longer header can announce a short table of 6 entries. The 12-byte one
            // has no such field, so its 256 entries must all be present for the pixel offset to
            // fit.
            if (l.headerSize != 12) layout.colorsUsed = 6;
            if (l.headerSize == 12) layout.palette.resize(256);  // core tables are always full
            layout.values = {0, 1, 2, 3, 4, 5};
        } else {
            layout.values = kPicture;
            if (l.bpp == 32) layout.values[0] |= 0xAB000000u;  // byte 3 is not colour
        }
        std::vector<uint8_t> file = MakeBmp(layout);
        Surface s;
        ASSERT_TRUE(SurfaceLoadFromMemory(s, file.data(), file.size()))
            << l.what << ": " << ImageLastError();
        ExpectPicture(s, kPicture, l.what);
    }
}

TEST(BmpLoad, ReadsOneBitAndSixteenBitFields) {
    BmpLayout mono;
    mono.bpp = 1;
    mono.width = 3;
    mono.height = 2;
    // colorsUsed stays 0, so the reader has to take the table size from the depth: two entries for
    // 1 bit. The top row 1, 0, 1 is stored as the byte 0xA0, leftmost pixel in the highest bit.
    mono.palette = {0x00000000, 0x00FFFFFF};
    mono.values = {1, 0, 1, 0, 1, 0};
    std::vector<uint8_t> file = MakeBmp(mono);
    Surface s;
    ASSERT_TRUE(SurfaceLoadFromMemory(s, file.data(), file.size())) << ImageLastError();
    ExpectPicture(s, {0x00FFFFFF, 0, 0x00FFFFFF, 0, 0x00FFFFFF, 0}, "1-bit");

    BmpLayout rgb565;
    rgb565.bpp = 16;
    rgb565.width = 3;
    rgb565.height = 2;
    // Compression 3 means that bit masks for red, green and blue follow the header.
    rgb565.compression = 3;
    rgb565.masks = {0xF800, 0x07E0, 0x001F};
    rgb565.values = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0x8410};
    file = MakeBmp(rgb565);
    ASSERT_TRUE(SurfaceLoadFromMemory(s, file.data(), file.size())) << ImageLastError();
    // 0x8410: red 16/31, green 32/63, blue 16/31, widened by repeating top bits.
    ExpectPicture(s, {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF, 0, 0x00848284}, "16-bit 565");

    BmpLayout rgb555 = rgb565;
    // Without masks a 16-bit file is read as five bits per colour. In 0x4210 each of the three is
    // 16, so green now widens to 0x84 like the others.
    rgb555.compression = 0;
    rgb555.masks.clear();
    rgb555.values = {0x7C00, 0x03E0, 0x001F, 0x7FFF, 0x0000, 0x4210};
    file = MakeBmp(rgb555);
    ASSERT_TRUE(SurfaceLoadFromMemory(s, file.data(), file.size())) << ImageLastError();
    ExpectPicture(s, {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF, 0, 0x00848484}, "16-bit 555");
}

TEST(BmpLoad, DecodesRunLengthData) {
    BmpLayout layout;
    layout.bpp = 8;
    layout.width = 3;
    layout.height = 2;
    layout.compression = 1;
    layout.palette = kPalette;
    layout.colorsUsed = 6;
    layout.values.clear();
    layout.height = 0;  // no rows from the builder; the runs follow
    std::vector<uint8_t> file = MakeBmp(layout);
    // The builder was given height 0 so that it would write no rows. The real height goes into the
    // header afterwards, before the runs are appended.
    test::Put32(file, 22, 2);
    // Bottom row: absolute run of 3 (3, 4, 5) padded; top row: run of 0 x2, 1.
    const uint8_t runs[] = {0, 3, 3, 4, 5, 0, 0, 0, 2, 0, 1, 2, 0, 0, 0, 1};
    file.insert(file.end(), std::begin(runs), std::end(runs));
    test::Put32(file, 2, static_cast<uint32_t>(file.size()));
    Surface s;
    ASSERT_TRUE(SurfaceLoadFromMemory(s, file.data(), file.size())) << ImageLastError();
    ExpectPicture(s, {0x00FF0000, 0x00FF0000, 0x000000FF, 0x00FFFFFF, 0, 0x00808080}, "RLE8");

    // Takes off both end marks and the run 1, 2, so the top row has two of its three pixels.
    file.resize(file.size() - 6);  // cut inside the runs: refused
    EXPECT_FALSE(SurfaceLoadFromMemory(s, file.data(), file.size()));
    EXPECT_EQ(s.kind, kSurfaceEmpty);

    // RLE4: runs alternate the two nibbles, high first; an absolute run of
    // three nibbles takes two bytes.
    layout.bpp = 4;
    layout.compression = 2;
    file = MakeBmp(layout);
    test::Put32(file, 22, 2);
    // Bottom row: run of 3 from 0x34 (3, 4, 3); top row: absolute 0, 1, 2.
    const uint8_t runs4[] = {3, 0x34, 0, 0, 0, 3, 0x01, 0x20, 0, 1};
    file.insert(file.end(), std::begin(runs4), std::end(runs4));
    test::Put32(file, 2, static_cast<uint32_t>(file.size()));
    ASSERT_TRUE(SurfaceLoadFromMemory(s, file.data(), file.size())) << ImageLastError();
    ExpectPicture(s, {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF, 0, 0x00FFFFFF}, "RLE4");
}

TEST(BmpLoad, RefusesBrokenFilesAndLeavesNothingHalfMade) {
    BmpLayout good;
    good.bpp = 8;
    good.width = 3;
    good.height = 2;
    good.palette = kPalette;
    good.colorsUsed = 6;
    good.values = {0, 1, 2, 3, 4, 5};
    // 86 bytes: 54 of headers, 24 of palette and two rows of 4. The edits below rely on these
    // positions, with width at 18, height at 22, depth at 28 and compression at 30.
    const std::vector<uint8_t> base = MakeBmp(good);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Each edit works on its own copy of the good file, so a case differs from it only in what its
    // name says.
    auto with = [&](const char* what, auto edit) {
        std::vector<uint8_t> b = base;
        edit(b);
        cases.push_back({what, b});
    };
    with("truncated pixel rows", [](auto& b) { b.resize(b.size() - 3); });
    with("truncated header", [](auto& b) { b.resize(30); });
    with("only the signature", [](auto& b) { b.resize(2); });
    with("zero width", [](auto& b) { test::Put32(b, 18, 0); });
    with("negative width", [](auto& b) { test::Put32(b, 18, static_cast<uint32_t>(-3)); });
    with("zero height", [](auto& b) { test::Put32(b, 22, 0); });
    with("huge width", [](auto& b) { test::Put32(b, 18, 1000000); });
    // 0x7FFFFFFF rows of 4 bytes come to about 8.6 billion, which does not fit 32 bits, so a size
    // check done in 32 bits would go wrong.
    with("huge height", [](auto& b) { test::Put32(b, 22, 0x7FFFFFFF); });
    // This height has no positive counterpart in 32 bits, so it cannot simply be negated as other
    // top-down heights are.
    with("most negative height", [](auto& b) { test::Put32(b, 22, 0x80000000u); });
    with("pixel offset beyond the file", [](auto& b) { test::Put32(b, 10, 100000); });
    with("pixel offset inside the header", [](auto& b) { test::Put32(b, 10, 20); });
    // 256 entries need 1024 bytes after the header, and only 100 are left.
    with("palette beyond the file", [](auto& b) {
        test::Put32(b, 46, 256);
        b.resize(54 + 100);
    });
    with("2 bits per pixel", [](auto& b) { test::Put16(b, 28, 2); });
    with("JPEG compression", [](auto& b) { test::Put32(b, 30, 4); });
    with("RLE8 on a 24-bit file", [](auto& b) {
        test::Put16(b, 28, 24);
        test::Put32(b, 30, 1);
    });
    with("OS/2 2.x header", [](auto& b) { test::Put32(b, 14, 64); });
    // A 124-byte header starting at 14 ends at 138, beyond the 80 bytes kept.
    with("header size beyond the file", [](auto& b) {
        test::Put32(b, 14, 124);
        b.resize(80);
    });

    for (const Case& c : cases) {
        Surface s;
        // The good load first gives the surface pixels to lose. On a fresh surface the checks for
        // emptiness would pass even if the failed load cleaned up nothing.
        ASSERT_TRUE(SurfaceLoadFromMemory(s, base.data(), base.size()));
        SurfaceFileNameSet(s, "old.bmp");
        EXPECT_FALSE(SurfaceLoadFromMemory(s, c.bytes.data(), c.bytes.size())) << c.what;
        EXPECT_FALSE(ImageLastError().empty()) << c.what;
        EXPECT_EQ(s.kind, kSurfaceEmpty) << c.what;
        EXPECT_TRUE(s.color.empty()) << c.what;
        EXPECT_TRUE(s.alpha.empty()) << c.what;
    }
}

TEST(BmpSave, WritesA24BitBottomUpFileThatReadsBack) {
    Surface s;
    ASSERT_TRUE(SurfaceCreate(s, 3, 2, 32));
    // Surfaces keep the bottom row first, so these first three values are the bottom row and go
    // into the file first.
    s.color = {0x00010203, 0x00040506, 0x00070809, 0x000A0B0C, 0x000D0E0F, 0x00101112};
    std::vector<uint8_t> file;
    ASSERT_TRUE(SurfaceSaveBmp(s, file));
    // 54 bytes of headers and two rows of 12, each padded from 9.
    ASSERT_EQ(file.size(), 78u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    // The header numbers are little-endian and below 256, so the low byte holds the whole value:
    // file size, pixel offset, header size and depth.
    EXPECT_EQ(file[2], 78);
    EXPECT_EQ(file[10], 54);
    EXPECT_EQ(file[14], 40);
    EXPECT_EQ(file[28], 24);
    // First row in the file is the bottom row: 03 02 01 06 05 04 09 08 07 + 3 zeros.
    const std::vector<uint8_t> row0(file.begin() + 54, file.begin() + 66);
    EXPECT_EQ(row0, (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0}));
    Surface back;
    ASSERT_TRUE(SurfaceLoadFromMemory(back, file.data(), file.size()));
    EXPECT_EQ(back.color, s.color);

    Surface empty;
    // `file` still holds the bytes of the earlier save, so this also shows that a refused save
    // clears its output.
    EXPECT_FALSE(SurfaceSaveBmp(empty, file));
    EXPECT_TRUE(file.empty());
}

}  // namespace
}  // namespace vexa
