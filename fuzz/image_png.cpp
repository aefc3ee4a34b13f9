// PNG decoder on arbitrary bytes (libpng behind our memory reader).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "graphics/image_load.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vexa::Surface s;
    const bool ok = vexa::SurfaceLoadPng(s, data, size);
    if (!ok && (s.kind != vexa::kSurfaceEmpty || !s.color.empty() || !s.alpha.empty())) std::abort();
    if (ok && !vexa::SurfaceHasColor(s)) std::abort();
    if (ok && s.kind == vexa::kSurfaceAlpha && !vexa::SurfaceHasAlpha(s)) std::abort();
    return 0;
}
