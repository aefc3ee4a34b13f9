// The graphic commands that free layers (GraphicDelete, GraphicFilter) used
// on the text window that text output writes into: the next text must not
// reach the freed layer.
#include "graphics/graphic_commands_register.h"
#include "message/message_fixture.h"

namespace vexa::test {
namespace {

class TextWindowLayerDelete : public MessageTest {
  protected:
    TextWindowLayerDelete() {
        static const bool installed = [] {
            std::string error;
            const bool ok = GraphicsInstall(&error);
            EXPECT_TRUE(ok) << error;
            return ok;
        }();
        EXPECT_TRUE(installed);
    }
};

TEST_F(TextWindowLayerDelete, TextAfterTheWindowLayerWasDeletedOrRefilteredIsSafe) {
    ASSERT_TRUE(RunSource("StrOut(\"ab\");"));
    EXPECT_EQ(LayerText(10), "ab");
    ASSERT_TRUE(RunSource("GraphicDelete(10); StrOut(\"cd\");"));
    EXPECT_EQ(Layer(10), nullptr);
    EXPECT_EQ(CharacterCount(11), 0);  // nothing went to another layer

    // A new layer under the same number is the text window again.
    ASSERT_TRUE(RunSource("GraphicFilter(10, 4); StrOut(\"ef\");"));
    ASSERT_NE(Layer(10), nullptr);
    EXPECT_EQ(LayerText(10), "ef");
    ASSERT_TRUE(RunSource("GraphicFilter(10, 4); StrOut(\"g\");"));
    EXPECT_EQ(LayerText(10), "g");
}

}  // namespace
}  // namespace vexa::test
