// Font slots and text rendering.  Every character or string shown on a layer
// is a text Sprite with its own picture: a colour plane filled with the text
// colour and an alpha plane holding the glyph shapes (black = opaque).
//
// The sixteen slots each hold a font description, a drawing canvas, and the
// pitch and line height that text placement uses.  The antialiased effects
// draw the glyphs at four times the size with a two-level rasteriser and
// reduce every 4x4 block to one pixel, which gives the 17 grey levels text
// has always had here.
//
// Rendering runs on the game thread only (placement, refresh, the save-slot
// display, choices); the canvases have no lock of their own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/font_record.h"
#include "graphics/sprite.h"
#include "graphics/surface.h"

namespace vexa {

namespace platform {
struct Font;
}
struct SystemData;

constexpr int32_t kFontSlotCount = 16;
constexpr uint8_t kShiftJisCharset = 128;
// The extent measurement works on at most this many bytes of a text.
constexpr size_t kFontExtentCapacity = 1023;

enum TextEffect : int32_t {
    kTextEffectPlain = 1,
    kTextEffectAntialias = 2,
    kTextEffectShadow = 3,
    kTextEffectBorder = 4,
    kTextEffectDoubleBorder = 5,
};

// The font description: the Win32 LOGFONT fields, as the system file keeps
// them.  The width is that of a full-width character; the face name is the
// game's own (CP932), kept as given.
using LogFont = StoredLogFont;

struct FontSlot {
    Surface canvas;  // where glyphs are drawn before they are reduced or copied
    LogFont font;
    std::shared_ptr<platform::Font> currentFont;  // the font of the drawing in progress
    std::string fontKey;                          // what currentFont was made for
    int32_t factor = 2;                           // supersampling of the last drawing: 4 or 1
    int32_t fixedWidth = 24;       // pitch of a full-width character; below 1: proportional
    int32_t characterHeight = 24;  // line height
    bool prepared = false;         // canvas made on first use
};

// The process-wide table (built on first use).
std::array<FontSlot, kFontSlotCount>& FontSlotTable();
// Slot `index`, or null outside 0..15.
FontSlot* FontSlotGet(int32_t index);
// `index` when it names a slot; otherwise 0, said on standard error (slot
// numbers reach here from scripts unchecked).
int32_t FontSlotIndexOrFirst(int32_t index);

// Defaults: height 24, Shift-JIS character set, factor 2, pitch 24, line
// height 24, no face name (the platform picks a Japanese face).
void FontSlotInit(FontSlot& slot);
void FontSlotDestroy(FontSlot& slot);
// The canvas becomes a new width x height picture.  False when it cannot be
// made (a zero or huge size); the slot is still usable, since every drawing
// makes the canvas it needs.
bool FontSlotResize(FontSlot& slot, int32_t width, int32_t height);
// Sizes the canvas for the description (factor x height).
bool FontSlotCreate(FontSlot& slot);
// Sets the description, the pitch and the line height, and prepares the
// canvas (what the default-font command does).
bool FontSlotFontSet(FontSlot& slot, const LogFont& font, int32_t fixedWidth,
                     int32_t characterHeight);

// The slots' fonts, pitches and line heights as the system file keeps them
// (SystemData::fontRecords), and back: a record whose height is 0 leaves
// its slot as it is.
std::array<StoredFontRecord, kFontSlotCount> FontSlotRecordsGet();
void FontSlotRecordsApply(const std::array<StoredFontRecord, kFontSlotCount>& records);

// The extent of `text` without its "@m(...)" / "@r(...)" markup: fixed slots
// measure pitch x bytes / 2 by line height, proportional ones measure the
// font.  Only the first 1023 bytes count.  False for an empty or null text.
bool FontTextExtentGet(FontSlot& slot, const char* text, int32_t& width, int32_t& height);

// Renders `text` into a new picture owned by the sprite (the old one is
// dropped), by the sprite's colour, effect, shadow and border colours.
// `settings` gives the default effect, colours and thicknesses and the
// colour references (the layer list's; null: the defaults).  False for an
// empty text, which renders nothing and leaves the sprite's picture as it
// was, and, with the sprite left without a picture, when the picture cannot
// be made.
bool FontTextDraw(FontSlot& slot, Sprite& sprite, const char* text,
                  const SystemData* settings = nullptr);
bool FontCharDraw(FontSlot& slot, Sprite& sprite, const SystemData* settings = nullptr);
bool FontStringDraw(FontSlot& slot, Sprite& sprite, const SystemData* settings = nullptr);
// The same on slot `index`; an index outside 0..15 draws with slot 0 and
// says so on standard error.
bool FontSlotCharDraw(int32_t index, Sprite& sprite, const SystemData* settings = nullptr);
bool FontSlotStringDraw(int32_t index, Sprite& sprite, const SystemData* settings = nullptr);

// 4x4 box reduction of the colour planes (both bottom-up): each byte of a
// destination pixel is the floor of the mean of that byte over its block.
bool SurfaceReduceQuarter(Surface& destination, const Surface& source);

// The colour a script colour stands for: above 0xFFFFFF the GlobalFlag
// named by its low 24 bits; an index outside the flags (0xFFFFFFFF among
// them) gives black and a line on standard error.  The result is always
// 0x00BBGGRR.
uint32_t TextColorResolve(uint32_t color, const SystemData& data);

}  // namespace vexa
