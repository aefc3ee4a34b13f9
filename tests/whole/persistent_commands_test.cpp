// Scripts ask for the persistent files to be written while the game runs; the
// window thread writes them and the script gets the result.
#include <gtest/gtest.h>

#include "app/system_file.h"
#include "core/system_data.h"
#include "support/temp_dir.h"
#include "whole/whole_support.h"

namespace vexa::test {
namespace {

TEST(PersistentCommands, WritesAskedByTheScriptReportSuccess) {
    TempDir dir;
    dir.Write("start.vxs",
              "GlobalFlag[1] = 5;\r\n"
              "GlobalFlag[2] = SystemDataWrite();\r\n"
              "GlobalFlag[3] = AlreadyDataWrite();\r\n");
    RunResult run = RunVexa(dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("DataWrite"), std::string::npos) << run.output;
    auto bytes = ReadBytes(dir.path() / "System.dat");
    SystemData data;
    SystemDataInit(data, nullptr);
    std::string error;
    ASSERT_TRUE(SystemFileDecode(data, bytes.data(), bytes.size(), &error)) << error;
    EXPECT_EQ(data.GlobalFlag[1], 5);
    EXPECT_EQ(data.GlobalFlag[2], 1);
    EXPECT_EQ(data.GlobalFlag[3], 1);
}

}  // namespace
}  // namespace vexa::test
