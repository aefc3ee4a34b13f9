// What the program says to whoever starts it, and its exit status: a folder
// that holds no game is refused without a file written into it, a start
// script that cannot be used shows its box and exits non-zero, a script
// saved as UTF-8 gets a hint, a damaged settings file is told once, and a
// window taken away from outside ends the game in order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "app/system_file.h"
#include "core/system_data.h"
#include "support/temp_dir.h"
#include "whole/whole_support.h"

namespace vexa::test {
namespace {

namespace fs = std::filesystem;

// Every file below `folder` with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (entry.is_directory()) {
            files[name + "/"] = "";
        } else {
            auto bytes = ReadBytes(entry.path());
            files[name] = std::string(bytes.begin(), bytes.end());
        }
    }
    return files;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// GlobalFlag[index] as the run left it in "System.dat"; -1 without one.
int32_t StoredFlag(const fs::path& folder, int index) {
    auto bytes = ReadBytes(folder / "System.dat");
    auto data = std::make_unique<SystemData>();
    SystemDataInit(*data, nullptr);
    std::string error;
    if (bytes.empty() || !SystemFileDecode(*data, bytes.data(), bytes.size(), &error)) return -1;
    return data->GlobalFlag[static_cast<size_t>(index)];
}

// Packs `files` (already written into the folder) into `archive` there.
void Pack(const TempDir& dir, const std::string& archive, const std::string& files) {
    const std::string command = "cd " + ShellQuote(dir.path().string()) + " && " +
                                ShellQuote(std::string(VEXA_BINARY_DIR) + "/tools/vxc-pack") + " " +
                                archive + " " + files + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

const std::string kNotAGame = " is not a game folder: no start.vxs and no data01.vxc\n";

TEST(ProgramWords, AFolderWithoutAGameIsRefusedAndLeftAsItWas) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;
        const char* arguments;
    };
    const Case cases[] = {
        {"an empty folder", {}, ""},
        {"a folder of other files",
         {{"default.ini", "WindowSize=640,480\r\n"}, {"notes/start.txt", "hello"}},
         ""},
        // The configuration dialog writes the settings file: not here either.
        {"the configuration dialog", {{"readme.txt", "x"}}, "-windowconfig"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (auto& [name, bytes] : c.files) dir.Write(name, bytes);
        const auto before = Snapshot(dir.path());
        RunResult run = RunVexa(dir.path(), {}, "", 60, c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.what << ": " << run.output;
        EXPECT_EQ(Snapshot(dir.path()), before) << c.what;
        const std::string line = "vexa: " + fs::canonical(dir.path()).string() + kNotAGame;
        EXPECT_EQ(Count(run.output, line), 1u) << c.what << ": " << run.output;
        EXPECT_EQ(run.output.find("File Access Error"), std::string::npos) << c.what;
    }
}

TEST(ProgramWords, AStartScriptOrAnArchiveInAnyCaseMakesAGameFolder) {
    {
        TempDir dir;
        dir.Write("START.VXS", "GlobalFlag[1] = 3;\r\n");
        RunResult run = RunVexa(dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(StoredFlag(dir.path(), 1), 3);
    }
    {
        TempDir dir;
        dir.Write("start.vxs", "GlobalFlag[1] = 4;\r\n");
        Pack(dir, "DATA01.VXC", "start.vxs");
        fs::remove(dir.path() / "start.vxs");
        RunResult run = RunVexa(dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(run.output.find(kNotAGame), std::string::npos) << run.output;
        EXPECT_EQ(StoredFlag(dir.path(), 1), 4) << run.output;
    }
}

TEST(ProgramWords, AGameWhoseStartScriptIsMissingShowsItsBoxAndExitsNonZero) {
    TempDir dir;
    dir.Write("start.vxs", "GlobalFlag[5] = 5;\r\n");
    ASSERT_EQ(RunVexa(dir.path()).exitCode, 0);
    dir.Write("other.txt", "not a script");
    Pack(dir, "data01.vxc", "other.txt");
    fs::remove(dir.path() / "start.vxs");
    RunResult run = RunVexa(dir.path());
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_NE(run.output.find("[File Access Error] filename:start.vxs"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find(kNotAGame), std::string::npos) << run.output;
    EXPECT_EQ(StoredFlag(dir.path(), 5), 5) << "what the earlier run kept survives";
}

TEST(ProgramWords, AStartScriptThatDoesNotCompileExitsNonZeroAndAUtf8OneGetsAHint) {
    const std::string hint =
        "vexa: start.vxs is UTF-8 text, but scripts are read as Shift-JIS (CP932); convert it "
        "with: iconv -f UTF-8 -t CP932 start.vxs > converted.vxs";
    struct Case {
        const char* what;
        std::string script;
        bool hinted;
    };
    const Case cases[] = {
        // "あいう" in UTF-8: its last byte takes the closing quote with it.
        {"UTF-8", "StrOut(\"\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\");\r\nKeyWait();\r\n", true},
        // The same unclosed text in Shift-JIS is the author's own mistake.
        {"Shift-JIS", "StrOut(\"\x82\xa0\x82\xa2\x82\xa4);\r\nKeyWait();\r\n", false},
        {"ASCII", "StrOut(\"abc);\r\nKeyWait();\r\n", false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.Write("start.vxs", c.script);
        RunResult run = RunVexa(dir.path());
        EXPECT_EQ(run.exitCode, 2) << c.what << ": " << run.output;
        const size_t box = run.output.find("[Script Convert Error]");
        ASSERT_NE(box, std::string::npos) << c.what << ": " << run.output;
        EXPECT_NE(run.output.find("Quotation Symmetry Error"), std::string::npos) << c.what;
        const size_t said = run.output.find(hint);
        if (c.hinted) {
            ASSERT_NE(said, std::string::npos) << c.what << ": " << run.output;
            EXPECT_GT(said, box) << "the box comes first";
            EXPECT_EQ(Count(run.output, hint), 1u);
        } else {
            EXPECT_EQ(said, std::string::npos) << c.what << ": " << run.output;
        }
    }
}

TEST(ProgramWords, AFolderWhereTheSettingsCannotBeWrittenExitsNonZero) {
    TempDir dir;
    dir.Write("start.vxs", "GlobalFlag[1] = 1;\r\n");
    // The new settings file cannot be made where a folder has its name.
    fs::create_directory(dir.path() / "System.dat.new");
    RunResult run = RunVexa(dir.path());
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("[SystemFile Write Error]"), std::string::npos) << run.output;
    EXPECT_FALSE(dir.Exists("System.dat"));
}

TEST(ProgramWords, ADamagedSettingsFileIsToldOnce) {
    TempDir dir;
    dir.Write("start.vxs", "GlobalFlag[1] = 1;\r\n");
    dir.Write("System.dat", std::string(40, '\x7f'));
    RunResult run = RunVexa(dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Count(run.output, "System.dat could not be read"), 1u) << run.output;
    EXPECT_EQ(Count(run.output, "[System File Error] System.dat could not be read"), 1u)
        << run.output;
    // With boxes turned off by the game, the line alone tells it.
    TempDir quiet;
    quiet.Write("start.vxs", "GlobalFlag[1] = 1;\r\n");
    quiet.Write("default.ini", "FileWriteFalseContinue=1\r\n");
    quiet.Write("System.dat", std::string(40, '\x7f'));
    run = RunVexa(quiet.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Count(run.output, "System.dat could not be read"), 1u) << run.output;
    EXPECT_EQ(run.output.find("[System File Error]"), std::string::npos) << run.output;
}

bool ToolPresent(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(ProgramWords, GpuModeSaysNothingOfAMissingWindowWhileItDraws) {
    if (!ToolPresent("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
    TempDir dir;
    dir.Write("start.vxs", "TextSpeedSet(0);\r\nStrOut(\"Vexa GPU\");\r\nWait(300);\r\n");
    RunResult run = RunVexa(
        dir.path(),
        {{"VEXA_GRAPHICS_MODE", "1"},
         {"LSAN_OPTIONS", "suppressions=" VEXA_SOURCE_DIR "/tests/whole/lsan-xserver.supp"}},
        "env -u QT_QPA_PLATFORM xvfb-run -a", 120);
    if (run.output.find("xvfb-run: error") != std::string::npos)
        GTEST_SKIP() << "no X server could be started: " << run.output;
    ASSERT_EQ(run.exitCode, 0) << run.output;
    if (run.output.find("GPU device not available") != std::string::npos)
        GTEST_SKIP() << "no OpenGL 3.3 core under the virtual X server: " << run.output;
    EXPECT_EQ(run.output.find("no game window attached"), std::string::npos) << run.output;
}

// Starts the game under a virtual X server, waits for its window and takes
// it away with `how` (an xdotool command given the window id); the game's
// exit status follows "exit=" in the output.
RunResult RunAndTakeTheWindow(const TempDir& dir, const std::string& how) {
    const std::string script = (dir.path() / "take-window.sh").string();
    {
        std::ofstream out(script);
        out << "cd " << ShellQuote(dir.path().string()) << "\n"
            << "VEXA_NONINTERACTIVE=1 " << ShellQuote(std::string(VEXA_BINARY_DIR) + "/vexa")
            << " . &\n"
            << "game=$!\n"
            << "window=$(xdotool search --sync --onlyvisible --pid $game | head -n 1)\n"
            << "sleep 0.5\n"
            << "xdotool " << how << " \"$window\"\n"
            << "wait $game\n"
            << "echo \"exit=$?\"\n";
    }
    RunResult result;
    const std::string command = "env -u QT_QPA_PLATFORM LSAN_OPTIONS=suppressions=" VEXA_SOURCE_DIR
                                "/tests/whole/lsan-xserver.supp timeout -k 5 90 xvfb-run -a sh " +
                                ShellQuote(script) + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(ProgramWords, AWindowTakenAwayFromOutsideEndsTheGameInOrder) {
    if (!ToolPresent("xvfb-run") || !ToolPresent("xdotool"))
        GTEST_SKIP() << "xvfb-run and xdotool are needed for a real X window";
    struct Case {
        const char* what;
        const char* how;
        const char* said;
    };
    const Case cases[] = {
        // XDestroyWindow by another client.
        {"window destroyed", "windowclose", "the game window was destroyed from outside"},
        // The server drops our connection (XKillClient): the display is gone.
        {"display connection lost", "windowkill", "the display connection was lost"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The run counts itself and reads a line, then waits for a click
        // that never comes.
        dir.Write("start.vxs",
                  "GlobalFlag[1] = GlobalFlag[1] + 1;\r\nTextSpeedSet(0);\r\n"
                  "StrOut(\"wait\");\r\nKeyWait();\r\nGlobalFlag[2] = 1;\r\n");
        RunResult run = RunAndTakeTheWindow(dir, c.how);
        if (run.output.find("xvfb-run: error") != std::string::npos)
            GTEST_SKIP() << "no X server could be started: " << run.output;
        EXPECT_NE(run.output.find("exit=0\n"), std::string::npos) << c.what << ": " << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << c.what << ": " << run.output;
        EXPECT_EQ(StoredFlag(dir.path(), 1), 1) << c.what << ": the settings were written";
        EXPECT_EQ(StoredFlag(dir.path(), 2), 0) << c.what << ": the wait did not pass";
        EXPECT_TRUE(dir.Exists("Already.dat")) << c.what << ": the read flags were written";
    }
}

}  // namespace
}  // namespace vexa::test
