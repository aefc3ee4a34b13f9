#include <gtest/gtest.h>
#include <sys/wait.h>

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
    std::string command = "'" + kPacker + "' " + arguments + " >/dev/null 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Read(const char* name) {
    std::vector<uint8_t> data;
    if (!ArchiveReadFileVector(name, data)) return "<missing>";
    return std::string(data.begin(), data.end());
}

class VxcPackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(kPacker))
            GTEST_SKIP() << "build the tool_vxc-pack target first";
        ArchiveListReset();
    }
    void TearDown() override { ArchiveListReset(); }
    TempDir dir;
};

}  // namespace

TEST_F(VxcPackTest, PacksFilesUnderTheirRootRelativeNamesWithBackslashesInCp932) {
    dir.Write("game/script/start.vxs", "start");
    dir.Write("game/bg/\xE3\x82\xBD\xE8\xA1\xA8.png", "so-hyo");  // ソ表.png
    dir.Write("game/empty.bin", "");
    dir.Write("loose.txt", "loose");
    ASSERT_EQ(Pack("data01.vxc --root game game/script/start.vxs game/bg game/empty.bin"), 0);
    ASSERT_EQ(Pack("data02.vxc loose.txt game/script/start.vxs"), 0);  // root: the current folder

    EXPECT_EQ(Read("script\\start.vxs"), "start");
    EXPECT_EQ(Read("SCRIPT\\START.VXS"), "start");
    EXPECT_EQ(Read("bg\\\x83\x5C\x95\x5C.png"), "so-hyo");
    EXPECT_EQ(Read("empty.bin"), "");
    EXPECT_EQ(Read("loose.txt"), "loose");
    EXPECT_EQ(Read("game\\script\\start.vxs"), "start");
    EXPECT_EQ(Read("script/start.vxs"), "<missing>");
    EXPECT_TRUE(ArchiveList()[0].damage.empty());
    EXPECT_EQ(ArchiveList()[0].entryCount, 3);
}

TEST_F(VxcPackTest, RefusesBadArgumentsAndUnreadableFilesWithoutWritingAnArchive) {
    dir.Write("a.txt", "a");
    dir.Write("A.TXT", "other");
    dir.Write("sub/b.txt", "b");
    struct Case {
        const char* arguments;
        int status;
    };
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
    dir.Write("bad\xff.txt", "not UTF-8");
    for (const Case& c : cases) {
        EXPECT_EQ(Pack(c.arguments), c.status) << c.arguments;
        EXPECT_FALSE(dir.Exists("out.vxc")) << c.arguments;
    }
    EXPECT_EQ(Pack("--help"), 0);
}
