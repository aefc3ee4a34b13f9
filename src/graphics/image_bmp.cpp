// Windows BMP files: the file header, a core (12-byte) or info (40, 52, 56,
// 108, 124-byte) header, an optional colour table and the pixel rows.
// Anything else is refused with a reason.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "graphics/image_decode.h"
#include "graphics/surface.h"

namespace vexa {

namespace {

// Turns a BMP held in memory into pixels with red in bits 16 to 23, green in 8 to 15 and blue in 0
// to 7, stored bottom row first. BmpDecode brings both header families into one Header, then
// checks sizes, channel masks, colour table and pixel offset before it allocates the picture.
// Run-length data goes to DecodeRle, and other depths are unpacked row by row through the palette
// or the channel masks. The checks come first because the later reads rely on them instead of
// testing bounds again. A refused file leaves the output empty.
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;

// Where one colour channel sits in a pixel. With bits at 0 the channel is absent and FieldValue
// gives 0 for it.
struct BitField {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
};

// A channel mask must be one run of set bits (or empty).
bool MakeField(uint32_t mask, BitField& f) {
    f = BitField{};
    f.mask = mask;
    // An empty mask must leave here: its trailing zero count is 32, and shifting a 32-bit value by
    // 32 is undefined.
    if (mask == 0) return true;
    f.shift = std::countr_zero(mask);
    const uint32_t run = mask >> f.shift;
    // Adding 1 to an unbroken run of ones clears them all: 0x7C00 gives run 0x1F, and 0x1F & 0x20
    // is 0. A mask with a gap, such as 5, leaves 5 & 6 = 4 and is refused.
    if ((run & (run + 1)) != 0) return false;
    f.bits = std::popcount(run);
    return true;
}

// A field value widened (or narrowed) to 8 bits; short fields repeat their
// top bits so that full scale stays 255.
uint32_t FieldValue(uint32_t pixel, const BitField& f) {
    if (f.bits == 0) return 0;
    const uint32_t v = (pixel & f.mask) >> f.shift;
    // Wide fields keep their top 8 bits: a 10-bit 1023 becomes 1023 >> 2 = 255.
    if (f.bits >= 8) return v >> (f.bits - 8);
    uint32_t out = 0;
    int filled = 0;
    // Copies of the field are laid from the top bit down until 8 bits are filled. The 5-bit value
    // 16 gives 16 << 3 = 128, then 16 >> 2 = 4, so 132. A 1-bit field is repeated eight times,
    // giving 0 or 255.
    while (filled < 8) {
        const int shift = 8 - filled - f.bits;
        out |= shift >= 0 ? v << shift : v >> -shift;
        filled += f.bits;
    }
    return out & 0xFFu;
}

struct Header {
    int32_t width = 0;
    int32_t height = 0;  // as stored; negative = top-down
    uint32_t bitCount = 0;
    uint32_t compression = kBiRgb;
    // Zero means a full table for the bit depth.
    uint32_t colorsUsed = 0;
    size_t paletteOffset = 0;
    size_t paletteEntrySize = 4;
    bool core = false;
    // Filled in only for 16 and 32 bits per pixel; the lower depths use the palette.
    std::array<BitField, 3> fields;  // red, green, blue
};

// Expects `out` already sized and zero-filled, and `offset` no greater than `size`. Pixels that
// the data skips keep the value 0, not palette entry 0. Throughout the loop p stays at or below
// size, so `size - p` cannot wrap.
bool DecodeRle(const uint8_t* data, size_t size, size_t offset, const Header& h,
               const std::array<uint32_t, 256>& palette, DecodedImage& out) {
    const bool four = h.compression == kBiRle4;
    const int32_t width = out.width;
    const int32_t height = out.height;
    size_t p = offset;
    int64_t x = 0;
    int64_t y = 0;  // memory row: 0 is the bottom row
    auto put = [&](uint32_t index) {
        // Pixels outside the picture are dropped but x still advances, so a run that is too long
        // is cut at the right edge and does not spill into the next row.
        if (x >= 0 && x < width && y >= 0 && y < height) {
            out.pixels[static_cast<size_t>(y) * width + static_cast<size_t>(x)] =
                palette[index & 0xFF];
        }
        ++x;
    };
    while (true) {
        if (y >= height) return true;  // every row is done; an end marker may be missing
        if (size - p < 2) return ImageFail("BMP run-length data ends before its end marker");
        const uint8_t count = data[p];
        const uint8_t value = data[p + 1];
        p += 2;
        if (count > 0) {
            for (int i = 0; i < count; ++i) {
                if (four) {
                    // A 4-bit run alternates the two halves of the value byte, high half first:
                    // count 5 with value 0x12 draws 1, 2, 1, 2, 1.
                    put((i & 1) ? (value & 0x0F) : (value >> 4));
                } else {
                    put(value);
                }
            }
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            return true;
        } else if (value == 2) {  // delta
            if (size - p < 2) return ImageFail("BMP run-length delta beyond the end of the file");
            // Both distances are unsigned, so the position moves only right and towards later
            // rows. A jump past the last row ends the decoding successfully at the top of the
            // loop.
            x += data[p];
            y += data[p + 1];
            p += 2;
        } else {  // absolute run of `value` pixels, padded to two bytes
            // Two 4-bit pixels share a byte: 5 pixels take 3 bytes, padded to 4.
            const size_t bytes = four ? (static_cast<size_t>(value) + 1) / 2 : value;
            const size_t padded = (bytes + 1) & ~size_t{1};
            if (size - p < bytes)
                return ImageFail("BMP run-length data beyond the end of the file");
            for (int i = 0; i < value; ++i) {
                if (four) {
                    const uint8_t b = data[p + static_cast<size_t>(i / 2)];
                    put((i & 1) ? (b & 0x0F) : (b >> 4));
                } else {
                    put(data[p + static_cast<size_t>(i)]);
                }
            }
            // A missing pad byte at the end of the file must not push p past size, or the next
            // `size - p` would wrap to a huge number.
            p += std::min(padded, size - p);
        }
    }
}

}  // namespace

bool BmpDecode(const uint8_t* data, size_t size, DecodedImage& out) {
    out = DecodedImage{};
    // 18 bytes cover the 14-byte file header and the 4-byte header size read below; the rest is
    // checked once that size is known.
    if (data == nullptr || size < 18) return ImageFail("BMP shorter than its headers");
    if (data[0] != 'B' || data[1] != 'M') return ImageFail("not a BMP file");
    const uint32_t pixelOffset = ReadU32(data + 10);
    const uint32_t headerSize = ReadU32(data + 14);
    Header h;
    if (headerSize == 12) {
        if (size < 14 + 12) return ImageFail("BMP shorter than its headers");
        h.core = true;
        // Core dimensions are unsigned 16-bit values, so such a picture is never top-down.
        h.width = ReadU16(data + 18);
        h.height = ReadU16(data + 20);
        h.bitCount = ReadU16(data + 24);
        h.paletteEntrySize = 3;
    } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 ||
               headerSize == 124) {
        if (size < 14 + static_cast<size_t>(headerSize))
            return ImageFail("BMP shorter than its headers");
        h.width = ReadI32(data + 18);
        h.height = ReadI32(data + 22);
        h.bitCount = ReadU16(data + 28);
        h.compression = ReadU32(data + 30);
        h.colorsUsed = ReadU32(data + 46);
    } else {
        return ImageFail("BMP header of unsupported size " + std::to_string(headerSize));
    }
    h.paletteOffset = 14 + static_cast<size_t>(headerSize);

    switch (h.bitCount) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            break;
        default:
            return ImageFail("BMP of unsupported bit depth " + std::to_string(h.bitCount));
    }
    const bool rle = h.compression == kBiRle8 || h.compression == kBiRle4;
    if (h.compression == kBiRle8 && h.bitCount != 8)
        return ImageFail("BMP RLE8 needs 8 bits per pixel");
    if (h.compression == kBiRle4 && h.bitCount != 4)
        return ImageFail("BMP RLE4 needs 4 bits per pixel");
    if (h.compression == kBiBitfields && h.bitCount != 16 && h.bitCount != 32) {
        return ImageFail("BMP bit fields need 16 or 32 bits per pixel");
    }
    if (h.compression > kBiBitfields) {
        return ImageFail("BMP compression " + std::to_string(h.compression) + " is not supported");
    }

    if (h.width <= 0) return ImageFail("BMP width is not positive");
    // INT32_MIN has no positive counterpart, so negating it below would overflow.
    if (h.height == 0 || h.height == INT32_MIN)
        return ImageFail("BMP height is zero or out of range");
    const bool topDown = h.height < 0;
    if (topDown && rle) return ImageFail("run-length BMP stored top-down");
    const int32_t height = topDown ? -h.height : h.height;
    // The product is formed in 64 bits so that it cannot overflow before the comparison.
    if (h.width > kSurfaceMaxSide || height > kSurfaceMaxSide ||
        int64_t{h.width} * height > kSurfaceMaxPixels) {
        return ImageFail("BMP dimensions too large");
    }

    // Channel masks: 5-5-5 for plain 16-bit, 8-8-8 for plain 32-bit, else
    // the three words after the 40-byte header (inside the longer headers).
    if (h.bitCount == 16 || h.bitCount == 32) {
        uint32_t masks[3];
        if (h.compression == kBiBitfields) {
            if (size < 14 + 40 + 12)
                return ImageFail("BMP bit-field masks beyond the end of the file");
            masks[0] = ReadU32(data + 54);
            masks[1] = ReadU32(data + 58);
            masks[2] = ReadU32(data + 62);
            if (headerSize == 40) h.paletteOffset += 12;
        } else if (h.bitCount == 16) {
            masks[0] = 0x7C00;
            masks[1] = 0x03E0;
            masks[2] = 0x001F;
        } else {
            masks[0] = 0x00FF0000;
            masks[1] = 0x0000FF00;
            masks[2] = 0x000000FF;
        }
        const uint32_t limit = h.bitCount == 16 ? 0xFFFFu : 0xFFFFFFFFu;
        for (int i = 0; i < 3; ++i) {
            // A 16-bit pixel has no bits above 15, so a mask that reaches higher is refused.
            if ((masks[i] & ~limit) != 0 || !MakeField(masks[i], h.fields[i])) {
                return ImageFail("BMP bit-field mask is not one run of bits");
            }
        }
        if ((masks[0] & masks[1]) || (masks[0] & masks[2]) || (masks[1] & masks[2])) {
            return ImageFail("BMP bit-field masks overlap");
        }
    }

    // The colour table: every entry it declares must lie inside the file.
    std::array<uint32_t, 256> palette{};
    if (h.bitCount <= 8) {
        const uint32_t maxEntries = 1u << h.bitCount;
        uint32_t entries = maxEntries;
        // A declared count above the depth's maximum is cut to it: 20 colours at 4 bits become 16.
        // Entries beyond a shorter table stay 0, so a pixel index past it gives black.
        if (!h.core && h.colorsUsed != 0) entries = std::min(h.colorsUsed, maxEntries);
        const size_t bytes = static_cast<size_t>(entries) * h.paletteEntrySize;
        // The offset is tested first so that the subtraction cannot wrap.
        if (h.paletteOffset > size || bytes > size - h.paletteOffset) {
            return ImageFail("BMP colour table beyond the end of the file");
        }
        for (uint32_t i = 0; i < entries; ++i) {
            const uint8_t* e = data + h.paletteOffset + static_cast<size_t>(i) * h.paletteEntrySize;
            palette[i] =
                (static_cast<uint32_t>(e[2]) << 16) | (static_cast<uint32_t>(e[1]) << 8) | e[0];
        }
    }

    // This also makes `size - pixelOffset` valid for the row check and for DecodeRle.
    if (pixelOffset < 14 + headerSize || pixelOffset > size) {
        return ImageFail("BMP pixel data offset outside the file");
    }

    // Uncompressed rows must all be in the file before anything is allocated.
    const uint64_t stride = ((uint64_t{static_cast<uint32_t>(h.width)} * h.bitCount + 31) / 32) * 4;
    // Rows are rounded up to 4 bytes: 3 pixels of 24 bits are 72 bits, stored in 12 bytes.
    // Run-length data has no fixed row size, so DecodeRle checks its bounds as it reads.
    if (!rle && stride * static_cast<uint64_t>(height) > size - pixelOffset) {
        return ImageFail("BMP pixel data beyond the end of the file");
    }

    const size_t words = static_cast<size_t>(h.width) * static_cast<size_t>(height);
    out.width = h.width;
    out.height = height;
    try {
        out.pixels.assign(words, 0u);
    } catch (const std::bad_alloc&) {
        out = DecodedImage{};
        return ImageFail("not enough memory for the BMP");
    }

    if (rle) {
        if (!DecodeRle(data, size, pixelOffset, h, palette, out)) {
            // Rows decoded before the failure are discarded, so the caller gets no partial
            // picture.
            out = DecodedImage{};
            return false;
        }
        return true;
    }

    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* src = data + pixelOffset + stride * static_cast<uint64_t>(row);
        // Top-down files are flipped to the bottom-first order: with height 4, file row 0 goes to
        // memory row 3.
        const int32_t memRow = topDown ? height - 1 - row : row;
        uint32_t* dst = out.pixels.data() + static_cast<size_t>(memRow) * h.width;
        switch (h.bitCount) {
            case 1:
                // The leftmost pixel is the highest bit: x = 9 reads byte 1, shifted right by 6.
                for (int32_t x = 0; x < h.width; ++x)
                    dst[x] = palette[(src[x >> 3] >> (7 - (x & 7))) & 1];
                break;
            case 4:
                for (int32_t x = 0; x < h.width; ++x) {
                    dst[x] = palette[(x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4)];
                }
                break;
            case 8:
                for (int32_t x = 0; x < h.width; ++x) dst[x] = palette[src[x]];
                break;
            case 24:
                for (int32_t x = 0; x < h.width; ++x) {
                    const uint8_t* p = src + static_cast<size_t>(x) * 3;
                    dst[x] = (static_cast<uint32_t>(p[2]) << 16) |
                             (static_cast<uint32_t>(p[1]) << 8) | p[0];
                }
                break;
            case 16:
            case 32:
                for (int32_t x = 0; x < h.width; ++x) {
                    const uint32_t v = h.bitCount == 16 ? ReadU16(src + static_cast<size_t>(x) * 2)
                                                        : ReadU32(src + static_cast<size_t>(x) * 4);
                    // Bits outside the three masks, such as the high byte of a plain 32-bit pixel,
                    // are dropped, and the top byte of the result is 0.
                    dst[x] = (FieldValue(v, h.fields[0]) << 16) |
                             (FieldValue(v, h.fields[1]) << 8) | FieldValue(v, h.fields[2]);
                }
                break;
            default:
                break;
        }
    }
    return true;
}

}  // namespace vexa
