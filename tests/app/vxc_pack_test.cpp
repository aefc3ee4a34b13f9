/*
 * Runs the built packer and image tool as separate processes and checks their exit status, their
 * output and the archives they leave. Pack and RunTool pass a command line to the shell in the
 * current folder, where the fixture's TempDir holds the input files; Read then looks entries up
 * through the engine's own archive code, so the packer is tested against the reader that has to
 * understand it. The archive list is shared by the whole process, so the fixture resets it around
 * each test.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/archive.h"
#include "support/temp_dir.h"

using namespace vexa;
using vexa::test::TempDir;

namespace {

const std::string kPacker = std::string(VEXA_BINARY_DIR) + "/tools/vxc-pack";

// Runs the packer in the current folder; its exit status.
int Pack(const std::string& arguments) {
    // Only the tool's path is quoted here. The arguments reach the shell as written, so a test
    // quotes names with backslashes or odd bytes itself.
    std::string command = "'" + kPacker + "' " + arguments + " >/dev/null 2>&1";
    int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code. A tool killed by a signal gives -1,
    // which matches none of the expected codes.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Read(const char* name) {
    std::vector<uint8_t> data;
    // A marker instead of an empty string, because an empty entry is valid: empty.bin must read as
    // "" and not as missing.
    if (!ArchiveReadFileVector(name, data)) return "<missing>";
    return std::string(data.begin(), data.end());
}

class VxcPackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skips rather than fails when the tool has not been built, since these tests start it as
        // a program.
        if (!std::filesystem::exists(kPacker))
            GTEST_SKIP() << "build the tool_vxc-pack target first";
        ArchiveListReset();
    }
    // Runs before dir is destroyed, so the archives are dropped from the list while their folder
    // still exists.
    void TearDown() override { ArchiveListReset(); }
    TempDir dir;
};

}  // namespace

TEST_F(VxcPackTest, PacksFilesUnderTheirRootRelativeNamesWithBackslashesInCp932) {
    dir.Write("game/script/start.vxs", "start");
    // In CP932 both characters end in the byte 0x5C, which is also the backslash: 83 5C and 95 5C.
    // Code that treats single bytes as separators would split this name.
    dir.Write("game/bg/\xE3\x82\xBD\xE8\xA1\xA8.png", "so-hyo");  // ソ表.png
    dir.Write("game/empty.bin", "");
    dir.Write("loose.txt", "loose");
    // The root is cut off the names, so game/bg is stored as bg, and a folder brings in the files
    // below it.
    ASSERT_EQ(Pack("data01.vxc --root game game/script/start.vxs game/bg game/empty.bin"), 0);
    ASSERT_EQ(Pack("data02.vxc loose.txt game/script/start.vxs"), 0);  // root: the current folder

    EXPECT_EQ(Read("script\\start.vxs"), "start");
    EXPECT_EQ(Read("SCRIPT\\START.VXS"), "start");
    EXPECT_EQ(Read("bg\\\x83\x5C\x95\x5C.png"), "so-hyo");
    EXPECT_EQ(Read("empty.bin"), "");
    EXPECT_EQ(Read("loose.txt"), "loose");
    // The same file is in the second archive under its longer name, because no root was given
    // there.
    EXPECT_EQ(Read("game\\script\\start.vxs"), "start");
    // The engine's lookup ignores case but does not turn a slash into a backslash.
    EXPECT_EQ(Read("script/start.vxs"), "<missing>");
    EXPECT_TRUE(ArchiveList()[0].damage.empty());
    EXPECT_EQ(ArchiveList()[0].entryCount, 3);
}

TEST_F(VxcPackTest, RefusesBadArgumentsAndUnreadableFilesWithoutWritingAnArchive) {
    dir.Write("a.txt", "a");
    // Needs a file system that tells upper from lower case; otherwise this would overwrite a.txt.
    dir.Write("A.TXT", "other");
    dir.Write("sub/b.txt", "b");
    struct Case {
        const char* arguments;
        int status;
    };
    // Status 2 stands for a command line that cannot be understood, 1 for files or names that
    // cannot be packed.
    const Case cases[] = {
        {"", 2},
        {"out.vxc", 2},                 // no files
        {"--root . out.vxc a.txt", 2},  // the archive must come first
        {"out.vxc --bogus a.txt", 2},
        {"out.vxc a.txt --root", 2},  // --root without a folder
        {"out.vxc missing.txt", 1},
        {"out.vxc --root sub a.txt", 1},  // outside the root
        {"out.vxc --root nothere a.txt", 1},
        {"out.vxc a.txt A.TXT", 1},    // same name but for case
        {"out.vxc 'bad\xff.txt'", 1},  // not UTF-8, so no CP932 name
    };
    // The file really exists, so the refusal is due to its name and not to a missing file.
    dir.Write("bad\xff.txt", "not UTF-8");
    for (const Case& c : cases) {
        EXPECT_EQ(Pack(c.arguments), c.status) << c.arguments;
        EXPECT_FALSE(dir.Exists("out.vxc")) << c.arguments;
    }
    EXPECT_EQ(Pack("--help"), 0);
}

namespace {

// Runs a tool in the current folder; its exit status, with what it printed
// (standard output and error together) in `output`.
int RunTool(const std::string& tool, const std::string& arguments, std::string* output) {
    const std::string command = "'" + tool + "' " + arguments + " 2>&1";
    // Callers reuse one string for several runs, so text from the run before must not satisfy the
    // next search.
    output->clear();
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const std::string kImageTool = std::string(VEXA_BINARY_DIR) + "/tools/vexa-image";

// A 2x1 24-bit BMP, bottom-up, as the engine's loader takes it.
std::string TinyBmp() {
    std::string b = "BM";
    // Writes the low byte first whatever the host's byte order: 62 becomes 3E 00 00 00.
    auto u32 = [&b](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
    };
    auto u16 = [&b](uint16_t v) {
        b.push_back(static_cast<char>(v));
        b.push_back(static_cast<char>(v >> 8));
    };
    // File header, info header and pixels: 14 + 40 + 8 = 62 bytes. The pixels start at 54.
    u32(14 + 40 + 8);
    u32(0);
    u32(14 + 40);
    u32(40);
    u32(2);
    // A positive height means that the rows are stored bottom-up.
    u32(1);
    u16(1);
    u16(24);
    u32(0);
    u32(8);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    // Two pixels of 3 bytes make 6, and a BMP row is padded to a multiple of 4, hence 8. The
    // explicit length keeps the two zero bytes.
    b += std::string("\x10\x20\x30\x40\x50\x60\0\0", 8);
    return b;
}

}  // namespace

TEST_F(VxcPackTest, ListsTheEntriesAsTheEngineReadsThem) {
    dir.Write("game/script/start.vxs", "start");
    dir.Write("game/bg/\xE3\x82\xBD\xE8\xA1\xA8.png", "so-hyo");  // ソ表.png
    ASSERT_EQ(Pack("data01.vxc --root game game"), 0);
    std::string out;
    ASSERT_EQ(RunTool(kPacker, "--list data01.vxc", &out), 0) << out;
    // A listing line is the size in bytes, a tab and the stored name. The name is printed in UTF-8
    // although the archive holds it in CP932.
    EXPECT_NE(out.find("5\tscript\\start.vxs\n"), std::string::npos) << out;
    EXPECT_NE(out.find("6\tbg\\\xE3\x82\xBD\xE8\xA1\xA8.png\n"), std::string::npos) << out;

    EXPECT_EQ(RunTool(kPacker, "--list missing.vxc", &out), 1);
    EXPECT_NE(out.find("missing.vxc: no such archive"), std::string::npos) << out;
    // This file exists but is only three bytes long, so it takes another path than the missing
    // archive above.
    dir.Write("short.vxc", "VXC");
    EXPECT_EQ(RunTool(kPacker, "--list short.vxc", &out), 1);
    EXPECT_NE(out.find("short.vxc"), std::string::npos) << out;
    EXPECT_EQ(RunTool(kPacker, "--list", &out), 2);
}

TEST_F(VxcPackTest, TheImageToolFindsEntriesByEitherSeparatorAndTellsAMissingArchive) {
    if (!std::filesystem::exists(kImageTool))
        GTEST_SKIP() << "build the tool_vexa-image target first";
    dir.Write("game/bg/tiny.bmp", TinyBmp());
    ASSERT_EQ(Pack("data01.vxc --root game game"), 0);
    struct Case {
        const char* arguments;
        int status;
        const char* says;
    };
    // Unlike the engine's lookup, the tool accepts a slash as well as a backslash. A missing entry
    // and a missing archive both give 1, so only the message tells them apart.
    const Case cases[] = {
        {"--archive data01.vxc 'bg\\tiny.bmp' a.png", 0, "2x1 kind 1"},
        {"--archive data01.vxc bg/tiny.bmp b.png", 0, "2x1 kind 1"},
        {"--archive data01.vxc BG/TINY.BMP c.png", 0, "2x1 kind 1"},
        {"--archive data01.vxc bg/none.bmp d.png", 1, "no entry bg/none.bmp in the archive"},
        {"--archive nothere.vxc bg/tiny.bmp e.png", 1, "nothere.vxc: no such archive"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(RunTool(kImageTool, c.arguments, &out), c.status) << c.arguments << ": " << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.arguments << ": " << out;
    }
    EXPECT_TRUE(dir.Exists("a.png"));
    EXPECT_TRUE(dir.Exists("b.png"));
    // A failed lookup must not leave an output file behind.
    EXPECT_FALSE(dir.Exists("d.png"));
    std::string usage;
    EXPECT_EQ(RunTool(kImageTool, "", &usage), 2);
    EXPECT_NE(usage.find("kind"), std::string::npos);
    EXPECT_NE(usage.find("cells"), std::string::npos);
}
