// Cursor files (".cur" static cursors, ".ani" animated ones) read into plain
// images with hot spots, and frames with display rates for animated ones.
// The window layer turns a Cursor into the toolkit's cursor; nothing here
// depends on the toolkit's types.
//
// The bytes come from game archives, script strings and save files, so the
// reader trusts none of them: every size, offset and count is checked against
// the bytes at hand, and sizes are bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vexa::platform {

// Largest cursor image accepted (the format's own limit).
inline constexpr int32_t kCursorMaxSide = 256;
// Frames of one animated cursor and steps of its sequence accepted.
inline constexpr size_t kCursorMaxFrames = 512;
inline constexpr size_t kCursorMaxSteps = 4096;
// Pixels of all frames of one cursor together (32 MB of images).
inline constexpr size_t kCursorMaxTotalPixels = size_t{8} << 20;

struct CursorImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t hotX = 0;  // within 0..width-1
    int32_t hotY = 0;  // within 0..height-1
    // Top-down rows of 0xAARRGGBB pixels, not premultiplied.
    std::vector<uint32_t> pixels;
};

struct Cursor {
    std::vector<CursorImage> frames;  // one for a static cursor
    // Display order as indices into `frames`, and each step's time in ms
    // (same length as `sequence`; at least one step).
    std::vector<uint32_t> sequence;
    std::vector<uint32_t> stepMs;
    bool animated = false;
};

// Reads a ".cur" (or ".ico") or ".ani" file from memory, told apart by their
// contents.  False with a reason in `error` when the bytes are no valid cursor.
bool CursorParse(const uint8_t* data, size_t size, Cursor& out, std::string* error);

// The frame shown `elapsedMs` after the animation started (the first frame
// of a static cursor).  Null for an empty cursor.
const CursorImage* CursorFrameAt(const Cursor& cursor, uint32_t elapsedMs);

}  // namespace vexa::platform
