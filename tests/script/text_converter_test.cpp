// The optional converter library: looked for in the game's folder only, and
// the game goes on without it.
#include "script/text_converter.h"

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
