/*
 * Builds cursor files in memory, byte by byte, and checks what CursorParse makes of them. Dib
 * encodes one picture, CurFile puts pictures behind a directory, and Chunk and AniFile nest whole
 * cursor files inside a RIFF animation; Parse hands the finished string to the parser. The tests
 * compare the decoded frames, hot spots and step times with the values that went in, then feed
 * damaged and shortened copies that must be refused. The builders check nothing themselves, so the
 * same helpers can write inconsistent files too.
 */
#include "platform/cursor.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

using namespace vexa::platform;

namespace {

// Little-endian writer: wider values go through u8 lowest byte first, so u16(0x0102) appends 02 01
// whatever the byte order of the host.
struct Bytes {
    std::string b;
    void u8(uint8_t v) { b.push_back(static_cast<char>(v)); }
    void u16(uint16_t v) { u8(v & 0xFF), u8(v >> 8); }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) u8((v >> (8 * i)) & 0xFF);
    }
    void raw(const std::string& s) { b += s; }
};

// A DIB as cursor files hold it: header, palette, colour rows, AND mask,
// rows bottom-up.  `pixel(x, y)` gives the palette index or the BGR(A) value
// for row y counted from the top; `masked(x, y)` the AND bit.
template <typename Pixel, typename Masked>
std::string Dib(int w, int h, int bits, const std::vector<uint32_t>& palette, Pixel pixel,
                Masked masked) {
    Bytes d;
    // The header gives twice the picture's height because the colour rows and the AND mask are
    // counted together: a picture 2 rows high is stored as 4.
    d.u32(40), d.u32(w), d.u32(2 * h), d.u16(1), d.u16(bits);
    // The fifth value is the number of palette entries. It tells a reader where the colour rows
    // start when the palette is shorter than the bit depth allows.
    d.u32(0), d.u32(0), d.u32(0), d.u32(0), d.u32(static_cast<uint32_t>(palette.size())), d.u32(0);
    for (uint32_t c : palette) d.u32(c);
    // Rows are padded to a multiple of four bytes: 3 pixels at 24 bits need 9 bytes and get (72 +
    // 31) / 32 * 4 = 12.
    const size_t stride = ((w * bits + 31) / 32) * 4;
    for (int y = h - 1; y >= 0; --y) {
        std::string row(stride, '\0');
        for (int x = 0; x < w; ++x) {
            const uint32_t v = pixel(x, y);
            if (bits == 32) {
                for (int i = 0; i < 4; ++i)
                    row[x * 4 + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
            } else if (bits == 24) {
                for (int i = 0; i < 3; ++i)
                    row[x * 3 + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
            } else {
                const size_t bit = static_cast<size_t>(x) * bits;
                // Packed pixels fill each byte from its high end. At 4 bits, x = 0 is shifted by 4
                // and x = 1 by 0. The index is not masked, so it must fit in `bits` or it spills
                // into its neighbour.
                row[bit / 8] = static_cast<char>(row[bit / 8] | (v << (8 - bits - bit % 8)));
            }
        }
        d.raw(row);
    }
    // The mask has one bit per pixel at every colour depth, so it needs its own stride: 8 pixels
    // take one byte, padded to 4.
    const size_t maskStride = ((w + 31) / 32) * 4;
    for (int y = h - 1; y >= 0; --y) {
        std::string row(maskStride, '\0');
        for (int x = 0; x < w; ++x) {
            if (masked(x, y)) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        }
        d.raw(row);
    }
    return d.b;
}

// The size here goes only into the directory; `image` is the complete encoded picture, DIB or PNG,
// and carries its own size.
struct Entry {
    int w, h, hotX, hotY;
    std::string image;
};

std::string CurFile(const std::vector<Entry>& entries, uint16_t type = 2) {
    Bytes f;
    f.u16(0), f.u16(type), f.u16(static_cast<uint16_t>(entries.size()));
    // Pictures start after the 6-byte header and 16 bytes per entry, so a single picture begins at
    // 22. The offsets then grow by each picture's size, which holds only while the pictures are
    // appended in entry order, as the last loop does.
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(entries.size());
    for (const Entry& e : entries) {
        // A directory entry has one byte each for width and height, so 256 is written as 0.
        f.u8(e.w & 0xFF), f.u8(e.h & 0xFF), f.u8(0), f.u8(0);
        f.u16(e.hotX), f.u16(e.hotY);
        f.u32(static_cast<uint32_t>(e.image.size())), f.u32(offset);
        offset += static_cast<uint32_t>(e.image.size());
    }
    for (const Entry& e : entries) f.raw(e.image);
    return f.b;
}

std::string Solid32(int w, int h, uint32_t bgra) {
    return Dib(
        w, h, 32, {}, [=](int, int) { return bgra; }, [](int, int) { return false; });
}

std::string Chunk(const char* id, const std::string& body) {
    Bytes c;
    c.raw(std::string(id, 4));
    c.u32(static_cast<uint32_t>(body.size()));
    c.raw(body);
    // RIFF chunks start at even positions. The pad byte follows an odd body but is not counted in
    // the size: 5 bytes are announced as 5 and take up 6.
    if (body.size() & 1) c.u8(0);
    return c.b;
}

// In `flags`, bit 0 says the frames are whole cursor files and bit 1 that a sequence chunk is
// present. They are written as given, not derived from `seq`, so the caller must keep them in
// step.
std::string AniFile(const std::vector<std::string>& frames, uint32_t flags,
                    const std::vector<uint32_t>& rates, const std::vector<uint32_t>& seq,
                    uint32_t defaultRate = 6) {
    Bytes anih;
    // Steps are what is played, frames what is stored: two frames with the sequence {1, 0, 1} make
    // three steps.
    const uint32_t steps =
        seq.empty() ? static_cast<uint32_t>(frames.size()) : static_cast<uint32_t>(seq.size());
    // Nine 32-bit fields, the first being the header's own size of 36.
    anih.u32(36), anih.u32(static_cast<uint32_t>(frames.size())), anih.u32(steps);
    anih.u32(0), anih.u32(0), anih.u32(0), anih.u32(0), anih.u32(defaultRate), anih.u32(flags);
    std::string body = "ACON" + Chunk("anih", anih.b);
    if (!rates.empty()) {
        Bytes r;
        for (uint32_t v : rates) r.u32(v);
        body += Chunk("rate", r.b);
    }
    if (!seq.empty()) {
        Bytes s;
        for (uint32_t v : seq) s.u32(v);
        body += Chunk("seq ", s.b);
    }
    std::string list = "fram";
    for (const auto& f : frames) list += Chunk("icon", f);
    body += Chunk("LIST", list);
    return Chunk("RIFF", body);
}

bool Parse(const std::string& bytes, Cursor& c, std::string* why = nullptr) {
    return CursorParse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), c, why);
}

}  // namespace

TEST(CursorFile, ThirtyTwoBitImageKeepsItsAlphaRowsAndHotSpot) {
    // Top row red and half transparent, bottom row opaque blue.
    const std::string dib = Dib(
        3, 2, 32, {}, [](int, int y) { return y == 0 ? 0x80FF0000u : 0xFF0000FFu; },
        [](int, int) { return false; });
    Cursor c;
    ASSERT_TRUE(Parse(CurFile({{3, 2, 2, 1, dib}}), c));
    ASSERT_EQ(c.frames.size(), 1u);
    EXPECT_FALSE(c.animated);
    const CursorImage& im = c.frames[0];
    EXPECT_EQ(im.width, 3);
    EXPECT_EQ(im.height, 2);
    EXPECT_EQ(im.hotX, 2);
    EXPECT_EQ(im.hotY, 1);
    EXPECT_EQ(im.pixels[0], 0x80FF0000u);
    // Index 3 is the first pixel of the second row, so the result runs top-down although the file
    // stores its rows bottom-up.
    EXPECT_EQ(im.pixels[3], 0xFF0000FFu);
}

TEST(CursorFile, PaletteImagesTakeTransparencyFromTheMask) {
    // 1-bit: black where masked is transparent, white where masked inverts
    // (shown white), unmasked pixels are opaque.
    const std::string mono = Dib(
        8, 2, 1, {0x000000, 0xFFFFFF}, [](int x, int) { return x % 2 ? 1u : 0u; },
        [](int x, int y) { return y == 0 && x < 4; });
    Cursor c;
    ASSERT_TRUE(Parse(CurFile({{8, 2, 0, 0, mono}}), c));
    const auto& p = c.frames[0].pixels;
    EXPECT_EQ(p[0], 0x00000000u);  // masked black
    EXPECT_EQ(p[1], 0xFFFFFFFFu);  // masked white
    EXPECT_EQ(p[4], 0xFF000000u);  // unmasked black
    EXPECT_EQ(p[8 + 1], 0xFFFFFFFFu);

    // A 4-bit picture could have sixteen colours but only three are written, so the rows are found
    // only by using the palette count in the header. The entries have a zero top byte; the opaque
    // alpha comes from the clear mask.
    const std::string four = Dib(
        2, 1, 4, {0x000000, 0x00FF00, 0x0000FF}, [](int x, int) { return x ? 2u : 1u; },
        [](int, int) { return false; });
    ASSERT_TRUE(Parse(CurFile({{2, 1, 0, 0, four}}), c));
    EXPECT_EQ(c.frames[0].pixels[0], 0xFF00FF00u);
    EXPECT_EQ(c.frames[0].pixels[1], 0xFF0000FFu);

    const std::string eight = Dib(
        1, 1, 8, std::vector<uint32_t>(256, 0x123456), [](int, int) { return 200u; },
        [](int, int) { return false; });
    ASSERT_TRUE(Parse(CurFile({{1, 1, 0, 0, eight}}), c));
    EXPECT_EQ(c.frames[0].pixels[0], 0xFF123456u);

    const std::string rgb = Dib(
        1, 1, 24, {}, [](int, int) { return 0xABCDEFu; }, [](int, int) { return true; });
    ASSERT_TRUE(Parse(CurFile({{1, 1, 0, 0, rgb}}), c));
    EXPECT_EQ(c.frames[0].pixels[0], 0xFFABCDEFu);  // masked, but not black
}

// The best entry is neither first nor last, and each has its own colour and hot spot, so a mix of
// one entry's picture with another's hot spot would show.
TEST(CursorFile, TheEntryNearestThirtyTwoIsTaken) {
    Cursor c;
    ASSERT_TRUE(Parse(CurFile({{16, 16, 1, 1, Solid32(16, 16, 0xFF111111)},
                               {32, 32, 5, 6, Solid32(32, 32, 0xFF222222)},
                               {48, 48, 2, 2, Solid32(48, 48, 0xFF333333)}}),
                      c));
    EXPECT_EQ(c.frames[0].width, 32);
    EXPECT_EQ(c.frames[0].hotX, 5);
    EXPECT_EQ(c.frames[0].pixels[0], 0xFF222222u);
}

TEST(CursorFile, PngEntriesAreDecoded) {
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(QColor(10, 20, 30, 40));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    Cursor c;
    // PNG data holds zero bytes, so its length is passed along instead of being found from a
    // terminator.
    ASSERT_TRUE(Parse(CurFile({{4, 3, 3, 2, std::string(png.constData(), png.size())}}), c));
    EXPECT_EQ(c.frames[0].width, 4);
    EXPECT_EQ(c.frames[0].height, 3);
    // Alpha 40, red 10, green 20 and blue 30 are 28, 0A, 14 and 1E in hex: the colours are not
    // multiplied by the alpha.
    EXPECT_EQ(c.frames[0].pixels[0], 0x280A141Eu);
    EXPECT_EQ(c.frames[0].hotY, 2);
}

TEST(CursorFile, AnimatedCursorFollowsItsSequenceAndRates) {
    const std::string a = CurFile({{2, 2, 0, 0, Solid32(2, 2, 0xFFAA0000)}});
    const std::string b = CurFile({{2, 2, 1, 1, Solid32(2, 2, 0xFF00BB00)}});
    Cursor c;
    // Steps: b for 6 jiffies (100 ms), a for 3 (50 ms), b for 12 (200 ms).
    ASSERT_TRUE(Parse(AniFile({a, b}, 3, {6, 3, 12}, {1, 0, 1}), c));
    EXPECT_TRUE(c.animated);
    ASSERT_EQ(c.frames.size(), 2u);
    EXPECT_EQ(c.sequence, (std::vector<uint32_t>{1, 0, 1}));
    EXPECT_EQ(c.stepMs, (std::vector<uint32_t>{100, 50, 200}));
    EXPECT_EQ(CursorFrameAt(c, 0)->pixels[0], 0xFF00BB00u);
    // The steps cover 0 to 100, 100 to 150 and 150 to 350 ms, so 120 falls in the second and 160
    // in the third. One round lasts 350 ms, which makes 360 the same as 10.
    EXPECT_EQ(CursorFrameAt(c, 120)->pixels[0], 0xFFAA0000u);
    EXPECT_EQ(CursorFrameAt(c, 160)->pixels[0], 0xFF00BB00u);
    EXPECT_EQ(CursorFrameAt(c, 350 + 10)->pixels[0], 0xFF00BB00u);  // wraps

    // Without a sequence chunk the frames run in order at the header's rate.
    ASSERT_TRUE(Parse(AniFile({a, b}, 1, {}, {}, 0), c));
    EXPECT_EQ(c.sequence, (std::vector<uint32_t>{0, 1}));
    // One jiffy is 1000 / 60 ms, rounded to 17, and is the shortest step.
    EXPECT_EQ(c.stepMs, (std::vector<uint32_t>{17, 17}));  // a rate of 0 still moves on
}

TEST(CursorFile, InvalidFilesAreRefusedWithAReason) {
    const std::string good = CurFile({{2, 2, 0, 0, Solid32(2, 2, 0xFF000000)}});
    const std::string frame = good;
    struct Bad {
        const char* name;
        std::string bytes;
    };
    // Overwrites bytes in a copy of the good file and keeps its length, so the other offsets stay
    // valid. In the single directory entry the picture size is at 14 and the offset at 18. The DIB
    // header starts at 22, with the width at +4, the bit count at +14 and compression at +16.
    auto patched = [&](size_t at, std::string with) {
        std::string b = good;
        b.replace(at, with.size(), with);
        return b;
    };
    const std::vector<Bad> bad = {
        {"empty", ""},
        {"not a cursor", "GIF89a......"},
        {"no images", std::string("\0\0\2\0\0\0", 6)},
        {"directory longer than the file",
         std::string("\0\0\2\0\xff\xff", 6) + std::string(20, '\0')},
        {"image offset beyond the end", patched(18, std::string("\xff\xff\xff\x7f", 4))},
        {"image size beyond the end", patched(14, std::string("\xff\xff\x00\x00", 4))},
        {"zero width", patched(22 + 4, std::string("\0\0\0\0", 4))},
        {"huge width", patched(22 + 4, std::string("\x00\x10\x00\x00", 4))},
        {"sixteen-bit pixels", patched(22 + 14, std::string("\x10\x00", 2))},
        {"compressed", patched(22 + 16, std::string("\x01", 1))},
        {"header size beyond the image", patched(22, std::string("\xff\x00\x00\x00", 4))},
        {"RIFF of another kind", Chunk("RIFF", "WAVEfmt ")},
        {"animation without header",
         Chunk("RIFF", "ACON" + Chunk("LIST", "fram" + Chunk("icon", frame)))},
        {"animation with raw frames", AniFile({frame}, 0, {}, {})},
        {"animation sequence naming a missing frame", AniFile({frame}, 3, {}, {0, 5})},
        {"animation chunk longer than the file",
         "RIFF\x40\0\0\0ACONanih\xff\xff\xff\x0f" + std::string(40, '\0')},
        {"animation frame that is no cursor", AniFile({"junk"}, 1, {}, {})},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        Cursor c;
        std::string why;
        EXPECT_FALSE(Parse(b.bytes, c, &why));
        EXPECT_FALSE(why.empty());
        // A refused file leaves no frames behind, and asking for a frame then gives null.
        EXPECT_TRUE(c.frames.empty());
        EXPECT_EQ(CursorFrameAt(c, 0), nullptr);
    }
}

TEST(CursorFile, EveryCutOfAValidFileIsSurvived) {
    // The hot spot (9, 9) lies outside the 8 by 8 picture on purpose; the end of the test relies
    // on it.
    const std::string cur = CurFile({{8, 8, 9, 9,
                                      Dib(
                                          8, 8, 4, {0, 0xFF}, [](int x, int) { return x & 1u; },
                                          [](int, int y) { return y > 4; })}});
    const std::string ani = AniFile({cur, cur}, 3, {1, 2}, {1, 0});
    for (const std::string* file : {&cur, &ani}) {
        Cursor whole;
        ASSERT_TRUE(Parse(*file, whole));
        // The mask ends the cursor and the frame list ends the animation, and neither needs a pad
        // byte, so even losing the last byte cuts into needed data.
        for (size_t n = 0; n < file->size(); ++n) {
            // Every cut loses bytes the file needs; none may be read past.
            Cursor c;
            EXPECT_FALSE(Parse(file->substr(0, n), c)) << "cut at " << n;
            EXPECT_TRUE(c.frames.empty());
        }
    }
    // A hot spot outside the picture is pulled onto its edge.
    Cursor c;
    ASSERT_TRUE(Parse(cur, c));
    EXPECT_EQ(c.frames[0].hotX, 7);
    EXPECT_EQ(c.frames[0].hotY, 7);
}
