// The input scene's pictures, in one container "input_buttons.vxg": the AUTO
// button as it stands (cell 0), pointed at (cell 1) and while automatic mode
// runs (cell 2), and the small lamp shown in the corner while it runs
// (cell 3).  The letters are drawn from a 5 x 7 dot pattern.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "demo_assets.h"

namespace {

using demo_assets::Picture;
using demo_assets::PicturePut;

constexpr int kButtonW = 72, kButtonH = 24, kLamp = 16;

// Rows of the letters, the top bit the left dot.
const uint8_t kGlyphs[4][7] = {
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},  // A
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // U
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},  // T
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // O
};

void Button(Picture& p, int left, uint8_t r, uint8_t g, uint8_t b, uint8_t text) {
    for (int y = 0; y < kButtonH; ++y) {
        for (int x = 0; x < kButtonW; ++x) {
            const bool edge = x == 0 || y == 0 || x == kButtonW - 1 || y == kButtonH - 1;
            PicturePut(p, left + x, y, edge ? 240 : r, edge ? 240 : g, edge ? 250 : b,
                       edge ? 255 : 200);
        }
    }
    // Four letters of 5 dots, each dot 2 x 2, one dot apart.
    const int startX = left + (kButtonW - (4 * 12 - 2)) / 2, startY = (kButtonH - 14) / 2;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (kGlyphs[c][row] & (0x10 >> col))
                    for (int dy = 0; dy < 2; ++dy)
                        for (int dx = 0; dx < 2; ++dx)
                            PicturePut(p, startX + c * 12 + col * 2 + dx, startY + row * 2 + dy,
                                       text, text, text, 255);
}

bool InputButtons(const std::string& folder) {
    const int width = 3 * kButtonW + kLamp;
    Picture p = demo_assets::PictureMake(width, kButtonH);
    Button(p, 0, 40, 44, 70, 200);
    Button(p, kButtonW, 70, 90, 150, 255);
    Button(p, 2 * kButtonW, 170, 110, 30, 255);
    for (int y = 0; y < kLamp; ++y) {
        for (int x = 0; x < kLamp; ++x) {
            const double dx = x + 0.5 - kLamp / 2.0, dy = y + 0.5 - kLamp / 2.0;
            const double d = dx * dx + dy * dy;
            const double a = std::clamp((36.0 - d) / 8.0, 0.0, 1.0);
            PicturePut(p, 3 * kButtonW + x, y, 255, 180, 40, static_cast<uint8_t>(a * 255));
        }
    }
    const std::string png = folder + "/input_buttons.png";
    if (!demo_assets::PictureWritePng(p, png, true)) return false;
    std::ifstream in(png, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    in.close();
    std::remove(png.c_str());

    // Container: 64-byte header, the PNG, then one frame record per cell,
    // each character ended by an all-zero record.
    const int cells[4][4] = {{0, 0, kButtonW, kButtonH},
                             {kButtonW, 0, kButtonW, kButtonH},
                             {2 * kButtonW, 0, kButtonW, kButtonH},
                             {3 * kButtonW, 0, kLamp, kLamp}};
    std::vector<uint8_t> records;
    for (const auto& cell : cells) {
        const size_t at = records.size();
        records.resize(at + 64, 0);
        for (int i = 0; i < 4; ++i)
            demo_assets::PutU32At(records, at + 4 * static_cast<size_t>(i), cell[i]);
        demo_assets::PutU32At(records, at + 16, 1000);
    }
    return demo_assets::VxgWrite(folder + "/input_buttons.vxg", image, records);
}

}  // namespace

DEMO_ASSET_MAKER("input scene buttons", InputButtons);
