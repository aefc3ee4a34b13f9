// Graphic layers: everything the player sees is drawn from numbered layers.
// A GraphicLayer holds one picture, how it is shown (position, visibility,
// transparency and fade, motion, zoom, rotation, raster wave, colour effects),
// the text-window state of the text written onto it, and up to 1000 sprites.
// The GraphicLayerList keeps the layers in ascending number order (the number
// is also the drawing order) and collects the dirty rectangle: the part of the
// screen to compose again at the next frame.
//
// Locking: operations marked "locked" enter the frame lock themselves (it is
// re-entrant, so callers may already hold it).  Those that take a
// `const FrameLocked&` must be called with it held: the frame thread reads
// what they change.  The others are called with the lock held, or from the
// game thread while the frame thread only reads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/lock_order.h"
#include "graphics/sprite.h"
#include "graphics/surface.h"

namespace vexa {

struct GraphicLayerList;
struct SystemData;

constexpr int32_t kSpriteTableSize = 1000;
// The mask layer that GPU transitions put above everything.
constexpr int32_t kTransitionMaskLayer = 0x7FFFFFFF;
// The default text colour (white) and the "use the default" colour.
constexpr uint32_t kTextColorDefault = 0xFFFFFFu;
constexpr uint32_t kColorUseDefault = 0xFFFFFFFFu;

// Layer motion: none, one-shot (stops at the bounds), loop (wraps inside them).
enum LayerMotion : int32_t { kMotionNone = 0, kMotionOnce = 1, kMotionLoop = 2 };

struct GraphicLayer {
    GraphicLayer();
    ~GraphicLayer();
    GraphicLayer(const GraphicLayer&) = delete;
    GraphicLayer& operator=(const GraphicLayer&) = delete;

    // --- image ---
    // The layer's picture; never null.  Shared so that sprites cut from it
    // (SpriteSet with the shared form) never point at a freed picture.  Its
    // kind 10001..10004 marks a filter layer.
    std::shared_ptr<Surface> image;

    // --- list ---
    GraphicLayer* previous = nullptr;  // lower number
    GraphicLayer* next = nullptr;      // higher number
    int32_t number = 0;                // drawing order, signed

    // --- mask ---
    Surface mask;  // made on demand by MaskPrepare
    uint8_t drawThroughMask = 0;

    // Carried unchanged through the layer save record.
    std::array<int32_t, 4> reserved{};

    // --- position ---
    double x = 0.0;  // top-left of the picture on the screen
    double y = 0.0;
    int32_t originX = 0;  // drawing offset the compositor applies
    int32_t originY = 0;
    uint8_t visible = 0;

    // --- text window ---
    int32_t fontSlot = 0;                    // 0..15
    uint32_t textColor = kTextColorDefault;  // above 0xFFFFFF names a GlobalFlag
    int32_t textEffect = 0;                  // 0 or less: the default effect
    uint32_t shadowColor = kColorUseDefault;
    uint32_t borderColor = kColorUseDefault;
    int32_t penX = 0;  // where the next character goes
    int32_t penY = 0;
    int32_t lastX = 0;  // the pen just after the last character
    int32_t lastY = 0;
    SurfaceRect textRect;  // all zero: no wrapping
    int32_t keyWaitIconX = 0;
    int32_t keyWaitIconY = 0;
    int32_t keyWaitIconMode = 0;
    uint8_t reservedFlag = 0;  // carried by the save record

    // --- sprites ---
    // Entries 0..spriteCount-1 in drawing order; holes (null) may lie among
    // them; entries from spriteCount on are null.  The table owns them.
    std::array<std::unique_ptr<Sprite>, kSpriteTableSize> sprites;
    int32_t spriteCount = 0;
    uint8_t pageFull = 0;
    // Set once the "Sprite Out of Limit" box has been shown for this layer,
    // so a full text window does not raise one box per character.  Cleared
    // when the table has room again.
    uint8_t spriteLimitReported = 0;

    GraphicLayerList* owner = nullptr;

    // --- motion ---
    int32_t motionMode = kMotionNone;
    double velocityX = 0.0;  // px per ms
    double velocityY = 0.0;

    // --- drawing level (0..255, set by the compositor from the transparency) ---
    int32_t level = 0;

    // --- transparency (0 opaque .. 1000 invisible) and fade ---
    double transparency = 0.0;
    double fadeRate = 0.0;  // per ms; 0 = no fade
    double fadeTarget = 0.0;

    // --- motion bounds ---
    SurfaceRect motionBounds;

    // --- history ---
    uint8_t recorded = 0;  // the characters went into the history already

    // --- zoom ---
    uint8_t zoomOn = 0;
    double zoomX = 0.0;  // 1.0 natural size
    double zoomY = 0.0;
    int32_t zoomCenterX = 0;  // layer pixels
    int32_t zoomCenterY = 0;
    uint8_t zoomAnimating = 0;
    double zoomRateX = 0.0;
    double zoomRateY = 0.0;
    double zoomTargetX = 0.0;
    double zoomTargetY = 0.0;
    Surface zoomCache;

    // --- rotation (1000 = half a turn) ---
    double angle = 0.0;
    int32_t rotationCenterX = 0;
    int32_t rotationCenterY = 0;
    int32_t rotationMode = 0;  // 0 none, 1 to the target, 2 endless
    double rotationRate = 0.0;
    int32_t rotationTarget = 0;
    Surface rotationCache;

    // --- raster wave ---
    uint8_t waveOn = 0;
    int32_t waveAmplitude = 0;
    int32_t waveCycles = 0;
    int32_t wavePeriod = 0;  // ms per unit of phase
    double wavePhase = 0.0;
    double waveRampLeft = 0.0;  // ms
    double waveRampRate = 0.0;  // amplitude per ms

    // --- attributes ---
    uint8_t SpriteWithoutGraphicAttribute = 0;
    uint8_t GraphicTextNoWait = 0;

    // --- colour effects ---
    uint32_t addColor = kColorUseDefault;       // 0x00BBGGRR; 0 and 0xFFFFFFFF: none
    uint32_t subtractColor = kColorUseDefault;  // likewise
    uint8_t sepia = 0;
    uint8_t monochrome = 0;
    uint8_t negaposi = 0;

    // --- save ---
    std::array<uint8_t, 304> saveHeader{};

    // --- compositor state: what the caches were last built for ---
    uint8_t cachedZoomOn = 0;
    double cachedZoomX = 0.0;
    double cachedZoomY = 0.0;
    int32_t cachedZoomCenterX = 0;
    int32_t cachedZoomCenterY = 0;
    double cachedAngle = 0.0;
    int32_t cachedRotationCenterX = 0;
    int32_t cachedRotationCenterY = 0;
    double drawOffsetX = 0.0;  // how far the cached picture is drawn up/left
    double drawOffsetY = 0.0;

    // --- operations ---
    // Locked.  Dirties what the layer shows now: the whole screen for a plain
    // layer; for a zoomed, rotated or waving one the whole area its picture
    // can cover (GraphicLayerPictureExtent); then every visible sprite.  True.
    bool Invalidate();
    // Locked: stores the value and invalidates (also when unchanged).
    uint8_t VisibleSet(uint8_t value);
    // Locked: invalidate, move, invalidate again.  True.
    bool MoveTo(int32_t newX, int32_t newY);
    // Loads the picture, and the mask file (when given) as its alpha plane,
    // outside the frame lock, and swaps the result in under it, so a box
    // about a broken file never stands while the lock is held.  Whether the
    // picture loaded.
    bool ImageLoad(const char* fileName, const char* maskFileName);
    // Records the picture's file names without loading (the animation tick
    // loads it later).  True.
    bool ImageNamesSet(const char* fileName, const char* maskFileName);
    // Draw-through-mask := 0; keeps a mask of this size, else makes a new
    // one.  False when the new mask cannot be made.
    bool MaskPrepare(int32_t width, int32_t height);
    // pen := last := the text rectangle's top-left.  True.
    bool TextCursorReset();
    // True when the sprite count is below 0 or above 999 (holes left by
    // deletions without compaction count as used).
    bool SpriteTableFull() const;
    // Sprites in use, holes not counted.
    int32_t SpriteLiveCount() const;

    // --- sprite table (locked) ---
    // Compacts, then stores the sprite when fewer than 1000 remain and
    // returns it.  A full table refuses it: the sprite is freed, null is
    // returned, and the "Sprite Out of Limit" box is shown once until the
    // table has room again; never while the frame lock is held (when the
    // caller holds it, the box comes from another thread once it is let
    // go).  Keep-on-top sprites are moved last.
    Sprite* SpriteAdd(std::unique_ptr<Sprite> sprite);
    bool SpriteContains(const Sprite* sprite);
    // Removes, invalidates, releases and frees it; compacts (also when not found).
    bool SpriteDelete(Sprite* sprite);
    // Removes and invalidates it and hands it back (null when not found); compacts.
    std::unique_ptr<Sprite> SpriteDetach(Sprite* sprite);
    // Every sprite invalidated, released and freed; count 0.
    bool SpriteClearAll();
    // Compaction: every non-null entry moved down in order; count := their number.
    void SpriteCompact();

    // --- text pen ---
    // Removes characters, glyphs and line-break markers (no compaction),
    // resets the pen, clears page full and the history-recorded flag.
    bool TextClear();
    // Places one CP932 character (one or two bytes; only the first character
    // of `character` is used) at the pen and advances it.  A slot index
    // outside 0..15 uses slot 0.  Returns the sprite (null when refused).
    Sprite* CharacterAdd(const char* character, int32_t slot, uint32_t color, int32_t effect,
                         uint32_t shadow, uint32_t border);
    Sprite* CharacterAddDefault(const char* character);
    Sprite* CharacterAddWithFont(const char* character, int32_t slot);
    // Glyph sprites; a glyph number the font image does not have places a
    // sprite that draws nothing and advances the pen by the slot's pitch.
    Sprite* GraphicFontAdd(int32_t glyph);
    Sprite* OriginalFontAdd(int32_t glyph, uint32_t color, int32_t effect, uint32_t shadow,
                            uint32_t border);
    Sprite* OriginalFontAddDefault(int32_t glyph);
    Sprite* LineBreakAdd();
    bool LineFeed();
    // A string text sprite at (x, y), added but left hidden; the pen stays.
    Sprite* StringAdd(const char* text, int32_t slot, uint32_t color, int32_t atX, int32_t atY,
                      int32_t effect, uint32_t shadow, uint32_t border);
};

struct GraphicLayerList {
    GraphicLayerList();
    ~GraphicLayerList();
    GraphicLayerList(const GraphicLayerList&) = delete;
    GraphicLayerList& operator=(const GraphicLayerList&) = delete;

    GraphicLayer* first = nullptr;      // lowest number
    GraphicLayer* last = nullptr;       // highest number
    SurfaceRect dirty;                  // empty when right <= left or bottom <= top
    std::array<float, 3> viewOffset{};  // GPU camera offset (screen shakes)
    int32_t readBackRequest = 0;
    double speedFactor = 1.0;  // multiplies elapsed ms for motion, fades, zoom, rotation
    int32_t particleTime = 0;
    int32_t particleFramesLeft = 0;
    std::unique_ptr<Surface> cache;  // the GraphicCache picture
    int32_t cacheNumber = 0;
    // The logical screen size for InvalidateAll; 0 = take it from SystemData.
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    // The settings its drawing reads (the effect speed, drawing skipped while
    // skipping, colour references, the game size): the game window's, given
    // to the list with the window.  Null draws as with the defaults.
    const SystemData* system = nullptr;

    // Locked: a new layer linked after every layer whose number is not
    // greater.  The list owns it.
    GraphicLayer* Create(int32_t number);
    // The first layer with that number, or null.  Not locked.
    GraphicLayer* Find(int32_t number) const;
    // Locked (the lookup included): sprites of every layer that show this
    // layer's image lose their source; the layer is unlinked and freed.
    // True also when there is no such layer.
    bool Delete(int32_t number);
    // Frees every layer.  Locked here, so it is safe while the frame thread runs.
    bool DeleteAll();
    // Locked: re-renders every text sprite.  True.
    bool TextRedrawAll();
    // Locked: whether some layer draws through its mask.
    bool AnyMasked();
    // Grows the dirty rectangle to hold the given one (an empty one changes
    // nothing).  The frame thread reads and clears it at every pass.
    void DirtyUnion(const FrameLocked& lock, const SurfaceRect& rect);
    void Invalidate(const FrameLocked& lock, int32_t left, int32_t top, int32_t right,
                    int32_t bottom);
    void InvalidateAll(const FrameLocked& lock);
    // Locked: frees the cache picture; cache number := 0.  True.
    bool CacheRelease();
    // Locked (game thread): deletes, in every layer, the sprites whose tag
    // is at least `value` (untagged sprites, tag 0, too when `value` is 0
    // or less).  No compaction.
    bool SpriteDeleteByTag(int32_t value);

    // The screen size InvalidateAll uses.
    int32_t ScreenWidth() const;
    int32_t ScreenHeight() const;
};

// The settings `list` draws under (its own, or the defaults when it has none
// or there is no list).
const SystemData& GraphicLayerListSettings(const GraphicLayerList* list);

// The particle layers: entry i is the layer number of particle depth i, -1
// for a free entry; all -1 at process start.  Process-wide; changed by the
// particle commands and at the start of every run of the start script.
constexpr int32_t kParticleLayerCount = 10;
std::array<int32_t, kParticleLayerCount>& ParticleLayerTable();
// Whether `number` is one of the listed particle layers.
bool ParticleLayerListed(int32_t number);

// Returns once every "Sprite Out of Limit" box that SpriteAdd had to leave
// to another thread has been answered.  Not with the frame lock held.
void SpriteLimitReportsWait();

// Invalidates the sprite's rectangle on its owner's list: the sprite
// rectangle moved by the layer position truncated toward zero, grown to
// where the compositor draws it (it subtracts the origin and truncates the
// sum).  Nothing when the sprite has no owner.
void SpriteInvalidate(const FrameLocked& lock, const Sprite& sprite);

// A screen coordinate kept in doubles (a layer position) truncated toward
// zero, held inside +-2^30 so that the conversion stays defined.
int32_t LayerCoordinateTruncate(double v);
// Where the compositor draws a sprite of the layer: the single-precision sum
// of the layer position less its origin and the sprite position, truncated.
void LayerSpriteDrawPosition(const GraphicLayer& layer, const Sprite& sprite, int32_t& x,
                             int32_t& y);

// Where the layer's picture can appear on the screen (the software
// renderer's placement, and the GPU renderer's while it is in use; wave and
// origin included); for the dirty rectangle and tests.
SurfaceRect GraphicLayerPictureExtent(const GraphicLayer& layer);
// Whether zoom is on with a factor other than 1.0, or the angle is not 0.
bool GraphicLayerTransformed(const GraphicLayer& layer);

}  // namespace vexa
