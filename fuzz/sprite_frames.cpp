// Cell tables and frame lists as container files carry them: every
// character bound in every mode and stepped by many ticks, and the raw
// records as an explicit frame list.  Nothing may read outside the records,
// recurse without end or loop for ever.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/sprite.h"
#include "graphics/surface.h"

namespace {

// A frame tick of `ms`.  A broken list can leave a frame's time far below
// zero (a raw record's duration is any 32-bit number), so the time left
// stops at the lowest number instead of wrapping round to a long wait.
void Tick(vexa::Sprite& s, int32_t ms) {
    if (s.animationMode == 0 || s.animationMode == 1) return;
    const int64_t left = int64_t{s.remainingTime} - ms;
    s.remainingTime = static_cast<int32_t>(std::max<int64_t>(left, INT32_MIN));
    if (left < 1) vexa::SpriteAnimationAdvance(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const int32_t kModes[] = {0, 1, 2, 3, 4, 5, 6, 7, 102, 103, 104, 105, 106, 107, 8, -1};
    const int32_t mode = kModes[data[0] % (sizeof kModes / sizeof kModes[0])];
    const int32_t ms = data[1];
    data += 2;
    size -= 2;

    vexa::Surface surface;
    vexa::SurfaceCreate(surface, 16, 16, 32);
    vexa::SurfaceCharacterTableSet(surface.cells, data, size);
    const int32_t characters = surface.cells.CharacterCount();
    for (int32_t n = -1; n <= characters && n < 64; ++n) {
        vexa::Sprite s;
        if (!vexa::SpriteSet(s, &surface, n, 0, 0, mode, 1)) continue;
        for (int i = 0; i < 64; ++i) Tick(s, ms + i);
    }

    std::vector<vexa::FrameRecord> records(size / sizeof(vexa::FrameRecord));
    if (!records.empty()) std::memcpy(records.data(), data, records.size() * sizeof records[0]);
    vexa::Sprite s;
    vexa::SpriteSetFrames(s, &surface, 0, 0, records.data(), mode, 1,
                          static_cast<int32_t>(records.size()));
    for (int i = 0; i < 64; ++i) Tick(s, ms);
    vexa::Sprite copy;
    vexa::SpriteCopy(copy, s);
    vexa::SpriteRelease(s);
    vexa::SpriteRelease(copy);
    return 0;
}
