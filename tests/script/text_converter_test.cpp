// The optional converter library: looked for in the game's folder only, and
// the game goes on without it.
#include "script/text_converter.h"

#include <cstdlib>

#include "script/script_fixture.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

class TextConverterTest : public ScriptTest {};

TEST_F(TextConverterTest, WithoutALibraryTextsCompileUnconverted) {
    TempDir dir;
    EXPECT_FALSE(TextConverterLoad(dir.path()));
    // A file of the right name that is no library is not loaded either.
    dir.Write("libText2vxs.so", "not a library");
    dir.Write("Text2vxs.so", "");
    EXPECT_FALSE(TextConverterLoad(dir.path()));
    EXPECT_FALSE(TextConverterLoaded());
    std::string out = "untouched";
    EXPECT_FALSE(TextConverterRun("a.vxs", "Flag[1] = 1;", out));
    EXPECT_EQ(out, "untouched");
    dir.Write("a.vxs", "Flag[1] = 5;");
    ScriptCallFile(*engine, "a.vxs");
    ASSERT_TRUE(ScriptRun(*engine));
    EXPECT_EQ(Flag(1), 5);
}

}  // namespace
}  // namespace vexa::test

namespace vexa::test {
namespace {

// A converter built for the test with the system's C compiler: it turns
// every text into "Flag[1] = 7;", with bytes after the count it reports
// that must never be compiled; for "zero.vxs" it answers 0 with a block,
// for "null.vxs" 1 without one.
const char kConverterSource[] = R"(
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
unsigned char ScriptPreConvert(const char* name, const unsigned char* source, uint32_t size,
                               uint32_t reserved, void** out) {
    (void)source; (void)size;
    if (reserved != 0 || *out != 0) return 0;
    if (strcmp(name, "null.vxs") == 0) return 1;
    const char text[] = "Flag[1] = 7;";
    const char slack[] = " Flag[2] = 9;";
    uint32_t count = (uint32_t)strlen(text);
    unsigned char* block = (unsigned char*)malloc(4 + count + sizeof slack);
    block[0] = (unsigned char)count; block[1] = block[2] = block[3] = 0;
    memcpy(block + 4, text, count);
    memcpy(block + 4 + count, slack, sizeof slack);
    *out = block;
    return strcmp(name, "zero.vxs") == 0 ? 0 : 1;
}
)";

TEST_F(TextConverterTest, AConverterInTheGameFolderRewritesTheText) {
    TempDir dir;
    dir.Write("conv.c", kConverterSource);
    const std::string command = "cc -shared -fPIC -o '" + (dir.path() / "libText2vxs.so").string() +
                                "' '" + (dir.path() / "conv.c").string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "no C compiler to build a test converter";
    struct UnloadAtEnd {
        ~UnloadAtEnd() { TextConverterUnload(); }
    } unload;
    ASSERT_TRUE(TextConverterLoad(dir.path()));
    for (const char* name : {"a.vxs", "zero.vxs", "null.vxs"}) {
        SCOPED_TRACE(name);
        engine = std::make_unique<ScriptEngine>();
        engine->system = system.get();
        dir.Write(name, "Flag[1] = 5;");
        ScriptCallFile(*engine, name);
        ASSERT_TRUE(ScriptRun(*engine));
        EXPECT_EQ(Flag(1), std::string(name) == "a.vxs" ? 7 : 5);
        EXPECT_EQ(Flag(2), 0);  // the bytes past the reported count were never compiled
    }
    TextConverterUnload();
    EXPECT_FALSE(TextConverterLoaded());
}

}  // namespace
}  // namespace vexa::test
