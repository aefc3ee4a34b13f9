// PNG through libpng, read from memory.  Every form is turned into 8-bit
// blue-green-red-alpha rows: 16-bit samples are stripped to their high byte,
// palettes and low-depth grey are expanded and grey becomes RGB.  Only a
// colour type with its own alpha channel gives a see-through picture: a
// transparency chunk is ignored, so a palette or RGB file with one loads
// opaque, which is what games' pictures are drawn for.

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include "graphics/image_decode.h"
#include "graphics/surface.h"

namespace vexa {

namespace {

struct PngJob {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[160] = {};
    uint32_t width = 0;
    uint32_t height = 0;
    bool hasAlpha = false;
    std::vector<uint8_t> rows;
    std::vector<png_bytep> rowPointers;
};

// A request beyond the end is an error, not a short copy: libpng would
// otherwise decode whatever its buffer held before.
void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (length > job->size - job->position) png_error(png, "PNG data ends early");
    std::memcpy(out, job->data + job->position, length);
    job->position += length;
}

void OnError(png_structp png, png_const_charp message) {
    auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
    if (job != nullptr) std::snprintf(job->message, sizeof(job->message), "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// The part that libpng may leave by longjmp.  All state lives in `job`, in
// the caller's frame, so nothing here is left indeterminate by the jump and
// no C++ object of this frame is skipped.
bool DecodeRows(PngJob* job) {
    job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, job, OnError, OnWarning);
    if (job->png == nullptr) return false;
    job->info = png_create_info_struct(job->png);
    if (job->info == nullptr) {
        png_destroy_read_struct(&job->png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(job->png))) {
        png_destroy_read_struct(&job->png, &job->info, nullptr);
        return false;
    }
    png_set_read_fn(job->png, job, ReadFromMemory);
    png_set_user_limits(job->png, kSurfaceMaxSide, kSurfaceMaxSide);
    png_read_info(job->png, job->info);

    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(job->png, job->info, &width, &height, &depth, &colorType, &interlace, nullptr,
                 nullptr);
    if (width == 0 || height == 0 || uint64_t{width} * height > uint64_t(kSurfaceMaxPixels)) {
        png_error(job->png, "PNG dimensions too large");
    }
    job->hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0;

    if (depth == 16) png_set_strip_16(job->png);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(job->png);
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0 && depth < 8) {
        // Grey levels 0..2^n-1 spread over 0..255 (v * 255 / (2^n - 1)).
        png_set_expand_gray_1_2_4_to_8(job->png);
    }
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(job->png);
    png_set_bgr(job->png);
    // Palette expansion may still turn a transparency chunk into a fourth
    // byte; without an alpha colour type that byte is never read.
    if (!job->hasAlpha) png_set_filler(job->png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(job->png);
    png_read_update_info(job->png, job->info);

    const size_t stride = static_cast<size_t>(width) * 4;
    if (png_get_rowbytes(job->png, job->info) != stride) {
        png_error(job->png, "PNG rows are not in the expected layout");
    }
    bool allocated = false;
    try {
        job->rows.resize(stride * height);
        job->rowPointers.resize(height);
        allocated = true;
    } catch (const std::bad_alloc&) {
    }
    if (!allocated) png_error(job->png, "not enough memory for the PNG");
    // Bottom row first, as a Surface keeps its rows.
    for (png_uint_32 y = 0; y < height; ++y) {
        job->rowPointers[y] = job->rows.data() + stride * (height - 1 - y);
    }
    png_read_image(job->png, job->rowPointers.data());
    job->width = width;
    job->height = height;
    png_destroy_read_struct(&job->png, &job->info, nullptr);
    return true;
}

}  // namespace

bool PngDecode(const uint8_t* data, size_t size, DecodedImage& out) {
    out = DecodedImage{};
    if (data == nullptr || size < 8 || png_sig_cmp(data, 0, 8) != 0) {
        return ImageFail("not a PNG file");
    }
    PngJob job;
    job.data = data;
    job.size = size;
    if (!DecodeRows(&job)) {
        return ImageFail(job.message[0] != 0 ? std::string("PNG: ") + job.message
                                             : std::string("PNG decoder could not start"));
    }
    const size_t count = static_cast<size_t>(job.width) * job.height;
    try {
        out.pixels.resize(count);
        if (job.hasAlpha) out.opacity.resize(count);
    } catch (const std::bad_alloc&) {
        out = DecodedImage{};
        return ImageFail("not enough memory for the PNG");
    }
    out.width = static_cast<int32_t>(job.width);
    out.height = static_cast<int32_t>(job.height);
    out.hasAlpha = job.hasAlpha;
    const uint8_t* p = job.rows.data();
    for (size_t i = 0; i < count; ++i, p += 4) {
        out.pixels[i] =
            (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
        if (job.hasAlpha) out.opacity[i] = p[3];
    }
    return true;
}

}  // namespace vexa
