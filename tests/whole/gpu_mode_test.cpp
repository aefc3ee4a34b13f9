// The program in GPU mode under a virtual X server (xvfb-run, Mesa's software
// OpenGL): the same scene as in software mode, drawn through the GPU device.
#include <gtest/gtest.h>

#include <QImage>

#include "support/temp_dir.h"
#include "whole/whole_support.h"

namespace vexa::test {
namespace {

bool XvfbAvailable() {
    return std::system("command -v xvfb-run >/dev/null 2>&1") == 0;
}

// Pixels whose colour is not the empty screen's (white in software, the
// cleared black in GPU mode).
std::vector<bool> Ink(const QImage& frame, uint32_t empty) {
    std::vector<bool> ink(static_cast<size_t>(frame.width() * frame.height()));
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            ink[static_cast<size_t>(y * frame.width() + x)] =
                (frame.pixel(x, y) & 0xFFFFFFu) != empty;
    return ink;
}

TEST(WholeProgramGpu, TheSceneOfTheSoftwareRendererIsDrawnOnTheGpu) {
    if (!XvfbAvailable()) GTEST_SKIP() << "xvfb-run is not installed: no X server for GPU mode";
    TempDir dir;
    dir.Write("start.vxs",
              "TextSpeedSet(0);\r\nTextColor(RGB(200, 0, 0));\r\nStrOut(\"Vexa GPU\");\r\n");
    const std::string gpuPng = (dir.path() / "gpu.png").string();
    const std::string softPng = (dir.path() / "soft.png").string();
    RunResult gpu = RunVexa(
        dir.path(),
        {{"VEXA_GRAPHICS_MODE", "1"},
         {"VEXA_DUMP_FRAME", gpuPng},
         {"LSAN_OPTIONS", "suppressions=" VEXA_SOURCE_DIR "/tests/whole/lsan-xserver.supp"}},
        "env -u QT_QPA_PLATFORM xvfb-run -a", 120);
    if (gpu.output.find("xvfb-run: error") != std::string::npos)
        GTEST_SKIP() << "no X server could be started: " << gpu.output;
    ASSERT_EQ(gpu.exitCode, 0) << gpu.output;
    if (gpu.output.find("GPU device not available") != std::string::npos)
        GTEST_SKIP() << "no OpenGL 3.3 core under the virtual X server: " << gpu.output;
    RunResult soft = RunVexa(dir.path(), {{"VEXA_DUMP_FRAME", softPng}});
    ASSERT_EQ(soft.exitCode, 0) << soft.output;

    QImage g(QString::fromStdString(gpuPng)), s(QString::fromStdString(softPng));
    ASSERT_FALSE(g.isNull()) << gpu.output;
    ASSERT_FALSE(s.isNull()) << soft.output;
    ASSERT_EQ(g.size(), s.size());
    // Nothing drawn: both renderers start each frame from opaque black.
    EXPECT_EQ(g.pixel(5, 5) & 0xFFFFFFu, 0x000000u);
    EXPECT_EQ(g.pixel(600, 470) & 0xFFFFFFu, 0x000000u);
    // The text covers the same pixels in both renderers, in its colour.
    std::vector<bool> gi = Ink(g, 0x000000u), si = Ink(s, 0x000000u);
    int same = 0, differ = 0;
    for (size_t i = 0; i < gi.size(); ++i) {
        if (gi[i] && si[i])
            ++same;
        else if (gi[i] != si[i])
            ++differ;
    }
    EXPECT_GT(same, 50);
    EXPECT_LE(differ, same / 20) << "ink in one renderer only";
    // A fully covered text pixel is the text colour in both.
    int solid = 0;
    for (int y = 0; y < g.height(); ++y)
        for (int x = 0; x < g.width(); ++x)
            if ((g.pixel(x, y) & 0xFFFFFFu) == 0xC80000u &&
                (s.pixel(x, y) & 0xFFFFFFu) == 0xC80000u)
                ++solid;
    EXPECT_GT(solid, 10);
}

}  // namespace
}  // namespace vexa::test

namespace vexa::test {
namespace {

TEST(WholeProgramGpu, ADeviceThatCannotBeMadeFallsBackToSoftwareWithTheMessage) {
    TempDir dir;
    dir.Write("start.vxs",
              "TextSpeedSet(0);\r\nTextColor(RGB(200, 0, 0));\r\nStrOut(\"Vexa\");\r\n");
    const std::string png = (dir.path() / "frame.png").string();
    // The offscreen platform has no OpenGL: the GPU device cannot be made.
    RunResult run = RunVexa(
        dir.path(),
        {{"VEXA_GRAPHICS_MODE", "1"}, {"VEXA_DUMP_FRAME", png}, {"QT_QPA_PLATFORM", "offscreen"}});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("[Direct3D DeviceCreateError] PixelShader Not Found"),
              std::string::npos)
        << run.output;
    QImage frame(QString::fromStdString(png));
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.pixel(5, 5) & 0xFFFFFFu, 0x000000u) << "drawn in software";
}

}  // namespace
}  // namespace vexa::test
