// The engine is built in floors, and a folder may include only itself and the
// folders below it.  The linker cannot see a header-only dependency that runs
// the wrong way, so this reads every include of src/ and holds it to the table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "whole/source_lines.h"

namespace {

namespace fs = std::filesystem;

// What each folder of src/ may include ("" is src/ itself: main.cpp).
const std::map<std::string, std::set<std::string>>& AllowedIncludes() {
    static const std::map<std::string, std::set<std::string>> table = {
        {"platform", {"platform"}},
        {"core", {"core", "platform"}},
        {"script", {"script", "core", "platform"}},
        {"graphics", {"graphics", "script", "core", "platform"}},
        {"sound", {"sound", "script", "core", "platform"}},
        {"message", {"message", "graphics", "sound", "script", "core", "platform"}},
        {"save", {"save", "message", "sound", "graphics", "script", "core", "platform"}},
        {"app", {"app", "save", "message", "sound", "graphics", "script", "core", "platform"}},
        {"", {"app"}},
    };
    return table;
}

// Outside platform/, a system header is either the C++ library's (no
// extension, not Qt's) or one of the libraries the engine calls directly.
bool SystemHeaderAllowedAbovePlatform(const std::string& header) {
    static const std::set<std::string> libraries = {
        "png.h",     "zlib.h",      "vorbis/vorbisfile.h", "vorbis/codec.h",
        "ogg/ogg.h", "emmintrin.h", "immintrin.h",
    };
    if (libraries.count(header)) return true;
    const bool standard =
        header.find('.') == std::string::npos && header.find('/') == std::string::npos;
    return standard && header[0] != 'Q';
}

struct Violation {
    std::string file;
    std::string header;
};

std::vector<Violation> Violations(const fs::path& src) {
    const std::regex quoted(R"re(^\s*#\s*include\s*"([^"]+)")re");
    const std::regex angled(R"re(^\s*#\s*include\s*<([^>]+)>)re");
    std::vector<Violation> found;
    vexa::test::ForEachSourceLine(src, [&](const std::string& folder, const std::string& file,
                                           const std::string& line) {
        const auto allowed = AllowedIncludes().find(folder);
        std::smatch match;
        if (std::regex_search(line, match, quoted)) {
            const std::string header = match[1];
            const auto slash = header.find('/');
            const std::string target = slash == std::string::npos ? "?" : header.substr(0, slash);
            if (allowed == AllowedIncludes().end() || !allowed->second.count(target))
                found.push_back({file, header});
        } else if (std::regex_search(line, match, angled) && folder != "platform") {
            if (!SystemHeaderAllowedAbovePlatform(match[1])) found.push_back({file, match[1]});
        }
    });
    return found;
}

TEST(IncludeFloors, EveryIncludeOfTheEngineGoesDownOrSideways) {
    const std::vector<Violation> found = Violations(fs::path(VEXA_SOURCE_DIR) / "src");
    for (const Violation& v : found) ADD_FAILURE() << v.file << " includes " << v.header;
    EXPECT_TRUE(found.empty());
}

// The checker itself: a tree with one include of each wrong kind.
TEST(IncludeFloors, TheCheckFindsUpwardIncludesAndOperatingSystemHeaders) {
    const vexa::test::TempDir scratch;
    const fs::path& root = scratch.path();
    fs::create_directories(root / "core");
    fs::create_directories(root / "platform");
    fs::create_directories(root / "message");
    std::ofstream(root / "core" / "up.cpp")
        << "#include \"core/a.h\"\n#include \"script/value.h\"\n";
    std::ofstream(root / "message" / "os.cpp")
        << "#include <unistd.h>\n#include <QImage>\n#include <vector>\n"
           "#include \"graphics/surface.h\"\n";
    std::ofstream(root / "platform" / "ok.cpp")
        << "#include <unistd.h>\n#include \"platform/x.h\"\n";
    std::ofstream(root / "platform" / "up.h") << "#include \"core/system_data.h\"\n";
    std::ofstream(root / "stray.cpp") << "#include \"script/value.h\"\n";
    std::set<std::string> seen;
    for (const Violation& v : Violations(root)) seen.insert(v.file + " " + v.header);
    const std::set<std::string> expected = {
        "core/up.cpp script/value.h",       "message/os.cpp unistd.h",  "message/os.cpp QImage",
        "platform/up.h core/system_data.h", "stray.cpp script/value.h",
    };
    EXPECT_EQ(seen, expected);
}

}  // namespace
