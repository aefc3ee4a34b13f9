// Small picture files made in the tests: BMPs of every layout, PNGs written
// with libpng, and ".vxg" containers.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/surface.h"

namespace vexa::test {

// Writes the low 16 bits of v, low byte first. A vector that is too short grows with zeros, so
// writing at b.size() appends.
inline void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// The low half goes first, so 0x12345678 is stored as 78 56 34 12.
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

// The four bytes from `at` must exist; nothing is checked. Each byte is widened to unsigned before
// the shift, because 0x80 or more shifted by 24 would overflow a signed int.
inline uint32_t ReadU32Le(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Describes one file for MakeBmp, which writes the fields as given without checking that they
// agree. Tests use this to make odd headers.
struct BmpLayout {
    uint32_t headerSize = 40;  // 12 = core header
    uint32_t bpp = 24;
    int32_t width = 0;
    int32_t height = 0;  // picture rows
    bool topDown = false;
    // Goes into the header only. The rows are written uncompressed whatever it says, so run-length
    // files use height 0 and append their own data.
    uint32_t compression = 0;
    std::vector<uint32_t> palette;  // 0x00RRGGBB
    // Not derived from the palette's size; 0 stays 0 in the header.
    uint32_t colorsUsed = 0;
    std::vector<uint32_t> masks;  // bit fields (16/32 bpp)
    // Picture order (top row first): palette indexes, or 0x00RRGGBB, or the
    // raw 16/32-bit word for those depths.
    std::vector<uint32_t> values;
};

// Builds the file front to back: headers, masks, palette, rows. The pixel offset and the file size
// are filled in once the parts before them have been appended, so they are right for any header
// size or table length.
inline std::vector<uint8_t> MakeBmp(const BmpLayout& layout) {
    std::vector<uint8_t> b(14 + layout.headerSize, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 14, layout.headerSize);
    // The core header stores width and height in 16 bits each, which moves the plane count and
    // depth forward and leaves no room for compression or a colour count.
    if (layout.headerSize == 12) {
        Put16(b, 18, static_cast<uint32_t>(layout.width));
        Put16(b, 20, static_cast<uint32_t>(layout.height));
        Put16(b, 22, 1);
        Put16(b, 24, layout.bpp);
    } else {
        Put32(b, 18, static_cast<uint32_t>(layout.width));
        // A negative height is how the format marks rows stored from the top down.
        Put32(b, 22, static_cast<uint32_t>(layout.topDown ? -layout.height : layout.height));
        Put16(b, 26, 1);
        Put16(b, 28, layout.bpp);
        Put32(b, 30, layout.compression);
        Put32(b, 46, layout.colorsUsed);
    }
    // Masks start straight after the header, at 54 for a 40-byte one. Writing at b.size() lets
    // Put32 grow the vector.
    for (uint32_t m : layout.masks) {
        const size_t at = b.size();
        Put32(b, at, m);
    }
    for (uint32_t c : layout.palette) {
        b.push_back(static_cast<uint8_t>(c));
        b.push_back(static_cast<uint8_t>(c >> 8));
        b.push_back(static_cast<uint8_t>(c >> 16));
        // Core palettes have three bytes an entry, blue first; the later headers add a fourth,
        // unused one.
        if (layout.headerSize != 12) b.push_back(0);
    }
    const uint32_t offset = static_cast<uint32_t>(b.size());
    Put32(b, 10, offset);
    // Rows are padded to a multiple of 4 bytes. Three pixels at 24 bits are 72 bits: (72 + 31) /
    // 32 = 3 words, so 12 bytes.
    const size_t stride = ((static_cast<size_t>(layout.width) * layout.bpp + 31) / 32) * 4;
    for (int32_t i = 0; i < layout.height; ++i) {
        // File row i: bottom-up files start with the bottom picture row.
        const int32_t y = layout.topDown ? i : layout.height - 1 - i;
        std::vector<uint8_t> row(stride, 0);
        for (int32_t x = 0; x < layout.width; ++x) {
            const uint32_t v = layout.values[static_cast<size_t>(y) * layout.width + x];
            switch (layout.bpp) {
                case 1:
                    // The leftmost pixel takes the highest bit: x = 0 shifts by 7 and x = 7 by 0.
                    row[x / 8] |= static_cast<uint8_t>((v & 1) << (7 - x % 8));
                    break;
                case 4:
                    // An even x goes to the high nibble, so the indexes 3, 4 become 0x34.
                    row[x / 2] |= static_cast<uint8_t>((v & 15) << (x % 2 ? 0 : 4));
                    break;
                case 8:
                    row[x] = static_cast<uint8_t>(v);
                    break;
                case 16:
                    row[x * 2] = static_cast<uint8_t>(v);
                    row[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
                    break;
                case 24:
                    row[x * 3] = static_cast<uint8_t>(v);
                    row[x * 3 + 1] = static_cast<uint8_t>(v >> 8);
                    row[x * 3 + 2] = static_cast<uint8_t>(v >> 16);
                    break;
                case 32:
                    std::memcpy(&row[x * 4], &v, 4);
                    break;
                // An unsupported depth leaves the row zero but keeps its length.
                default:
                    break;
            }
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    Put32(b, 2, static_cast<uint32_t>(b.size()));
    return b;
}

// A 24-bit bottom-up BMP of the given picture (top row first, 0x00RRGGBB).
inline std::vector<uint8_t> MakeBmp24(int32_t w, int32_t h, const std::vector<uint32_t>& values) {
    BmpLayout layout;
    layout.width = w;
    layout.height = h;
    layout.values = values;
    return MakeBmp(layout);
}

// colorType, bitDepth and the packing of `rows` must agree, since MakePng passes the bytes on as
// they are. Below 8 bits one byte holds several pixels.
struct PngPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<uint8_t> rows;  // packed rows, top first, as PNG stores them
    std::vector<png_color> palette;
    std::vector<uint8_t> trnsAlpha;  // palette transparency
    bool greyTrns = false;
    uint16_t greyTrnsValue = 0;
    bool rgbTrns = false;  // RGB transparency: one colour marked see-through
    png_color_16 rgbTrnsValue{};
};

// Follows libpng's order: the image header, then palette and transparency, then png_write_info,
// and only after that the rows. A chunk set later than png_write_info would not appear before the
// pixels.
inline std::vector<uint8_t> MakePng(const PngPicture& picture) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point with a nonzero value. The caller then
    // gets an empty vector instead of a partial file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    // libpng hands over the file in pieces. The callback finds `out` again through the io pointer
    // and appends each piece.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            v->insert(v->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, picture.width, picture.height, picture.bitDepth, picture.colorType,
                 picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!picture.palette.empty()) {
        png_set_PLTE(png, info, picture.palette.data(), static_cast<int>(picture.palette.size()));
    }
    if (!picture.trnsAlpha.empty()) {
        png_set_tRNS(png, info, picture.trnsAlpha.data(),
                     static_cast<int>(picture.trnsAlpha.size()), nullptr);
    }
    png_color_16 grey{};
    if (picture.greyTrns) {
        grey.gray = picture.greyTrnsValue;
        png_set_tRNS(png, info, nullptr, 0, &grey);
    }
    png_color_16 rgb = picture.rgbTrnsValue;
    if (picture.rgbTrns) png_set_tRNS(png, info, nullptr, 0, &rgb);
    png_write_info(png, info);
    const size_t stride = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows(picture.height);
    std::vector<uint8_t> copy = picture.rows;
    // Fills missing bytes with zeros, so the row pointers below stay inside the buffer when a test
    // gives fewer rows. The copy is needed because png_write_image takes non-const rows.
    copy.resize(stride * picture.height);
    for (uint32_t y = 0; y < picture.height; ++y) rows[y] = copy.data() + stride * y;
    // Writes the whole image in one call and goes through the passes itself when the picture is
    // interlaced.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// 8-bit RGBA PNG from (r, g, b, a) quadruples, top row first.
inline std::vector<uint8_t> MakePngRgba(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba) {
    PngPicture picture;
    picture.width = w;
    picture.height = h;
    picture.colorType = PNG_COLOR_TYPE_RGBA;
    picture.rows = rgba;
    return MakePng(picture);
}

struct VxgSection {
    std::vector<uint8_t> bytes;
};

// A container with a 64-byte header (or `headerSize`), colour, alpha and cell
// sections in that order after it.
inline std::vector<uint8_t> MakeVxg(const std::vector<uint8_t>& colour,
                                    const std::vector<uint8_t>& alpha,
                                    const std::vector<uint8_t>& cells, uint16_t kind = 0,
                                    uint32_t headerSize = 64) {
    // The header buffer is 64 bytes whatever headerSize says; that value only goes into its field,
    // so a test can store a wrong one.
    std::vector<uint8_t> b(64, 0);
    b[0] = 'V';
    b[1] = 'X';
    b[2] = 'G';
    Put16(b, 6, kind);
    Put32(b, 8, headerSize);
    uint32_t at = 64;
    // Each section has an offset and a length in the header, and an empty one keeps both at 0.
    // With 10 bytes of colour, no alpha and 8 bytes of cells, colour is at 64 and cells at 74.
    auto section = [&](size_t field, const std::vector<uint8_t>& data) {
        if (data.empty()) return;
        Put32(b, field, at);
        Put32(b, field + 4, static_cast<uint32_t>(data.size()));
        at += static_cast<uint32_t>(data.size());
    };
    section(40, colour);
    section(48, alpha);
    section(56, cells);
    // The data must follow in the order of the section calls above, because `at` was advanced in
    // that order.
    b.insert(b.end(), colour.begin(), colour.end());
    b.insert(b.end(), alpha.begin(), alpha.end());
    b.insert(b.end(), cells.begin(), cells.end());
    return b;
}

// Copies the records as they lie in memory, so the bytes follow FrameRecord's own layout, padding
// included. An empty list gives an empty vector without calling memcpy on a possibly null pointer.
inline std::vector<uint8_t> FrameBytes(const std::vector<FrameRecord>& records) {
    std::vector<uint8_t> out(records.size() * sizeof(FrameRecord));
    if (!records.empty()) std::memcpy(out.data(), records.data(), out.size());
    return out;
}

// Picture pixel (x, y), y from the top.
inline uint32_t PixelAt(const Surface& s, int32_t x, int32_t y) {
    // Surfaces store the bottom row first, so y is turned round: in a 3 x 2 picture (0, 0) is
    // element 3. Coordinates are not checked.
    return s.color[static_cast<size_t>(s.height - 1 - y) * s.width + x];
}
inline uint32_t AlphaAt(const Surface& s, int32_t x, int32_t y) {
    // Same order as the colours. The surface must have an alpha plane, as an empty one would be
    // read out of range.
    return s.alpha[static_cast<size_t>(s.height - 1 - y) * s.width + x];
}

}  // namespace vexa::test
