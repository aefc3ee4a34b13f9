// A game saves a slot on its first run; the second run loads it, and the
// script goes on after the save with the variables it had then.
#include <gtest/gtest.h>

#include "app/system_file.h"
#include "core/system_data.h"
#include "support/temp_dir.h"
#include "whole/whole_support.h"

namespace vexa::test {
namespace {

TEST(SaveSlotWhole, ASecondRunLoadsTheSlotAndReadsBackTheSavedFlag) {
    TempDir dir;
    dir.Write("start.vxs",
              "If (SaveDataCheck(3)) {\r\n"
              "  Flag[5] = 0;\r\n"
              "  GlobalFlag[1] = 7;\r\n"
              "  SaveDataLoad(3);\r\n"
              "}\r\n"
              "Flag[5] = 42;\r\n"
              "SaveDataSave(3, \"one\");\r\n"
              "GlobalFlag[1] = Flag[5];\r\n"
              "GlobalFlag[2] = GlobalFlag[2] + 1;\r\n");
    RunResult first = RunVexa(dir.path());
    ASSERT_EQ(first.exitCode, 0) << first.output;
    ASSERT_TRUE(dir.Exists("savedata.003")) << first.output;
    // The select point and the temporary state go at shutdown.
    EXPECT_FALSE(dir.Exists("savedata.000"));
    EXPECT_FALSE(dir.Exists("savedata.---"));

    RunResult second = RunVexa(dir.path());
    ASSERT_EQ(second.exitCode, 0) << second.output;
    auto bytes = ReadBytes(dir.path() / "System.dat");
    SystemData data;
    SystemDataInit(data, nullptr);
    std::string error;
    ASSERT_TRUE(SystemFileDecode(data, bytes.data(), bytes.size(), &error)) << error;
    // 42 only when the load restored Flag[5]; 7 when the run stopped at the load.
    EXPECT_EQ(data.GlobalFlag[1], 42) << second.output;
    // Each run passed the end of the script once: the load did not run the
    // save's statement again.
    EXPECT_EQ(data.GlobalFlag[2], 2) << second.output;
}

}  // namespace
}  // namespace vexa::test
