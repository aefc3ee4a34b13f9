// The pictures of the transition scene: three 640x480 backgrounds (a dusk
// sky over a sea, a night with stars over a town, a morning field) and a
// greyscale rule picture (a spiral) that orders the pixels of the rule-image
// transition.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "demo_assets.h"

namespace {

using demo_assets::Picture;

// All four makers draw at this one size, so each pixel of the rule picture has a counterpart at
// the same place in every background.
constexpr int kWidth = 640, kHeight = 480;
constexpr double kPi = 3.14159265358979323846;

// Blends linearly and drops the fraction: Mix(70, 250, 0.5) gives 160. The clamp comes before the
// cast because converting a double outside the range of uint8_t is undefined.
uint8_t Mix(int a, int b, double t) {
    const double v = a + (b - a) * t;
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// A small deterministic hash for stars and grass, so every build draws the
// same pictures.
uint32_t Hash(uint32_t x) {
    // Every step can be undone, so different inputs give different results. Zero stays zero, which
    // makes the top left pixel of the night sky a star.
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

bool Dusk(const std::string& folder) {
    Picture p = demo_assets::PictureMake(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            if (y < 300) {
                const double t = y / 300.0;
                demo_assets::PicturePut(p, x, y, Mix(70, 250, t), Mix(40, 150, t), Mix(120, 90, t),
                                        255);
            } else {
                // The sea, with the sun's reflection in the middle.
                const double t = (y - 300) / 180.0;
                // Stays within 0..1: a bell curve across x, down to about 0.37 at 40 pixels from
                // the middle, times a ripple. The additions below therefore peak at 40 + 160 and
                // 50 + 100, which still fit a byte.
                const double glow = std::exp(-std::pow((x - 320) / 40.0, 2)) *
                                    (0.5 + 0.5 * std::sin(y * 0.9 + x * 0.05));
                demo_assets::PicturePut(p, x, y, Mix(40, 10, t) + static_cast<int>(glow * 160),
                                        Mix(50, 20, t) + static_cast<int>(glow * 100),
                                        Mix(110, 60, t), 255);
            }
            const double d = std::hypot(x - 320, y - 290);
            // Drawn after the sky at the same pixel. The row test cuts the disc at the horizon,
            // since its radius would carry it down to about row 336.
            if (d < 46 && y < 300) demo_assets::PicturePut(p, x, y, 255, 200, 120, 255);
        }
    return demo_assets::PictureWritePng(p, folder + "/bg_dusk.png", false);
}

// Each pixel's colour is settled in r, g, b from back to front (sky, star, house, window, moon)
// and put once, so the order of these tests decides what covers what.
bool Night(const std::string& folder) {
    Picture p = demo_assets::PictureMake(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double t = y / static_cast<double>(kHeight);
            uint8_t r = Mix(5, 30, t), g = Mix(10, 30, t), b = Mix(40, 80, t);
            if (Hash(static_cast<uint32_t>(y * kWidth + x)) % 700 == 0 && y < 330) r = g = b = 240;
            // Houses along the bottom, some windows lit.
            const int column = x / 48;
            // Hashing the column alone gives all 48 pixels of a house the same roof row, from 340
            // to 399.
            const int roof = 340 + static_cast<int>(Hash(static_cast<uint32_t>(column)) % 60);
            if (y >= roof) {
                r = 15;
                g = 15;
                b = 25;
                // A window is 11 pixels wide and 9 high in each 30-row storey. The hash takes only
                // house and storey, so a window is lit as a whole, about two in three of them.
                const bool window = (x % 48) > 12 && (x % 48) < 24 && (y - roof) % 30 > 10 &&
                                    (y - roof) % 30 < 20 &&
                                    Hash(static_cast<uint32_t>(column * 31 + (y - roof) / 30)) % 3;
                if (window) {
                    r = 250;
                    g = 210;
                    b = 120;
                }
            }
            const double moon = std::hypot(x - 500, y - 90);
            if (moon < 30) r = g = b = 235;
            demo_assets::PicturePut(p, x, y, r, g, b, 255);
        }
    return demo_assets::PictureWritePng(p, folder + "/bg_night.png", false);
}

bool Morning(const std::string& folder) {
    Picture p = demo_assets::PictureMake(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Lies between 220 and 340, so the division by it below is never by zero.
            const double hill = 280 + 40 * std::sin(x / 110.0) + 20 * std::sin(x / 37.0);
            if (y < hill) {
                const double t = y / hill;
                demo_assets::PicturePut(p, x, y, Mix(150, 230, t), Mix(200, 235, t),
                                        Mix(250, 240, t), 255);
            } else {
                // Ranges over 0..39, so the brightest channel reaches 189 and no cast wraps.
                const int blade =
                    static_cast<int>(Hash(static_cast<uint32_t>(y * kWidth + x)) % 40);
                demo_assets::PicturePut(p, x, y, static_cast<uint8_t>(60 + blade),
                                        static_cast<uint8_t>(150 + blade),
                                        static_cast<uint8_t>(50 + blade / 2), 255);
            }
        }
    return demo_assets::PictureWritePng(p, folder + "/bg_morning.png", false);
}

bool SpiralRule(const std::string& folder) {
    Picture p = demo_assets::PictureMake(kWidth, kHeight);
    const double maxRadius = std::hypot(kWidth / 2.0, kHeight / 2.0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double dx = x - kWidth / 2.0, dy = y - kHeight / 2.0;
            // Jumps from 1 to 0 across the line running left from the centre, which gives the
            // front its step.
            const double angle = (std::atan2(dy, dx) + kPi) / (2 * kPi);  // 0..1
            const double radius = std::hypot(dx, dy) / maxRadius;         // 0..1
            // Bright pixels change first: from the centre outward along a
            // front that turns three times round it.
            constexpr double kTurns = 3.0;
            // The divisor is the largest possible sum, 3 + 1. At the centre the angle is 0.5, so v
            // is 1 - 0.5 / 4 = 0.875 and the grey 223; the top left corner gets about 57.
            const double v = 1.0 - std::min(1.0, (radius * kTurns + angle) / (kTurns + 1.0));
            const uint8_t g = static_cast<uint8_t>(v * 255.0);
            demo_assets::PicturePut(p, x, y, g, g, g, 255);
        }
    return demo_assets::PictureWritePng(p, folder + "/rule_spiral.png", false);
}

// The macro builds a variable name from the function's name, so registering the same function
// twice here would not compile.
DEMO_ASSET_MAKER("bg_dusk.png", Dusk);
DEMO_ASSET_MAKER("bg_night.png", Night);
DEMO_ASSET_MAKER("bg_morning.png", Morning);
DEMO_ASSET_MAKER("rule_spiral.png", SpiralRule);

}  // namespace
