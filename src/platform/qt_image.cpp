/*
 * Copies a bottom-up picture into a top-down QImage and saves it as PNG.
 */
#include "platform/qt_image.h"

#include <QImage>
#include <QString>

namespace vexa::platform {

bool ImageWritePng(const std::string& path, const uint32_t* bottomUp, int32_t width,
                   int32_t height) {
    if (!bottomUp || width <= 0 || height <= 0) return false;
    QImage image(width, height, QImage::Format_RGB32);
    for (int32_t row = 0; row < height; ++row) {
        // With height 3, image row 0 reads source row 2.
        const uint32_t* src =
            bottomUp + static_cast<size_t>(height - 1 - row) * static_cast<size_t>(width);
        auto* dst = reinterpret_cast<uint32_t*>(image.scanLine(row));
        // Format_RGB32 expects 0xFF in the top byte, which the source leaves at 0.
        for (int32_t col = 0; col < width; ++col) dst[col] = src[col] | 0xFF000000u;
    }
    return image.save(QString::fromStdString(path), "PNG");
}

}  // namespace vexa::platform
