// The default game's pictures and sounds are made here, at build time, so the
// repository holds only the programs that draw and synthesize them.  Each
// source file of this folder registers its makers with DEMO_ASSET_MAKER; the
// tool runs every one of them into the folder it is given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demo_assets {

using Maker = bool (*)(const std::string& folder);

// Registers a maker at static initialisation; returns a dummy for the macro.
int MakerAdd(const char* name, Maker maker);

#define DEMO_ASSET_MAKER(name, function) \
    static const int demo_asset_maker_##function = ::demo_assets::MakerAdd(name, &function)

// An 8-bit RGBA picture, rows top to bottom.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4
};

Picture PictureMake(int width, int height);
void PicturePut(Picture& picture, int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// Writes the picture as a PNG, with its alpha channel when `alpha` is set
// (colour type RGBA), else as plain RGB.  False, with a line on standard
// error, when the file cannot be written.
bool PictureWritePng(const Picture& picture, const std::string& path, bool alpha);

// Puts a little-endian 32-bit value at `at`, growing `out` as needed.
void PutU32At(std::vector<uint8_t>& out, size_t at, uint32_t v);

// Writes a sprite picture file ("VXG"): the 64-byte header, the PNG bytes of
// the picture and the frame records of 64 bytes each.
bool VxgWrite(const std::string& path, const std::vector<uint8_t>& image,
              const std::vector<uint8_t>& records);

// Writes 16-bit PCM samples (interleaved when stereo) as a RIFF WAVE file.
bool WavWrite(const std::string& path, int rate, int channels, const std::vector<int16_t>& samples);

}  // namespace demo_assets
