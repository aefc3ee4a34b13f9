// The save slot display: save and load screens built in script draw each
// slot onto a graphic layer as its thumbnail, the date the slot was written
// and two text lines (the index text or window caption, and the comment).
// The settings choose which of them are drawn, where, and in which font,
// effect and colour.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "graphics/surface.h"
#include "script/command_table.h"
#include "script/script_engine.h"

namespace vexa {

// Which parts of a slot are drawn.
enum SaveDisplayPart : int32_t {
    kSaveDisplayThumbnail = 1,
    kSaveDisplayDate = 2,
    kSaveDisplayComment1 = 4,
    kSaveDisplayComment2 = 8,
};

inline constexpr char kSaveDisplayDateFormat[] = "%4.4d/%2.2d/%2.2d %2.2d:%2.2d";
inline constexpr size_t kSaveDisplaySelectorMax = 16;
// The comment and the Comment1 text are read into buffers of this size.
inline constexpr size_t kSaveDisplayTextBuffer = 256;
// The longest date text.
inline constexpr size_t kSaveDisplayDateMax = 255;

// The display settings.  The thumbnail's size lives with the slot files
// (SaveSlotState), since every save writes its thumbnail at that size.
struct SaveDisplayState : SubsystemState {
    int32_t font = 9;
    int32_t effect = 2;
    uint32_t color = 0x303030;
    int32_t parts =
        kSaveDisplayThumbnail | kSaveDisplayDate | kSaveDisplayComment1 | kSaveDisplayComment2;
    int32_t thumbnailX = 5;
    int32_t thumbnailY = 5;
    int32_t dateX = 140;
    int32_t dateY = 5;
    std::string dateFormat = kSaveDisplayDateFormat;
    std::array<int32_t, kSaveDisplaySelectorMax> dateSelectors{1, 3, 4, 12, 13};
    int32_t comment1X = 140;
    int32_t comment1Y = 25;
    int32_t comment1Font = -1;  // negative: the base font
    int32_t comment1Effect = -1;
    uint32_t comment1Color = 0xFFFFFFFFu;  // exactly this: the base colour
    int32_t comment2X = 140;
    int32_t comment2Y = 45;
    SurfaceRect comment2Clip;  // all zero: the comment is one unwrapped string
    int32_t comment2Font = -1;
    int32_t comment2Effect = -1;
    uint32_t comment2Color = 0xFFFFFFFFu;
};
inline SaveDisplayState& SaveDisplayStateOf(ScriptEngine& engine) {
    return engine.State<SaveDisplayState>();
}

// The date of a slot file's local last-write time (100 ns units since 1601)
// printed with the format, one value per selector of the list up to its
// first 0.  Only integer conversions take a value; any other conversion is
// copied as it stands, so a format from a script cannot read what is not
// there.  Empty when the time gives no calendar date.  At most 255 bytes.
std::string SaveDisplayDateText(uint64_t localFileTime, const std::string& format,
                                std::span<const int32_t> selectors);

// Draws slot `slot` onto layer `layer` (made anew) and moves the layer to
// (x, y).  False, the layer untouched, when the slot's file cannot be read
// or the engine has no layer list.  A file that reads is drawn with what
// it holds, whatever its header says, as the save menu lists it.
bool GraphicCreateSaveData(ScriptEngine& engine, int32_t layer, int32_t slot, int32_t x, int32_t y);

// `GraphicCreateSaveData` and the `SaveDataDisplaySetTo*` commands.
std::span<const CommandBinding> SaveDisplayCommands();

}  // namespace vexa
