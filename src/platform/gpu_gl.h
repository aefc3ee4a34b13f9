// The GPU device on OpenGL 3.3 core through Qt: an off-screen frame of the
// game size, 32 x 32 textures, textured quads drawn with alpha blending
// through the engine's shaders, colour filters applied to the frame so far,
// and the read-back of the finished frame.
//
// Threads: the device is used by whichever thread holds the frame lock; that
// thread brackets its work with GpuBegin / GpuEnd (making the context current
// on it).  GpuTextureRelease may be called from any thread: the texture is
// deleted at the next GpuBegin.
#pragma once

#include <cstdint>
#include <string>

namespace vexa::platform {

// Opens the device with a frame of width x height.  False, with the reason,
// when no OpenGL 3.3 core context can be had (no display, no driver).
bool GpuOpen(int32_t width, int32_t height, std::string* why);
void GpuClose();
bool GpuIsOpen();

bool GpuBegin();
void GpuEnd();

// Starts a frame: the frame cleared to opaque black and the camera set with
// the view offset (x, y move the picture, z moves the eye towards it).
bool GpuFrameStart(float viewX, float viewY, float viewZ);

// A 32 x 32 texture from top-down texels 0xAARRGGBB; 0 on failure.
uint32_t GpuTextureMake(const uint32_t* texels);
void GpuTextureUpdate(uint32_t texture, const uint32_t* texels);
void GpuTextureRelease(uint32_t texture);

enum class GpuShader { Normal, RuleThreshold, RuleSoft };
enum class GpuBlend { Alpha, Add, Subtract };
struct GpuVertex {
    float x, y;  // logical screen, y down
    float u, v;
};
// A 2D affine world transform applied to the vertex positions:
// x' = m[0] x + m[2] y + m[4], y' = m[1] x + m[3] y + m[5].
struct GpuWorld {
    float m[6] = {1, 0, 0, 1, 0, 0};
};
// Draws the quad (top-left, top-right, bottom-left, bottom-right) with the
// texture, the diffuse colour 0xAARRGGBB, point or linear filtering.
void GpuQuad(uint32_t texture, const GpuVertex quad[4], const GpuWorld& world, uint32_t diffuse,
             bool linear, GpuShader shader, GpuBlend blend);

enum class GpuFilter { Sepia, Monochrome, Negative };
// Recolours everything drawn into the frame so far, as the software filters do.
void GpuFilterApply(GpuFilter filter);

// The frame's pixels 0x00RRGGBB in bottom-up rows (width x height words).
bool GpuFrameRead(uint32_t* bottomUp);

}  // namespace vexa::platform
