// The whole program playing movies: a missing one shows its error box once
// and the script goes on; a real one plays to its end and the layers are
// shown again afterwards, not the movie's last picture.
#include <gtest/gtest.h>

#include <QImage>

#include "graphics/image_fixtures.h"
#include "platform/movie_decoder.h"
#include "support/temp_dir.h"
#include "whole/whole_support.h"

namespace vexa::test {
namespace {

uint32_t Green(int32_t, int32_t, int32_t) {
    return 0x0000FF00u;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(WholeProgramMovie, AMissingMovieIsReportedOnceAndAPlayedOneGivesTheScreenBack) {
    TempDir dir;
    platform::MovieWriteSpec spec;
    spec.frames = 10;
    spec.pixel = &Green;
    std::string error;
    ASSERT_TRUE(platform::MovieWrite((dir.path() / "op.mpg").string(), spec, &error)) << error;
    const std::vector<uint32_t> red(64 * 64, 0x00FF0000u);
    const auto bmp = MakeBmp24(64, 64, red);
    dir.Write("red.bmp", std::string(bmp.begin(), bmp.end()));
    dir.Write("start.vxs",
              "MoviePlay(\"none.mpg\");\r\n"
              "MoviePlay(\"op.mpg\");\r\n"
              "GraphicLoad(1, \"red.bmp\", 0, 0);\r\n"
              "Wait(100);\r\n");
    const std::string png = (dir.path() / "frame.png").string();
    RunResult run = RunVexa(dir.path(), {{"VEXA_DUMP_FRAME", png}, {"SDL_AUDIODRIVER", "dummy"}});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Count(run.output, "DirectShow VideoDecoderError"), 1u) << run.output;
    EXPECT_EQ(Count(run.output, "vexa: movie none.mpg cannot be played"), 1u) << run.output;
    EXPECT_EQ(Count(run.output, "op.mpg"), 0u) << run.output;
    EXPECT_EQ(Count(run.output, "movie player is not built"), 0u) << run.output;

    QImage frame(QString::fromStdString(png));
    ASSERT_FALSE(frame.isNull()) << run.output;
    EXPECT_EQ(frame.pixel(10, 10) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(frame.pixel(300, 300) & 0xFFFFFFu, 0x000000u);
}

}  // namespace
}  // namespace vexa::test
