// Tests that hold the engine's sources to the house rules read src/ line by
// line; this walks it once for them.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace vexa::test {

// Calls `visit(folder, file, line)` for every line of every C++ source below
// `src`: `file` is relative to `src` ("core/archive.h"), and `folder` is its
// first component, "" for a file directly in `src`.
template <typename Visit>
void ForEachSourceLine(const std::filesystem::path& src, Visit&& visit) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".h" && ext != ".c") continue;
        const std::filesystem::path relative = std::filesystem::relative(entry.path(), src);
        const std::string folder = relative.has_parent_path() ? relative.begin()->string() : "";
        const std::string file = relative.string();
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) visit(folder, file, line);
    }
}

}  // namespace vexa::test
