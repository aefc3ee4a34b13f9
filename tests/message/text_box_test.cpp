// The text-input box through its commands: Shift-JIS text set and read back,
// a box replaced by the next, what the box is made with, and the commands
// with no box, no text or a long one.  The box is the one that only holds its
// text (the tests have no window), or a recording one.
#include "message/text_box.h"

#include "message/message_fixture.h"

namespace vexa::test {
namespace {

class TextBoxTest : public MessageTest {
  protected:
    TextBoxTest() { made.clear(); }
    ~TextBoxTest() override { TextBoxMakerSet(nullptr); }

    static inline std::vector<platform::EditBoxDesc> made;
    class Recorded : public platform::EditBox {
      public:
        std::string Text() override { return text; }
        void TextSet(const std::string& cp932) override { text = cp932; }
        std::string text;
    };
    static std::unique_ptr<platform::EditBox> Record(ScriptEngine&,
                                                     const platform::EditBoxDesc& desc) {
        made.push_back(desc);
        return std::make_unique<Recorded>();
    }

    // The box's text as a script reads it, and its kind.
    std::string Read(uint32_t* kind = nullptr) {
        ScriptArguments arguments;
        auto v =
            CommandTableEntry(CommandTableFind("TextBoxStringGet")).handler(*engine, 0, arguments);
        EXPECT_NE(v, nullptr);
        if (!v) return "<nothing>";
        if (kind) *kind = v->kind;
        return v->text;
    }
};

TEST_F(TextBoxTest, ShiftJisTextGoesInAndComesBackByteForByte) {
    // 名前 and a half-width katakana: two-byte and one-byte characters.
    ASSERT_TRUE(
        RunSource("TextBoxSet(10, 20, 200, 24);"
                  "TextBoxStringSet(\"\x96\xbc\x91\x4f\xb1\");"
                  "String[1] = TextBoxStringGet();"));
    ASSERT_TRUE(engine->String[1]);
    EXPECT_EQ(*engine->String[1], "\x96\xbc\x91\x4f\xb1");
    ASSERT_TRUE(RunSource("TextBoxStringSet(\"\"); String[2] = TextBoxStringGet();"));
    uint32_t kind = 0;
    EXPECT_EQ(Read(&kind), "");
    EXPECT_EQ(kind, kValueText);  // an empty text, not nothing
    // A long name is kept whole.
    const std::string longName(600, 'a');
    ASSERT_TRUE(RunSource("TextBoxStringSet(\"" + longName + "\");"));
    EXPECT_EQ(Read(), longName);
}

TEST_F(TextBoxTest, WithoutABoxTheCommandsDoNothingAndReadAnEmptyText) {
    ASSERT_TRUE(RunSource("TextBoxStringSet(\"x\"); TextBoxDelete(); TextBoxSet(1, 2, 3);"));
    EXPECT_EQ(TextBoxOf(*engine), nullptr);  // fewer than four arguments: no box
    uint32_t kind = 0;
    EXPECT_EQ(Read(&kind), "");
    EXPECT_EQ(kind, kValueText);
    ASSERT_TRUE(RunSource("TextBoxSet(1, 2, 3, 4); TextBoxStringSet(\"x\"); TextBoxDelete();"));
    EXPECT_EQ(TextBoxOf(*engine), nullptr);
    EXPECT_EQ(Read(), "");
}

TEST_F(TextBoxTest, ANewBoxReplacesTheOldAndIsMadeWithThePlaceColourAndDecideKeys) {
    TextBoxMakerSet(&Record);
    KeyListSet2(system->Decide, 0x0D, 0x20);
    ASSERT_TRUE(
        RunSource("TextBoxSet(10, 20, 200, 24); TextBoxStringSet(\"old\");"
                  "TextBoxSet(1, 2, 3, 4, 255); String[1] = TextBoxStringGet();"));
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].x, 10);
    EXPECT_EQ(made[0].height, 24);
    EXPECT_EQ(made[0].colour, 0u);  // black unless given
    EXPECT_EQ(made[1].colour, 255u);
    EXPECT_EQ(made[1].decideKeys, (std::vector<uint32_t>{0x0D, 0x20}));
    ASSERT_TRUE(engine->String[1]);
    EXPECT_EQ(*engine->String[1], "");  // the old text went with the old box
    // A text argument only: an integer is no text and changes nothing.
    ASSERT_TRUE(RunSource("TextBoxStringSet(\"kept\"); TextBoxStringSet(5);"));
    EXPECT_EQ(Read(), "kept");
}

}  // namespace
}  // namespace vexa::test
