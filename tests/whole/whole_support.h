// Runs the built program on a game folder, as a player would start it, and
// collects what it leaves: exit status, standard error, the files.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vexa::test {

struct RunResult {
    int exitCode = -1;
    std::string output;  // standard output and error together
};

inline std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Runs `build/vexa folder` with VEXA_NONINTERACTIVE=1, QT_QPA_PLATFORM=offscreen
// and the environment given on top.
// `prefix` wraps the command (xvfb-run).  The run is bounded by `timeout`.
inline RunResult RunVexa(const std::filesystem::path& folder,
                         const std::map<std::string, std::string>& env = {},
                         const std::string& prefix = "", int timeoutSeconds = 60,
                         const std::string& arguments = "") {
    // Never a real box or dialog, whatever the test's own environment says;
    // the offscreen platform unless the caller asks for another.
    std::map<std::string, std::string> all = {{"VEXA_NONINTERACTIVE", "1"},
                                              {"QT_QPA_PLATFORM", "offscreen"}};
    for (auto& [k, v] : env) all[k] = v;
    std::string command;
    for (auto& [k, v] : all) command += k + "=" + ShellQuote(v) + " ";
    // A program that does not end on the time-out's TERM is killed soon after.
    command += "timeout -k 5 " + std::to_string(timeoutSeconds) + " " + prefix + " " +
               ShellQuote(std::string(VEXA_BINARY_DIR) + "/vexa") + " " +
               ShellQuote(folder.string()) + " " + arguments + " 2>&1";
    RunResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace vexa::test
