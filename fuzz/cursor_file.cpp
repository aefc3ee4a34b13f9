// Arbitrary bytes as a cursor file (".cur", ".ico" or ".ani"): the parser must
// never crash or read outside the bytes, and what it accepts must hold
// together (pixels for every image, hot spots inside, steps naming frames).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/cursor.h"

namespace {

void Fail(const char* what) {
    std::fprintf(stderr, "cursor: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vexa::platform::Cursor cursor;
    std::string why;
    if (!vexa::platform::CursorParse(data, size, cursor, &why)) {
        if (why.empty()) Fail("refused without a reason");
        if (!cursor.frames.empty()) Fail("refused but left frames");
        return 0;
    }
    if (cursor.frames.empty()) Fail("accepted without frames");
    for (const auto& f : cursor.frames) {
        if (f.width < 1 || f.height < 1 || f.width > vexa::platform::kCursorMaxSide ||
            f.height > vexa::platform::kCursorMaxSide) {
            Fail("impossible image size");
        }
        if (f.pixels.size() != static_cast<size_t>(f.width) * f.height)
            Fail("pixels do not fit the size");
        if (f.hotX < 0 || f.hotY < 0 || f.hotX >= f.width || f.hotY >= f.height)
            Fail("hot spot outside");
    }
    if (cursor.sequence.empty() || cursor.sequence.size() != cursor.stepMs.size())
        Fail("steps do not match");
    for (uint32_t s : cursor.sequence) {
        if (s >= cursor.frames.size()) Fail("step names a missing frame");
    }
    for (uint32_t t : {0u, 1u, 999u, 123456u}) {
        if (!vexa::platform::CursorFrameAt(cursor, t)) Fail("no frame at a time");
    }
    return 0;
}
