// Sprites: one drawable item on a graphic layer (an image cell, a text
// character or string, a graphic-font or original-font glyph, a thumbnail, an
// invisible line-break marker) and its frame animation.
//
// Ownership: a sprite owns its frame list and its string by value.  Its
// picture is reached through `surface`; when the sprite (kinds 3 and 6) or a
// layer image shares ownership of that picture, `surfaceOwner` holds the
// share, so copies made by SpriteCopy share one picture and the last one to
// go frees it.  A borrowed picture (the process-wide font images) has no
// owner share and must outlive the sprite.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/surface.h"

namespace vexa {

struct GraphicLayer;
struct SystemData;

enum SpriteKind : int32_t {
    kSpriteImage0 = 0,
    kSpriteImage = 1,
    kSpriteText = 3,
    kSpriteOriginalFont = 4,
    kSpriteGraphicFont = 5,
    kSpriteOwnImage = 6,  // a save-slot thumbnail
    kSpriteLineBreak = 7,
};

// Remaining time that holds the current frame for good.
constexpr int32_t kSpriteHoldForever = 0x7fffffff;

struct Sprite {
    uint8_t visible = 0;
    int32_t x = 0;  // position on its layer
    int32_t y = 0;
    int32_t width = 0;  // size of the current cell
    int32_t height = 0;
    SurfaceRect source;                     // the current cell in `surface`
    int32_t remainingTime = 0;              // ms until the next frame
    Surface* surface = nullptr;             // the picture the cell is cut from
    std::shared_ptr<Surface> surfaceOwner;  // the share that keeps it alive, if any
    int32_t animationMode = 0;
    int32_t kind = 0;
    GraphicLayer* owner = nullptr;  // set by the layer when added
    int32_t id = 0;                 // the script's sprite id
    uint8_t idSet = 0;
    int32_t tag = 0;  // group number for deletion by tag
    uint8_t animationHeld = 0;
    std::array<char, 3> character{};  // one CP932 character and a NUL
    std::string string;               // a string text sprite's text
    bool hasString = false;           // whether `string` is held (a string sprite)
    int32_t fontSlot = 0;             // text: the slot; font cells: the cell number
    uint32_t color = 0;               // 0x00BBGGRR, above 0xFFFFFF a GlobalFlag reference
    int32_t effect = 0;
    uint32_t shadowColor = 0;
    uint32_t borderColor = 0;
    // snow and cherry-blossom particles
    double particleVelocityX = 0.0;
    double particleVelocityY = 0.0;
    double particlePositionX = 0.0;
    double particlePositionY = 0.0;
    int32_t characterNumber = 0;  // -1 for an explicit frame list
    int32_t frameIndex = 0;
    std::vector<FrameRecord> frames;
    int32_t keepOnTop = 0;

    int32_t FrameCount() const { return static_cast<int32_t>(frames.size()); }
};

// a + b held to the i32 range: positions, sizes and times come from scripts
// and files, and the sums of such values must not overflow.
int32_t AddSaturated(int64_t a, int64_t b);

// Animation modes 102..107 carry overshot time into the next frame.
bool SpriteModeAccumulates(int32_t mode);

// Every field back to zero (the picture share is dropped).
void SpriteConstruct(Sprite& sprite);
// Frees the sprite's own picture share, its string and its frames (count 0),
// and clears the pointers to them, so a released sprite can be released or
// bound again safely.  The sprite itself stays.
void SpriteRelease(Sprite& sprite);

// Binds the sprite to character n of the Surface's cell table and starts it.
// False, nothing changed, for a null Surface or n outside the table.
bool SpriteSet(Sprite& sprite, Surface* surface, int32_t n, int32_t x, int32_t y, int32_t mode,
               uint8_t visible);
// The same with a shared picture (a layer image): the sprite keeps a share,
// so it never points at a freed picture.
bool SpriteSet(Sprite& sprite, const std::shared_ptr<Surface>& surface, int32_t n, int32_t x,
               int32_t y, int32_t mode, uint8_t visible);
// Binds an explicit frame list (character number -1).  The records are
// copied only when a Surface is given; without one the sprite has no frames.
bool SpriteSetFrames(Sprite& sprite, Surface* surface, int32_t x, int32_t y,
                     const FrameRecord* records, int32_t mode, uint8_t visible, int32_t count);
// Copies every field: the frame list and string are duplicated, the picture
// is shared (with its owner share, so both copies may be released).
void SpriteCopy(Sprite& destination, const Sprite& source);

// One-character and string text sprites (kind 3), rendered through a font
// slot under `settings` (the layer list's; null: the defaults).
// SpriteCharSet: false for a null text; an empty one makes a sprite with
// no picture.  SpriteStringSet: a null or empty text becomes " ".
bool SpriteCharSet(Sprite& sprite, const char* text, int32_t x, int32_t y, int32_t fontSlot,
                   uint32_t color, int32_t effect, uint32_t shadowColor, uint32_t borderColor,
                   const SystemData* settings = nullptr);
bool SpriteStringSet(Sprite& sprite, const char* text, int32_t x, int32_t y, int32_t fontSlot,
                     uint32_t color, int32_t effect, uint32_t shadowColor, uint32_t borderColor,
                     const SystemData* settings = nullptr);
// Renders a kind-3 sprite again with its slot; other kinds: nothing.
bool SpriteTextRedraw(Sprite& sprite, const SystemData* settings = nullptr);

// Glyph sprites: cell n of the process-wide graphic-font (kind 5) or
// original-font (kind 4) image (graphics/image_load.h).  True: when the
// image is missing or has no cell n the sprite is still made a glyph sprite
// of that number, but left unbound (no picture, size 0), so it draws nothing.
bool SpriteGraphicFontSet(Sprite& sprite, int32_t n, int32_t x, int32_t y);
bool SpriteOriginalFontSet(Sprite& sprite, int32_t n, int32_t x, int32_t y, uint32_t color,
                           int32_t effect, uint32_t shadowColor, uint32_t borderColor);

// Frame animation.  Every walk over the records is bounded by the list's
// size: jump targets outside the list, jump or switch cycles and lists whose
// records all last 0 ms (or less) end the stepping instead of looping.
bool SpriteAnimationStart(Sprite& sprite);
bool SpriteAnimationAdvance(Sprite& sprite);
bool SpriteFrameAdvance(Sprite& sprite);
bool SpriteFrameApply(Sprite& sprite);

}  // namespace vexa
