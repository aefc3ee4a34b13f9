// PNG decoder on arbitrary bytes (libpng behind our memory reader).  The
// chunk checksums of the input are set right first, so that mutations reach
// the decoder instead of stopping at the first checksum; every other way
// the input can be wrong stays.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "graphics/image_load.h"

namespace {

void FixChecksums(std::vector<uint8_t>& b) {
    size_t at = 8;
    while (at + 12 <= b.size()) {
        const uint32_t length = (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) |
                                (uint32_t{b[at + 2]} << 8) | b[at + 3];
        if (length > b.size() - at - 12) break;
        const uint32_t crc =
            static_cast<uint32_t>(crc32(0, b.data() + at + 4, static_cast<uInt>(length + 4)));
        uint8_t* p = b.data() + at + 8 + length;
        p[0] = static_cast<uint8_t>(crc >> 24);
        p[1] = static_cast<uint8_t>(crc >> 16);
        p[2] = static_cast<uint8_t>(crc >> 8);
        p[3] = static_cast<uint8_t>(crc);
        at += 12 + length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    FixChecksums(bytes);
    vexa::Surface s;
    const bool ok = vexa::SurfaceLoadPng(s, bytes.data(), bytes.size());
    if (!ok && (s.kind != vexa::kSurfaceEmpty || !s.color.empty() || !s.alpha.empty()))
        std::abort();
    if (ok && !vexa::SurfaceHasColor(s)) std::abort();
    if (ok && s.kind == vexa::kSurfaceAlpha && !vexa::SurfaceHasAlpha(s)) std::abort();
    // The alpha loader over a small picture takes the same decoder.
    vexa::Surface a;
    if (vexa::SurfaceCreate(a, 5, 3, 32)) {
        const bool alphaOk = vexa::SurfaceAlphaLoadPng(a, bytes.data(), bytes.size());
        if (alphaOk != vexa::SurfaceHasAlpha(a)) std::abort();
    }
    return 0;
}
