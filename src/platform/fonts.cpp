// Fonts on FreeType and fontconfig.

#include "platform/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_SIZES_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <tuple>
#include <unordered_map>

#include "platform/sjis.h"

namespace vexa::platform {

namespace {

using FontMutex = std::recursive_mutex;
// Never destroyed: fonts held by other process-wide objects (the font slots)
// are released during exit, after this file's own statics may be gone, and
// each release takes the lock.
FontMutex& FontLock() {
    // Built once, on first use, by placement new into a static buffer, so no destructor ever runs
    // on it. It has to be recursive: when FontCreate gives up on a half-built Font it still holds
    // the lock, and ~Font takes it again.
    static FontMutex* lock = [] {
        alignas(FontMutex) static unsigned char storage[sizeof(FontMutex)];
        return ::new (static_cast<void*>(storage)) FontMutex();
    }();
    return *lock;
}

// What fontconfig chose for one request.
struct FaceChoice {
    // Empty when no font was found, which FaceOpen answers with a null face.
    std::string file;
    // Which face to take from a file that holds several.
    int index = 0;
    std::string family;  // UTF-8
    // True when one of the chosen font's family names equals the requested one, ignoring ASCII
    // case; false means a substitute was taken.
    bool byName = false;
};

// State shared by all fonts. Nothing in it locks by itself, so Choose, FaceOpen and System must be
// called with FontLock held, as FontCreate and FontEnumerate do.
struct FontSystem {
    FT_Library library = nullptr;
    // Our own configuration rather than the process default, so that it can
    // be released at exit without pulling it from under other users of
    // fontconfig (the default one is never fully released).
    FcConfig* config = nullptr;
    bool fontconfigReady = false;
    // Keyed by file and face index. A file that could not be opened stays here as null, so it is
    // tried and reported only once.
    std::map<std::pair<std::string, int>, FT_Face> faces;
    std::map<std::tuple<std::string, bool, bool>, FaceChoice> choices;
    // Faces and the library are kept to the end of the process: fonts held
    // by other process-wide objects release their sizes during exit.
    ~FontSystem() {
        if (config) FcConfigDestroy(config);
        config = nullptr;
        fontconfigReady = false;
    }
};

// The two libraries may fail independently. Without FreeType no face opens and FontCreate returns
// null; without fontconfig Choose finds no file, with the same outcome.
FontSystem& System() {
    static FontSystem* system = [] {
        static FontSystem s;
        if (FT_Init_FreeType(&s.library) != 0) {
            std::fprintf(stderr, "FreeType could not be started: no text can be drawn\n");
            s.library = nullptr;
        }
        s.config = FcInitLoadConfigAndFonts();
        s.fontconfigReady = s.config != nullptr;
        return &s;
    }();
    return *system;
}

bool Contains(std::string_view hay, std::string_view needle) {
    return hay.find(needle) != std::string_view::npos;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Picks a font file for a face name and style and remembers the answer, including a failed one, so
// each distinct request is matched once. Entries are never dropped.
FaceChoice Choose(const std::string& faceCp932, bool bold, bool italic) {
    FontSystem& sys = System();
    const auto key = std::make_tuple(faceCp932, bold, italic);
    if (auto it = sys.choices.find(key); it != sys.choices.end()) return it->second;

    const std::string name = Cp932ToUtf8(faceCp932);
    const std::string lower = Lower(name);
    // "sans-serif" also contains "serif", so a name with "sans" in it is kept out of that last
    // test.
    const bool serif = Contains(name, "明朝") || Contains(lower, "mincho") ||
                       (Contains(lower, "serif") && !Contains(lower, "sans"));
    // A full-width Ｐ in the name asks for the proportional variant: "Ｐ明朝" prefers IPAPMincho,
    // plain "明朝" prefers IPAMincho.
    const bool proportional = Contains(name, "Ｐ");
    const char* preferred = serif ? (proportional ? "IPAPMincho" : "IPAMincho")
                                  : (proportional ? "IPAPGothic" : "IPAGothic");

    FaceChoice choice;
    if (sys.fontconfigReady) {
        FcPattern* pattern = FcPatternCreate();
        // Families are tried in the order they are added: the requested name, then the preferred
        // Japanese face, then the generic family.
        if (!name.empty())
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(preferred));
        FcPatternAddString(pattern, FC_FAMILY,
                           reinterpret_cast<const FcChar8*>(serif ? "serif" : "sans-serif"));
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        // Both substitutions have to run before FcFontMatch, which expects a pattern completed by
        // them.
        FcConfigSubstitute(sys.config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        // The result is the nearest font and not necessarily the requested family, which is why
        // the names are compared below. Strings read from it belong to the pattern and are copied
        // before it is destroyed.
        FcPattern* match = FcFontMatch(sys.config, pattern, &result);
        if (match) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
                choice.file = reinterpret_cast<const char*>(file);
            int index = 0;
            if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch)
                choice.index = index;
            FcChar8* family = nullptr;
            // A font may carry several family names, for example a Japanese and a Latin one. The
            // first is kept for display, but a match on any of them sets byName.
            for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch;
                 ++i) {
                const std::string f = reinterpret_cast<const char*>(family);
                if (i == 0) choice.family = f;
                if (!name.empty() && Lower(f) == lower) choice.byName = true;
            }
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    if (choice.file.empty())
        std::fprintf(stderr, "No installed font matches the face \"%s\"\n", name.c_str());
    sys.choices.emplace(key, choice);
    return choice;
}

FT_Face FaceOpen(const std::string& file, int index) {
    FontSystem& sys = System();
    if (!sys.library || file.empty()) return nullptr;
    const auto key = std::make_pair(file, index);
    if (auto it = sys.faces.find(key); it != sys.faces.end()) return it->second;
    FT_Face face = nullptr;
    if (FT_New_Face(sys.library, file.c_str(), index, &face) != 0) {
        std::fprintf(stderr, "The font file \"%s\" cannot be opened\n", file.c_str());
        face = nullptr;
    }
    // Selects the Unicode table, so that FT_Load_Char accepts the code points produced by
    // CodePoints.
    if (face) FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    sys.faces.emplace(key, face);
    return face;
}

// Code points of a CP932 text, one per character.
std::vector<uint32_t> CodePoints(std::string_view cp932) {
    const std::string utf8 = Cp932ToUtf8(cp932);
    std::vector<uint32_t> out;
    out.reserve(utf8.size());
    // The lead byte gives the length and the top bits, and each following byte adds six more. For
    // U+3042, bytes E3 81 82, cp goes 0x3, 0xC1, 0x3042.
    for (size_t i = 0; i < utf8.size();) {
        const uint8_t b = static_cast<uint8_t>(utf8[i]);
        uint32_t cp = b;
        size_t n = 1;
        if (b >= 0xF0) {
            cp = b & 0x07;
            n = 4;
        } else if (b >= 0xE0) {
            cp = b & 0x0F;
            n = 3;
        } else if (b >= 0xC0) {
            cp = b & 0x1F;
            n = 2;
        }
        // A sequence cut off at the end is dropped instead of being read past the string.
        if (i + n > utf8.size()) break;
        for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
        out.push_back(cp);
        i += n;
    }
    return out;
}

}  // namespace

// One requested size and style on top of a face that several fonts may share. FreeType keeps one
// active size and one glyph slot per face, so each use has to activate its own size and hold
// FontLock throughout.
struct Font {
    std::string requested;
    FaceChoice choice;
    // Borrowed from the cache in FontSystem and not released here; only size is owned.
    FT_Face face = nullptr;
    FT_Size size = nullptr;
    int32_t ascent = 0;
    int32_t cellHeight = 0;
    bool bold = false;    // synthesised
    bool italic = false;  // synthesised
    // Advance in pixels by code point. The entries stay valid because size and style do not change
    // after FontCreate.
    std::unordered_map<uint32_t, int32_t> advances;

    ~Font() {
        std::lock_guard<FontMutex> guard(FontLock());
        if (size) FT_Done_Size(size);
    }

    // Loads the outline of `cp` at this font's size with the synthetic
    // styles applied; false when the face cannot give it.
    bool Load(uint32_t cp) {
        // Another font on the same face may have activated its own size since the last call.
        FT_Activate_Size(size);
        // Embedded bitmaps are skipped because the synthetic styles below work on outlines, and
        // the hinting is chosen for one-bit rendering.
        if (FT_Load_Char(face, cp, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) != 0) return false;
        if (bold) FT_GlyphSlot_Embolden(face->glyph);
        if (italic) FT_GlyphSlot_Oblique(face->glyph);
        return true;
    }

    int32_t Advance(uint32_t cp) {
        if (auto it = advances.find(cp); it != advances.end()) return it->second;
        // Advances come in 1/64 pixel and are rounded to the nearest whole one: 544, or 8.5
        // pixels, gives (544 + 32) >> 6 = 9. A character that cannot be loaded takes no width.
        const int32_t a = Load(cp) ? static_cast<int32_t>((face->glyph->advance.x + 32) >> 6) : 0;
        advances.emplace(cp, a);
        return a;
    }
};

FontHandle FontCreate(const FontDescription& description) {
    std::lock_guard<FontMutex> guard(FontLock());
    const bool wantBold = description.weight >= 600;
    const bool wantItalic = description.italic;
    FaceChoice choice = Choose(description.faceName, wantBold, wantItalic);
    FT_Face face = FaceOpen(choice.file, choice.index);
    if (!face) {
        // The stated fallback: the Japanese sans-serif face.
        choice = Choose("sans-serif", wantBold, wantItalic);
        face = FaceOpen(choice.file, choice.index);
    }
    if (!face) {
        std::fprintf(stderr, "No font can be opened for \"%s\"\n",
                     Cp932ToUtf8(description.faceName).c_str());
        return nullptr;
    }
    auto font = std::make_shared<Font>();
    font->requested = description.faceName;
    font->choice = choice;
    font->face = face;
    // The face's own style decides what is synthesised (fontconfig reports
    // the weight it was asked for when it plans to embolden).
    font->bold = wantBold && !(face->style_flags & FT_STYLE_FLAG_BOLD);
    font->italic = wantItalic && !(face->style_flags & FT_STYLE_FLAG_ITALIC);
    if (FT_New_Size(face, &font->size) != 0) return nullptr;
    // FT_Set_Char_Size changes the face's active size, so the new one must be active first or
    // another font's size would be altered.
    FT_Activate_Size(font->size);

    // Cell height = ascent + descent of the face; a positive height asks
    // for that cell, a negative one for the em itself.
    const double upem = face->units_per_EM > 0 ? face->units_per_EM : 1000;
    double ascender = face->ascender;
    // FreeType gives the descender as a negative number below the baseline; it is flipped so that
    // the two can be added.
    double descender = -static_cast<double>(face->descender);
    if (ascender + descender <= 0) {
        ascender = upem * 0.88;
        descender = upem * 0.12;
    }
    int32_t h = description.height == 0 ? 16 : description.height;
    // Sizes beyond what any picture can hold are held to a sane bound.
    h = std::clamp(h, -8192, 8192);
    // With 1000 units per em, ascender 900 and descender 300, a height of 24 gives an em of 24 *
    // 1000 / 1200 = 20 pixels, while -24 gives an em of 24.
    const double em = h > 0 ? h * upem / (ascender + descender) : -static_cast<double>(h);
    // The requested width counts as half an em, so 8 gives an em 16 pixels wide. Zero or less
    // keeps the em as wide as it is high.
    const double emWidth = description.width > 0 ? std::min(2.0 * description.width, 16384.0) : em;
    const FT_F26Dot6 emH = std::max<FT_F26Dot6>(64, static_cast<FT_F26Dot6>(std::lround(em * 64)));
    const FT_F26Dot6 emW =
        std::max<FT_F26Dot6>(64, static_cast<FT_F26Dot6>(std::lround(emWidth * 64)));
    // At 72 dpi one point is one pixel, so the sizes, in 1/64 units and at least 64, are pixel
    // sizes.
    if (FT_Set_Char_Size(face, emW, emH, 72, 72) != 0) return nullptr;
    // Continuing that example, 24 gives an ascent of 18 in a cell of exactly 24. For -24 the
    // ascent is 22 and the descent 7, each rounded by itself, so the cell is 29.
    if (h > 0) {
        font->ascent = static_cast<int32_t>(std::lround(h * ascender / (ascender + descender)));
        font->cellHeight = h;
    } else {
        font->ascent = static_cast<int32_t>(std::lround(em * ascender / upem));
        font->cellHeight = font->ascent + static_cast<int32_t>(std::lround(em * descender / upem));
    }
    return font;
}

const std::string& FontRequestedFace(const Font& font) {
    return font.requested;
}
std::string FontFamilyUsed(const Font& font) {
    return font.choice.family;
}
std::string FontFileUsed(const Font& font) {
    return font.choice.file;
}
bool FontFaceMatchedByName(const Font& font) {
    return font.choice.byName;
}
int32_t FontAscent(const Font& font) {
    return font.ascent;
}
int32_t FontCellHeight(const Font& font) {
    return font.cellHeight;
}

// Treats the text as a single line: the width is the sum of the advances, held to INT32_MAX, and
// the height is the cell height even for empty text.
void FontTextExtent(Font& font, std::string_view cp932, int32_t& width, int32_t& height) {
    std::lock_guard<FontMutex> guard(FontLock());
    int64_t w = 0;
    for (uint32_t cp : CodePoints(cp932)) w += font.Advance(cp);
    width = static_cast<int32_t>(std::min<int64_t>(w, INT32_MAX));
    height = font.cellHeight;
}

void FontTextDraw(Font& font, std::string_view cp932, const PixelView& view, int32_t x, int32_t y,
                  uint32_t color, bool opaque, uint32_t background) {
    if (!view.pixels || view.width <= 0 || view.height <= 0) return;
    // Clips each pixel, so glyphs may hang over any edge of the view. In a bottom-up view 480 rows
    // high, y = 0 lands in row 479.
    auto put = [&](int64_t px, int64_t py, uint32_t value) {
        if (px < 0 || py < 0 || px >= view.width || py >= view.height) return;
        const int64_t row = view.bottomUp ? view.height - 1 - py : py;
        view.pixels[row * view.stride + px] = value;
    };
    std::lock_guard<FontMutex> guard(FontLock());
    const std::vector<uint32_t> cps = CodePoints(cp932);
    // The background of the whole run is filled before any glyph is drawn, so a glyph reaching
    // into its neighbour's cell is not painted over. The rectangle is clipped first, which bounds
    // the loops by the view.
    if (opaque) {
        int64_t w = 0;
        for (uint32_t cp : cps) w += font.Advance(cp);
        const int64_t x0 = std::max<int64_t>(x, 0);
        const int64_t x1 = std::min<int64_t>(int64_t{x} + w, view.width);
        const int64_t y0 = std::max<int64_t>(y, 0);
        const int64_t y1 = std::min<int64_t>(int64_t{y} + font.cellHeight, view.height);
        for (int64_t py = y0; py < y1; ++py)
            for (int64_t px = x0; px < x1; ++px) put(px, py, background);
    }
    int64_t penX = x;
    const int64_t baseline = int64_t{y} + font.ascent;
    for (uint32_t cp : cps) {
        // Must come before Load: on a cache miss Advance loads the glyph itself and would replace
        // what is in the face's single glyph slot.
        const int32_t advance = font.Advance(cp);
        if (font.Load(cp) && FT_Render_Glyph(font.face->glyph, FT_RENDER_MODE_MONO) == 0) {
            const FT_GlyphSlot g = font.face->glyph;
            const FT_Bitmap& bm = g->bitmap;
            if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
                // bitmap_left runs from the pen to the first column, and bitmap_top from the
                // baseline up to the first row, hence the subtraction.
                const int64_t left = penX + g->bitmap_left;
                const int64_t top = baseline - g->bitmap_top;
                for (unsigned r = 0; r < bm.rows; ++r) {
                    const unsigned char* row = bm.buffer + static_cast<int64_t>(r) * bm.pitch;
                    // Eight pixels share a byte, the leftmost in the highest bit: column 10 is in
                    // byte 1 under the mask 0x80 >> 2 = 0x20.
                    for (unsigned c = 0; c < bm.width; ++c)
                        if (row[c >> 3] & (0x80 >> (c & 7))) put(left + c, top + r, color);
                }
            }
        }
        // The pen moves on even if the glyph could not be drawn, so the drawn text keeps the width
        // FontTextExtent reports.
        penX += advance;
    }
}

std::vector<std::string> FontEnumerate() {
    std::lock_guard<FontMutex> guard(FontLock());
    // The set removes names shared by several styles of a family and returns the rest in byte
    // order of their CP932 spelling.
    std::set<std::string> names;
    FontSystem& sys = System();
    if (sys.fontconfigReady) {
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
        FcFontSet* set = FcFontList(sys.config, pattern, objects);
        for (int i = 0; set && i < set->nfont; ++i) {
            FcChar8* family = nullptr;
            // Every name of a family is offered, so one font may appear under both its Japanese
            // and its Latin name.
            for (int k = 0;
                 FcPatternGetString(set->fonts[i], FC_FAMILY, k, &family) == FcResultMatch; ++k) {
                const std::string utf8 = reinterpret_cast<const char*>(family);
                const std::string cp932 = Utf8ToCp932(utf8);
                // Names CP932 cannot spell would come back as '?'.
                if (Cp932ToUtf8(cp932) == utf8) names.insert(cp932);
            }
        }
        if (set) FcFontSetDestroy(set);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
    }
    return {names.begin(), names.end()};
}

}  // namespace vexa::platform
