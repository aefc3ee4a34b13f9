// BMP decoder on arbitrary bytes: it must refuse or decode, never read
// outside the input, and a refusal leaves the Surface empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "graphics/image_load.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vexa::Surface s;
    const bool ok = vexa::SurfaceLoadBmp(s, data, size);
    if (!ok && (s.kind != vexa::kSurfaceEmpty || !s.color.empty())) std::abort();
    if (ok && !vexa::SurfaceHasColor(s)) std::abort();
    // The same bytes as an alpha image over a small picture.
    vexa::Surface a;
    if (vexa::SurfaceCreate(a, 7, 5, 32)) {
        const bool alphaOk = vexa::SurfaceAlphaLoadBmp(a, data, size);
        if (alphaOk != vexa::SurfaceHasAlpha(a)) std::abort();
    }
    return 0;
}
