// Fonts: handles made from a font description (face, height, width, weight,
// italic), text measurement and two-level glyph drawing into 32-bit pixel
// buffers, and the list of installed Japanese faces.  Built on FreeType and
// fontconfig.
//
// Face names arrive as the game gives them, in CP932 ("ＭＳ ゴシック",
// "ＭＳ 明朝").  Fontconfig does not know those names, so the face is asked
// for with the Japanese language set, and a name that speaks of Mincho
// (明朝, "Mincho", "serif") prefers the installed serif face, any other the
// sans-serif one; a name with the full-width "Ｐ" of the proportional faces
// prefers the proportional variant.  Fallback, when the chosen file cannot
// be opened: whatever fontconfig matches for "sans-serif:lang=ja" (IPAGothic
// here); when that cannot be opened either, no font (FontCreate says so).
// The handle keeps the name the game gave (for everything the game reads
// back) beside the file actually used.
//
// Metrics follow the original's font model: a positive height is the cell
// height (ascent + descent), a negative one the em size; a width other than
// 0 is the average width of a half-width character (the em width is twice
// it); weights of 600 and above are bold (synthesised when the face has no
// bold), italic is synthesised by a shear when the face has none.  The text
// cell is `ascent + descent` high; a text's extent is the sum of its
// advances by that height.
//
// Thread safety: FreeType is not safe across threads, so every operation
// here runs under one process-wide lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::platform {

struct FontDescription {
    int32_t height = 24;  // > 0 cell height, < 0 em size, 0 default (16)
    int32_t width = 0;    // average half-width advance, 0 = natural
    int32_t weight = 0;   // 0 and 400 normal, 700 bold
    bool italic = false;
    std::string faceName;  // CP932, as the game gave it; may be empty
};

struct Font;  // opaque
using FontHandle = std::shared_ptr<Font>;

// Null only when no font at all can be opened (and says why on stderr).
FontHandle FontCreate(const FontDescription& description);

// The name the game asked for (CP932), and the family and file used.
const std::string& FontRequestedFace(const Font& font);
std::string FontFamilyUsed(const Font& font);  // UTF-8
std::string FontFileUsed(const Font& font);
// Whether fontconfig found a face of the requested name itself (not only a
// fallback by language and style).
bool FontFaceMatchedByName(const Font& font);

// Cell metrics in pixels.
int32_t FontAscent(const Font& font);
int32_t FontCellHeight(const Font& font);

// Width (sum of advances) and height (cell height) of a CP932 text.  A lone
// lead byte at the end counts as one byte (drawn as the replacement glyph).
void FontTextExtent(Font& font, std::string_view cp932, int32_t& width, int32_t& height);

// A 32-bit pixel buffer seen as a picture: `pixels` is the first word in
// memory, rows `stride` words apart; with `bottomUp` the first row in memory
// is the picture's bottom row.
struct PixelView {
    uint32_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    bool bottomUp = true;
};

// Draws a CP932 text with the top-left of its cell at (x, y) (picture
// coordinates, y down): when `opaque`, the cell box (extent) is first filled
// with `background`; then every pixel the two-level rasteriser sets becomes
// `color`.  Pixels are 0x00RRGGBB words; everything is clipped to the view.
void FontTextDraw(Font& font, std::string_view cp932, const PixelView& view, int32_t x, int32_t y,
                  uint32_t color, bool opaque, uint32_t background);

// Families of the installed faces that cover Japanese, in CP932, sorted,
// each once (the font menu lists them).
std::vector<std::string> FontEnumerate();

}  // namespace vexa::platform
