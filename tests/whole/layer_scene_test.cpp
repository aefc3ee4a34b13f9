// The whole program drawing a scene that animates by itself: the frame
// thread's tick moves a layer to the end of its scroll, the scroll wait ends
// with it, and snow falls over the picture.
#include <gtest/gtest.h>

#include <QImage>

#include "graphics/image_fixtures.h"
#include "support/temp_dir.h"
#include "whole/whole_support.h"

namespace vexa::test {
namespace {

TEST(WholeProgramLayers, AScrolledLayerEndsOnItsTargetAndSnowFallsOverIt) {
    TempDir dir;
    const std::vector<uint32_t> red(64 * 64, 0x00FF0000u);
    const auto bmp = MakeBmp24(64, 64, red);
    dir.Write("red.bmp", std::string(bmp.begin(), bmp.end()));
    const std::vector<FrameRecord> cells = {{0, 0, 4, 4, 1000}};
    const std::vector<uint32_t> white(16, 0x00FFFFFFu);
    const auto vxg = MakeVxg(MakeBmp24(4, 4, white), {}, FrameBytes(cells));
    dir.Write("flake.vxg", std::string(vxg.begin(), vxg.end()));
    dir.Write("start.vxs",
              "GraphicLoad(1, \"red.bmp\", 0, 0);\r\n"
              "GraphicScroll(1, 400, 200, 100);\r\n"
              "GraphicScrollWait(1);\r\n"
              "SnowEffect(\"flake.vxg\", 5, 0, 0, 640, 480, 2);\r\n"
              "Wait(600);\r\n");
    const std::string png = (dir.path() / "frame.png").string();
    RunResult run = RunVexa(dir.path(), {{"VEXA_DUMP_FRAME", png}});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    QImage frame(QString::fromStdString(png));
    ASSERT_FALSE(frame.isNull()) << run.output;
    int redInside = 0, redOutside = 0, flakes = 0;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            const uint32_t p = frame.pixel(x, y) & 0xFFFFFFu;
            const bool inside = x >= 200 && x < 264 && y >= 100 && y < 164;
            if (p == 0xFF0000u) ++(inside ? redInside : redOutside);
            if (p == 0xFFFFFFu) ++flakes;
        }
    }
    // The square stands where the scroll ended (flakes may cover some of it).
    EXPECT_GT(redInside, 64 * 64 / 2) << run.output;
    EXPECT_EQ(redOutside, 0);
    EXPECT_GT(flakes, 16 * 10) << "at least ten flakes";
}

}  // namespace
}  // namespace vexa::test
