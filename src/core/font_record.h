// The font records that the settings keep and the font slots are made
// from; a header of its own so that the fonts need not see the settings.
#pragma once

#include <array>
#include <cstdint>

namespace vexa {

inline constexpr int32_t kFontRecordCount = 16;

// The font of one font slot as the system file keeps it: the Win32 ANSI
// LOGFONT fields (60 bytes on disk) and the two slot values that follow it.
struct StoredLogFont {
    int32_t height = 0;
    int32_t width = 0;
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = 0;
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strikeOut = 0;
    uint8_t charSet = 0;
    uint8_t outPrecision = 0;
    uint8_t clipPrecision = 0;
    uint8_t quality = 0;
    uint8_t pitchAndFamily = 0;
    std::array<char, 32> faceName{};  // always NUL-terminated in memory
};

struct StoredFontRecord {
    StoredLogFont logFont;
    uint32_t fixedCharacterWidth = 0;
    uint32_t characterHeight = 0;
};

}  // namespace vexa
