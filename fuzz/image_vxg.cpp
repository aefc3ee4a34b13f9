// The container reader on arbitrary bytes, through the signature dispatch
// (so plain BMP and PNG inputs are covered too).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "graphics/image_load.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vexa::Surface s;
    const bool ok = vexa::SurfaceLoadFromMemory(s, data, size);
    if (!ok && (s.kind != vexa::kSurfaceEmpty || !s.color.empty() || !s.alpha.empty() ||
                s.cells.RecordCount() != 0)) {
        std::abort();
    }
    if ((s.kind == vexa::kSurfaceAlpha) && !vexa::SurfaceHasAlpha(s)) std::abort();
    for (int32_t c = 0; c < s.cells.CharacterCount(); ++c) {
        const int32_t first = s.cells.firstRecord[c], count = s.cells.recordCount[c];
        if (first < 0 || count < 1 || first + count > s.cells.RecordCount()) std::abort();
    }
    return 0;
}
