// vexa-image: shows what the engine makes of a picture file.
//
//   vexa-image IN OUT.png
//   vexa-image --archive A.vxc NAME OUT.png
//
// IN (or NAME inside the archive A.vxc) is decoded with the engine's own
// loaders and the resulting Surface written as an 8-bit RGBA PNG: colour from
// the colour plane, opacity from the alpha plane (255 - its level) where the
// Surface has one, else 255.  A file the engine refuses exits with status 1
// and the engine's reason.  NAME is written as scripts write it, with '\' or
// '/' between folders; `vxc-pack --list A.vxc` shows the names an archive holds.

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/archive.h"
#include "graphics/image_load.h"
#include "graphics/surface.h"
#include "platform/files.h"
#include "platform/sjis.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: vexa-image IN OUT.png\n"
                 "       vexa-image --archive A.vxc NAME OUT.png\n"
                 "  Decodes a picture with the engine's own loaders and writes what the engine\n"
                 "  sees as an RGBA PNG.  NAME is an entry of the archive, with '\\' or '/'\n"
                 "  between folders (vxc-pack --list A.vxc shows them).\n"
                 "  It reports the picture's kind, how the engine draws it:\n"
                 "    1 opaque, 2 with an alpha plane, 3 the first pixel's colour is\n"
                 "    transparent, 4 added to what lies below, 5 subtracted from it;\n"
                 "  and its cells: the sprite cells of a container picture (a font or\n"
                 "  animation sheet), 0 for a plain picture.\n");
    return 2;
}

bool ReadDiskFile(const char* name, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(name, "rb");
    if (f == nullptr) return false;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

bool WritePng(const vexa::Surface& s, const char* path) {
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    std::vector<uint8_t> row(static_cast<size_t>(s.width) * 4);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(s.width), static_cast<png_uint_32>(s.height),
                 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const bool alpha = vexa::SurfaceHasAlpha(s);
    for (int32_t y = 0; y < s.height; ++y) {  // picture rows from the top
        const size_t base = static_cast<size_t>(s.height - 1 - y) * s.width;
        for (int32_t x = 0; x < s.width; ++x) {
            const uint32_t p = s.color[base + x];
            row[x * 4] = static_cast<uint8_t>(p >> 16);
            row[x * 4 + 1] = static_cast<uint8_t>(p >> 8);
            row[x * 4 + 2] = static_cast<uint8_t>(p);
            // The alpha plane's grey says how much does not show.
            row[x * 4 + 3] = alpha ? static_cast<uint8_t>(255 - (s.alpha[base + x] & 0xFF)) : 255;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<uint8_t> bytes;
    std::string what;
    const char* out = nullptr;
    if (argc == 5 && std::strcmp(argv[1], "--archive") == 0) {
        if (!std::filesystem::is_regular_file(argv[2])) {
            std::fprintf(stderr, "vexa-image: %s: no such archive\n", argv[2]);
            return 1;
        }
        vexa::Archive archive;
        archive.fileName = vexa::platform::Utf8ToCp932(argv[2]);
        // Entry names are CP932 with '\' between folders; '/' is never the
        // second byte of a CP932 character, so it can be swapped as it stands.
        std::string entry = vexa::platform::Utf8ToCp932(argv[3]);
        std::replace(entry.begin(), entry.end(), '/', '\\');
        if (!archive.ReadVector(entry.c_str(), bytes)) {
            if (archive.damage.empty())
                std::fprintf(stderr, "vexa-image: %s: no entry %s in the archive\n", argv[2],
                             argv[3]);
            return 1;  // a damaged archive: its reader has said what is wrong
        }
        what = std::string(argv[2]) + ":" + argv[3];
        out = argv[4];
    } else if (argc == 3) {
        if (!ReadDiskFile(argv[1], bytes)) {
            std::fprintf(stderr, "vexa-image: %s: %s\n", argv[1], std::strerror(errno));
            return 1;
        }
        what = argv[1];
        out = argv[2];
    } else {
        return Usage();
    }

    vexa::Surface surface;
    if (!vexa::SurfaceLoadFromMemory(surface, bytes.data(), bytes.size())) {
        std::fprintf(stderr, "vexa-image: %s: refused: %s\n", what.c_str(),
                     vexa::ImageLastError().c_str());
        return 1;
    }
    if (!vexa::SurfaceHasColor(surface)) {
        std::fprintf(stderr,
                     "vexa-image: %s: the file holds no colour picture (kind %d, %d cells)\n",
                     what.c_str(), surface.kind, surface.cells.CharacterCount());
        return 1;
    }
    if (!WritePng(surface, out)) {
        std::fprintf(stderr, "vexa-image: cannot write %s\n", out);
        return 1;
    }
    std::printf("%s: %dx%d kind %d%s, %d cells -> %s\n", what.c_str(), surface.width,
                surface.height, surface.kind, vexa::SurfaceHasAlpha(surface) ? " with alpha" : "",
                surface.cells.CharacterCount(), out);
    return 0;
}
