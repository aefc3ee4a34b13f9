// The default game that scripts/play.sh plays: its start script compiles
// without a box, and every command it calls runs in this build, so a player's
// first run shows no "not built yet" line and no dead command.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "app/game_thread.h"
#include "script/command_table.h"
#include "script/compiled_script.h"
#include "script/compiler.h"
#include "support/message_box_recorder.h"

namespace vexa::test {
namespace {

TEST(DemoGame, TheStartScriptCompilesAndCallsOnlyBuiltCommands) {
    std::ifstream in(std::string(VEXA_SOURCE_DIR) + "/games/demo/start.vxs", std::ios::binary);
    const std::string source((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(source.empty());
    std::string error;
    ASSERT_TRUE(EngineSubsystemsInstall(&error)) << error;

    MessageBoxRecorder boxes;
    std::string text = source;
    CompiledScript compiled;
    EXPECT_TRUE(ScriptCompile("start.vxs", text, compiled));
    EXPECT_EQ(boxes.count(), 0u) << (boxes.count() ? boxes.boxes()[0].text : "");

    // Every word written as a call, outside comments and quoted text.
    std::set<std::string> unbuilt;
    bool quoted = false;
    for (size_t i = 0; i < source.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(source[i]);
        if (quoted) {
            // A Shift-JIS pair is one character: its second byte is no quote.
            if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC))
                ++i;
            else if (c == '"')
                quoted = false;
            continue;
        }
        if (c == '"') {
            quoted = true;
        } else if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
            while (i < source.size() && source[i] != '\n') ++i;
        } else if (std::isalpha(c)) {
            size_t end = i;
            while (end < source.size() && std::isalnum(static_cast<unsigned char>(source[end])))
                ++end;
            const std::string word = source.substr(i, end - i);
            const int position = CommandTableFind(word);
            if (end < source.size() && source[end] == '(' && position >= 0 &&
                !CommandTableIsBuilt(position))
                unbuilt.insert(word);
            i = end - 1;
        }
    }
    std::string named;
    for (const std::string& word : unbuilt) named += " " + word;
    EXPECT_TRUE(unbuilt.empty()) << "the demo calls commands that are not built:" << named;
}

}  // namespace
}  // namespace vexa::test
