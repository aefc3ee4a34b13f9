/*
 * Checks the container format that bundles a colour image, an optional alpha image and a table of
 * cell records. The tests build containers in memory, sometimes patch header fields or image
 * bytes, and load them over a fresh or an already filled Surface. The picture and the cells follow
 * different rules: a failed load empties the picture but keeps the cells, and only a container
 * that loads replaces them, if need be with none.
 */
#include <gtest/gtest.h>

#include <vector>

#include "graphics/image_fixtures.h"
#include "graphics/image_load.h"

namespace vexa {
namespace {

using test::AlphaAt;
using test::FrameBytes;
using test::MakeBmp24;
using test::MakeVxg;
using test::PixelAt;

// Two rows of two pixels, top row first, so the second word of each list is pixel (1, 0). The
// alpha words reach the Surface unchanged.
const std::vector<uint32_t> kColour = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF};
const std::vector<uint32_t> kAlpha = {0x00000000, 0x00FFFFFF, 0x00808080, 0x00000000};

// The all-zero record z separates characters: a and b form the first, the last a the second. The
// end of the table closes a character without a separator.
std::vector<uint8_t> Cells() {
    const FrameRecord a{0, 0, 1, 1, 100, 0, 0, 0}, b{1, 0, 1, 1, 50, 0, 0, 0}, z{};
    return FrameBytes({a, b, z, a});
}

TEST(VxgLoad, ColourAlphaAndCells) {
    std::vector<uint8_t> file = MakeVxg(MakeBmp24(2, 2, kColour), MakeBmp24(2, 2, kAlpha), Cells());
    Surface s;
    ASSERT_TRUE(SurfaceLoadFromMemory(s, file.data(), file.size())) << ImageLastError();
    EXPECT_EQ(s.kind, kSurfaceAlpha);
    EXPECT_EQ(PixelAt(s, 1, 0), 0x0000FF00u);
    EXPECT_EQ(AlphaAt(s, 1, 0), 0x00FFFFFFu);
    EXPECT_EQ(AlphaAt(s, 0, 1), 0x00808080u);
    EXPECT_EQ(s.cells.RecordCount(), 4);
    // The separator is record 2, so the second character starts at 3. It belongs to neither
    // character but still counts among the 4 records.
    EXPECT_EQ(s.cells.firstRecord, (std::vector<int32_t>{0, 3}));
    EXPECT_EQ(s.cells.recordCount, (std::vector<int32_t>{2, 1}));
}

TEST(VxgLoad, ColourKeyKindOnlyWithAColourImage) {
    // The last argument, 2, asks for the colour-key kind, which this container gets because its
    // colour image decodes.
    std::vector<uint8_t> keyed = MakeVxg(MakeBmp24(2, 2, kColour), {}, {}, 2);
    Surface s;
    ASSERT_TRUE(SurfaceLoadFromMemory(s, keyed.data(), keyed.size()));
    EXPECT_EQ(s.kind, kSurfaceColorKey);

    // An unknown colour signature is no picture, but not a failure.
    std::vector<uint8_t> junk = {'J', 'U', 'N', 'K', 0, 0};
    // Asks for the colour-key kind again, but without a usable picture the Surface ends up empty.
    // The load still succeeds and the cells are read.
    std::vector<uint8_t> noColour = MakeVxg(junk, {}, Cells(), 2);
    ASSERT_TRUE(SurfaceLoadFromMemory(s, noColour.data(), noColour.size()));
    EXPECT_EQ(s.kind, kSurfaceEmpty);
    EXPECT_EQ(s.cells.CharacterCount(), 2);
}

TEST(VxgLoad, GnpSignatureDecodesLikePng) {
    std::vector<uint8_t> png = test::MakePngRgba(1, 1, {10, 20, 30, 255});
    std::vector<uint8_t> gnp = png;
    // Bytes 1 to 3 of a PNG signature spell PNG; swapping the first and last letter gives GNP, and
    // the rest of the file stays the same.
    gnp[1] = 'G';
    gnp[3] = 'P';
    std::vector<uint8_t> a = MakeVxg(png, {}, {});
    std::vector<uint8_t> b = MakeVxg(gnp, {}, {});
    Surface sa, sb;
    ASSERT_TRUE(SurfaceLoadFromMemory(sa, a.data(), a.size()));
    ASSERT_TRUE(SurfaceLoadFromMemory(sb, b.data(), b.size())) << ImageLastError();
    EXPECT_EQ(sb.kind, sa.kind);
    EXPECT_EQ(sb.color, sa.color);
    EXPECT_EQ(sb.alpha, sa.alpha);
    EXPECT_EQ(sb.color[0], 0x000A141Eu);
    // Outside a container "GNP" is not a signature.
    EXPECT_FALSE(SurfaceLoadFromMemory(sb, gnp.data(), gnp.size()));
}

TEST(VxgLoad, ShortHeaderHidesTheLaterSections) {
    // The last argument is the header size. 48 takes in the colour offset and size at 40 and 44
    // but stops before the alpha fields at 48 and 52 and the cell table's at 60, although those
    // sections are in the file.
    std::vector<uint8_t> file =
        MakeVxg(MakeBmp24(2, 2, kColour), MakeBmp24(2, 2, kAlpha), Cells(), 0, 48);
    Surface s;
    ASSERT_TRUE(SurfaceLoadFromMemory(s, file.data(), file.size()));
    EXPECT_EQ(s.kind, kSurfaceColor);  // offset 48-63 read as 0: no alpha, no cells
    EXPECT_TRUE(s.alpha.empty());
    EXPECT_EQ(s.cells.RecordCount(), 0);
}

// Only a container that loads replaces the cell table; a plain picture and
// a failed load of any form keep the last container's cells.
TEST(VxgLoad, OnlyALoadedContainerReplacesTheCells) {
    const FrameRecord one{5, 6, 7, 8, 9, 0, 0, 0};
    std::vector<uint8_t> broken = MakeBmp24(2, 2, kColour);
    test::Put32(broken, 18, 0);  // zero width
    std::vector<uint8_t> brokenVxg = MakeVxg(MakeBmp24(2, 2, kColour), {}, FrameBytes({one}));
    // The colour image follows the 64-byte header, and a BMP keeps its width at offset 18.
    test::Put32(brokenVxg, 64 + 18, 0);
    // The two counts describe the Surface after the second load; 4 and 2 mean that the cells of
    // the first container are still there.
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool loads;
        int32_t records;     // afterwards
        int32_t characters;  // afterwards
    };
    const Case cases[] = {
        {"plain BMP", MakeBmp24(2, 2, kColour), true, 4, 2},
        {"plain PNG", test::MakePngRgba(1, 1, {1, 2, 3, 4}), true, 4, 2},
        {"BMP that does not decode", broken, false, 4, 2},
        {"container whose colour image does not decode", brokenVxg, false, 4, 2},
        {"unknown form", {'X', 'Y', 'Z', 0, 0, 0}, false, 4, 2},
        {"container without cells", MakeVxg(MakeBmp24(2, 2, kColour), {}, {}), true, 0, 0},
        {"container with other cells", MakeVxg(MakeBmp24(2, 2, kColour), {}, FrameBytes({one})),
         true, 1, 1},
    };
    const std::vector<uint8_t> first = MakeVxg(MakeBmp24(2, 2, kColour), {}, Cells());
    for (const Case& c : cases) {
        Surface s;
        ASSERT_TRUE(SurfaceLoadFromMemory(s, first.data(), first.size()));
        ASSERT_EQ(s.cells.CharacterCount(), 2);
        EXPECT_EQ(SurfaceLoadFromMemory(s, c.file.data(), c.file.size()), c.loads) << c.what;
        EXPECT_EQ(s.cells.RecordCount(), c.records) << c.what;
        EXPECT_EQ(s.cells.CharacterCount(), c.characters) << c.what;
        // Reads a value from the new table, the fifth number of its record, so that matching
        // counts alone do not pass.
        if (c.records == 1) {
            EXPECT_EQ(s.cells.records[0].duration, 9) << c.what;
        }
        if (!c.loads) {
            EXPECT_EQ(s.kind, kSurfaceEmpty) << c.what;
        }
    }
}

TEST(VxgLoad, RefusesSectionsAndHeadersThatLie) {
    const std::vector<uint8_t> good =
        MakeVxg(MakeBmp24(2, 2, kColour), MakeBmp24(2, 2, kAlpha), Cells());
    std::vector<std::pair<const char*, std::vector<uint8_t>>> cases;
    auto with = [&](const char* what, auto edit) {
        std::vector<uint8_t> b = good;
        edit(b);
        cases.emplace_back(what, b);
    };
    with("shorter than the header", [](auto& b) { b.resize(10); });
    // 40 bytes are fewer than the 64 of the header.
    with("header size beyond the file", [](auto& b) { b.resize(40); });
    with("colour offset beyond the file", [](auto& b) { test::Put32(b, 40, 0x7FFFFFF0); });
    // In 32-bit arithmetic 64 + 0xFFFFFFFF wraps to 63, which would seem to lie inside the file,
    // so the range check must not overflow.
    with("colour size beyond the file", [](auto& b) { test::Put32(b, 44, 0xFFFFFFFF); });
    with("alpha offset beyond the file",
         [](auto& b) { test::Put32(b, 48, static_cast<uint32_t>(b.size()) + 1); });
    // A size equal to the whole file is possible by itself but not from an offset above 0, so
    // offset and size have to be checked together.
    with("alpha size beyond the file",
         [](auto& b) { test::Put32(b, 52, static_cast<uint32_t>(b.size())); });
    with("cell table beyond the file", [](auto& b) { test::Put32(b, 60, 0x10000); });
    with("cut inside the cell table", [](auto& b) { b.resize(b.size() - 1); });
    // A colour size of 0 means no colour image, and the alpha image then has no picture to belong
    // to.
    with("alpha without a colour image", [](auto& b) { test::Put32(b, 44, 0); });
    with("broken colour image", [](auto& b) { test::Put32(b, 64 + 18, 0); });
    with("broken alpha image", [](auto& b) {
        // Follows the alpha offset to the embedded BMP, whose field at 10 says where its pixels
        // start; 0xFFFF points far past the end of this small file.
        const uint32_t at = test::ReadU32Le(b, 48);
        test::Put32(b, at + 10, 0xFFFF);
    });
    for (const auto& [what, bytes] : cases) {
        Surface s;
        // Loads a complete container first, so the checks below show that the refusal removed both
        // planes and left all four records.
        ASSERT_TRUE(SurfaceLoadFromMemory(s, good.data(), good.size()));
        EXPECT_FALSE(SurfaceLoadFromMemory(s, bytes.data(), bytes.size())) << what;
        EXPECT_EQ(s.kind, kSurfaceEmpty) << what;
        EXPECT_TRUE(s.color.empty()) << what;
        EXPECT_TRUE(s.alpha.empty()) << what;
        EXPECT_EQ(s.cells.RecordCount(), 4) << what << ": the cells stay as they were";
    }
}

}  // namespace
}  // namespace vexa
