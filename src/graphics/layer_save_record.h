// A graphic layer inside the state image: a 304-byte header with the layer's
// settings, its file names, its sprites' strings and frame tables, and one
// 120-byte record per sprite table entry.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "graphics/graphic_layer.h"

namespace vexa {

inline constexpr uint32_t kLayerSaveHeaderSize = 304;
inline constexpr uint32_t kSpriteSaveRecordSize = 120;

// Appends the layer's record to `file` (positions absolute in it); nothing
// for a null file.  Call under the frame lock.
void GraphicLayerSaveDataWrite(GraphicLayer& layer, std::vector<uint8_t>* file);

// One sprite record read and checked.
struct SpriteSaved {
    std::array<uint8_t, kSpriteSaveRecordSize> bytes{};
    std::string string;
    bool hasString = false;
    std::vector<FrameRecord> frames;
};

// One layer record read and checked.
struct LayerSaved {
    std::array<uint8_t, kLayerSaveHeaderSize> header{};
    uint32_t headerKept = 0;  // bytes of the header the record held
    std::string imageName, alphaName;
    std::vector<SpriteSaved> sprites;  // kind-0 records left out
    int32_t Number() const;
    uint64_t Next() const;
};

// Reads the record at `at`; false when any of it lies outside `file`.
bool GraphicLayerSaveDataParse(std::span<const uint8_t> file, uint64_t at, LayerSaved* out);

// Restores the layer (made or found by the caller with the record's number)
// from a parsed record: picture, fields, colour effects and sprites.  Takes
// the frame lock around each change, never across a picture load.
void GraphicLayerSaveDataRead(GraphicLayer& layer, const LayerSaved& saved);

}  // namespace vexa
