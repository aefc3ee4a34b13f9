// Below app/, code gets the settings, the read flags, the engine, the game
// window and the game thread handed down; it never reaches for a process-wide
// one.  The compiler would let such a call back in through any header that
// still declares it, so this reads every source of src/ and holds the folders
// below app/ to it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Accessors of process-wide objects that only app/ may call (most of them
// are gone altogether; the runtime is app's own).
const std::vector<std::string>& AppOnlyAccessors() {
    static const std::vector<std::string> names = {
        "SystemDataGlobal", "AlreadyDataGlobal", "ScriptEngineGlobal",
        "GameWindowGlobal", "GameThreadGlobal",  "RuntimeGet",
    };
    return names;
}

// "file accessor" for every call of an app-only accessor outside app/.
std::set<std::string> ReachesUp(const fs::path& src) {
    std::vector<std::regex> calls;
    for (const std::string& name : AppOnlyAccessors()) calls.emplace_back("\\b" + name + "\\s*\\(");
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        const fs::path relative = fs::relative(entry.path(), src);
        if (relative.has_parent_path() && relative.begin()->string() == "app") continue;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            for (size_t i = 0; i < calls.size(); ++i)
                if (std::regex_search(line, calls[i])) found.insert(relative.string() + " " + AppOnlyAccessors()[i]);
        }
    }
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
    const fs::path root = fs::temp_directory_path() /
                          ("vexa_handed_down_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::remove_all(root);
    fs::create_directories(root / "graphics");
    fs::create_directories(root / "message");
    fs::create_directories(root / "app");
    std::ofstream(root / "graphics" / "draw.cpp") << "int w = SystemDataGlobal ().gameWidth;\n";
    std::ofstream(root / "message" / "wait.h") << "void F() { RuntimeGet().system.stopNow = true; }\n"
                                                  "void G() { MySystemDataGlobal(); }\n";
    std::ofstream(root / "app" / "startup.cpp") << "Runtime& r = RuntimeGet();\nGameThreadGlobal();\n";
    std::ofstream(root / "main.cpp") << "ScriptEngineGlobal();\n";
    const std::set<std::string> seen = ReachesUp(root);
    fs::remove_all(root);
    const std::set<std::string> expected = {
        "graphics/draw.cpp SystemDataGlobal",
        "message/wait.h RuntimeGet",
        "main.cpp ScriptEngineGlobal",
    };
    EXPECT_EQ(seen, expected);
}

}  // namespace
