// Software drawing: copying rectangles of one Surface into another with
// integer arithmetic on 0x00RRGGBB pixels, and the in-place colour filters.
//
// Coordinates are picture coordinates (top = 0 is the top row); rows are
// bottom-up in memory (see surface.h).  The level L is a transparency: 0 shows
// the source fully, 256 and above hide it (the compositor passes 0..255);
// levels below 0 act as 0.
//
// Every per-pixel loop has a scalar form and, on x86-64, an SSE2 form; the
// alpha-plane blit also has an AVX2 form, used when the processor
// has it.  All give the same bytes; the scalar form is the reference.
#pragma once

#include <cstdint>

#include "graphics/surface.h"

namespace vexa {

enum class BlitPath { Scalar, Sse2, Avx2 };
// The path in use: the widest the build and the processor have.  Tests switch
// it to compare them (Avx2 runs the SSE2 form where it has no form of its own).
BlitPath BlitPathGet();
// Selects a path; false (nothing changed) when it is not built in.
bool BlitPathSet(BlitPath path);
bool BlitPathAvailable(BlitPath path);

// Draws src (left, top, right, bottom) at (dx, dy) of dst, clipped to both,
// by the source's kind: 1 level copy/blend, 2 alpha plane, 3 colour key,
// 4 additive, 5 subtractive; other kinds draw nothing, as does a source of
// kind 2, 4 or 5 without an alpha plane and a destination without colour.
void SurfaceBlit(Surface& dst, int32_t dx, int32_t dy, const Surface& src, int32_t left,
                 int32_t top, int32_t right, int32_t bottom, int32_t level);
// Clips the destination rectangle to `clip` first.
void SurfaceBlitClipped(Surface& dst, int32_t dx, int32_t dy, const Surface& src, int32_t left,
                        int32_t top, int32_t right, int32_t bottom, const SurfaceRect& clip,
                        int32_t level);
// The alpha plane of a picture as one byte a pixel, for a picture that is
// drawn again and again unchanged (a layer, frame after frame): its blit then
// reads a quarter of the alpha bytes.  Non-null only for a kind-2 picture of
// at least 256 pixels whose alpha words are all grey (g * 0x010101), asked
// for a second time at the same change count (the copy is made then, so a
// picture drawn once costs nothing), and while a vector path is in use.
// Writes the Surface's copy: the compositor calls it under the frame lock.
const uint8_t* SurfaceGreyAlphaFor(Surface& s);
// SurfaceBlitClipped at level 0 of a kind-2 source, with the weights read
// from `grey`, what SurfaceGreyAlphaFor returned for `src`.  The same bytes;
// a copy that no longer stands for the plane is not used.
void SurfaceBlitGreyClipped(Surface& dst, int32_t dx, int32_t dy, const Surface& src,
                            const uint8_t* grey, int32_t left, int32_t top, int32_t right,
                            int32_t bottom, const SurfaceRect& clip);
// SurfaceBlit's result for source kinds 1 to 3, mixed with the old destination
// pixel by the weight Surface's colour pixel at the same memory position
// (white takes the blit, black keeps the destination).  The weight Surface
// must have the destination's width and at least its height; otherwise, and
// for source kinds 4 and 5, nothing is drawn.
void SurfaceBlendBlt(Surface& dst, int32_t dx, int32_t dy, const Surface& src, int32_t left,
                     int32_t top, int32_t right, int32_t bottom, int32_t level,
                     const Surface& weight);
// Darkens dst by the source's coverage: opaque source makes it black,
// transparent leaves it (source kinds 1 to 3).
void SurfaceMaskCompose(Surface& dst, int32_t dx, int32_t dy, const Surface& src, int32_t left,
                        int32_t top, int32_t right, int32_t bottom, int32_t level);
void SurfaceMaskComposeClipped(Surface& dst, int32_t dx, int32_t dy, const Surface& src,
                               int32_t left, int32_t top, int32_t right, int32_t bottom,
                               const SurfaceRect& clip, int32_t level);

// One pixel: c0 + (c1 - c0) * weight per channel, the weight byte at the
// channel's own position; weight 0x00FFFFFF gives c1, 0 gives c0.
uint32_t ColorBlend(uint32_t c0, uint32_t c1, const uint32_t* weight);

// Smooth (area-averaging) stretch of the source rectangle of a kind-1 source
// onto the destination rectangle, clipped to the destination.  False (nothing
// drawn) when the source is not kind 1, sx > width or sy > height, or a
// rectangle is empty.
bool SurfaceStretchBlit(Surface& dst, int32_t x, int32_t y, int32_t width, int32_t height,
                        const Surface& src, int32_t sx, int32_t sy, int32_t sw, int32_t sh);

// In-place recolouring of a rectangle of the colour plane (clipped to it).
// While the GPU renderer is in use they do nothing and return false: its
// pixel shaders do the work there.
bool SurfaceSepia(Surface& s, const SurfaceRect& rect);
bool SurfaceMonochrome(Surface& s, const SurfaceRect& rect);
bool SurfaceNegaposi(Surface& s, const SurfaceRect& rect);
// Set by the display device when the GPU renderer starts or stops.
void SurfaceFiltersSetGpuMode(bool gpuInUse);
bool SurfaceFiltersGpuMode();

}  // namespace vexa
