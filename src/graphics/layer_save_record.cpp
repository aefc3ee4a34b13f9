/*
 * Appends one graphic layer and its sprites to a save file as a binary record, and turns such a
 * record back into a live layer. Reading has two steps: the parse checks lengths and offsets
 * against the file and fills a LayerSaved without touching a layer, then the read applies that to
 * a layer, loads its picture and rebuilds its sprites. A record is a header, then texts and frame
 * tables, then the sprite records. Offsets count from the start of the file, not of the record.
 * Writer and reader share fields only through bare byte offsets, so a change to one must be made
 * in the other.
 */
#include "graphics/layer_save_record.h"

#include <cmath>
#include <cstring>

#include "core/save_bytes.h"
#include "graphics/color_effect.h"

namespace vexa {

namespace {

// The type named at the call fixes how many bytes are stored, so it must match the Get for the
// same offset. memcpy allows any alignment. Nothing is bounds-checked: the caller keeps at +
// sizeof(T) inside the buffer.
template <class T>
void Put(uint8_t* base, size_t at, T v) {
    std::memcpy(base + at, &v, sizeof v);
}
// The copy into a local avoids reading through a cast pointer, which could be misaligned.
template <class T>
T Get(const uint8_t* base, size_t at) {
    T v;
    std::memcpy(&v, base + at, sizeof v);
    return v;
}
// Put and Get copy values in the machine's own byte order, so a big-endian build would write
// records that other machines misread; it is stopped here instead.
static_assert(std::endian::native == std::endian::little, "save records are little-endian");

// A sprite's surface pointer means nothing after a reload, so the record keeps the number of the
// layer whose image it is. The list is searched by pointer and the first match wins; -1 means no
// surface, no owner, or an image held by no layer of the list.
int32_t SourceLayerNumber(const GraphicLayer& layer, const Sprite& sprite) {
    if (!sprite.surface || !layer.owner) return -1;
    for (GraphicLayer* l = layer.owner->first; l; l = l->next)
        if (l->image.get() == sprite.surface) return l->number;
    return -1;
}

}  // namespace

// Meaningful only after a successful parse has filled the header.
int32_t LayerSaved::Number() const {
    return Get<int32_t>(header.data(), 0x08);
}
// File offset just past this record, as the writer stored it last. It is widened to 64 bits to
// serve directly as the `at` of the next parse.
uint64_t LayerSaved::Next() const {
    return Get<uint32_t>(header.data(), 0x04);
}

// Space for the header is reserved first and filled last, because its offset fields are known only
// once the data behind it has been appended. A null `file` makes this a no-op.
void GraphicLayerSaveDataWrite(GraphicLayer& layer, std::vector<uint8_t>* file) {
    if (!file) return;
    std::vector<uint8_t>& f = *file;
    const size_t at = f.size();
    // The header is built in the layer's own copy, not in `f`, so the pointer stays valid while
    // `f` grows. Bytes that get no value below, such as 0x58, go out as that copy holds them, for
    // instance from the last record read.
    uint8_t* h = layer.saveHeader.data();
    Put<uint32_t>(h, 0x00, kLayerSaveHeaderSize);
    f.resize(at + kLayerSaveHeaderSize, 0);

    Put<int32_t>(h, 0x08, layer.number);
    Put<int32_t>(h, 0x0c, layer.image ? layer.image->kind : 0);
    // Four words at 0x10, 0x14, 0x18 and 0x1c, ending right where x begins at 0x20.
    for (int i = 0; i < 4; ++i) Put<int32_t>(h, 0x10 + 4 * i, layer.reserved[i]);
    Put<int32_t>(h, 0x20, LayerCoordinateTruncate(layer.x));
    Put<int32_t>(h, 0x24, LayerCoordinateTruncate(layer.y));
    // Flags take a single byte, and the bytes up to the next field are not set.
    h[0x28] = layer.visible;
    Put<int32_t>(h, 0x2c, layer.fontSlot);
    Put<uint32_t>(h, 0x30, layer.textColor);
    Put<int32_t>(h, 0x34, layer.penX);
    Put<int32_t>(h, 0x38, layer.penY);
    Put<int32_t>(h, 0x3c, layer.textRect.left);
    Put<int32_t>(h, 0x40, layer.textRect.top);
    Put<int32_t>(h, 0x44, layer.textRect.right);
    Put<int32_t>(h, 0x48, layer.textRect.bottom);
    Put<int32_t>(h, 0x4c, layer.keyWaitIconX);
    Put<int32_t>(h, 0x50, layer.keyWaitIconY);
    Put<int32_t>(h, 0x54, layer.keyWaitIconMode);
    // A running fade is saved as finished.
    const double transparency = layer.fadeRate != 0.0 ? layer.fadeTarget : layer.transparency;
    // The field is a whole number, so a fraction is lost. With a fade running from 0 towards 255,
    // 255 is stored wherever the fade stands; the reader then clears the fade rate.
    Put<int32_t>(h, 0x74, LayerCoordinateTruncate(transparency));
    h[0x78] = layer.recorded;
    Put<int32_t>(h, 0x7c, layer.textEffect);
    Put<uint32_t>(h, 0x80, layer.shadowColor);
    Put<uint32_t>(h, 0x84, layer.borderColor);
    Put<int32_t>(h, 0x88, layer.motionMode);
    // Doubles sit at multiples of eight: motionMode ends at 0x8c, and velocityX starts at 0x90
    // after a gap of four bytes.
    Put<double>(h, 0x90, layer.velocityX);
    Put<double>(h, 0x98, layer.velocityY);
    h[0xa0] = layer.zoomOn;
    Put<double>(h, 0xa8, layer.zoomX);
    Put<double>(h, 0xb0, layer.zoomY);
    Put<int32_t>(h, 0xb8, layer.zoomCenterX);
    Put<int32_t>(h, 0xbc, layer.zoomCenterY);
    h[0xc0] = layer.zoomAnimating;
    Put<double>(h, 0xc8, layer.zoomRateX);
    Put<double>(h, 0xd0, layer.zoomRateY);
    Put<double>(h, 0xd8, layer.zoomTargetX);
    Put<double>(h, 0xe0, layer.zoomTargetY);
    Put<double>(h, 0xe8, layer.angle);
    Put<int32_t>(h, 0xf0, layer.rotationCenterX);
    Put<int32_t>(h, 0xf4, layer.rotationCenterY);
    Put<int32_t>(h, 0xf8, layer.rotationMode);
    Put<double>(h, 0x100, layer.rotationRate);
    Put<int32_t>(h, 0x108, layer.rotationTarget);
    Put<int32_t>(h, 0x10c, layer.originX);
    Put<int32_t>(h, 0x110, layer.originY);
    h[0x114] = layer.GraphicTextNoWait;
    h[0x115] = layer.waveOn;
    Put<int32_t>(h, 0x118, layer.waveAmplitude);
    Put<int32_t>(h, 0x11c, layer.waveCycles);
    Put<int32_t>(h, 0x120, layer.wavePeriod);
    Put<uint32_t>(h, 0x124, layer.addColor);
    Put<uint32_t>(h, 0x128, layer.subtractColor);
    h[0x12c] = layer.sepia;
    h[0x12d] = layer.monochrome;
    h[0x12e] = layer.negaposi;

    // Fills a pair of fields, the offset at posField and the length four bytes on. The length is
    // one more than the text, so "bg.png" stores 7, and a length of 0 is left to mean that there
    // is no name.
    auto name = [&](const std::string& text, size_t posField) {
        if (text.empty()) {
            Put<uint32_t>(h, posField, 0);
            Put<uint32_t>(h, posField + 4, 0);
            return;
        }
        // The offset must be taken before the text is appended, while the file's size is still the
        // text's start.
        Put<uint32_t>(h, posField, static_cast<uint32_t>(f.size()));
        Put<uint32_t>(h, posField + 4, static_cast<uint32_t>(text.size() + 1));
        SaveAppendText(f, text);
    };
    name(layer.image ? layer.image->fileName : std::string(), 0x5c);
    name(layer.image ? layer.image->alphaFileName : std::string(), 0x64);

    // Keeps the index inside the sprite table and the count within what the parse accepts, since
    // it refuses a count above kSpriteTableSize.
    const int32_t count = std::clamp(layer.spriteCount, 0, kSpriteTableSize);
    // Strings and frames go out before the sprite records, and these arrays remember where each
    // one landed. They cannot be written between the records, because the reader steps from one
    // record straight to the next.
    std::vector<uint32_t> stringAt(count, 0), stringLength(count, 0);
    std::vector<uint32_t> framesAt(count, 0), framesLength(count, 0);
    for (int32_t i = 0; i < count; ++i) {
        const Sprite* s = layer.sprites[i].get();
        // An empty string with hasString set is still written, with length 1, so the reader can
        // tell it from a sprite that has none.
        if (!s || !s->hasString) continue;
        stringAt[i] = static_cast<uint32_t>(f.size());
        stringLength[i] = static_cast<uint32_t>(s->string.size() + 1);
        SaveAppendText(f, s->string);
    }
    for (int32_t i = 0; i < count; ++i) {
        const Sprite* s = layer.sprites[i].get();
        if (!s || s->frames.empty()) continue;
        framesAt[i] = static_cast<uint32_t>(f.size());
        framesLength[i] = static_cast<uint32_t>(s->frames.size() * sizeof(FrameRecord));
        SaveAppendBytes(f, s->frames.data(), s->frames.size() * sizeof(FrameRecord));
    }
    // The strings and frames are all out, so the sprite records start at the present end of the
    // file.
    Put<uint32_t>(h, 0x6c, static_cast<uint32_t>(f.size()));
    Put<int32_t>(h, 0x70, count);
    for (int32_t i = 0; i < count; ++i) {
        const size_t r0 = f.size();
        f.resize(r0 + kSpriteSaveRecordSize, 0);
        // Taken anew for each record, since the resize may have moved the buffer.
        uint8_t* r = f.data() + r0;
        // The size is written even for an empty slot, so the reader can step over it; its kind
        // stays 0 from the resize, which the parse takes as no sprite.
        Put<uint32_t>(r, 0x00, kSpriteSaveRecordSize);
        const Sprite* s = layer.sprites[i].get();
        if (!s) continue;
        Put<int32_t>(r, 0x08, s->kind);
        r[0x0c] = s->visible;
        Put<int32_t>(r, 0x10, s->x);
        Put<int32_t>(r, 0x14, s->y);
        Put<int32_t>(r, 0x18, s->width);
        Put<int32_t>(r, 0x1c, s->height);
        Put<int32_t>(r, 0x20, s->source.left);
        Put<int32_t>(r, 0x24, s->source.top);
        Put<int32_t>(r, 0x28, s->source.right);
        Put<int32_t>(r, 0x2c, s->source.bottom);
        Put<int32_t>(r, 0x30, s->remainingTime);
        // Stored for every kind of sprite, but the reader looks at it only for kind 1.
        Put<int32_t>(r, 0x34, SourceLayerNumber(layer, *s));
        Put<int32_t>(r, 0x38, s->animationMode);
        r[0x3c] = static_cast<uint8_t>(s->character[0]);
        r[0x3d] = static_cast<uint8_t>(s->character[1]);
        Put<int32_t>(r, 0x40, s->fontSlot);
        Put<uint32_t>(r, 0x44, s->color);
        Put<int32_t>(r, 0x48, s->characterNumber);
        Put<int32_t>(r, 0x4c, s->frameIndex);
        Put<int32_t>(r, 0x50, s->tag);
        Put<uint32_t>(r, 0x54, stringAt[i]);
        Put<uint32_t>(r, 0x58, stringLength[i]);
        Put<int32_t>(r, 0x5c, s->id);
        r[0x60] = s->idSet;
        Put<int32_t>(r, 0x64, s->effect);
        Put<uint32_t>(r, 0x68, s->shadowColor);
        Put<uint32_t>(r, 0x6c, s->borderColor);
        Put<uint32_t>(r, 0x70, framesLength[i] > 0 ? framesAt[i] : 0);
        Put<uint32_t>(r, 0x74, framesLength[i]);
    }
    // The record's end is known only now. The finished header is then copied into the space
    // reserved at `at`.
    Put<uint32_t>(h, 0x04, static_cast<uint32_t>(f.size()));
    std::memcpy(f.data() + at, h, kLayerSaveHeaderSize);
}

// Works on a local LayerSaved and moves it to `out` only at the end, so a refused record leaves
// `out` as it was.
bool GraphicLayerSaveDataParse(std::span<const uint8_t> file, uint64_t at, LayerSaved* out) {
    LayerSaved saved;
    uint32_t size = 0;
    if (!SaveReadU32(file, at, &size)) return false;
    // The fields below the size word are needed to find everything else.
    if (size < 0x74) return false;
    // A longer header is cut to the part known here, a shorter one is kept at its own length;
    // headerKept tells the read how many bytes came from the file.
    saved.headerKept = std::min(size, kLayerSaveHeaderSize);
    if (!SaveInside(file, at, saved.headerKept)) return false;
    std::memcpy(saved.header.data(), file.data() + at, saved.headerKept);
    const uint8_t* h = saved.header.data();
    const uint32_t imageLength = Get<uint32_t>(h, 0x60), alphaLength = Get<uint32_t>(h, 0x68);
    if (imageLength != 0 &&
        !SaveReadText(file, Get<uint32_t>(h, 0x5c), imageLength, &saved.imageName))
        return false;
    if (alphaLength != 0 &&
        !SaveReadText(file, Get<uint32_t>(h, 0x64), alphaLength, &saved.alphaName))
        return false;

    const int32_t count = Get<int32_t>(h, 0x70);
    // Checked before the loop, so a damaged count can neither go negative nor make the walk run
    // past the table's size.
    if (count < 0 || count > kSpriteTableSize) return false;
    // Held in 64 bits, so adding 32-bit record sizes cannot wrap round to an earlier place in the
    // file.
    uint64_t r0 = Get<uint32_t>(h, 0x6c);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t recordSize = 0;
        if (!SaveReadU32(file, r0, &recordSize)) return false;
        // A record that does not move the walk on, or is too short to hold
        // its fields, is damage, not a sprite.
        if (recordSize < kSpriteSaveRecordSize || !SaveInside(file, r0, kSpriteSaveRecordSize))
            return false;
        SpriteSaved s;
        std::memcpy(s.bytes.data(), file.data() + r0, kSpriteSaveRecordSize);
        const uint8_t* r = s.bytes.data();
        // Kind 0 is an empty slot and is not kept, so slots A, empty, B give a count of 3 but two
        // saved sprites.
        if (Get<int32_t>(r, 0x08) != 0) {
            const uint32_t stringAt = Get<uint32_t>(r, 0x54);
            // Offset 0 can stand for no string because the header always lies before any text.
            if (stringAt != 0) {
                if (!SaveReadText(file, stringAt, Get<uint32_t>(r, 0x58), &s.string)) return false;
                s.hasString = true;
            }
            const uint32_t framesAt = Get<uint32_t>(r, 0x70), framesLength = Get<uint32_t>(r, 0x74);
            if (framesAt != 0 && framesLength >= 1) {
                // The division drops an incomplete record at the end: a length of two and a half
                // records gives n = 2.
                const uint32_t n = framesLength / sizeof(FrameRecord);
                if (!SaveInside(file, framesAt, uint64_t{n} * sizeof(FrameRecord))) return false;
                s.frames.resize(n);
                std::memcpy(s.frames.data(), file.data() + framesAt, n * sizeof(FrameRecord));
            }
            saved.sprites.push_back(std::move(s));
        }
        // Steps by the record's own size, so a longer record is accepted and its extra bytes are
        // passed over.
        r0 += recordSize;
    }
    *out = std::move(saved);
    return true;
}

// Needs a LayerSaved from a successful parse. The picture is loaded first, then the fields are
// set, then the colour effect is applied and the sprites are rebuilt.
void GraphicLayerSaveDataRead(GraphicLayer& layer, const LayerSaved& saved) {
    // A record with a shorter header leaves the rest of the layer's copy as
    // it was, and the fields past its end are read from that copy.
    std::array<uint8_t, kLayerSaveHeaderSize> merged;
    {
        FrameLockGuard lock;
        // headerKept is at least 0x74, so the name fields come from the record. With a header of
        // 0x100 bytes, rotationRate at 0x100 and the fields after it come from the layer's copy.
        std::memcpy(layer.saveHeader.data(), saved.header.data(), saved.headerKept);
        // A private copy, so the fields can be read after the lock is released. The picture load
        // below must run without it, as it may have to ask the player about a broken file.
        merged = layer.saveHeader;
    }
    const uint8_t* h = merged.data();
    if (!saved.imageName.empty() || Get<uint32_t>(h, 0x60) != 0) {
        const bool withAlpha = Get<uint32_t>(h, 0x68) != 0;
        // Looks at both the layer as it stands and the record: motion, zoom or rotation in either
        // forces a load even when the names match.
        const bool moving = layer.motionMode != 0 || layer.zoomOn || layer.angle != 0.0 ||
                            Get<int32_t>(h, 0x88) != 0 || h[0xa0] || Get<double>(h, 0xe8) != 0.0;
        bool same = layer.image && layer.image->fileName == saved.imageName;
        // The alpha name counts only when the record has one.
        if (withAlpha) same = same && layer.image->alphaFileName == saved.alphaName;
        if (!same || moving)
            layer.ImageLoad(saved.imageName.c_str(), withAlpha ? saved.alphaName.c_str() : nullptr);
    }
    {
        FrameLockGuard lock;
        // Comes after the load, which may set a kind of its own from the file's form; the saved
        // kind has to win.
        if (layer.image) layer.image->kind = Get<int32_t>(h, 0x0c);
        layer.x = Get<int32_t>(h, 0x20);
        layer.y = Get<int32_t>(h, 0x24);
        for (int i = 0; i < 4; ++i) layer.reserved[i] = Get<int32_t>(h, 0x10 + 4 * i);
        layer.originX = Get<int32_t>(h, 0x10c);
        layer.originY = Get<int32_t>(h, 0x110);
        layer.visible = h[0x28];
        layer.fontSlot = Get<int32_t>(h, 0x2c);
        layer.textColor = Get<uint32_t>(h, 0x30);
        layer.textEffect = Get<int32_t>(h, 0x7c);
        layer.shadowColor = Get<uint32_t>(h, 0x80);
        layer.borderColor = Get<uint32_t>(h, 0x84);
        layer.penX = Get<int32_t>(h, 0x34);
        layer.penY = Get<int32_t>(h, 0x38);
        layer.textRect = SurfaceRect{Get<int32_t>(h, 0x3c), Get<int32_t>(h, 0x40),
                                     Get<int32_t>(h, 0x44), Get<int32_t>(h, 0x48)};
        layer.keyWaitIconX = Get<int32_t>(h, 0x4c);
        layer.keyWaitIconY = Get<int32_t>(h, 0x50);
        layer.keyWaitIconMode = Get<int32_t>(h, 0x54);
        layer.reservedFlag = h[0x58];
        layer.transparency = Get<int32_t>(h, 0x74);
        // The saved transparency is already the fade's target, so no fade is left to run.
        layer.fadeRate = 0.0;
        layer.fadeTarget = 0.0;
        layer.recorded = h[0x78];
        layer.motionMode = Get<int32_t>(h, 0x88);
        // A file's doubles may be anything; a NaN would poison every position
        // and size worked out from them.
        auto real = [&](size_t at) {
            const double v = Get<double>(h, at);
            // Infinities become 0.0 too, so a damaged number resets that one field and does not
            // refuse the record.
            return std::isfinite(v) ? v : 0.0;
        };
        layer.velocityX = real(0x90);
        layer.velocityY = real(0x98);
        layer.zoomOn = h[0xa0];
        layer.zoomX = real(0xa8);
        layer.zoomY = real(0xb0);
        layer.zoomCenterX = Get<int32_t>(h, 0xb8);
        layer.zoomCenterY = Get<int32_t>(h, 0xbc);
        layer.zoomAnimating = h[0xc0];
        layer.zoomRateX = real(0xc8);
        layer.zoomRateY = real(0xd0);
        layer.zoomTargetX = real(0xd8);
        layer.zoomTargetY = real(0xe0);
        layer.angle = real(0xe8);
        layer.rotationCenterX = Get<int32_t>(h, 0xf0);
        layer.rotationCenterY = Get<int32_t>(h, 0xf4);
        layer.rotationMode = Get<int32_t>(h, 0xf8);
        layer.rotationRate = real(0x100);
        layer.rotationTarget = Get<int32_t>(h, 0x108);
        layer.waveOn = h[0x115];
        layer.waveAmplitude = Get<int32_t>(h, 0x118);
        layer.waveCycles = Get<int32_t>(h, 0x11c);
        layer.wavePeriod = Get<int32_t>(h, 0x120);
        // Phase and ramp are not in the record, so a restored wave starts from the beginning at
        // once.
        layer.wavePhase = 0.0;
        layer.waveRampLeft = 0.0;
        layer.waveRampRate = 0.0;
        layer.GraphicTextNoWait = h[0x114];
        layer.addColor = Get<uint32_t>(h, 0x124);
        layer.subtractColor = Get<uint32_t>(h, 0x128);
        layer.sepia = h[0x12c];
        layer.monochrome = h[0x12d];
        layer.negaposi = h[0x12e];
    }
    // Receives only the layer, so the picture and the colour fields must already hold the record's
    // values.
    GraphicLayerColorEffectApply(layer);

    layer.SpriteClearAll();
    // Stays null for a layer without an owner and is passed on to the text setters like that.
    const SystemData* settings = layer.owner ? layer.owner->system : nullptr;
    for (const SpriteSaved& s : saved.sprites) {
        const uint8_t* r = s.bytes.data();
        auto sprite = std::make_unique<Sprite>();
        const int32_t kind = Get<int32_t>(r, 0x08);
        const int32_t x = Get<int32_t>(r, 0x10), y = Get<int32_t>(r, 0x14);
        const int32_t font = Get<int32_t>(r, 0x40);
        const uint32_t color = Get<uint32_t>(r, 0x44);
        const int32_t effect = Get<int32_t>(r, 0x64);
        const uint32_t shadow = Get<uint32_t>(r, 0x68), border = Get<uint32_t>(r, 0x6c);
        if (kind == 1 && layer.owner) {
            const int32_t sourceNumber = Get<int32_t>(r, 0x34);
            GraphicLayer* source = layer.owner->Find(sourceNumber);
            // A sprite may draw from a layer that does not exist yet, for instance when its record
            // is read later, so a layer is requested under that number.
            if (!source) source = layer.owner->Create(sourceNumber);
            if (source) {
                FrameLockGuard lock;
                // Both are taken under one lock, so they refer to the same image.
                sprite->surfaceOwner = source->image;
                sprite->surface = source->image.get();
            }
        } else if (kind == 3) {
            if (s.hasString) {
                SpriteStringSet(*sprite, s.string.c_str(), x, y, font, color, effect, shadow,
                                border, settings);
            } else {
                // Two character bytes and a terminator, enough for a one-byte or a two-byte
                // character.
                const char character[3] = {static_cast<char>(r[0x3c]), static_cast<char>(r[0x3d]),
                                           0};
                SpriteCharSet(*sprite, character, x, y, font, color, effect, shadow, border,
                              settings);
            }
        } else if (kind == 4) {
            SpriteOriginalFontSet(*sprite, font, x, y, color, effect, shadow, border);
        } else if (kind == 5) {
            SpriteGraphicFontSet(*sprite, font, x, y);
        }
        // The setters above run first, and the record's values then replace what they put in these
        // fields, so the sprite returns with its saved size and source rectangle.
        sprite->kind = kind;
        sprite->visible = r[0x0c];
        sprite->x = x;
        sprite->y = y;
        sprite->width = Get<int32_t>(r, 0x18);
        sprite->height = Get<int32_t>(r, 0x1c);
        sprite->source = SurfaceRect{Get<int32_t>(r, 0x20), Get<int32_t>(r, 0x24),
                                     Get<int32_t>(r, 0x28), Get<int32_t>(r, 0x2c)};
        sprite->remainingTime = Get<int32_t>(r, 0x30);
        sprite->animationMode = Get<int32_t>(r, 0x38);
        sprite->character = {static_cast<char>(r[0x3c]), static_cast<char>(r[0x3d]), 0};
        sprite->fontSlot = font;
        sprite->color = color;
        sprite->effect = effect;
        sprite->shadowColor = shadow;
        sprite->borderColor = border;
        sprite->characterNumber = Get<int32_t>(r, 0x48);
        sprite->frameIndex = Get<int32_t>(r, 0x4c);
        sprite->tag = Get<int32_t>(r, 0x50);
        sprite->id = Get<int32_t>(r, 0x5c);
        sprite->idSet = r[0x60];
        // Frames are restored only when the sprite has a surface; a kind 1 sprite whose source
        // could not be found or created gets none.
        if (!s.frames.empty() && sprite->surface) sprite->frames = s.frames;
        // The sprite is complete before the layer takes ownership of it.
        layer.SpriteAdd(std::move(sprite));
    }
}

}  // namespace vexa
