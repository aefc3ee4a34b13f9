// The band behind the text window: a dark, half-transparent strip across
// the bottom of the screen, so that the text stays readable over bright or
// busy pictures.  Its top edge fades in over a few pixels, so the band does
// not cut the picture with a hard line.
#include <cstdint>
#include <string>

#include "demo_assets.h"

namespace {

constexpr int kWidth = 640, kHeight = 112;
constexpr int kFade = 12;
constexpr int kAlpha = 176;

bool TextBand(const std::string& folder) {
    demo_assets::Picture p = demo_assets::PictureMake(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        const int alpha = y < kFade ? kAlpha * (y + 1) / (kFade + 1) : kAlpha;
        for (int x = 0; x < kWidth; ++x)
            demo_assets::PicturePut(p, x, y, 8, 8, 20, static_cast<uint8_t>(alpha));
    }
    return demo_assets::PictureWritePng(p, folder + "/text_band.png", true);
}

}  // namespace

DEMO_ASSET_MAKER("text window band", TextBand);
