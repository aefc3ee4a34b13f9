// Graphic files into Surfaces: BMP, PNG and the ".vxg" container (a colour
// image, an optional alpha image and a sprite cell table), fetched from the
// archives or the disk; and one Surface back into a 24-bit BMP.
//
// Every decoder checks each size, offset and count against the bytes it was
// given.  A decode that fails leaves the Surface empty (kind 0), never half
// made; an alpha decode that fails removes the alpha plane and leaves the
// colour picture as it was.
//
// Loading takes no lock.  Callers that hold the frame lock while they load
// should instead load into a Surface of their own and, under the lock, swap
// it in (SurfaceSwap, or SurfaceLoadShown, which does both), so that a box
// asking the player about a broken file never stands while the frame lock is
// held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/surface.h"

namespace vexa {

// ---- whole loads (archives, then disk; logging, retry and the box) ----

// Loads a colour image in any of the three forms.  A file found nowhere
// appends "Graphic Access Error[NAME]\n" to "error.log"; a file that does not
// decode is tried once more in silence, then the player is asked (Abort,
// Retry, Ignore).  The name is recorded even when decoding fails.
bool SurfaceLoad(Surface& s, const char* name);
// Loads an alpha image ("BM" or PNG into the alpha plane; a container
// replaces the whole Surface).  The log line is "AlphaGraphic Access
// Error[NAME]\n".
bool SurfaceAlphaLoad(Surface& s, const char* name);

// ---- decoders over bytes in memory ----

// Releases the Surface, then decodes by signature: "BM", "VXG" or "PNG" at
// bytes 1-3.  The cell table stays unless a container load succeeds, which
// replaces it with the container's (none when it has no cell section).
bool SurfaceLoadFromMemory(Surface& s, const uint8_t* data, size_t size);
// A Windows BMP (core or info headers, 1/4/8/16/24/32 bits, RLE4/RLE8,
// bit fields, bottom-up or top-down) into a new colour plane; kind 1.
bool SurfaceLoadBmp(Surface& s, const uint8_t* data, size_t size);
// A PNG into a new colour plane; kind 1, or kind 2 with an alpha plane when
// the picture has an alpha channel (a transparency chunk is not used).
bool SurfaceLoadPng(Surface& s, const uint8_t* data, size_t size);
// A ".vxg" container into the Surface (colour, alpha, cells, kind).
bool SurfaceLoadVxg(Surface& s, const uint8_t* data, size_t size);
// A BMP into the alpha plane at the picture's top-left, clipped to the
// Surface; kind 2.  Needs the Surface's sizes.
bool SurfaceAlphaLoadBmp(Surface& s, const uint8_t* data, size_t size);
// A PNG into the alpha plane as decoded (its colour, not its alpha); kind 2.
bool SurfaceAlphaLoadPng(Surface& s, const uint8_t* data, size_t size);

// The colour plane as a 24-bit bottom-up BMP file.  False (and `out` empty)
// when the Surface has no colour plane.
bool SurfaceSaveBmp(const Surface& s, std::vector<uint8_t>& out);

// Gives `fresh`, a Surface that a picture is loaded into before it is swapped
// in for `shown`, what a load in place keeps (sizes, depth, draw mode, cell
// table), so that after the swap `shown` stands as if loaded where it is.
void SurfaceLoadKept(const Surface& shown, Surface& fresh);

// SurfaceLoad of `name` (then SurfaceAlphaLoad of `maskName`, when given and
// the load succeeded) into a Surface that is drawn while the frame thread
// composes: a layer's picture, a font picture.  A file that does not decode
// makes the loader ask the player, and the window thread paints under the
// frame lock, so nothing is loaded while it is held: the picture is made in
// a Surface of its own (SurfaceLoadKept) and swapped in under the lock.  The
// load's result.
bool SurfaceLoadShown(Surface& shown, const char* name, const char* maskName);

// Exchanges everything two Surfaces hold (planes, kind, sizes, names, cells,
// tiles); their places in the SurfaceList stay.  Both lose their one-byte
// alpha copies (SurfaceGreyAlphaFor).
void SurfaceSwap(Surface& a, Surface& b);

// The reason the last decode on this thread failed ("" after a success), for
// tools and logs.
const std::string& ImageLastError();

// ---- process-wide Surfaces ----

// The system graphic ("system.vxg"), whose cells the key-wait icon shows.
Surface& SystemGraphicSurface();
bool SystemGraphicLoad();  // loads "system.vxg" into it
Surface& GraphicFontSurface();
Surface& OriginalFontSurface();
// SurfaceLoad into the graphic-font / original-font Surface; the load's result.
// Sprites draw from them, so this is SurfaceLoadShown, as for a layer's
// picture.
bool GraphicFontSurfaceLoad(const char* name);
bool OriginalFontSurfaceLoad(const char* name);

// What a decode box's Abort does: start-up installs the program's request
// to stop in order (the game thread ends and the settings are written);
// without one, Abort gives the load up as Ignore does.  Ending the process
// on the spot would lose the settings and the read flags.  Returns the
// previous handler.
using ImageAbortHandler = void (*)();
ImageAbortHandler ImageSetAbortHandler(ImageAbortHandler handler);

}  // namespace vexa
