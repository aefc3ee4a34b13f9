// docs/commands.md is what build/tools/vexa-commands prints from the command
// table and the install functions of this build: a command bound, added or
// described anew without the reference written again fails here.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

TEST(CommandsDoc, TheCommittedReferenceIsWhatTheToolPrints) {
    const std::string tool = std::string(VEXA_BINARY_DIR) + "/tools/vexa-commands";
    ASSERT_TRUE(std::filesystem::exists(tool)) << "build the tool_vexa-commands target";
    std::string printed;
    FILE* pipe = ::popen(("'" + tool + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) printed.append(buffer, n);
    const int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the tool refused its table";

    std::ifstream in(std::string(VEXA_SOURCE_DIR) + "/docs/commands.md", std::ios::binary);
    const std::string committed((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(printed == committed)
        << "docs/commands.md is stale: run cmake --build build --target commands_doc";
}

}  // namespace
