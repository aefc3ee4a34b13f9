// Font slots, text extents and text rendering with the text effects.

#include "graphics/font_slot.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/system_data.h"
#include "graphics/graphic_layer.h"
#include "platform/fonts.h"
#include "platform/sjis.h"

namespace vexa {

namespace {

// v x factor (/ 2), held to the i32 range: the description comes from the
// system file and from scripts.
int32_t Scaled(int32_t v, int32_t factor, int32_t divisor = 1) {
    const int64_t r = int64_t{v} * factor / divisor;
    return static_cast<int32_t>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

platform::FontDescription Describe(const LogFont& font, int32_t factor, bool halfWidth) {
    platform::FontDescription d;
    d.height = Scaled(font.height, factor);
    // The description's width is that of a full-width character; the
    // platform takes the average (half-width) one.
    d.width = Scaled(font.width, factor, halfWidth ? 2 : 1);
    d.weight = font.weight;
    d.italic = font.italic != 0;
    const size_t n = strnlen(font.faceName.data(), font.faceName.size());
    d.faceName.assign(font.faceName.data(), n);
    return d;
}

// The slot keeps the font of its last drawing while the description and
// factor stay the same, so a line of text does not open a font per glyph.
platform::Font* SlotFont(FontSlot& slot, const platform::FontDescription& d) {
    const std::string key = std::to_string(d.height) + "/" + std::to_string(d.width) + "/" +
                            std::to_string(d.weight) + "/" + (d.italic ? "i" : "r") + "/" +
                            d.faceName;
    if (!slot.currentFont || slot.fontKey != key) {
        slot.currentFont = platform::FontCreate(d);
        slot.fontKey = key;
    }
    return slot.currentFont.get();
}

// Copies `text` without its "@m(...)" and "@r(...)" markup, at most
// kFontExtentCapacity bytes and never splitting a character.
std::string WithoutMarkup(const char* text) {
    std::string out;
    const size_t n = std::strlen(text);
    size_t i = 0;
    while (i < n) {
        if (text[i] == '@' && i + 1 < n && (text[i + 1] == 'm' || text[i + 1] == 'r')) {
            i += 2;
            if (i < n && text[i] == '(') {
                while (i < n && text[i] != ')') i += platform::CharLength(text, i, n);
                if (i < n) ++i;  // the ')'
            }
            continue;
        }
        const size_t len = platform::CharLength(text, i, n);
        if (out.size() + len > kFontExtentCapacity) break;
        out.append(text + i, len);
        i += len;
    }
    return out;
}

platform::PixelView ViewOf(Surface& s) {
    platform::PixelView v;
    if (!SurfaceHasColor(s)) return v;
    v.pixels = s.color.data();
    v.width = s.width;
    v.height = s.height;
    v.stride = s.width;
    v.bottomUp = true;
    return v;
}

void Fill(Surface& s, uint32_t pixel) {
    std::fill(s.color.begin(), s.color.end(), pixel);
}

// 4x4 reduction of plane `src` (sw x sh) into plane `dst` (dw x dh), both
// bottom-up, so both start at the picture's bottom row.
void ReducePlane(std::vector<uint32_t>& dst, int32_t dw, int32_t dh,
                 const std::vector<uint32_t>& src, int32_t sw, int32_t sh) {
    const int32_t rows = std::min(dh, sh / 4);
    const int32_t cols = std::min(dw, sw / 4);
    for (int32_t k = 0; k < rows; ++k) {
        for (int32_t c = 0; c < cols; ++c) {
            uint32_t sum[4] = {0, 0, 0, 0};
            for (int32_t r = 0; r < 4; ++r) {
                const uint32_t* p = &src[static_cast<size_t>(4 * k + r) * sw + 4 * c];
                for (int32_t q = 0; q < 4; ++q)
                    for (int b = 0; b < 4; ++b) sum[b] += (p[q] >> (8 * b)) & 0xFF;
            }
            uint32_t out = 0;
            for (int b = 0; b < 4; ++b) out |= (sum[b] / 16) << (8 * b);
            dst[static_cast<size_t>(k) * dw + c] = out;
        }
    }
}

// Makes the slot's canvas exactly w x h (re-made only when it differs).
bool CanvasExactly(FontSlot& slot, int32_t w, int32_t h) {
    if (slot.canvas.width == w && slot.canvas.height == h && SurfaceHasColor(slot.canvas))
        return true;
    return FontSlotResize(slot, w, h);
}

// Widens the black parts of the border mask by s canvas pixels, leftwards
// and towards the picture's bottom, over the given row and column ranges.
void WidenMask(Surface& canvas, int32_t s, int32_t hRows, int32_t hCols, int32_t vRows,
               int32_t vCols) {
    const int32_t w = canvas.width;
    const int32_t h = canvas.height;
    uint32_t* px = canvas.color.data();
    auto white = [&](int32_t row, int32_t col) {
        return (px[static_cast<size_t>(row) * w + col] & 0xFFFFFF) == 0xFFFFFF;
    };
    for (int32_t row = 0; row < std::min(hRows, h); ++row)
        for (int32_t c = 0; c < hCols && c + s < w; ++c)
            if (!white(row, c + s))
                for (int32_t k = c; k < c + s; ++k) px[static_cast<size_t>(row) * w + k] = 0;
    for (int32_t r = 0; r < vRows && r + s < h; ++r)
        for (int32_t col = 0; col < std::min(vCols, w); ++col)
            if (!white(r + s, col))
                for (int32_t k = r; k < r + s; ++k) px[static_cast<size_t>(k) * w + col] = 0;
}

void DropPicture(Sprite& sprite) {
    if (sprite.surfaceOwner.get() == sprite.surface) sprite.surface = nullptr;
    sprite.surfaceOwner.reset();
    sprite.width = sprite.height = 0;
    sprite.source = SurfaceRect{};
}

uint32_t ColorOrDefault(uint32_t color, int32_t fallback) {
    const uint32_t c = color == kColorUseDefault ? static_cast<uint32_t>(fallback) : color;
    // A value above 24 bits would be taken as a palette index by the old
    // drawing code; only the colour bytes are meant.
    return c & 0xFFFFFFu;
}

}  // namespace

std::array<FontSlot, kFontSlotCount>& FontSlotTable() {
    static std::array<FontSlot, kFontSlotCount>& table =
        [&]() -> std::array<FontSlot, kFontSlotCount>& {
        static std::array<FontSlot, kFontSlotCount> slots;
        for (FontSlot& slot : slots) FontSlotInit(slot);
        return slots;
    }();
    return table;
}

FontSlot* FontSlotGet(int32_t index) {
    if (index < 0 || index >= kFontSlotCount) return nullptr;
    return &FontSlotTable()[static_cast<size_t>(index)];
}

void FontSlotInit(FontSlot& slot) {
    SurfaceRelease(slot.canvas);
    slot.font = LogFont{};
    slot.font.height = 24;
    slot.font.charSet = kShiftJisCharset;
    slot.currentFont.reset();
    slot.fontKey.clear();
    slot.factor = 2;
    slot.fixedWidth = 24;
    slot.characterHeight = 24;
    slot.prepared = false;
}

void FontSlotDestroy(FontSlot& slot) {
    SurfaceRelease(slot.canvas);
    slot.currentFont.reset();
    slot.fontKey.clear();
    slot.prepared = false;
}

bool FontSlotResize(FontSlot& slot, int32_t width, int32_t height) {
    slot.prepared = true;
    const bool made = SurfaceCreate(slot.canvas, width, height, 32);
    if (!made) std::fprintf(stderr, "Font canvas of %d x %d cannot be made\n", width, height);
    return made;
}

bool FontSlotCreate(FontSlot& slot) {
    const int64_t h = std::abs(int64_t{slot.font.height});
    // The canvas is square by the height: a description without a width
    // (the usual case) would otherwise give a canvas of no width at all.
    // Every drawing re-sizes it to what it needs anyway.
    const int64_t side = int64_t{slot.factor} * h;
    if (side <= 0 || side > kSurfaceMaxSide) {
        slot.prepared = true;
        return false;
    }
    return FontSlotResize(slot, static_cast<int32_t>(side), static_cast<int32_t>(side));
}

bool FontSlotFontSet(FontSlot& slot, const LogFont& font, int32_t fixedWidth,
                     int32_t characterHeight) {
    slot.font = font;
    slot.font.faceName.back() = '\0';
    slot.fixedWidth = fixedWidth;
    slot.characterHeight = characterHeight;
    slot.currentFont.reset();
    slot.fontKey.clear();
    return FontSlotCreate(slot);
}

std::array<StoredFontRecord, kFontSlotCount> FontSlotRecordsGet() {
    std::array<StoredFontRecord, kFontSlotCount> out{};
    for (int32_t i = 0; i < kFontSlotCount; ++i) {
        const FontSlot& slot = FontSlotTable()[static_cast<size_t>(i)];
        out[static_cast<size_t>(i)].logFont = slot.font;
        out[static_cast<size_t>(i)].fixedCharacterWidth = static_cast<uint32_t>(slot.fixedWidth);
        out[static_cast<size_t>(i)].characterHeight = static_cast<uint32_t>(slot.characterHeight);
    }
    return out;
}

void FontSlotRecordsApply(const std::array<StoredFontRecord, kFontSlotCount>& records) {
    for (int32_t i = 0; i < kFontSlotCount; ++i) {
        const StoredFontRecord& r = records[static_cast<size_t>(i)];
        if (r.logFont.height == 0) continue;
        FontSlotFontSet(FontSlotTable()[static_cast<size_t>(i)], r.logFont,
                        static_cast<int32_t>(r.fixedCharacterWidth),
                        static_cast<int32_t>(r.characterHeight));
    }
}

uint32_t TextColorResolve(uint32_t color, const SystemData& data) {
    if (color <= 0xFFFFFFu) return color;
    const uint32_t index = color & 0xFFFFFFu;
    if (index >= static_cast<uint32_t>(kGlobalFlagCount)) {
        std::fprintf(
            stderr,
            "Text colour names GlobalFlag[%u], which does not exist (0..%d); black is used\n",
            index, kGlobalFlagCount - 1);
        return 0;
    }
    return static_cast<uint32_t>(GlobalFlagGet(data, static_cast<int32_t>(index))) & 0xFFFFFFu;
}

bool FontTextExtentGet(FontSlot& slot, const char* text, int32_t& width, int32_t& height) {
    if (!slot.prepared) FontSlotCreate(slot);
    if (!text || text[0] == '\0') return false;
    const std::string copy = WithoutMarkup(text);
    if (slot.fixedWidth < 1) {
        platform::Font* font = SlotFont(slot, Describe(slot.font, 1, true));
        if (!font) {
            width = height = 0;
            return false;
        }
        platform::FontTextExtent(*font, copy, width, height);
        return true;
    }
    width = static_cast<int32_t>(int64_t{slot.fixedWidth} * static_cast<int64_t>(copy.size()) / 2);
    height = slot.characterHeight;
    return true;
}

bool FontTextDraw(FontSlot& slot, Sprite& sprite, const char* text,
                  const SystemData* drawSettings) {
    if (!slot.prepared) FontSlotCreate(slot);
    // Nothing to render: the sprite keeps the picture it has.
    if (!text || text[0] == '\0') return false;
    DropPicture(sprite);

    const SystemData& settings = drawSettings ? *drawSettings : GraphicLayerListSettings(nullptr);
    const uint32_t color = TextColorResolve(sprite.color, settings);
    const int32_t effect = sprite.effect > 0 ? sprite.effect : settings.DefaultFontEffect.load();
    const uint32_t shadow =
        ColorOrDefault(sprite.shadowColor, settings.DefaultTextShadowColor.load());
    const uint32_t border =
        ColorOrDefault(sprite.borderColor, settings.DefaultTextBorderColor.load());
    const int32_t d = std::clamp(settings.FontShadowThickSize.load(), 0, 256);
    const int32_t t = std::clamp(settings.FontBorderThickSize.load(), 0, 256);

    const bool smooth = effect >= kTextEffectAntialias && effect <= kTextEffectDoubleBorder;
    const int32_t F = smooth ? 4 : 1;
    slot.factor = F;
    platform::Font* font = SlotFont(slot, Describe(slot.font, F, true));
    if (!font) return false;
    const std::string_view str(text);
    int32_t cx = 0, cy = 0;
    platform::FontTextExtent(*font, str, cx, cy);
    const int32_t cx4 = (cx + 3) / 4 * 4;
    const int32_t cy4 = (cy + 3) / 4 * 4;
    const int32_t s = 4 * t;

    int32_t W = 0, H = 0;
    switch (effect) {
        case kTextEffectAntialias:
            W = cx / 4;
            H = cy / 4;
            break;
        case kTextEffectShadow:
            W = cx / 4 + d;
            H = cy / 4 + d;
            break;
        case kTextEffectBorder:
            W = cx4 / 4 + t;
            H = cy4 / 4 + t;
            break;
        // The double border is the border of effect 4 and a second copy of it
        // t pixels further right and down; the canvas holds both, and so does
        // the picture (a picture of effect 4's size would lose the top 4t canvas
        // rows: the border above the text and the top of the text itself).
        case kTextEffectDoubleBorder:
            W = cx4 / 4 + 2 * t;
            H = cy4 / 4 + 2 * t;
            break;
        default:
            W = cx;
            H = cy;
            break;
    }

    auto picture = std::make_shared<Surface>();
    if (!SurfaceBufferCreate(*picture, W, H, 32) || !SurfaceAlphaCreate(*picture)) {
        std::fprintf(stderr, "Text picture of %d x %d cannot be made; the text is not drawn\n", W,
                     H);
        return false;
    }
    // Kind 2 before the clear, which only touches pictures with an alpha plane.
    picture->kind = kSurfaceAlpha;
    SurfaceFill(*picture, color);
    SurfaceAlphaClear(*picture);

    constexpr uint32_t kWhite = 0xFFFFFF;
    constexpr uint32_t kBlack = 0;
    bool ok = true;
    if (smooth) {
        const int32_t cw = 4 * W;
        const int32_t ch = 4 * H;
        ok = CanvasExactly(slot, cw, ch);
        if (ok) {
            const platform::PixelView view = ViewOf(slot.canvas);
            // The coloured text of the shadow and border effects.
            if (effect != kTextEffectAntialias) {
                const uint32_t back =
                    SurfaceColorFromRgb(effect == kTextEffectShadow ? shadow : border);
                const int32_t at = effect == kTextEffectShadow ? 0 : s / 2;
                Fill(slot.canvas, back);
                platform::FontTextDraw(*font, str, view, at, at, SurfaceColorFromRgb(color), true,
                                       back);
                ReducePlane(picture->color, W, H, slot.canvas.color, cw, ch);
            }
            // The glyph mask: black text on white.
            Fill(slot.canvas, kWhite);
            switch (effect) {
                case kTextEffectAntialias:
                    platform::FontTextDraw(*font, str, view, 0, 0, kBlack, true, kWhite);
                    break;
                case kTextEffectShadow:
                    platform::FontTextDraw(*font, str, view, 4 * d, 4 * d, kBlack, false, kWhite);
                    platform::FontTextDraw(*font, str, view, 0, 0, kBlack, false, kWhite);
                    break;
                case kTextEffectBorder:
                    platform::FontTextDraw(*font, str, view, s, 0, kBlack, true, kWhite);
                    WidenMask(slot.canvas, s, cy4 + s, cx4, cy4, cx4 + s);
                    break;
                default:  // double border
                    platform::FontTextDraw(*font, str, view, s, 0, kBlack, false, kWhite);
                    platform::FontTextDraw(*font, str, view, 2 * s, s, kBlack, false, kWhite);
                    // The whole canvas is shown, so the whole of it is widened.
                    WidenMask(slot.canvas, s, cy4 + 2 * s, cx4 + s, cy4 + s, cx4 + 2 * s);
                    break;
            }
            ReducePlane(picture->alpha, W, H, slot.canvas.color, cw, ch);
        }
    } else {
        if (slot.canvas.width < cx || slot.canvas.height < cy || !SurfaceHasColor(slot.canvas))
            ok = FontSlotResize(slot, cx, cy);
        if (ok) {
            Fill(slot.canvas, kWhite);
            platform::FontTextDraw(*font, str, ViewOf(slot.canvas), 0, 0, kBlack, true, kWhite);
            // The top-left W x H of the canvas: picture row y is memory row
            // height - 1 - y in both.
            for (int32_t y = 0; y < H; ++y) {
                const uint32_t* from =
                    &slot.canvas.color[static_cast<size_t>(slot.canvas.height - 1 - y) *
                                       slot.canvas.width];
                std::copy(from, from + W, &picture->alpha[static_cast<size_t>(H - 1 - y) * W]);
            }
        }
    }
    if (!ok) return false;
    SurfaceTouch(*picture);
    sprite.surfaceOwner = picture;
    sprite.surface = picture.get();
    sprite.width = W;
    sprite.height = H;
    sprite.source = SurfaceRect{0, 0, W, H};
    return true;
}

bool FontCharDraw(FontSlot& slot, Sprite& sprite, const SystemData* settings) {
    return FontTextDraw(slot, sprite, sprite.character.data(), settings);
}

bool FontStringDraw(FontSlot& slot, Sprite& sprite, const SystemData* settings) {
    return FontTextDraw(slot, sprite, sprite.string.c_str(), settings);
}

int32_t FontSlotIndexOrFirst(int32_t index) {
    if (FontSlotGet(index)) return index;
    std::fprintf(stderr, "Font slot %d does not exist (0..%d); slot 0 is used\n", index,
                 kFontSlotCount - 1);
    return 0;
}

bool FontSlotCharDraw(int32_t index, Sprite& sprite, const SystemData* settings) {
    return FontCharDraw(*FontSlotGet(FontSlotIndexOrFirst(index)), sprite, settings);
}

bool FontSlotStringDraw(int32_t index, Sprite& sprite, const SystemData* settings) {
    return FontStringDraw(*FontSlotGet(FontSlotIndexOrFirst(index)), sprite, settings);
}

bool SurfaceReduceQuarter(Surface& destination, const Surface& source) {
    if (!SurfaceHasColor(destination) || !SurfaceHasColor(source)) return false;
    ReducePlane(destination.color, destination.width, destination.height, source.color,
                source.width, source.height);
    SurfaceTouch(destination);
    return true;
}

}  // namespace vexa
