// The command line: words the program does not know are named on standard
// error and the game starts all the same; --help only prints how to start it.
#include <gtest/gtest.h>

#include "app/system_file.h"
#include "core/system_data.h"
#include "support/temp_dir.h"
#include "whole/whole_support.h"

namespace vexa::test {
namespace {

// GlobalFlag[1] as the run left it in "System.dat" (-1 when there is none).
int32_t StoredFlag1(const std::filesystem::path& folder) {
    auto bytes = ReadBytes(folder / "System.dat");
    auto data = std::make_unique<SystemData>();
    SystemDataInit(*data, nullptr);
    std::string error;
    if (bytes.empty() || !SystemFileDecode(*data, bytes.data(), bytes.size(), &error)) return -1;
    return data->GlobalFlag[1];
}

TEST(CommandLine, UnknownWordsAreIgnoredAndTheGameRuns) {
    TempDir dir;
    dir.Write("start.vxs", "GlobalFlag[1] = 6 * 7;\r\n");
    RunResult run = RunVexa(dir.path(), {}, "", 60, "-fullscreen /x second-folder");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(StoredFlag1(dir.path()), 42);
    // One line for each word, naming it.
    EXPECT_NE(run.output.find("vexa: -fullscreen means nothing here and is ignored\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("vexa: /x ignored: the game folder is "), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("vexa: second-folder ignored: the game folder is "),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("usage:"), std::string::npos) << run.output;
}

TEST(CommandLine, HelpPrintsUsageAndStartsNothing) {
    TempDir dir;
    dir.Write("start.vxs", "GlobalFlag[1] = 1;\r\n");
    for (const char* word : {"--help", "-h"}) {
        RunResult run = RunVexa(dir.path(), {}, "", 60, word);
        EXPECT_EQ(run.exitCode, 0) << word << ": " << run.output;
        EXPECT_EQ(run.output.rfind("usage: vexa [GAME_DIR] [-windowconfig]\n", 0), 0u)
            << word << ": " << run.output;
        // What a player or packager needs from it: the option, the variables
        // the program reads, and what the exit status says.
        for (const char* needed : {"-windowconfig   opens", "VEXA_NONINTERACTIVE=1",
                                   "VEXA_DUMP_FRAME=", "VEXA_GRAPHICS_MODE=1", "Exit status:"})
            EXPECT_NE(run.output.find(needed), std::string::npos) << word << ": " << needed;
        EXPECT_FALSE(dir.Exists("System.dat")) << word;
    }
}

}  // namespace
}  // namespace vexa::test
