// A game that uses the system commands end to end: the commands are bound
// at start-up, the confirmation box answers without a player, and ScriptExit
// with a value writes the settings and ends the game before its next line.
#include <gtest/gtest.h>

#include "app/system_file.h"
#include "core/system_data.h"
#include "support/temp_dir.h"
#include "whole/whole_support.h"

namespace vexa::test {
namespace {

TEST(SystemCommandsRun, ScriptExitWithAValueEndsTheGameWithTheSettingsWritten) {
    TempDir dir;
    dir.Write("start.vxs",
              "WindowNameSet(\"Exit test\");\r\n"
              "GlobalFlag[1] = Confirmation(\"Go on?\");\r\n"
              "TransitionMode(-1);\r\n"
              "GlobalFlag[2] = TransitionModeGet();\r\n"
              "ScriptExit(1);\r\n"
              "GlobalFlag[3] = 9;\r\n");
    RunResult run = RunVexa(dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("vexa: command "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Go on?"), std::string::npos) << run.output;
    auto bytes = ReadBytes(dir.path() / "System.dat");
    SystemData data;
    SystemDataInit(data, nullptr);
    std::string error;
    ASSERT_TRUE(SystemFileDecode(data, bytes.data(), bytes.size(), &error)) << error;
    EXPECT_EQ(data.GlobalFlag[1], 1);  // the box's default button is OK
    EXPECT_EQ(data.GlobalFlag[2], -1);
    EXPECT_EQ(data.GlobalFlag[3], 0);  // the line after ScriptExit never ran
    EXPECT_EQ(data.screenEffectSpeed.load(), 0);
}

}  // namespace
}  // namespace vexa::test
