/*
 * Fills one folder with generated pictures and sounds. Makers are registered by name in a shared
 * map, which has to be filled before main walks it and calls each one with the folder. The helpers
 * give makers an RGBA canvas to draw on and writers for PNG, VXG and WAV files. A writer that
 * fails says so on standard error and returns false, and a maker that returns false in turn makes
 * the exit status 1.
 */
#include "demo_assets.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

namespace demo_assets {

std::map<std::string, Maker>& Makers() {
    // Built on the first call, so a registration made during static initialization finds a ready
    // map whatever the order of the source files.
    static std::map<std::string, Maker> makers;
    return makers;
}

int MakerAdd(const char* name, Maker maker) {
    // A second maker under the same name replaces the first.
    Makers()[name] = maker;
    return 0;
}

// The canvas starts as transparent black. Widening to size_t before multiplying keeps the byte
// count from overflowing int.
Picture PictureMake(int width, int height) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    return picture;
}

// Points outside the picture are dropped, so shapes may run over its edges. The pixel is replaced,
// not blended. In a picture 10 wide, x=3, y=2 starts at byte (20+3)*4 = 92.
void PicturePut(Picture& picture, int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return;
    uint8_t* p = &picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4];
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

bool PictureWritePng(const Picture& picture, const std::string& path, bool alpha) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "demo-assets: cannot write %s\n", path.c_str());
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // With no error handler given, libpng reports an error by jumping back to this setjmp, which
    // then returns non-zero; failures in the png calls below therefore end in this branch.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        std::fprintf(stderr, "demo-assets: cannot encode %s\n", path.c_str());
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, picture.width, picture.height, 8,
                 alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(static_cast<size_t>(picture.width) * 4);
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* source = &picture.rgba[static_cast<size_t>(y) * picture.width * 4];
        if (alpha) {
            std::memcpy(row.data(), source, row.size());
        } else {
            // Without alpha the fourth byte is left out and the row is packed to three bytes a
            // pixel; a transparent pixel keeps its colour and becomes opaque.
            for (int x = 0; x < picture.width; ++x) std::memcpy(&row[x * 3], &source[x * 4], 3);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes what is still buffered, so a full disk may show only here.
    return std::fclose(file) == 0;
}

// Writes `v` lowest byte first, growing the buffer with zeros if it ends before `at + 4`.
void PutU32At(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    if (out.size() < at + 4) out.resize(at + 4, 0);
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

bool VxgWrite(const std::string& path, const std::vector<uint8_t>& image,
              const std::vector<uint8_t>& records) {
    // The 64-byte header is followed by the image, then the records. An image of 1000 bytes with
    // 24 bytes of records stores 64 and 1000 at offsets 40 and 44, then 1064 and 24 at 56 and 60.
    std::vector<uint8_t> file(64, 0);
    file[0] = 'V';
    file[1] = 'X';
    file[2] = 'G';
    PutU32At(file, 8, 64);
    PutU32At(file, 40, 64);
    PutU32At(file, 44, static_cast<uint32_t>(image.size()));
    PutU32At(file, 56, static_cast<uint32_t>(64 + image.size()));
    PutU32At(file, 60, static_cast<uint32_t>(records.size()));
    file.insert(file.end(), image.begin(), image.end());
    file.insert(file.end(), records.begin(), records.end());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    if (!out) {
        std::fprintf(stderr, "demo-assets: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

namespace {
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
// Copies exactly four characters without a terminator, so `tag` must have at least four.
void PutTag(std::vector<uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}
}  // namespace

// `samples` holds the values of all channels interleaved, so its size is frames times channels.
bool WavWrite(const std::string& path, int rate, int channels,
              const std::vector<int16_t>& samples) {
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> out;
    PutTag(out, "RIFF");
    PutU32(out, 36 + dataBytes);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    PutU32(out, 16);
    PutU16(out, 1);  // PCM
    PutU16(out, static_cast<uint16_t>(channels));
    PutU32(out, static_cast<uint32_t>(rate));
    // Bytes per second, then bytes per frame: 44100 Hz stereo gives 176400 and 4.
    PutU32(out, static_cast<uint32_t>(rate * channels * 2));
    PutU16(out, static_cast<uint16_t>(channels * 2));
    PutU16(out, 16);
    PutTag(out, "data");
    PutU32(out, dataBytes);
    for (int16_t s : samples) PutU16(out, static_cast<uint16_t>(s));
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size()) {
        if (file) std::fclose(file);
        std::fprintf(stderr, "demo-assets: cannot write %s\n", path.c_str());
        return false;
    }
    return std::fclose(file) == 0;
}

}  // namespace demo_assets

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr,
                     "usage: demo-assets FOLDER\n  makes the default game's pictures and sounds in "
                     "FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = true;
    for (const auto& [name, maker] : demo_assets::Makers()) {
        // A failed maker does not stop the ones after it; the failure is kept for the exit status.
        if (!maker(folder)) {
            std::fprintf(stderr, "demo-assets: %s failed\n", name.c_str());
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
