// The default game that scripts/play.sh plays: its scripts compile without a
// box, every command they call runs in this build, so a player's run shows no
// "not built yet" line and no dead command, and each scene clears away the
// pictures it put up, so the next scene and the ending start on a clean screen.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "app/game_thread.h"
#include "script/command_table.h"
#include "script/compiled_script.h"
#include "script/compiler.h"
#include "support/message_box_recorder.h"

namespace vexa::test {
namespace {

std::string DemoScript(const std::string& name) {
    std::ifstream in(std::string(VEXA_SOURCE_DIR) + "/games/demo/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The script's code alone: comments dropped and quoted texts emptied (a
// Shift-JIS pair is one character: its second byte is no quote).
std::string CodeOnly(const std::string& source) {
    std::string code;
    bool quoted = false;
    for (size_t i = 0; i < source.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(source[i]);
        if (quoted) {
            if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC))
                ++i;
            else if (c == '"') {
                quoted = false;
                code += '"';
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
            code += '"';
        } else if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
            while (i < source.size() && source[i] != '\n') ++i;
            code += '\n';
        } else {
            code += static_cast<char>(c);
        }
    }
    return code;
}

class DemoScriptTest : public ::testing::TestWithParam<const char*> {};

TEST_P(DemoScriptTest, CompilesAndCallsOnlyBuiltCommands) {
    const std::string source = DemoScript(GetParam());
    ASSERT_FALSE(source.empty());
    std::string error;
    ASSERT_TRUE(EngineSubsystemsInstall(&error)) << error;

    MessageBoxRecorder boxes;
    std::string text = source;
    CompiledScript compiled;
    EXPECT_TRUE(ScriptCompile(GetParam(), text, compiled));
    EXPECT_EQ(boxes.count(), 0u) << (boxes.count() ? boxes.boxes()[0].text : "");

    // Every word written as a call.
    const std::string code = CodeOnly(source);
    std::set<std::string> unbuilt;
    for (size_t i = 0; i < code.size(); ++i) {
        if (!std::isalpha(static_cast<unsigned char>(code[i]))) continue;
        size_t end = i;
        while (end < code.size() && std::isalnum(static_cast<unsigned char>(code[end]))) ++end;
        const std::string word = code.substr(i, end - i);
        const int position = CommandTableFind(word);
        if (end < code.size() && code[end] == '(' && position >= 0 &&
            !CommandTableIsBuilt(position))
            unbuilt.insert(word);
        i = end - 1;
    }
    std::string named;
    for (const std::string& word : unbuilt) named += " " + word;
    EXPECT_TRUE(unbuilt.empty()) << "the demo calls commands that are not built:" << named;
}

INSTANTIATE_TEST_SUITE_P(DemoGame, DemoScriptTest,
                         ::testing::Values("start.vxs", "scene_layers.vxs", "scene_transitions.vxs",
                                           "scene_sound.vxs", "scene_choice.vxs", "scene_movie.vxs",
                                           "scene_midi.vxs", "scene_saves.vxs", "scene_input.vxs",
                                           "scene_menus.vxs"));

// A scene leaves no layer, snow or music behind: every layer it loads a
// picture onto or snows on is deleted, snow it starts is stopped, and music
// it starts is deleted.
TEST(DemoGame, EachSceneClearsWhatItPutUp) {
    for (const char* name : {"scene_layers.vxs", "scene_transitions.vxs", "scene_sound.vxs",
                             "scene_choice.vxs", "scene_movie.vxs", "scene_midi.vxs",
                             "scene_saves.vxs", "scene_input.vxs", "scene_menus.vxs"}) {
        SCOPED_TRACE(name);
        const std::string code = CodeOnly(DemoScript(name));
        ASSERT_FALSE(code.empty());
        std::set<std::string> used, deleted;
        const std::regex load(R"(GraphicLoad(?:Hide)?(?:ADD|SUB)?\(\s*(\d+))");
        for (auto it = std::sregex_iterator(code.begin(), code.end(), load);
             it != std::sregex_iterator(); ++it)
            used.insert((*it)[1]);
        const std::regex snow(R"(SnowEffect\(\s*"[^"]*"((?:\s*,\s*\d+)*)\s*\))");
        bool snowing = false;
        for (auto it = std::sregex_iterator(code.begin(), code.end(), snow);
             it != std::sregex_iterator(); ++it) {
            snowing = true;
            // The arguments after the picture: interval, rectangle, layers.
            const std::string rest = (*it)[1];
            const std::regex number(R"(\d+)");
            int index = 0;
            for (auto n = std::sregex_iterator(rest.begin(), rest.end(), number);
                 n != std::sregex_iterator(); ++n, ++index)
                if (index >= 5) used.insert(n->str());
        }
        const std::regex erase(R"(GraphicDelete\(\s*(\d+)\s*\))");
        for (auto it = std::sregex_iterator(code.begin(), code.end(), erase);
             it != std::sregex_iterator(); ++it)
            deleted.insert((*it)[1]);
        for (const std::string& layer : used)
            EXPECT_TRUE(deleted.count(layer)) << "layer " << layer << " is left on screen";
        if (snowing) {
            EXPECT_NE(code.find("SnowEffect()"), std::string::npos) << "the snow is left on";
        }

        const std::regex stream(R"(SoundLoadStream\(\s*(\d+))");
        for (auto it = std::sregex_iterator(code.begin(), code.end(), stream);
             it != std::sregex_iterator(); ++it) {
            const std::string slot = (*it)[1];
            EXPECT_TRUE(std::regex_search(
                code, std::regex("SoundDelete(?:ToFade)?\\(\\s*" + slot + "\\s*[,)]")))
                << "music slot " << slot << " is left playing";
        }
    }
}

}  // namespace
}  // namespace vexa::test
