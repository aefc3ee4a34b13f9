// The whole program on small game folders: it runs the start script, keeps
// what the script computed in "System.dat", refuses a second copy, reports a
// missing start script, and shows the scene it was asked to draw.
#include <gtest/gtest.h>

#include <QImage>

#include "app/system_file.h"
#include "core/system_data.h"
#include "platform/sjis.h"
#include "platform/window_instance.h"
#include "support/temp_dir.h"
#include "whole/whole_support.h"

namespace vexa::test {
namespace {

std::unique_ptr<SystemData> LoadSystemFile(const std::filesystem::path& folder) {
    auto bytes = ReadBytes(folder / "System.dat");
    auto data = std::make_unique<SystemData>();
    SystemDataInit(*data, nullptr);
    std::string error;
    if (bytes.empty() || !SystemFileDecode(*data, bytes.data(), bytes.size(), &error)) {
        ADD_FAILURE() << "System.dat unreadable: " << error;
        return nullptr;
    }
    return data;
}

TEST(WholeProgram, ComputedGlobalFlagsAreKeptInTheSystemFile) {
    TempDir dir;
    dir.Write("start.vxs",
              "GlobalFlag[1] = 6 * 7;\r\n"
              "GlobalFlag[2] = 0; Flag[0] = 1;\r\n"
              "loop: GlobalFlag[2] = GlobalFlag[2] + Flag[0]; Flag[0] = Flag[0] + 1;\r\n"
              "If(Flag[0] < 11) { ScriptJump(loop); }\r\n"
              // Every run counts itself; two returns to the title make three runs.
              "GlobalFlag[3] = GlobalFlag[3] + 1;\r\n"
              "If(GlobalFlag[3] < 3) { Restart(1); }\r\n");
    RunResult run = RunVexa(dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    auto data = LoadSystemFile(dir.path());
    ASSERT_TRUE(data);
    EXPECT_EQ(data->GlobalFlag[1], 42);
    EXPECT_EQ(data->GlobalFlag[2], 55);
    EXPECT_EQ(data->GlobalFlag[3], 3);
    EXPECT_TRUE(dir.Exists("Already.dat"));

    // A second start goes on from what the first one kept.
    dir.Write("start.vxs", "GlobalFlag[1] = GlobalFlag[1] + 1;\r\n");
    run = RunVexa(dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    data = LoadSystemFile(dir.path());
    ASSERT_TRUE(data);
    EXPECT_EQ(data->GlobalFlag[1], 43);
    EXPECT_EQ(data->GlobalFlag[2], 55);
}

TEST(WholeProgram, ASecondCopyInTheSameFolderIsRefused) {
    TempDir dir;
    dir.Write("start.vxs", "GlobalFlag[1] = 7;\r\n");
    // This process holds the guard, as a running copy would.
    std::string folder = std::filesystem::canonical(dir.path()).string();
    ASSERT_EQ(platform::InstanceLockAcquire(platform::InstanceLockName(folder)),
              platform::InstanceLockResult::Acquired);
    RunResult run = RunVexa(dir.path());
    platform::InstanceLockRelease();
    EXPECT_EQ(run.exitCode, 0);
    // "２重起動 Error" / "同一アプリケーションが既に起動されています"
    EXPECT_NE(run.output.find(platform::Cp932ToUtf8("\x82\x51\x8f\x64\x8b\x4e\x93\xae Error")),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(
                  platform::Cp932ToUtf8("\x93\xaf\x88\xea\x83\x41\x83\x76\x83\x8a\x83\x50\x81\x5b"
                                        "\x83\x56\x83\x87\x83\x93")),
              std::string::npos);
    EXPECT_FALSE(dir.Exists("System.dat")) << "the refused copy must not touch the files";

    // Once the guard is free the game runs.
    run = RunVexa(dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    auto data = LoadSystemFile(dir.path());
    ASSERT_TRUE(data);
    EXPECT_EQ(data->GlobalFlag[1], 7);
}

TEST(WholeProgram, AMissingStartScriptIsReportedAndNothingIsLost) {
    TempDir dir;
    dir.Write("start.vxs", "GlobalFlag[5] = 5;\r\n");
    ASSERT_EQ(RunVexa(dir.path()).exitCode, 0);
    std::filesystem::remove(dir.path() / "start.vxs");
    RunResult run = RunVexa(dir.path());
    // Without a start script or an archive the folder holds no game.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("start.vxs"), std::string::npos) << run.output;
    auto data = LoadSystemFile(dir.path());
    ASSERT_TRUE(data);
    EXPECT_EQ(data->GlobalFlag[5], 5) << "the flags of the earlier run survive";
}

TEST(WholeProgram, AnUnreadableSystemFileIsNotReplacedSilently) {
    TempDir dir;
    dir.Write("start.vxs", "GlobalFlag[1] = 1;\r\n");
    dir.Write("System.dat", std::string(40, '\x7f'));
    RunResult run = RunVexa(dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The damaged file is kept aside, and the player was told.
    bool keptAside = false;
    for (auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename().string().rfind("System.dat.", 0) == 0) keptAside = true;
    EXPECT_TRUE(keptAside) << run.output;
}

TEST(WholeProgram, TheTextOfTheStartScriptIsShownInTheTextWindow) {
    TempDir dir;
    dir.Write("start.vxs",
              "TextSpeedSet(0);\r\nTextColor(RGB(200, 0, 0));\r\nStrOut(\"Vexa\");\r\n");
    std::string png = (dir.path() / "frame.png").string();
    RunResult run = RunVexa(dir.path(), {{"VEXA_DUMP_FRAME", png}});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    QImage frame(QString::fromStdString(png));
    ASSERT_FALSE(frame.isNull()) << run.output;
    ASSERT_EQ(frame.width(), 640);
    ASSERT_EQ(frame.height(), 480);
    // The text window (layer 10 at 24,382, text from 10,5 inside it) holds
    // the text; everything else is the black of an empty screen.
    int textPixels = 0, strayPixels = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            bool empty = (frame.pixel(x, y) & 0xFFFFFFu) == 0;
            bool inText = x >= 24 + 10 && x < 24 + 586 && y >= 382 + 5 && y < 480;
            if (!empty && inText) ++textPixels;
            if (!empty && !inText) ++strayPixels;
        }
    }
    EXPECT_GT(textPixels, 20) << run.output;
    EXPECT_EQ(strayPixels, 0);
}

TEST(WholeProgram, ACleanedPageLeavesNothingOfItsTextOnScreen) {
    // Over no picture, a redrawn area must not keep what was drawn there
    // before: the second frame equals one that never showed the first page.
    auto frameOf = [](const std::string& script) {
        TempDir dir;
        dir.Write("start.vxs", script);
        std::string png = (dir.path() / "frame.png").string();
        RunResult run = RunVexa(dir.path(), {{"VEXA_DUMP_FRAME", png}});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return QImage(QString::fromStdString(png));
    };
    // Line feeds fill the page; automatic mode ends the page-full wait, and
    // the page is cleared before "B" goes to its first line.
    QImage cleared = frameOf(
        "TextSpeedSet(0);\r\nAutoSpeedSet(10);\r\nAutoModeSet();\r\n"
        "StrOut(\"AAAAAAAAAAAAAAAAAAAA\");\r\nWait(100);\r\nLF();\r\nLF();\r\nLF();\r\n"
        "StrOut(\"B\");\r\nWait(100);\r\n");
    QImage fresh = frameOf("TextSpeedSet(0);\r\nStrOut(\"B\");\r\nWait(100);\r\n");
    ASSERT_FALSE(cleared.isNull());
    ASSERT_FALSE(fresh.isNull());
    int differing = 0;
    for (int y = 0; y < fresh.height(); ++y)
        for (int x = 0; x < fresh.width(); ++x)
            if ((cleared.pixel(x, y) & 0xFFFFFFu) != (fresh.pixel(x, y) & 0xFFFFFFu)) ++differing;
    EXPECT_EQ(differing, 0);
}

TEST(WholeProgram, ACorruptConfigurationStillPlaysTheGame) {
    TempDir dir;
    dir.Write("start.vxs", "GlobalFlag[1] = 11;\r\n");
    std::string garbage = "WindowSize=99999,-5\r\nSaveDataDirectory=";
    garbage += std::string(600, 'x');
    garbage += "\r\n\x81\x00\xff=\x82\r\n[[[\r\n";
    dir.Write("default.ini", garbage);
    RunResult run = RunVexa(dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    auto data = LoadSystemFile(dir.path());
    ASSERT_TRUE(data);
    EXPECT_EQ(data->GlobalFlag[1], 11);
}

TEST(WholeProgram, WindowConfigSwitchWritesTheSystemFileAndEndsWithoutPlaying) {
    TempDir dir;
    dir.Write("start.vxs", "GlobalFlag[1] = 1;\r\n");
    // Capitals match too; without a player the dialog answers Cancel.
    RunResult run = RunVexa(dir.path(), {}, "", 60, "-WINDOWCONFIG");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    auto data = LoadSystemFile(dir.path());
    ASSERT_TRUE(data);
    EXPECT_EQ(data->GlobalFlag[1], 0) << "the game did not run";
}

}  // namespace
}  // namespace vexa::test
