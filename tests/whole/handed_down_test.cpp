// Below app/, code gets the settings, the read flags, the engine, the game
// window, the game thread and the frame thread handed down; it never reaches
// for a process-wide one.  The compiler would let such a call back in through any header that
// still declares it, so this reads every source of src/ and holds the folders
// below app/ to it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "whole/source_lines.h"

namespace {

namespace fs = std::filesystem;

// Accessors of process-wide objects that only app/ may call (most of them
// are gone altogether; the runtime is app's own), each with the files below
// app/ that may still name it: core's frame thread is the frame lock's owner,
// and only its own files reach it that way.
struct Accessor {
    std::string name;
    std::set<std::string> owners;
};
const std::vector<Accessor>& AppOnlyAccessors() {
    static const std::vector<Accessor> accessors = {
        {"SystemDataGlobal", {}},
        {"AlreadyDataGlobal", {}},
        {"ScriptEngineGlobal", {}},
        {"GameWindowGlobal", {}},
        {"GameThreadGlobal", {}},
        {"RuntimeGet", {}},
        {"FrameThreadGlobal", {"core/frame_thread.h", "core/frame_thread.cpp"}},
    };
    return accessors;
}

// "file accessor" for every call of an app-only accessor outside app/.
std::set<std::string> ReachesUp(const fs::path& src) {
    std::vector<std::regex> calls;
    for (const Accessor& a : AppOnlyAccessors()) calls.emplace_back("\\b" + a.name + "\\s*\\(");
    std::set<std::string> found;
    vexa::test::ForEachSourceLine(
        src, [&](const std::string& folder, const std::string& file, const std::string& line) {
            if (folder == "app") return;
            for (size_t i = 0; i < calls.size(); ++i) {
                const Accessor& a = AppOnlyAccessors()[i];
                if (!a.owners.count(file) && std::regex_search(line, calls[i]))
                    found.insert(file + " " + a.name);
            }
        });
    return found;
}

TEST(HandedDown, NoFolderBelowAppReachesForAProcessWideObject) {
    const std::set<std::string> found = ReachesUp(fs::path(VEXA_SOURCE_DIR) / "src");
    for (const std::string& f : found) ADD_FAILURE() << f;
    EXPECT_TRUE(found.empty());
}

// The checker itself: calls below app/ are found, app/'s own are not, and a
// longer name that merely ends in an accessor's is no call of it.
TEST(HandedDown, TheCheckFindsCallsBelowAppOnly) {
    const vexa::test::TempDir scratch;
    const fs::path& root = scratch.path();
    fs::create_directories(root / "graphics");
    fs::create_directories(root / "message");
    fs::create_directories(root / "app");
    std::ofstream(root / "graphics" / "draw.cpp") << "int w = SystemDataGlobal ().gameWidth;\n";
    std::ofstream(root / "message" / "wait.h")
        << "void F() { RuntimeGet().system.stopNow = true; }\n"
           "void G() { MySystemDataGlobal(); }\n";
    std::ofstream(root / "app" / "startup.cpp")
        << "Runtime& r = RuntimeGet();\nGameThreadGlobal();\n";
    fs::create_directories(root / "core");
    std::ofstream(root / "core" / "frame_thread.cpp") << "return FrameThreadGlobal().section;\n";
    std::ofstream(root / "core" / "class_window.cpp") << "frame = &FrameThreadGlobal();\n";
    std::ofstream(root / "main.cpp") << "ScriptEngineGlobal();\n";
    const std::set<std::string> seen = ReachesUp(root);
    const std::set<std::string> expected = {
        "graphics/draw.cpp SystemDataGlobal",
        "message/wait.h RuntimeGet",
        "main.cpp ScriptEngineGlobal",
        "core/class_window.cpp FrameThreadGlobal",
    };
    EXPECT_EQ(seen, expected);
}

}  // namespace
