// The panel behind one slot of the save screen: a half-transparent card
// with a light frame, and a darker well where the slot's thumbnail sits, so
// that an empty slot still shows where its picture would be.
#include <cstdint>
#include <string>

#include "demo_assets.h"

namespace {

constexpr int kWidth = 560, kHeight = 80;
// The thumbnail's well: the slot display's picture at (10, 10), 80 x 60.
constexpr int kWellX = 10, kWellY = 10, kWellWidth = 80, kWellHeight = 60;

bool SavePanel(const std::string& folder) {
    demo_assets::Picture p = demo_assets::PictureMake(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const bool frame = x < 2 || y < 2 || x >= kWidth - 2 || y >= kHeight - 2;
            const bool well = x >= kWellX - 1 && x < kWellX + kWellWidth + 1 && y >= kWellY - 1 &&
                              y < kWellY + kWellHeight + 1;
            if (frame)
                demo_assets::PicturePut(p, x, y, 200, 190, 150, 230);
            else if (well)
                demo_assets::PicturePut(p, x, y, 4, 4, 12, 230);
            else
                demo_assets::PicturePut(p, x, y, 20, 24, 48, 190);
        }
    }
    return demo_assets::PictureWritePng(p, folder + "/save_panel.png", true);
}

}  // namespace

DEMO_ASSET_MAKER("save_panel.png", SavePanel);
