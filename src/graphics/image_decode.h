// Decoders shared by the image loaders: each turns file bytes into a picture
// of its own size, checked against the bytes it was given, before anything
// of a Surface is touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vexa {

struct DecodedImage {
    int32_t width = 0;
    int32_t height = 0;
    // width * height pixels 0x00RRGGBB, bottom row first (the Surface layout).
    std::vector<uint32_t> pixels;
    // With `hasAlpha`: one opacity byte per pixel (255 = opaque), same order.
    bool hasAlpha = false;
    std::vector<uint8_t> opacity;
};

// What the first bytes of a picture file say it is: "BM", "VXG", or "PNG"
// in bytes 1-3; "GNP" there is the container's way of storing a PNG.
enum class ImageForm { Unknown, Bmp, Vxg, Png, Gnp };
ImageForm ImageFormOf(const uint8_t* data, size_t size);

bool BmpDecode(const uint8_t* data, size_t size, DecodedImage& out);
bool PngDecode(const uint8_t* data, size_t size, DecodedImage& out);

// Records why the current decode failed (ImageLastError); always false.
bool ImageFail(const std::string& reason);
void ImageClearError();

inline uint16_t ReadU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t ReadI32(const uint8_t* p) {
    return static_cast<int32_t>(ReadU32(p));
}

}  // namespace vexa
