// Text-window commands: colours and their references, RGB, defaults, font
// slots, the layer lists, and choosing windows.
#include "graphics/font_slot.h"
#include "message/message_fixture.h"

namespace vexa::test {
namespace {

using TextWindowTest = MessageTest;

// Colours go up to 0xFFFFFF. 16777216 is 0x1000000, one past that, so both layers' fields take the
// all-ones value 0xFFFFFFFF, while 255 is in range and is stored as given.
TEST_F(TextWindowTest, ColoursAboveTheRangeBecomeTheDefaultOrAReference) {
    ASSERT_TRUE(
        RunSource("TextColor(16777216); TextShadowColor(10, 16777216); TextBorderColor(10, 255);"));
    EXPECT_EQ(Layer(10)->textColor, 0xFFFFFFFFu);
    EXPECT_EQ(Layer(10)->shadowColor, 0xFFFFFFFFu);
    EXPECT_EQ(Layer(10)->borderColor, 255u);
    ASSERT_TRUE(RunSource("TextColorFromGlobalFlag(12);"));
    EXPECT_EQ(Layer(10)->textColor, 12u);
    // The two-argument form names the layer and stores a reference instead of a colour: the high
    // byte is 0xFF and the low bits hold the flag number, so 12 (0x0C) becomes 0xFF00000C.
    ASSERT_TRUE(RunSource("TextColorFromGlobalFlag(10, 12);"));
    EXPECT_EQ(Layer(10)->textColor, 0xFF00000Cu);
    // Such text takes the colour from GlobalFlag 12 when drawn.
    system->GlobalFlag[12] = 0x00FF00;
    // The flag is looked up at resolve time, so a value assigned after the command still counts.
    EXPECT_EQ(TextColorResolve(Layer(10)->textColor, *system), 0x00FF00u);
}

// The result keeps red in the lowest byte: RGB(1, 2, 3) is 1 + (2 << 8) + (3 << 16) = 0x030201. A
// single integer has its outer bytes swapped to get there, and two arguments match no form and
// give 0.
TEST_F(TextWindowTest, RGBForms) {
    ASSERT_TRUE(
        RunSource("Flag[1] = RGB(255, 0, 0); Flag[2] = RGB(16744448); Flag[3] = RGB(1, 2);"
                  "Flag[4] = RGB(\"A\"); Flag[5] = RGB(1, 2, 3);"));
    EXPECT_EQ(engine->Flag[1], 255);
    EXPECT_EQ(engine->Flag[2], 0x0080FF);  // 0xFF8000 written as 0xRRGGBB
    EXPECT_EQ(engine->Flag[3], 0);
    EXPECT_EQ(engine->Flag[4], 0x410000);  // a one-byte text: nothing read past its end
    EXPECT_EQ(engine->Flag[5], 0x030201);
}

// Out-of-range defaults are pulled to a limit: effect 0 becomes 1 and colour -5 becomes -1.
// RubyFontSet returns the slot in force, so a refused number gives back the earlier 3, and FontSet
// with 99 leaves slot 2 in place.
TEST_F(TextWindowTest, DefaultsAndFontSlots) {
    ASSERT_TRUE(RunSource(
        "DefaultFontEffect(0); DefaultTextShadowColor(-5); DefaultTextBorderColor(258);"
        "Flag[1] = RubyFontSet(3); Flag[2] = RubyFontSet(16); FontSet(10, 2); FontSet(10, 99);"));
    EXPECT_EQ(system->DefaultFontEffect, 1);
    EXPECT_EQ(system->DefaultTextShadowColor, -1);
    EXPECT_EQ(system->DefaultTextBorderColor, 258);
    EXPECT_EQ(engine->Flag[1], 3);
    EXPECT_EQ(engine->Flag[2], 3);  // slot 16 is not accepted
    EXPECT_EQ(Layer(10)->fontSlot, 2);

    // The two-byte characters take the first four bytes, so the cut at 31 falls among one-byte
    // characters and splits none.
    const std::string face =
        "\x82\x6c\x82\x72 Gothic and a name far longer than the thirty-one bytes a face may have";
    ASSERT_TRUE(RunSource("DefaultFontSet(5, \"" + face + "\", 24, 12, 400);"));
    // This pointer is read again after each later DefaultFontSet, so the command has to change the
    // slot in place.
    FontSlot* slot = FontSlotGet(5);
    EXPECT_EQ(slot->fixedWidth, 24);
    EXPECT_EQ(slot->characterHeight, 12);
    EXPECT_EQ(std::string(slot->font.faceName.data()), face.substr(0, 31));
    // The argument count picks the layout. With four arguments the one size, 24, serves as both
    // width and height; with six or seven the last two arguments set them.
    ASSERT_TRUE(RunSource("DefaultFontSet(5, \"x\", 24, 400);"));
    EXPECT_EQ(slot->fixedWidth, 24);
    EXPECT_EQ(slot->characterHeight, 24);
    ASSERT_TRUE(RunSource("DefaultFontSet(5, \"x\", 24, 400, 20, 30);"));
    EXPECT_EQ(slot->fixedWidth, 20);
    EXPECT_EQ(slot->characterHeight, 30);
    ASSERT_TRUE(RunSource("DefaultFontSet(5, \"x\", 24, 0, 400, 22, 26);"));
    EXPECT_EQ(slot->fixedWidth, 22);
    EXPECT_EQ(slot->characterHeight, 26);
    ASSERT_TRUE(RunSource("DefaultFontSet(5, 24, 400);"));  // other counts do nothing
    EXPECT_EQ(slot->fixedWidth, 22);
    ASSERT_TRUE(RunSource("DefaultFontSet(5, \"x\", 24, 400);"));  // back to the test's default
}

TEST_F(TextWindowTest, ListsHoldSixteenAndEmptyWithoutArguments) {
    std::string args;
    // The numbers run from 100 to 119; the first sixteen are kept, so the last entry is 100 + 15 =
    // 115.
    for (int i = 0; i < 20; ++i) args += (i ? ", " : "") + std::to_string(100 + i);
    ASSERT_TRUE(RunSource("KeyWaitGraphicShow(" + args +
                          "); KeyWaitGraphicHide(3); DefaultTextWindowGroup(" + args + ");"));
    EXPECT_EQ(MessageStateOf(*engine).keyWaitShowLayers.count, 16u);
    EXPECT_EQ(MessageStateOf(*engine).keyWaitShowLayers.numbers[15], 115u);
    EXPECT_EQ(MessageStateOf(*engine).keyWaitHideLayers.count, 1u);
    EXPECT_EQ(system->DefaultTextWindowGroupCount, 16);
    ASSERT_TRUE(RunSource("KeyWaitGraphicShow(); DefaultTextWindowGroup();"));
    EXPECT_EQ(MessageStateOf(*engine).keyWaitShowLayers.count, 0u);
    EXPECT_EQ(system->DefaultTextWindowGroupCount, 0);
}

// Layer 30 serves as text window and history window at once, and a layer has a single text
// rectangle, so the order of the two commands decides which one remains.
TEST_F(TextWindowTest, WindowsAndTheirRectangles) {
    GraphicLayer* other = list.Create(30);
    ASSERT_TRUE(RunSource(
        "TextWindowSet(30, 5, 6, 300, 90); HistoryWindowSet(30, 1, 2, 3, 4); NameWindowSet(31);"
        "HistoryTextColor(7, 8);"));
    EXPECT_EQ(MessageStateOf(*engine).textWindowLayerNumber, 30);
    EXPECT_EQ(other->textRect.left, 1);  // the history window's rectangle came last
    EXPECT_EQ(other->penX, 5);           // its pen stays where TextWindowSet put it
    EXPECT_EQ(other->penY, 6);
    EXPECT_EQ(MessageStateOf(*engine).historyWindowSet, 1);
    EXPECT_EQ(MessageStateOf(*engine).historyWindowLayer, 30);
    EXPECT_EQ(MessageStateOf(*engine).nameWindowLayerNumber, 31);
    EXPECT_EQ(MessageStateOf(*engine).historyTextColor[1], 8u);
    // Output without a layer number must follow the newly chosen window, not just the stored
    // number.
    ASSERT_TRUE(RunSource("StrOut(\"q\");"));
    EXPECT_EQ(LayerText(30), "q");
    ASSERT_TRUE(RunSource("HistoryWindowSet();"));
    EXPECT_EQ(MessageStateOf(*engine).historyWindowSet, 0);

    // Before the first layer list exists nothing is chosen.
    LayerListStateOf(*engine).layerList = nullptr;
    // Layer 10 is still in the fixture's list, but the engine has no pointer to it, so the command
    // leaves the earlier choice of 30.
    ASSERT_TRUE(RunSource("TextWindowSet(10);"));
    EXPECT_EQ(MessageStateOf(*engine).textWindowLayerNumber, 30);
    // The pointer was cleared by hand, so it is put back before the fixture is torn down.
    LayerListStateOf(*engine).layerList = &list;
}

}  // namespace
}  // namespace vexa::test
