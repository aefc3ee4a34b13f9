// The ".vxg" graphic container: "VXG", a kind (2 = colour key), a header
// size, and offset/size pairs for a colour image, an alpha image (each a
// whole BMP or PNG file; "GNP" stands for "PNG" in bytes 1-3) and a table of
// 32-byte frame records.  Every pair is checked against the file before use.

#include <cstring>
#include <vector>

#include "graphics/image_decode.h"
#include "graphics/image_load.h"

namespace vexa {

namespace {

constexpr size_t kHeaderMax = 64;

struct Section {
    uint32_t offset = 0;
    uint32_t size = 0;
};

// Decodes one embedded image with `bmp` or `png`; a "GNP" image is decoded
// from a private copy whose signature reads "PNG" again.  Any other
// signature (a container inside a container too) is no image: true, and the
// Surface is left as it is.
template <class BmpFn, class PngFn>
bool DecodeSection(Surface& s, const uint8_t* p, size_t size, BmpFn bmp, PngFn png) {
    switch (ImageFormOf(p, size)) {
        case ImageForm::Bmp:
            return bmp(s, p, size);
        case ImageForm::Png:
            return png(s, p, size);
        case ImageForm::Gnp: {
            std::vector<uint8_t> copy(p, p + size);
            copy[1] = 'P';
            copy[2] = 'N';
            copy[3] = 'G';
            return png(s, copy.data(), copy.size());
        }
        default:
            return true;
    }
}

}  // namespace

// The cell table is replaced only when the whole container decodes; a
// failed load leaves it as it was.
bool SurfaceLoadVxg(Surface& s, const uint8_t* data, size_t size) {
    SurfaceRelease(s);
    if (data == nullptr || size < 12) return ImageFail("container shorter than its header");
    // The header is the first min(header size, 64) bytes; fields beyond it
    // read as 0.
    const size_t headerSize = std::min<size_t>(ReadU32(data + 8), kHeaderMax);
    if (headerSize > size) return ImageFail("container header beyond the end of the file");
    uint8_t header[kHeaderMax] = {};
    std::memcpy(header, data, headerSize);
    const uint16_t kind = ReadU16(header + 6);
    Section colour{ReadU32(header + 40), ReadU32(header + 44)};
    Section alpha{ReadU32(header + 48), ReadU32(header + 52)};
    Section cells{ReadU32(header + 56), ReadU32(header + 60)};
    for (const Section* sec : {&colour, &alpha, &cells}) {
        if (sec->size != 0 && (sec->offset > size || sec->size > size - sec->offset)) {
            return ImageFail("container section outside the file");
        }
    }

    auto fail = [&s]() {
        SurfaceRelease(s);
        return false;
    };

    if (colour.size != 0 &&
        !DecodeSection(s, data + colour.offset, colour.size, SurfaceLoadBmp, SurfaceLoadPng)) {
        return fail();
    }
    if (alpha.size != 0) {
        if (!SurfaceHasColor(s)) {
            ImageFail("container alpha image without a colour image");
            return fail();
        }
        if (!DecodeSection(s, data + alpha.offset, alpha.size, SurfaceAlphaLoadBmp,
                           SurfaceAlphaLoadPng)) {
            return fail();
        }
    }
    CharacterTable table;
    if (cells.size != 0) {
        if (!SurfaceCharacterTableSet(table, data + cells.offset, cells.size)) return fail();
    }
    s.cells = std::move(table);
    if (kind == 2 && SurfaceHasColor(s)) s.kind = kSurfaceColorKey;
    return true;
}

}  // namespace vexa
