// Surface: the engine's one image object.  Layers, sprites, fonts, transitions,
// thumbnails and the screen itself are all Surfaces.
//
// Pixels: one 32-bit word per pixel, 0x00RRGGBB (byte 0 blue, byte 1 green,
// byte 2 red, byte 3 zero and never alpha).  Rows are width words apart with
// nothing between them, stored bottom-up: memory row 0 is the picture's
// bottom row, so picture row y of a Surface of height h is memory row h-1-y
// and the first pixel in memory (the colour key of kind 3) is the picture's
// bottom-left pixel.
//
// Alpha plane: a grey level per channel in the same layout; 0x000000 means the
// colour pixel shows fully, 0xFFFFFF that it does not show at all.
//
// Both planes are plain buffers owned by the Surface.  A plane that exists
// holds exactly width * height words; an empty vector means "no plane".
// Everything that reads a plane checks that, so a Surface whose creation
// failed (kind 0, sizes kept) is simply not drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vexa {

// What a Surface holds and how blits draw it.
enum SurfaceKind : int32_t {
    kSurfaceEmpty = 0,
    kSurfaceColor = 1,        // colour plane only
    kSurfaceAlpha = 2,        // colour plane with alpha plane
    kSurfaceColorKey = 3,     // first pixel in memory is transparent
    kSurfaceAdditive = 4,     // added to what lies below, where the alpha plane allows
    kSurfaceSubtractive = 5,  // subtracted from what lies below
    // A filter layer's Surface carries its filter in the kind; it is never
    // drawn as a picture.
    kSurfaceFilterSepia = 10001,
    kSurfaceFilterMonochrome = 10002,
    kSurfaceFilterNegaposi = 10003,
    kSurfaceFilterNone = 10004,
};

// How the GPU renderer draws the Surface (rule transitions switch it).
enum SurfaceDrawMode : int32_t {
    kSurfaceDrawNormal = 0,
    kSurfaceDrawRuleThreshold = 1,
    kSurfaceDrawRuleSoft = 2,
};

// Largest side and pixel count a Surface may have.  Sizes come from files, so
// they are bounded before anything is allocated; a game screen of 1920x1080 or
// a sprite sheet of 8192x8192 fits well inside.
constexpr int32_t kSurfaceMaxSide = 16384;
constexpr int64_t kSurfaceMaxPixels = int64_t{1} << 26;

// One left/top/right/bottom rectangle; right and bottom are exclusive.
struct SurfaceRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// One step of a sprite cell animation: 8 signed 32-bit fields, 32 bytes, the
// same in container files and save files.
struct FrameRecord {
    int32_t x = 0;  // cell x; command 1: target record; command 2: character number
    int32_t y = 0;  // cell y
    int32_t width = 0;
    int32_t height = 0;
    int32_t duration = 0;  // milliseconds
    int32_t mode = 0;      // new animation mode, 0 keeps the current one
    int32_t reserved = 0;  // not read
    int32_t command = 0;   // 0 show this cell, 1 jump, 2 switch character
};
static_assert(sizeof(FrameRecord) == 32, "FrameRecord is stored byte for byte");

bool FrameRecordIsZero(const FrameRecord& record);

// The sprite cells of a container image.  A character is a run of records
// that are not all zero, ended by one all-zero record (the last run may end at
// the end of the table).  firstRecord[c] and recordCount[c] locate character
// c; both always lie inside `records`.
struct CharacterTable {
    std::vector<FrameRecord> records;
    std::vector<int32_t> firstRecord;
    std::vector<int32_t> recordCount;

    int32_t RecordCount() const { return static_cast<int32_t>(records.size()); }
    int32_t CharacterCount() const { return static_cast<int32_t>(firstRecord.size()); }
};

// The GPU texture tiles of a Surface are built and owned by the GPU renderer,
// which defines SurfaceTiles.  Graphics code only holds the pointer; freeing
// goes through a hook the renderer installs when it starts (tiles can only
// exist after that), so nothing here needs the definition.
struct SurfaceTiles;
using SurfaceTilesFreeHook = void (*)(SurfaceTiles*);
// Installs the function that frees tiles; returns the previous one.
SurfaceTilesFreeHook SurfaceTilesSetFreeHook(SurfaceTilesFreeHook hook);
struct SurfaceTilesDeleter {
    void operator()(SurfaceTiles* tiles) const;
};
using SurfaceTilesPtr = std::unique_ptr<SurfaceTiles, SurfaceTilesDeleter>;

// A one-byte copy of a grey alpha plane (every word g * 0x010101), which the
// compositor keeps for the pictures it draws frame after frame: their blit
// then reads one byte of alpha a pixel instead of four (see
// SurfaceGreyAlphaFor in blit.h).  It stands for the plane only while the
// Surface's changeCount and its two buffers are the ones it was made from.
struct SurfaceGreyAlpha {
    enum State : uint8_t { kUnseen, kSeen, kBuilt, kNotGrey };
    std::vector<uint8_t> plane;           // width * height bytes while kBuilt
    const uint32_t* from = nullptr;       // the alpha buffer it was asked for
    const uint32_t* colorFrom = nullptr;  // the colour buffer then
    uint32_t change = 0;                  // the changeCount it was asked for at
    State state = kUnseen;
    // No colour word had a byte 3 when it was built: a mix leaves byte 3 at
    // 0, so those pixels mix without telling kept and copied ones apart.
    bool topClear = false;
};

struct Surface {
    int32_t kind = kSurfaceEmpty;
    std::vector<uint32_t> color;  // colour plane, width * height words or empty
    std::vector<uint32_t> alpha;  // alpha plane, width * height words or empty
    int32_t drawMode = kSurfaceDrawNormal;
    int32_t depth = 0;          // bits per pixel; only 32 is ever created
    int32_t height = 0;         // rows
    int32_t width = 0;          // pixels per row
    std::string fileName;       // where the colour plane came from; empty = none
    std::string alphaFileName;  // where the alpha plane came from; empty = none
    CharacterTable cells;
    SurfaceTilesPtr tiles;  // GPU textures, built on demand by the renderer
    // Bumped by every operation here that changes pixels or planes, so the
    // GPU renderer can tell when its tiles are stale, and the compositor when
    // its alpha copy is.  Code that writes pixels directly calls SurfaceTouch.
    uint32_t changeCount = 0;
    SurfaceGreyAlpha greyAlpha;

    // Construction and destruction join and leave the SurfaceList
    // (SurfaceConstruct / SurfaceDestroy).  The list holds addresses, so a
    // Surface is neither copied nor moved.
    Surface();
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
};

// The process-wide list of live Surfaces, in insertion order.  Its reader is
// the GPU reset, which drops every Surface's tiles.  It has its own lock,
// since thumbnails and save code make Surfaces on threads that do not hold
// the frame lock.
struct SurfaceList {
    std::mutex lock;
    std::vector<Surface*> items;
};
SurfaceList& SurfaceListGet();
// Calls `fn` for every listed Surface, under the list's lock (`fn` must not
// construct or destroy Surfaces).
void SurfaceListForEach(const std::function<void(Surface&)>& fn);
// How many entries point at `surface` (tests; a Surface may be listed twice
// when SurfaceConstruct is called again on it).
size_t SurfaceListCount(const Surface* surface);

// ---- operations ----

// Zeroes every field and appends the Surface to the SurfaceList.
void SurfaceConstruct(Surface& s);
// Removes every list entry pointing at the Surface, releases it, frees the
// tiles and the cell table.
void SurfaceDestroy(Surface& s);
// kind := 0; frees both planes, both file names and the tiles.  Sizes, depth
// and the cell table stay.  True.
bool SurfaceRelease(Surface& s);
// Release, then a colour plane of width x height (contents zero).  Sizes are
// recorded even when creation fails.  Only depth 32 is supported; other
// depths, non-positive sizes and sizes beyond the limits above fail (kind 0).
// Kind 1 on success.
bool SurfaceCreate(Surface& s, int32_t width, int32_t height, int32_t depth);
// The same; kept as its own entry point for the glyph images of text
// sprites.  (There is one storage form, so both make the same plane.)
bool SurfaceBufferCreate(Surface& s, int32_t width, int32_t height, int32_t depth);
// Replaces any alpha plane by a new one of the Surface's size (contents
// zero).  Kind unchanged (the caller sets 2, 4 or 5).  False when the sizes
// are not usable.
bool SurfaceAlphaCreate(Surface& s);
// Kinds 2, 4, 5 with an alpha plane: every byte of it := 0xFF (fully
// transparent; byte 3 is never read).  Other kinds: nothing.  True.
bool SurfaceAlphaClear(Surface& s);
// Every colour pixel := `colorRgb` (0x00BBGGRR, red in the lowest byte, as
// scripts give colours) turned into 0x00RRGGBB.  False without a colour plane.
bool SurfaceFill(Surface& s, uint32_t colorRgb);
// Kinds 1, 2, 4, 5: paints the rectangle (picture coordinates, clipped to the
// plane) with `colorRgb` (0x00BBGGRR).  Other kinds: nothing, true.  False
// when the Surface should be painted but has no colour plane.
bool SurfaceFillRect(Surface& s, const SurfaceRect& rect, uint32_t colorRgb);
// Exchanges the colour and the alpha plane, so text and the compositor can
// draw into the alpha plane.  True, also without an alpha plane (the colour
// plane is then empty until the swap back).
bool SurfacePlaneSwap(Surface& s);
void SurfaceFileNameSet(Surface& s, const char* name);
void SurfaceAlphaFileNameSet(Surface& s, const char* name);
// Marks the pixels as changed (see changeCount).
void SurfaceTouch(Surface& s);

// True when the colour / alpha plane exists and matches the recorded size.
bool SurfaceHasColor(const Surface& s);
bool SurfaceHasAlpha(const Surface& s);
// Script colour 0x00BBGGRR to pixel 0x00RRGGBB (and back: the swap is its own
// inverse).
constexpr uint32_t SurfaceColorFromRgb(uint32_t colorRgb) {
    return ((colorRgb & 0xFFu) << 16) | (colorRgb & 0xFF00u) | ((colorRgb >> 16) & 0xFFu);
}

// A view of one plane that drawing code outside this file (the glyph
// renderer, the stretch blit) writes into: first pixel, size, and the row
// stride in words.  There is no device context behind it.
struct SurfaceDC {
    uint32_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
};
// Fills the view for `plane` (s.color or s.alpha); false and an empty view
// when the plane does not exist.
bool SurfaceDCBegin(SurfaceDC& dc, Surface& s, std::vector<uint32_t>& plane);
// Ends the view (clears it and marks the Surface changed).
void SurfaceDCEnd(SurfaceDC& dc, Surface& s);

// The pixel-access descriptor the colour effects walk: channel masks and the
// plane's first pixel (null: the plane cannot be reached).
struct SurfaceLockDesc {
    uint32_t blueMask = 0x000000FFu;
    uint32_t greenMask = 0x0000FF00u;
    uint32_t redMask = 0x00FF0000u;
    uint32_t* pixels = nullptr;
};
void SurfaceLockBegin(SurfaceLockDesc& desc, uint32_t* pixels);

// Frees the cell table (records and both indexes).
void SurfaceCharacterTableClear(CharacterTable& table);
// Replaces the table by a copy of size / 32 records (a remainder is ignored)
// and indexes its characters.  Empty characters (an all-zero record at the
// start or two in a row) are skipped, so every indexed character has at least
// one record.  True.
bool SurfaceCharacterTableSet(CharacterTable& table, const uint8_t* records, size_t size);

}  // namespace vexa
