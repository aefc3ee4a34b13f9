// Pictures written to files through the toolkit (the frame dump of tests).
#pragma once

#include <cstdint>
#include <string>

namespace vexa::platform {

// Writes width x height pixels 0x00RRGGBB given in bottom-up rows as a PNG
// file at the native path.  False when it cannot be written.
bool ImageWritePng(const std::string& path, const uint32_t* bottomUp, int32_t width,
                   int32_t height);

}  // namespace vexa::platform
