// A GPU test needs a real X server: the test runs itself again in a child
// under xvfb-run with the X plugin, and the parent reports what the child
// did.  Header only, since it names the source folder that each test binary
// is given.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vexa::test {

// True when the test `name` ran in the child here (or could not run there
// and said so); false inside the child, which then runs the test itself.
inline bool RunUnderXvfb(const char* name) {
    if (std::getenv("VEXA_GPU_CHILD")) return false;
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) {
        std::printf("xvfb-run is not installed: no X server for the GPU device\n");
        return true;
    }
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The X plugin's D-Bus connection keeps allocations to the end.  The
    // plugin is named: with none, the child would take the offscreen one that
    // a test binary chooses for itself.
    std::string command =
        "VEXA_GPU_CHILD=1 LSAN_OPTIONS=suppressions=" VEXA_SOURCE_DIR
        "/tests/whole/lsan-xserver.supp timeout 120 xvfb-run -a env QT_QPA_PLATFORM=xcb '" +
        self + "' --gtest_filter=" + name + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    char buffer[4096];
    size_t n;
    while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    int status = pipe ? ::pclose(pipe) : -1;
    if (output.find("[  SKIPPED ]") != std::string::npos ||
        output.find("xvfb-run: error") != std::string::npos) {
        std::printf("skipped under xvfb-run:\n%s\n", output.c_str());
        return true;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return true;
}

}  // namespace vexa::test
