/*
 * Turns the bytes of a cursor file into ARGB images, hot spots and a timed display order.
 * CursorParse tells the formats apart by their first bytes: RIFF data goes to ParseAni, which
 * hands each icon chunk to ParseIconFile, and anything else goes to ParseIconFile directly. That
 * function picks one directory entry and decodes it with DecodePng or DecodeDib. Failures travel
 * back as false with a reason, and CursorFrameAt later maps elapsed time to one of the parsed
 * frames.
 */
#include "platform/cursor.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/bytes.h"

namespace vexa::platform {

namespace {

int32_t I32(const uint8_t* p) {
    return static_cast<int32_t>(LoadU32Le(p));
}

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// A 32-bit row stride of a bottom-up DIB row of `width` pixels at `bits` each.
size_t Stride(int32_t width, int32_t bits) {
    // Rows are padded to whole 32-bit words: 33 pixels at 1 bit give (33 + 31) / 32 = 2 words, so
    // 8 bytes.
    return ((static_cast<size_t>(width) * static_cast<size_t>(bits) + 31) / 32) * 4;
}

bool DecodePng(const uint8_t* data, size_t size, CursorImage& out, std::string* error) {
    if (size > static_cast<size_t>(INT_MAX)) return Fail(error, "cursor image: PNG too large");
    // fromRawData does not copy, so the caller's bytes must stay in place until the image is read.
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "PNG");
    // The size is checked before anything is decoded.
    const QSize declared = reader.size();
    if (declared.width() < 1 || declared.height() < 1 || declared.width() > kCursorMaxSide ||
        declared.height() > kCursorMaxSide) {
        return Fail(error, "cursor image: PNG of an impossible size");
    }
    QImage image = reader.read();
    // The decoded size must match the declared one, as only the declared size was held against the
    // limit.
    if (image.isNull() || image.width() != declared.width() ||
        image.height() != declared.height()) {
        return Fail(error, "cursor image: PNG data that does not decode");
    }
    // ARGB32 is not premultiplied and holds each pixel as 0xAARRGGBB, the layout CursorImage uses,
    // so rows can be copied as they are.
    image = image.convertToFormat(QImage::Format_ARGB32);
    out.width = image.width();
    out.height = image.height();
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y) {
        std::memcpy(&out.pixels[static_cast<size_t>(y) * out.width], image.constScanLine(y),
                    static_cast<size_t>(out.width) * 4);
    }
    return true;
}

// One device-independent bitmap of an icon or cursor entry: a header, a
// palette, the colour rows and the 1-bit AND mask, both bottom-up.
bool DecodeDib(const uint8_t* data, size_t size, CursorImage& out, std::string* error) {
    if (size < 40) return Fail(error, "cursor image: header cut short");
    const uint32_t headerSize = LoadU32Le(data);
    if (headerSize < 40 || headerSize > size) return Fail(error, "cursor image: bad header size");
    const int32_t width = I32(data + 4);
    const int32_t doubledHeight = I32(data + 8);
    const uint16_t bits = LoadU16Le(data + 14);
    const uint32_t compression = LoadU32Le(data + 16);
    const uint32_t colorsUsed = LoadU32Le(data + 32);
    // The stored height counts the colour rows and the mask rows together, so a 32 x 32 cursor
    // says 64. Negative heights, which mark top-down bitmaps, are refused here too.
    if (width < 1 || width > kCursorMaxSide || doubledHeight < 2 ||
        doubledHeight > 2 * kCursorMaxSide) {
        return Fail(error, "cursor image: impossible size");
    }
    if (compression != 0) return Fail(error, "cursor image: compressed bitmaps are not cursors");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
        return Fail(error, "cursor image: unsupported bit depth " + std::to_string(bits));
    }
    const int32_t height = doubledHeight / 2;
    size_t paletteCount = 0;
    // Up to 8 bits, pixels are palette indices. A colour count of 0, or one above what the depth
    // can address, means the full palette: 16 entries at 4 bits. Each entry takes 4 bytes.
    if (bits <= 8) {
        const size_t full = size_t{1} << bits;
        paletteCount = (colorsUsed == 0 || colorsUsed > full) ? full : colorsUsed;
    }
    size_t pos = headerSize;
    // Sizes are compared with what is left, size - pos, rather than added to pos, so a large count
    // cannot wrap the sum. pos never passes size, which keeps the subtraction valid.
    if (paletteCount * 4 > size - pos) return Fail(error, "cursor image: palette cut short");
    const uint8_t* palette = data + pos;
    pos += paletteCount * 4;
    const size_t colorStride = Stride(width, bits);
    const size_t maskStride = Stride(width, 1);
    const size_t colorBytes = colorStride * static_cast<size_t>(height);
    const size_t maskBytes = maskStride * static_cast<size_t>(height);
    if (colorBytes > size - pos) return Fail(error, "cursor image: colour rows cut short");
    const uint8_t* colors = data + pos;
    pos += colorBytes;
    // Some 32-bit cursors leave the mask out; their alpha says it all.
    const bool haveMask = maskBytes <= size - pos;
    if (!haveMask && bits != 32) return Fail(error, "cursor image: mask rows cut short");
    const uint8_t* mask = haveMask ? data + pos : nullptr;

    out.width = width;
    out.height = height;
    out.pixels.assign(static_cast<size_t>(width) * height, 0);
    // Tells whether the fourth byte of 32-bit pixels is real alpha. If it is 0 in every pixel, it
    // is taken as unused and the mask decides instead.
    bool anyAlpha = false;
    for (int32_t row = 0; row < height; ++row) {
        // Rows are stored bottom-up, so output row 0 of a 32-row image comes from stored row 31.
        const uint8_t* src = colors + static_cast<size_t>(height - 1 - row) * colorStride;
        for (int32_t x = 0; x < width; ++x) {
            uint32_t b = 0, g = 0, r = 0, a = 0xFF;
            if (bits == 32) {
                b = src[x * 4];
                g = src[x * 4 + 1];
                r = src[x * 4 + 2];
                a = src[x * 4 + 3];
                if (a) anyAlpha = true;
            } else if (bits == 24) {
                b = src[x * 3];
                g = src[x * 3 + 1];
                r = src[x * 3 + 2];
            } else {
                // Packed pixels start at the high bits of a byte. At 4 bits, x = 3 gives bit 12,
                // so byte 1 with shift 8 - 4 - 4 = 0, the low half; x = 2 gives shift 4, the high
                // half.
                const size_t bitPos = static_cast<size_t>(x) * bits;
                const uint8_t byte = src[bitPos / 8];
                const unsigned shift = 8 - bits - (bitPos % 8);
                const size_t index = (byte >> shift) & ((1u << bits) - 1);
                // A short palette may not cover every index; a pixel beyond it stays opaque black.
                if (index < paletteCount) {
                    b = palette[index * 4];
                    g = palette[index * 4 + 1];
                    r = palette[index * 4 + 2];
                }
            }
            out.pixels[static_cast<size_t>(row) * width + x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    // Without alpha of its own the AND mask decides: a set bit over black is
    // transparent; over a colour it would invert the screen, which is shown
    // as that colour.
    if (!(bits == 32 && anyAlpha) && mask) {
        for (int32_t row = 0; row < height; ++row) {
            const uint8_t* m = mask + static_cast<size_t>(height - 1 - row) * maskStride;
            for (int32_t x = 0; x < width; ++x) {
                uint32_t& p = out.pixels[static_cast<size_t>(row) * width + x];
                // The leftmost pixel is the top bit: x = 10 reads bit 5 of byte 1.
                const bool transparent = (m[x / 8] >> (7 - x % 8)) & 1;
                if (transparent) {
                    p = (p & 0x00FFFFFFu) == 0 ? 0 : (p | 0xFF000000u);
                } else {
                    p |= 0xFF000000u;
                }
            }
        }
    } else if (bits == 32 && !anyAlpha) {
        // With neither alpha nor a mask, the pixels would all be left fully transparent, so the
        // whole image is made opaque.
        for (auto& p : out.pixels) p |= 0xFF000000u;
    }
    return true;
}

// A ".cur" or ".ico" file: a directory of entries; the one closest to 32 x 32
// with the most colours is taken.
bool ParseIconFile(const uint8_t* data, size_t size, CursorImage& out, std::string* error) {
    if (size < 6) return Fail(error, "cursor file cut short");
    const uint16_t reserved = LoadU16Le(data);
    const uint16_t type = LoadU16Le(data + 2);
    const uint16_t count = LoadU16Le(data + 4);
    if (reserved != 0 || (type != 1 && type != 2)) return Fail(error, "not a cursor file");
    if (count == 0) return Fail(error, "cursor file without images");
    // Each directory entry is 16 bytes and follows the 6-byte header.
    if (static_cast<size_t>(count) * 16 > size - 6)
        return Fail(error, "cursor directory cut short");

    int best = -1;
    int bestScore = 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = data + 6 + i * 16;
        // A side is stored in one byte, where 0 stands for 256. These sizes only guide the choice;
        // the decoders take the real size from the image data.
        const int w = e[0] ? e[0] : 256;
        const int h = e[1] ? e[1] : 256;
        const uint32_t length = LoadU32Le(e + 8);
        const uint32_t offset = LoadU32Le(e + 12);
        // An entry that is empty or reaches outside the file is passed over, so one bad entry does
        // not spoil the others. The offset is tested first, which keeps size - offset from
        // wrapping.
        if (offset > size || length > size - offset || length == 0) continue;
        // The lowest score wins. Each pixel of distance from 32 costs 256, and depth is
        // subtracted: 32 x 32 at 8 bits scores -8, at 32 bits -32, and 48 x 48 at 32 bits 8160. In
        // a type 2 file the same word is the hot spot's y, so depth is left out there. On equal
        // scores the earlier entry stays.
        const int score =
            (std::abs(w - 32) + std::abs(h - 32)) * 256 - (type == 1 ? LoadU16Le(e + 6) : 0);
        if (best < 0 || score < bestScore) {
            best = i;
            bestScore = score;
        }
    }
    if (best < 0) return Fail(error, "cursor directory points outside the file");
    const uint8_t* e = data + 6 + best * 16;
    const uint32_t length = LoadU32Le(e + 8);
    const uint32_t offset = LoadU32Le(e + 12);
    const uint8_t* image = data + offset;
    // An entry may hold a complete PNG file instead of a bitmap; its 8-byte signature tells which.
    const bool png = length >= 8 && std::memcmp(image, "\x89PNG\r\n\x1a\n", 8) == 0;
    if (!(png ? DecodePng(image, length, out, error) : DecodeDib(image, length, out, error))) {
        return false;
    }
    // Only type 2, a cursor, carries a hot spot in its entry; icons get the top left corner.
    if (type == 2) {
        out.hotX = LoadU16Le(e + 4);
        out.hotY = LoadU16Le(e + 6);
    } else {
        out.hotX = 0;
        out.hotY = 0;
    }
    // A hot spot outside the picture is pulled onto its edge.
    if (out.hotX >= out.width) out.hotX = out.width - 1;
    if (out.hotY >= out.height) out.hotY = out.height - 1;
    return true;
}

// Converts sixtieths of a second to milliseconds, rounded to the nearest: 1 gives 1030 / 60 = 17,
// and 10 gives 167. The cap of one hour, 216,000 jiffies, also keeps the multiplication by 1000
// within 32 bits.
uint32_t JiffiesToMs(uint32_t jiffies) {
    if (jiffies == 0) jiffies = 1;  // a step of no time would spin
    if (jiffies > 60u * 3600u) jiffies = 60u * 3600u;
    return (jiffies * 1000u + 30u) / 60u;
}

// A RIFF "ACON" file: "anih" header, optional "rate" and "seq " chunks and a
// LIST "fram" of "icon" chunks, each a whole ".cur" or ".ico" file.
bool ParseAni(const uint8_t* data, size_t size, Cursor& out, std::string* error) {
    if (size < 12) return Fail(error, "animated cursor cut short");
    // The size in the RIFF header counts from byte 8. It is used only if it fits the buffer;
    // otherwise the walk covers all the bytes given.
    const uint32_t riffSize = LoadU32Le(data + 4);
    size_t end = size;
    if (riffSize >= 4 && riffSize <= size - 8) end = 8 + riffSize;

    bool haveHeader = false;
    uint32_t frameCount = 0, stepCount = 0, defaultRate = 0, flags = 0;
    std::vector<uint32_t> rates, sequence;
    std::vector<CursorImage> frames;
    size_t totalPixels = 0;

    // Walks chunks in [pos, limit); LIST chunks are entered.
    struct Range {
        size_t pos, limit;
    };
    // The innermost open list is on top, and the walk starts past the 12 bytes of RIFF, size and
    // ACON. In each range pos never passes limit, so the subtractions below cannot wrap. Fewer
    // than 8 bytes left cannot hold a chunk header and end the range.
    std::vector<Range> stack{{12, end}};
    while (!stack.empty()) {
        Range& r = stack.back();
        if (r.limit - r.pos < 8) {
            stack.pop_back();
            continue;
        }
        const uint8_t* chunk = data + r.pos;
        const uint32_t length = LoadU32Le(chunk + 4);
        const size_t bodyPos = r.pos + 8;
        if (length > r.limit - bodyPos)
            return Fail(error, "animated cursor: chunk runs past the end");
        const uint8_t* body = data + bodyPos;
        // Chunks are padded to an even length.
        const size_t next = bodyPos + length + (length & 1);
        // The range is moved past this chunk before a list is pushed, because push_back may move
        // the stack's storage and leave r dangling. The clamp covers a last chunk whose padding
        // byte is absent.
        r.pos = next > r.limit ? r.limit : next;
        if (std::memcmp(chunk, "LIST", 4) == 0) {
            // The first 4 bytes of a list are its type, which is skipped without a check, so icon
            // chunks count in whichever list they stand.
            if (length >= 4) stack.push_back({bodyPos + 4, bodyPos + length});
            if (stack.size() > 8) return Fail(error, "animated cursor: lists nested too deep");
            continue;
        }
        if (std::memcmp(chunk, "anih", 4) == 0) {
            if (length < 36) return Fail(error, "animated cursor: header cut short");
            frameCount = LoadU32Le(body + 4);
            stepCount = LoadU32Le(body + 8);
            defaultRate = LoadU32Le(body + 28);
            flags = LoadU32Le(body + 32);
            haveHeader = true;
        } else if (std::memcmp(chunk, "rate", 4) == 0) {
            // Entries past kCursorMaxSteps are dropped without an error, here and in the sequence
            // below.
            for (size_t i = 0; i + 4 <= length && rates.size() < kCursorMaxSteps; i += 4) {
                rates.push_back(LoadU32Le(body + i));
            }
        } else if (std::memcmp(chunk, "seq ", 4) == 0) {
            for (size_t i = 0; i + 4 <= length && sequence.size() < kCursorMaxSteps; i += 4) {
                sequence.push_back(LoadU32Le(body + i));
            }
        } else if (std::memcmp(chunk, "icon", 4) == 0) {
            if (frames.size() >= kCursorMaxFrames)
                return Fail(error, "animated cursor: too many frames");
            CursorImage image;
            std::string why;
            if (!ParseIconFile(body, length, image, &why)) {
                return Fail(error,
                            "animated cursor frame " + std::to_string(frames.size()) + ": " + why);
            }
            // Added up frame by frame, so that a file of many large frames stops at the limit
            // instead of being decoded whole.
            totalPixels += image.pixels.size();
            if (totalPixels > kCursorMaxTotalPixels)
                return Fail(error, "animated cursor: frames too large in all");
            frames.push_back(std::move(image));
        }
    }
    if (!haveHeader) return Fail(error, "animated cursor without its header");
    // Bit 0 says that the frames are icon or cursor files, the only kind ParseIconFile can read.
    if (!(flags & 1)) return Fail(error, "animated cursor with raw frames is not supported");
    if (frames.empty()) return Fail(error, "animated cursor without frames");
    (void)frameCount;  // the frames present are what counts

    // Bit 1 says that a sequence is present. Without the bit or the chunk, the frames play once
    // each in file order.
    if (!(flags & 2) || sequence.empty()) {
        sequence.clear();
        for (uint32_t i = 0; i < frames.size(); ++i) sequence.push_back(i);
    }
    // The header's step count can only shorten the sequence: 10 entries with a count of 4 keep the
    // first 4, while a count of 20 changes nothing.
    if (stepCount > 0 && stepCount < sequence.size()) sequence.resize(stepCount);
    // CursorFrameAt indexes the frames with these values unchecked, so an index out of range must
    // be refused here.
    for (uint32_t& s : sequence) {
        if (s >= frames.size())
            return Fail(error, "animated cursor: sequence names a missing frame");
    }
    out.frames = std::move(frames);
    out.sequence = std::move(sequence);
    out.stepMs.clear();
    for (size_t i = 0; i < out.sequence.size(); ++i) {
        // Rates belong to steps, not to frames, so a frame shown twice may have two durations.
        // Steps past the end of the rate list use the header's default.
        out.stepMs.push_back(JiffiesToMs(i < rates.size() ? rates[i] : defaultRate));
    }
    out.animated = out.sequence.size() > 1;
    return true;
}

}  // namespace

bool CursorParse(const uint8_t* data, size_t size, Cursor& out, std::string* error) {
    // Cleared first, so a failed parse leaves an empty cursor, for which CursorFrameAt returns
    // null.
    out = Cursor{};
    if (!data || size == 0) return Fail(error, "empty cursor file");
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0) {
        if (std::memcmp(data + 8, "ACON", 4) != 0)
            return Fail(error, "RIFF file that is no animated cursor");
        // Parsed into a local and moved over only on success, so out never holds a half-read
        // animation.
        Cursor parsed;
        if (!ParseAni(data, size, parsed, error)) return false;
        out = std::move(parsed);
        return true;
    }
    CursorImage image;
    if (!ParseIconFile(data, size, image, error)) return false;
    out.frames.push_back(std::move(image));
    // A static cursor still gets one step, which keeps sequence and stepMs equal in length; its
    // time of 0 is not used.
    out.sequence = {0};
    out.stepMs = {0};
    out.animated = false;
    return true;
}

// The pointer leads into the cursor's own frames and holds only while they are left unchanged.
const CursorImage* CursorFrameAt(const Cursor& c, uint32_t elapsedMs) {
    if (c.frames.empty()) return nullptr;
    if (!c.animated || c.sequence.empty() || c.stepMs.size() != c.sequence.size()) {
        return &c.frames[0];
    }
    // Summed in 64 bits: 4096 steps of an hour each come to 14,745,600,000 ms, beyond 32 bits.
    uint64_t cycle = 0;
    for (uint32_t ms : c.stepMs) cycle += ms;
    if (cycle == 0) return &c.frames[c.sequence[0]];
    // The animation repeats. With steps of 100, 50 and 200 ms the cycle is 350; 480 ms leaves 130,
    // which is past the first step, and the remaining 30 falls within the second.
    uint64_t t = elapsedMs % cycle;
    for (size_t i = 0; i < c.sequence.size(); ++i) {
        if (t < c.stepMs[i]) return &c.frames[c.sequence[i]];
        t -= c.stepMs[i];
    }
    return &c.frames[c.sequence.back()];
}

}  // namespace vexa::platform
