// The default game's movie: three seconds of a sunrise over a calm sea (a
// sky that brightens, a sun that climbs, waves that roll) with a soft tone,
// encoded here as an MPEG-1 program stream.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "demo_assets.h"
#include "platform/movie_decoder.h"

namespace demo_assets {

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFrames = 75;
constexpr int kHorizon = 150;

uint32_t Rgb(double r, double g, double b) {
    auto c = [](double v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    return (c(r) << 16) | (c(g) << 8) | c(b);
}

uint32_t SunrisePixel(int32_t frame, int32_t x, int32_t y) {
    const double t = static_cast<double>(frame) / (kFrames - 1);  // 0..1
    const double sunX = 160.0, sunY = 170.0 - 90.0 * t, sunR = 22.0;
    if (y < kHorizon) {
        const double dx = x - sunX, dy = y - sunY;
        if (dx * dx + dy * dy < sunR * sunR) return Rgb(255, 230 - 40 * (1 - t), 150);
        const double up = static_cast<double>(y) / kHorizon;  // 0 at the top
        return Rgb(40 + 200 * t * up + 20 * up, 30 + 120 * t * up, 90 + 80 * t - 40 * up);
    }
    const double wave = std::sin(x * 0.08 + frame * 0.35 + y * 0.5) * 12.0;
    const double depth = static_cast<double>(y - kHorizon) / (kHeight - kHorizon);
    return Rgb(20 + 80 * t * (1 - depth) + wave, 40 + 60 * t + wave, 90 + 60 * (1 - depth) + wave);
}

bool MakeMovie(const std::string& folder) {
    vexa::platform::MovieWriteSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.framesPerSecond = 25;
    spec.frames = kFrames;
    spec.pixel = &SunrisePixel;
    spec.toneHz = 330;
    std::string error;
    if (!vexa::platform::MovieWrite(folder + "/movie01.mpg", spec, &error)) {
        std::fprintf(stderr, "demo-assets: movie01.mpg: %s\n", error.c_str());
        return false;
    }
    return true;
}

}  // namespace

DEMO_ASSET_MAKER("movie01.mpg", MakeMovie);

}  // namespace demo_assets
