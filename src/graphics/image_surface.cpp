// Decoded pictures into Surface planes, and a Surface back into a BMP.

#include <algorithm>
#include <cstring>

#include "graphics/image_decode.h"
#include "graphics/image_load.h"

namespace vexa {

namespace {

thread_local std::string t_lastError;

// After a failed alpha decode the Surface keeps its colour picture, but not a
// kind that promises an alpha plane it no longer has.
void DropAlpha(Surface& s) {
    std::vector<uint32_t>().swap(s.alpha);
    if (s.kind == kSurfaceAlpha || s.kind == kSurfaceAdditive || s.kind == kSurfaceSubtractive) {
        s.kind = SurfaceHasColor(s) ? kSurfaceColor : kSurfaceEmpty;
    }
    SurfaceTouch(s);
}

bool ColorFromDecoded(Surface& s, const DecodedImage& img) {
    if (!SurfaceCreate(s, img.width, img.height, 32)) {
        SurfaceRelease(s);
        return ImageFail("picture too large for a Surface");
    }
    std::copy(img.pixels.begin(), img.pixels.end(), s.color.begin());
    s.kind = kSurfaceColor;
    return true;
}

// The picture into the alpha plane at the top-left, clipped to the Surface.
bool AlphaFromDecoded(Surface& s, const DecodedImage& img) {
    // An alpha plane says how much of a picture shows; without the picture
    // the Surface would claim kind 2 with nothing to draw.
    if (!SurfaceHasColor(s)) {
        DropAlpha(s);
        return ImageFail("alpha image for a Surface without a picture");
    }
    if (!SurfaceAlphaCreate(s)) {
        DropAlpha(s);
        return ImageFail("the Surface has no size for an alpha plane");
    }
    const int32_t w = std::min(s.width, img.width);
    const int32_t h = std::min(s.height, img.height);
    for (int32_t y = 0; y < h; ++y) {  // picture rows from the top
        const uint32_t* src =
            img.pixels.data() + static_cast<size_t>(img.height - 1 - y) * img.width;
        uint32_t* dst = s.alpha.data() + static_cast<size_t>(s.height - 1 - y) * s.width;
        std::copy(src, src + w, dst);
    }
    s.kind = kSurfaceAlpha;
    SurfaceTouch(s);
    return true;
}

}  // namespace

ImageForm ImageFormOf(const uint8_t* data, size_t size) {
    if (data == nullptr) return ImageForm::Unknown;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return ImageForm::Bmp;
    if (size >= 3 && data[0] == 'V' && data[1] == 'X' && data[2] == 'G') return ImageForm::Vxg;
    if (size >= 4 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G') return ImageForm::Png;
    if (size >= 4 && data[1] == 'G' && data[2] == 'N' && data[3] == 'P') return ImageForm::Gnp;
    return ImageForm::Unknown;
}

bool ImageFail(const std::string& reason) {
    t_lastError = reason;
    return false;
}

void ImageClearError() {
    t_lastError.clear();
}

const std::string& ImageLastError() {
    return t_lastError;
}

bool SurfaceLoadBmp(Surface& s, const uint8_t* data, size_t size) {
    SurfaceRelease(s);
    DecodedImage img;
    if (!BmpDecode(data, size, img)) return false;
    return ColorFromDecoded(s, img);
}

bool SurfaceLoadPng(Surface& s, const uint8_t* data, size_t size) {
    SurfaceRelease(s);
    DecodedImage img;
    if (!PngDecode(data, size, img)) return false;
    if (!ColorFromDecoded(s, img)) return false;
    if (img.hasAlpha) {
        if (!SurfaceAlphaCreate(s)) {
            SurfaceRelease(s);
            return ImageFail("no memory for the alpha plane");
        }
        // The plane says how much does not show: 255 - opacity in every channel.
        for (size_t i = 0; i < img.opacity.size(); ++i) {
            const uint32_t t = 255u - img.opacity[i];
            s.alpha[i] = (t << 16) | (t << 8) | t;
        }
        s.kind = kSurfaceAlpha;
    }
    return true;
}

bool SurfaceAlphaLoadBmp(Surface& s, const uint8_t* data, size_t size) {
    DecodedImage img;
    if (!BmpDecode(data, size, img)) {
        DropAlpha(s);
        return false;
    }
    return AlphaFromDecoded(s, img);
}

bool SurfaceAlphaLoadPng(Surface& s, const uint8_t* data, size_t size) {
    DecodedImage img;
    if (!PngDecode(data, size, img)) {
        DropAlpha(s);
        return false;
    }
    return AlphaFromDecoded(s, img);
}

bool SurfaceLoadFromMemory(Surface& s, const uint8_t* data, size_t size) {
    ImageClearError();
    SurfaceRelease(s);
    // The cell table is not touched: only a container load that succeeds
    // replaces it, so a plain picture or a failed load keeps the last one.
    if (data == nullptr || size < 2) return ImageFail("file too short to be a picture");
    bool ok;
    switch (ImageFormOf(data, size)) {
        case ImageForm::Bmp:
            ok = SurfaceLoadBmp(s, data, size);
            break;
        case ImageForm::Vxg:
            ok = SurfaceLoadVxg(s, data, size);
            break;
        case ImageForm::Png:
            ok = SurfaceLoadPng(s, data, size);
            break;
        default:
            return ImageFail("unknown picture format");  // "GNP" only inside a container
    }
    if (!ok) SurfaceRelease(s);
    return ok;
}

bool SurfaceSaveBmp(const Surface& s, std::vector<uint8_t>& out) {
    out.clear();
    if (!SurfaceHasColor(s)) return false;
    const size_t rowSize = (static_cast<size_t>(s.width) * 3 + 3) & ~size_t{3};
    const size_t total = 54 + rowSize * static_cast<size_t>(s.height);
    if (total > 0xFFFFFFFFu) return false;
    out.assign(total, 0);
    auto put16 = [&](size_t at, uint32_t v) {
        out[at] = static_cast<uint8_t>(v);
        out[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, static_cast<uint32_t>(total));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(s.width));
    put32(22, static_cast<uint32_t>(s.height));
    put16(26, 1);
    put16(28, 24);
    for (int32_t row = 0; row < s.height; ++row) {  // memory rows: bottom first, as BMP
        const uint32_t* src = s.color.data() + static_cast<size_t>(row) * s.width;
        uint8_t* dst = out.data() + 54 + rowSize * static_cast<size_t>(row);
        for (int32_t x = 0; x < s.width; ++x) {
            dst[x * 3] = static_cast<uint8_t>(src[x]);
            dst[x * 3 + 1] = static_cast<uint8_t>(src[x] >> 8);
            dst[x * 3 + 2] = static_cast<uint8_t>(src[x] >> 16);
        }
    }
    return true;
}

void SurfaceSwap(Surface& a, Surface& b) {
    std::swap(a.kind, b.kind);
    a.color.swap(b.color);
    a.alpha.swap(b.alpha);
    std::swap(a.drawMode, b.drawMode);
    std::swap(a.depth, b.depth);
    std::swap(a.height, b.height);
    std::swap(a.width, b.width);
    a.fileName.swap(b.fileName);
    a.alphaFileName.swap(b.alphaFileName);
    std::swap(a.cells, b.cells);
    a.tiles.swap(b.tiles);
    // A one-byte alpha copy goes with neither: left behind, it would hold the
    // memory of a plane the Surface no longer has; taken along, it could meet
    // a change count it was not made at (the counts stay where they are).
    a.greyAlpha = SurfaceGreyAlpha{};
    b.greyAlpha = SurfaceGreyAlpha{};
    SurfaceTouch(a);
    SurfaceTouch(b);
}

}  // namespace vexa
