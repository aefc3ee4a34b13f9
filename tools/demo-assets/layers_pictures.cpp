// The pictures of the layer scene: a night landscape twice as wide as the
// screen that repeats every 640 pixels (so a looping scroll shows no seam), a
// character with a soft alpha edge, and a container of three snow flakes,
// one cell per depth of the snow.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "demo_assets.h"

namespace demo_assets {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kPeriod = 640;

uint8_t Byte(double v) {
    return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
}

double Mix(double a, double b, double t) {
    return a + (b - a) * t;
}

// A whole-number hash, for stars that stand at the same places every run.
uint32_t Hash(uint32_t v) {
    v ^= v >> 16;
    v *= 0x7feb352du;
    v ^= v >> 15;
    v *= 0x846ca68bu;
    v ^= v >> 16;
    return v;
}

// A ridge line that repeats every kPeriod pixels.
double Ridge(int x, double base, double a1, int k1, double a2, int k2, double phase) {
    const double t = 2.0 * kPi * (x % kPeriod) / kPeriod;
    return base + a1 * std::sin(k1 * t + phase) + a2 * std::sin(k2 * t + 2.0 * phase);
}

bool Background(const std::string& folder) {
    const int w = 2 * kPeriod, h = 480;
    Picture p = PictureMake(w, h);
    for (int x = 0; x < w; ++x) {
        const double far = Ridge(x, 300, 28, 3, 14, 7, 0.4);
        const double near = Ridge(x, 370, 22, 2, 9, 5, 1.3);
        for (int y = 0; y < h; ++y) {
            const double t = static_cast<double>(y) / h;
            // Night sky: deep blue above, a violet glow at the horizon.
            double r = Mix(10, 70, t * t), g = Mix(16, 52, t * t), b = Mix(46, 110, t);
            if (y < far) {
                const uint32_t cell = Hash(static_cast<uint32_t>((x % kPeriod) + y * 977));
                if (cell % 1400 == 0) r = g = b = 150 + cell % 100;
            } else if (y < near) {
                // Far mountains, their snow caps catching a little light.
                const double depth = (y - far) / 40.0;
                r = Mix(70, 40, std::min(depth, 1.0));
                g = Mix(78, 46, std::min(depth, 1.0));
                b = Mix(120, 84, std::min(depth, 1.0));
            } else {
                // Snowy hills in front.
                const double depth = (y - near) / (h - near);
                r = Mix(200, 120, depth);
                g = Mix(210, 130, depth);
                b = Mix(235, 175, depth);
            }
            PicturePut(p, x, y, Byte(r), Byte(g), Byte(b), 255);
        }
    }
    return PictureWritePng(p, folder + "/layers_back.png", false);
}

// Coverage of a shape from its signed distance (negative inside).
double Cover(double d) {
    return std::clamp(0.5 - d, 0.0, 1.0);
}

double Circle(double x, double y, double cx, double cy, double r) {
    return std::hypot(x - cx, y - cy) - r;
}

// A coat widening from the shoulders to the hem.
double Coat(double x, double y) {
    if (y < 120 || y > 340) return std::min(std::fabs(y - 120), std::fabs(y - 340)) + 1;
    const double half = Mix(42, 78, (y - 120) / 220.0);
    return std::max(std::fabs(x - 100) - half, std::max(120 - y, y - 340));
}

bool Character(const std::string& folder) {
    const int w = 200, h = 360;
    Picture p = PictureMake(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            double a = 0, r = 0, g = 0, b = 0;
            // Each part painted over the ones before it (straight alpha).
            auto layer = [&](double cover, double cr, double cg, double cb) {
                const double out = cover + a * (1 - cover);
                if (out <= 0) return;
                r = (cr * cover + r * a * (1 - cover)) / out;
                g = (cg * cover + g * a * (1 - cover)) / out;
                b = (cb * cover + b * a * (1 - cover)) / out;
                a = out;
            };
            const double shade = 0.75 + 0.25 * (1 - px / w);
            layer(Cover(Coat(px, py)), 40 * shade, 60 * shade, 110 * shade);
            // Legs below the hem.
            const double legs = std::max(std::fabs(std::fabs(px - 100) - 22) - 9, 338 - py);
            layer(Cover(std::max(legs, py - 358)), 30, 28, 36);
            // Hair behind the head, the face, a fringe.
            layer(Cover(Circle(px, py, 100, 66, 50)), 62, 38, 30);
            layer(Cover(Circle(px, py, 100, 76, 36)), 250, 222, 200);
            layer(Cover(std::max(Circle(px, py, 100, 56, 40), py - 58)), 70, 44, 34);
            // Eyes and a red scarf.
            layer(Cover(Circle(px, py, 87, 80, 3.5)), 40, 30, 50);
            layer(Cover(Circle(px, py, 113, 80, 3.5)), 40, 30, 50);
            const double scarf = std::max(std::fabs(py - 122) - 9, std::fabs(px - 100) - 50);
            layer(Cover(scarf), 200, 40, 50);
            layer(Cover(std::max(std::fabs(px - 126) - 9, std::max(122 - py, py - 190))), 185, 35,
                  45);
            PicturePut(p, x, y, Byte(r), Byte(g), Byte(b), Byte(a * 255));
        }
    }
    return PictureWritePng(p, folder + "/layers_girl.png", true);
}

// The flakes: cell i (8 x 8 at x = 8 i) holds a soft dot, largest for the
// nearest, fastest depth (entry 0 of the particle layers).
bool Snow(const std::string& folder) {
    const int cells = 3, side = 8;
    Picture p = PictureMake(cells * side, side);
    const double radius[cells] = {3.4, 2.4, 1.5};
    for (int c = 0; c < cells; ++c) {
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const double d = std::hypot(x + 0.5 - side / 2.0, y + 0.5 - side / 2.0);
                const double a = std::clamp((radius[c] - d) / 1.2 + 0.5, 0.0, 1.0);
                PicturePut(p, c * side + x, y, 255, 255, 255, Byte(a * 230));
            }
        }
    }
    const std::string png = folder + "/layers_snow.png";
    if (!PictureWritePng(p, png, true)) return false;
    std::ifstream in(png, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    in.close();
    std::remove(png.c_str());

    // Container: 64-byte header, the PNG, then the frame records (one cell
    // per character, each ended by an all-zero record).
    std::vector<uint8_t> records;
    for (int c = 0; c < cells; ++c) {
        const size_t at = records.size();
        records.resize(at + 64, 0);
        demo_assets::PutU32At(records, at + 0, static_cast<uint32_t>(c * side));
        demo_assets::PutU32At(records, at + 4, 0);
        demo_assets::PutU32At(records, at + 8, side);
        demo_assets::PutU32At(records, at + 12, side);
        demo_assets::PutU32At(records, at + 16, 1000);
    }
    return demo_assets::VxgWrite(folder + "/layers_snow.vxg", image, records);
}

bool LayersPictures(const std::string& folder) {
    return Background(folder) && Character(folder) && Snow(folder);
}

}  // namespace

DEMO_ASSET_MAKER("layer scene pictures", LayersPictures);

}  // namespace demo_assets
