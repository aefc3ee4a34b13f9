// Sprites: binding to image cells, text and glyph set-ups, and the frame
// animation engine.

#include "graphics/sprite.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "graphics/font_slot.h"
#include "graphics/image_load.h"
#include "platform/sjis.h"

namespace vexa {

namespace {

// What carrying out the current record came to.
enum class Applied {
    Shown,     // a show record: the cell and its time are set
    Nothing,   // a record with a command this engine does not know
    NoFrames,  // the list is empty (a switch to a missing character)
    Broken,    // a jump outside the list, or jumps and switches that never show
};

// Copies character n's records of the table; false when the table does not
// hold character n inside its records.
bool CopyCharacter(const CharacterTable& cells, int32_t n, std::vector<FrameRecord>& out) {
    if (n < 0 || n >= cells.CharacterCount() || static_cast<size_t>(n) >= cells.recordCount.size())
        return false;
    const int64_t first = cells.firstRecord[n];
    const int64_t count = cells.recordCount[n];
    if (first < 0 || count < 0 || first + count > cells.RecordCount()) return false;
    out.assign(cells.records.begin() + first, cells.records.begin() + first + count);
    return true;
}

void Hold(Sprite& sprite, const char* why) {
    sprite.remainingTime = kSpriteHoldForever;
    std::fprintf(stderr, "Sprite animation stopped: %s (character %d, record %d of %d)\n", why,
                 sprite.characterNumber, sprite.frameIndex, sprite.FrameCount());
}

Applied Apply(Sprite& sprite) {
    // Jumps and switches are followed without recursion; a chain longer
    // than every record of the list and the picture's table together must
    // come back to itself, so it is cut there.
    int64_t budget = int64_t{sprite.FrameCount()} + 2;
    if (sprite.surface) budget += sprite.surface->cells.RecordCount();
    for (;;) {
        if (sprite.frames.empty()) return Applied::NoFrames;
        if (--budget < 0) {
            Hold(sprite, "jump or switch records that never show a cell");
            return Applied::Broken;
        }
        if (sprite.frameIndex < 0 || sprite.frameIndex >= sprite.FrameCount()) {
            Hold(sprite, "record index outside the frame list");
            return Applied::Broken;
        }
        const FrameRecord r = sprite.frames[sprite.frameIndex];
        switch (r.command) {
            case 1:
                if (r.x < 0 || r.x >= sprite.FrameCount()) {
                    Hold(sprite, "jump target outside the frame list");
                    return Applied::Broken;
                }
                sprite.frameIndex = r.x;
                continue;
            case 2:
                sprite.characterNumber = r.x;
                sprite.frameIndex = 0;
                sprite.frames.clear();
                if (sprite.surface) CopyCharacter(sprite.surface->cells, r.x, sprite.frames);
                continue;
            case 0: {
                if (r.mode != 0) sprite.animationMode = r.mode;
                sprite.width = r.width;
                sprite.height = r.height;
                sprite.source =
                    SurfaceRect{r.x, r.y, AddSaturated(r.x, r.width), AddSaturated(r.y, r.height)};
                if (SpriteModeAccumulates(sprite.animationMode))
                    sprite.remainingTime = AddSaturated(sprite.remainingTime, r.duration);
                else
                    sprite.remainingTime = r.duration;
                if (sprite.FrameCount() == 1) sprite.remainingTime = kSpriteHoldForever;
                return Applied::Shown;
            }
            default:
                return Applied::Nothing;
        }
    }
}

// Steps and applies until the current frame has time left.  Records of no
// time (and unknown commands) are passed over at once; a list where no
// record ever has time would loop for ever, so after a bounded number of
// steps without a timed record the last frame is held.  A late tick in an
// accumulating mode may need several rounds of a list that does have time:
// after the bound the overshoot is dropped instead.
void StepUntilTimed(Sprite& sprite) {
    const int64_t limit = 4 * int64_t{sprite.FrameCount()} + 64;
    bool sawTime = false;
    for (int64_t steps = 0; sprite.remainingTime < 1; ++steps) {
        if (steps > limit) {
            if (sawTime)
                sprite.remainingTime = 1;
            else
                Hold(sprite, "no record of the list lasts any time");
            return;
        }
        if (!SpriteFrameAdvance(sprite)) return;
        const Applied a = Apply(sprite);
        if (a == Applied::Broken || a == Applied::NoFrames) return;
        if (a == Applied::Shown && sprite.frames[sprite.frameIndex].duration > 0) sawTime = true;
    }
}

void BindSurface(Sprite& sprite, Surface* surface) {
    if (sprite.surfaceOwner.get() != surface) sprite.surfaceOwner.reset();
    sprite.surface = surface;
}

// What the character and string forms of a text sprite share.
void TextFieldsSet(Sprite& sprite, int32_t x, int32_t y, int32_t fontSlot, uint32_t color,
                   int32_t effect, uint32_t shadowColor, uint32_t borderColor) {
    sprite.x = x;
    sprite.y = y;
    sprite.fontSlot = fontSlot;
    sprite.color = color;
    sprite.effect = effect;
    sprite.shadowColor = shadowColor;
    sprite.borderColor = borderColor;
    sprite.kind = kSpriteText;
}

void Start(Sprite& sprite, int32_t x, int32_t y, int32_t mode, uint8_t visible) {
    sprite.x = x;
    sprite.y = y;
    sprite.animationMode = mode;
    SpriteAnimationStart(sprite);
    sprite.visible = visible;
}

}  // namespace

int32_t AddSaturated(int64_t a, int64_t b) {
    // Both fit in 33 bits, so the sum cannot overflow 64.
    const int64_t sum = std::clamp<int64_t>(a, INT32_MIN * int64_t{2}, INT32_MAX * int64_t{2}) +
                        std::clamp<int64_t>(b, INT32_MIN * int64_t{2}, INT32_MAX * int64_t{2});
    return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

bool SpriteModeAccumulates(int32_t mode) {
    return mode >= 102 && mode <= 107;
}

void SpriteConstruct(Sprite& sprite) {
    sprite = Sprite{};
}

void SpriteRelease(Sprite& sprite) {
    if (sprite.kind == kSpriteText || sprite.kind == kSpriteOwnImage) {
        if (sprite.surfaceOwner.get() == sprite.surface) sprite.surface = nullptr;
        sprite.surfaceOwner.reset();
    }
    sprite.string.clear();
    sprite.string.shrink_to_fit();
    sprite.hasString = false;
    sprite.frames.clear();
    sprite.frames.shrink_to_fit();
}

bool SpriteSet(Sprite& sprite, Surface* surface, int32_t n, int32_t x, int32_t y, int32_t mode,
               uint8_t visible) {
    if (!surface) return false;
    std::vector<FrameRecord> frames;
    if (!CopyCharacter(surface->cells, n, frames)) return false;
    BindSurface(sprite, surface);
    sprite.characterNumber = n;
    sprite.frameIndex = 0;
    sprite.remainingTime = 0;
    sprite.frames = std::move(frames);
    Start(sprite, x, y, mode, visible);
    return true;
}

bool SpriteSet(Sprite& sprite, const std::shared_ptr<Surface>& surface, int32_t n, int32_t x,
               int32_t y, int32_t mode, uint8_t visible) {
    if (!SpriteSet(sprite, surface.get(), n, x, y, mode, visible)) return false;
    sprite.surfaceOwner = surface;
    return true;
}

bool SpriteSetFrames(Sprite& sprite, Surface* surface, int32_t x, int32_t y,
                     const FrameRecord* records, int32_t mode, uint8_t visible, int32_t count) {
    BindSurface(sprite, surface);
    sprite.characterNumber = -1;
    sprite.frameIndex = 0;
    sprite.remainingTime = 0;
    sprite.frames.clear();
    if (surface && records && count > 0) sprite.frames.assign(records, records + count);
    Start(sprite, x, y, mode, visible);
    return true;
}

void SpriteCopy(Sprite& destination, const Sprite& source) {
    if (&destination == &source) return;
    destination = source;
}

bool SpriteCharSet(Sprite& sprite, const char* text, int32_t x, int32_t y, int32_t fontSlot,
                   uint32_t color, int32_t effect, uint32_t shadowColor, uint32_t borderColor,
                   const SystemData* settings) {
    if (!text) return false;
    // An empty text is one NUL byte: the sprite is made and draws nothing.
    const size_t length = text[0] == '\0' ? 1 : platform::CharLength(text);
    sprite.character = {};
    std::memcpy(sprite.character.data(), text, length);
    sprite.string.clear();
    sprite.hasString = false;
    TextFieldsSet(sprite, x, y, fontSlot, color, effect, shadowColor, borderColor);
    FontSlotCharDraw(fontSlot, sprite, settings);
    return true;
}

bool SpriteStringSet(Sprite& sprite, const char* text, int32_t x, int32_t y, int32_t fontSlot,
                     uint32_t color, int32_t effect, uint32_t shadowColor, uint32_t borderColor,
                     const SystemData* settings) {
    // No text (and an empty one) renders one blank, so the sprite always
    // has a picture to show and measure.
    sprite.string = (text && text[0]) ? text : " ";
    sprite.hasString = true;
    sprite.character = {};
    TextFieldsSet(sprite, x, y, fontSlot, color, effect, shadowColor, borderColor);
    FontSlotStringDraw(fontSlot, sprite, settings);
    return true;
}

bool SpriteTextRedraw(Sprite& sprite, const SystemData* settings) {
    if (sprite.kind != kSpriteText) return false;
    return sprite.hasString ? FontSlotStringDraw(sprite.fontSlot, sprite, settings)
                            : FontSlotCharDraw(sprite.fontSlot, sprite, settings);
}

// A cell the font picture does not have leaves the sprite unbound (it draws
// nothing) but still a glyph sprite, so placement keeps its room on the line.
bool SpriteGraphicFontSet(Sprite& sprite, int32_t n, int32_t x, int32_t y) {
    SpriteSet(sprite, &GraphicFontSurface(), n, x, y, 0, 1);
    sprite.fontSlot = n;
    sprite.kind = kSpriteGraphicFont;
    return true;
}

bool SpriteOriginalFontSet(Sprite& sprite, int32_t n, int32_t x, int32_t y, uint32_t color,
                           int32_t effect, uint32_t shadowColor, uint32_t borderColor) {
    SpriteSet(sprite, &OriginalFontSurface(), n, x, y, 0, 1);
    sprite.color = color;
    sprite.effect = effect;
    sprite.shadowColor = shadowColor;
    sprite.borderColor = borderColor;
    sprite.fontSlot = n;
    sprite.kind = kSpriteOriginalFont;
    return true;
}

bool SpriteAnimationStart(Sprite& sprite) {
    const int32_t mode = sprite.animationMode;
    if (mode == 4 || mode == 104) sprite.frameIndex = 0;
    if (mode == 5 || mode == 105) sprite.frameIndex = std::max(0, sprite.FrameCount() - 1);
    sprite.remainingTime = 0;
    const Applied a = Apply(sprite);
    if (a == Applied::Broken || a == Applied::NoFrames) return true;
    StepUntilTimed(sprite);
    return true;
}

bool SpriteAnimationAdvance(Sprite& sprite) {
    if (sprite.animationMode == 0 || sprite.animationMode == 1 || sprite.FrameCount() < 2)
        return false;
    if (sprite.remainingTime > 0) return true;
    StepUntilTimed(sprite);
    return true;
}

bool SpriteFrameAdvance(Sprite& sprite) {
    const int32_t n = sprite.FrameCount();
    const int32_t mode = sprite.animationMode;
    if (n < 2 || mode < 2 || mode > 107) return false;
    int32_t& i = sprite.frameIndex;
    i = std::clamp(i, 0, n - 1);
    switch (mode) {
        case 2:
        case 6:
        case 102:
        case 106:
            i = (i + 1 < n) ? i + 1 : 0;
            return true;
        case 3:
        case 7:
        case 103:
        case 107:
            i = (i > 0) ? i - 1 : n - 1;
            return true;
        case 4:
        case 104:
            if (i + 1 < n) {
                ++i;
                return true;
            }
            sprite.remainingTime = kSpriteHoldForever;
            return false;
        case 5:
        case 105:
            if (i > 0) {
                --i;
                return true;
            }
            i = 0;
            sprite.remainingTime = kSpriteHoldForever;
            return false;
        default:
            return false;
    }
}

bool SpriteFrameApply(Sprite& sprite) {
    const Applied a = Apply(sprite);
    return a != Applied::NoFrames;
}

}  // namespace vexa
