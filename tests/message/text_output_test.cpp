// Message text output: one character or tag per execution at the text
// speed, instant output, input during output, line-head rules, tags, page
// overflow, the name window and bad input.
#include <atomic>

#include "message/message_fixture.h"
#include "message/modes.h"

namespace vexa::test {
namespace {

using TextOutputTest = MessageTest;

std::string Repeat(const char* ch, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += ch;
    return s;
}

TEST_F(TextOutputTest, OneCharacterPerStepAtTheTextSpeed) {
    ASSERT_TRUE(RunSource(std::string("TextSpeedSet(30); StrOut(\"") + kA + "b" + kI + "\");"));
    EXPECT_EQ(LayerText(10), std::string(kA) + "b" + kI);
    const auto steps = Sleeps();
    ASSERT_EQ(steps.size(), 3u);
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].ms, 30u);
        EXPECT_EQ(steps[i].charactersShown,
                  static_cast<int>(i + 1));  // the delay follows each character
    }
    // Pen: 24 for the two-byte characters, 12 for the one-byte one.
    const auto chars = Characters(10);
    ASSERT_EQ(chars.size(), 3u);
    EXPECT_EQ(chars[0]->x, 10);
    EXPECT_EQ(chars[1]->x, 34);
    EXPECT_EQ(chars[2]->x, 46);
    EXPECT_EQ(Layer(10)->penX, 70);
    EXPECT_FALSE(FrameThreadGlobal().presentHeld);
    // The statement after runs with every position back at 0.
    for (uint32_t p :
         engine->frames.empty() ? std::array<uint32_t, 16>{} : engine->frames[0]->strOutPositions) {
        EXPECT_EQ(p, 0u);
    }
}

TEST_F(TextOutputTest, InstantOutputHasNoDelays) {
    struct Case {
        const char* what;
        std::string source;
        bool skip;
        uint8_t noWaitLayer;
    } cases[] = {
        {"skip mode", "StrOut(\"abc\");", true, 0},
        {"text speed 0", "TextSpeedSet(0); StrOut(\"abc\");", false, 0},
        {"negative text speed", "TextSpeedSet(-5); StrOut(\"abc\");", false, 0},
        {"StrOutNW", "TextSpeedSet(30); StrOutNW(\"abc\");", false, 0},
        {"GraphicTextNoWait", "TextSpeedSet(30); GraphicTextNoWait(10); StrOut(\"abc\");", false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layer(10)->TextClear();
        Layer(10)->GraphicTextNoWait = 0;
        sleeps.clear();
        system->skipMode = c.skip;
        ASSERT_TRUE(RunSource(c.source));
        EXPECT_EQ(LayerText(10), "abc");
        EXPECT_TRUE(Sleeps().empty());
        EXPECT_FALSE(
            FrameThreadGlobal().presentHeld);  // held while it went out, released at the end
    }
    // The no-wait form leaves the setting alone.
    EXPECT_EQ(system->textSpeed, 30);
}

TEST_F(TextOutputTest, InstantOutputHoldsPresentingUntilTheEnd) {
    system->skipMode = true;
    ASSERT_TRUE(RunSource("StrOut(\"abcd\"); Flag[1] = 1;"));
    EXPECT_FALSE(FrameThreadGlobal().presentHeld);
    // A hold set before (DrawStop) is left as it was.
    FrameThreadGlobal().presentHeld = true;
    ASSERT_TRUE(RunSource("StrOut(\"ef\");"));
    EXPECT_TRUE(FrameThreadGlobal().presentHeld);
}

TEST_F(TextOutputTest, AnInstantTextLeftUnfinishedReleasesItsHold) {
    // A title request between two characters ends the run.
    system->skipMode = true;
    system->titleRequest = true;
    RunSource("StrOut(\"abc\"); Flag[1] = 1;");
    system->titleRequest = false;
    system->skipMode = false;
    EXPECT_EQ(LayerText(10), "a");
    EXPECT_EQ(engine->Flag[1], 0);
    EXPECT_FALSE(FrameThreadGlobal().presentHeld);

    // A click during instant output in a section whose skip setting is 2:
    // the interpreter ends the script after this execution.
    Layer(10)->TextClear();
    system->textSpeed = 0;
    ScriptFrame* frame = ScriptFramePush(*engine);
    frame->skipMode = 2;
    ScriptArguments arguments;
    arguments.items[0].kind = ScriptArgumentKind::kText;
    arguments.items[0].text = "abc";
    const CommandEntry& strOut = CommandTableEntry(CommandTableFind("StrOut"));
    strOut.handler(*engine, 1, arguments);
    EXPECT_TRUE(FrameThreadGlobal().presentHeld);  // held while the text goes out
    window.Press(InputKind::Left);
    strOut.handler(*engine, 1, arguments);
    EXPECT_EQ(LayerText(10), "ab");
    EXPECT_FALSE(FrameThreadGlobal().presentHeld);
    ScriptFramePop(*engine, frame);
}

TEST_F(TextOutputTest, AClickDuringOutputShowsTheRestAtOnce) {
    ScopedTestClock pressing(Clock{{}, [this](uint32_t ms) {
                                       std::lock_guard<std::mutex> hold(sleepLock);
                                       sleeps.push_back({ms, CharacterCount(10)});
                                       if (sleeps.size() == 2) window.Press(InputKind::Left);
                                   }});
    ASSERT_TRUE(RunSource("TextSpeedSet(20); StrOut(\"abcdef\");"));
    EXPECT_EQ(LayerText(10), "abcdef");
    EXPECT_EQ(Sleeps().size(), 2u);
    EXPECT_TRUE(InputUnconsumed(InputKind::Left));  // left for the key wait
}

TEST_F(TextOutputTest, AWheelNotchCountsAsOneDecidePress) {
    ScopedTestClock turning(Clock{{}, [this](uint32_t ms) {
                                      std::lock_guard<std::mutex> hold(sleepLock);
                                      sleeps.push_back({ms, CharacterCount(10)});
                                      if (sleeps.size() == 1) window.Wheel(-1);
                                  }});
    ASSERT_TRUE(RunSource("TextSpeedSet(20); StrOut(\"abcdef\");"));
    EXPECT_EQ(LayerText(10), "abcdef");
    // The notch made one decide press: the rest came at once.
    EXPECT_EQ(Sleeps().size(), 1u);
    EXPECT_TRUE(InputUnconsumed(InputKind::Decide));
    // The window thread's counter was not written by the game thread.
    EXPECT_EQ(window.InputCount(InputKind::Decide), 0);
    InputConsume(InputKind::Decide);
    EXPECT_FALSE(InputUnconsumed(InputKind::Decide));
}

TEST_F(TextOutputTest, LineHeadCharactersHangAtTheEndOfTheLine) {
    // 24 px characters in (10, 5, 586, 78): 23 of them fill a line (the 23rd
    // wraps the pen), so the 24th character would start line 2.
    system->textSpeed = 0;
    // The default list holds the ideographic space itself, so "、　" would
    // not hang; a list without it shows the spaces being dropped.
    LineHeadManageCharacterSet(*system, std::string(kComma) + kPeriod + kClose);
    const std::string line = Repeat(kA, 23);
    ASSERT_TRUE(RunSource("StrOut(\"" + line + kComma + kSpace + kSpace + kI + "\");"));
    const auto chars = Characters(10);
    ASSERT_EQ(chars.size(), 25u);           // the spaces after the hung comma are not drawn
    EXPECT_EQ(chars[23]->x, 10 + 23 * 24);  // beyond the line's last character
    EXPECT_EQ(chars[23]->y, 5);
    EXPECT_EQ(chars[24]->x, 10);  // the next character starts line 2
    EXPECT_EQ(chars[24]->y, 29);

    // "。」" at a line start both go to the new line.
    Layer(10)->TextClear();
    ASSERT_TRUE(RunSource("StrOut(\"" + line + kPeriod + kClose + "\");"));
    const auto again = Characters(10);
    ASSERT_EQ(again.size(), 25u);
    EXPECT_EQ(again[23]->x, 10);
    EXPECT_EQ(again[23]->y, 29);

    // A line-head character that is the last byte pair of the text hangs too.
    Layer(10)->TextClear();
    ASSERT_TRUE(RunSource("StrOut(\"" + line + kComma + "\");"));
    EXPECT_EQ(Characters(10).back()->y, 5);
}

TEST_F(TextOutputTest, RubyStandsCentredOverTheCharactersBefore) {
    system->textSpeed = 0;
    ASSERT_TRUE(
        RunSource(std::string("StrOut(\"") + kA + kI + "@r(2," + kA + kI + ")" + kA + "\");"));
    const auto chars = Characters(10);
    ASSERT_EQ(chars.size(), 5u);
    // The ruby font is slot 0 too (24 px): the ruby's width is 48, so it
    // starts at 58 - 24 - 24 = 10, one line height above.
    EXPECT_EQ(chars[2]->x, 10);
    EXPECT_EQ(chars[2]->y, 5 - 24);
    EXPECT_EQ(chars[3]->x, 34);
    // The text goes on right after the two characters.
    EXPECT_EQ(chars[4]->x, 58);
    EXPECT_EQ(chars[4]->y, 5);
    EXPECT_EQ(Layer(10)->pageFull, 0);
}

TEST_F(TextOutputTest, KeepTogetherStartsANewLineOnlyWhenTheWordWouldCross) {
    system->textSpeed = 0;
    const std::string head = Repeat(kA, 20);  // pen at 490: 4 more reach 586
    ASSERT_TRUE(RunSource("StrOut(\"" + head + "@m(4)" + Repeat(kI, 4) + "\");"));
    auto chars = Characters(10);
    ASSERT_EQ(chars.size(), 24u);
    EXPECT_EQ(chars[20]->x, 10);
    EXPECT_EQ(chars[20]->y, 29);

    Layer(10)->TextClear();
    ASSERT_TRUE(RunSource("StrOut(\"" + head + "@m(2)" + Repeat(kI, 2) + "\");"));
    chars = Characters(10);
    EXPECT_EQ(chars[20]->y, 5);  // fits: no line feed

    // Right after an automatic wrap it adds no empty line.
    Layer(10)->TextClear();
    ASSERT_TRUE(RunSource("StrOut(\"" + Repeat(kA, 23) + "@m(4)" + Repeat(kI, 4) + "\");"));
    chars = Characters(10);
    EXPECT_EQ(chars[23]->y, 29);
}

TEST_F(TextOutputTest, MalformedTagsAndBytesEndTheStatement) {
    system->textSpeed = 0;
    struct Case {
        const char* what;
        std::string text;
        std::string shown;
    } cases[] = {
        {"unknown tag is plain text", "@x(1)a", "@x(1)a"},
        {"@r without a parenthesis is plain", "@rabc", "@rabc"},
        {"@gf without a parenthesis is plain", "@gf", "@gf"},
        {"unterminated ruby runs to the end", std::string("a@r(2,") + kA, std::string("a") + kA},
        {"ruby without a comma draws nothing", "a@r(2)b", "ab"},
        {"tag ends at the line end", "@m(3\r\nab", "\r\nab"},
        {"lone lead byte at the end", "ab\x82", "ab\x82"},
        {"negative glyph is consumed", "@gf(-1)z", "z"},
        {"glyph without a font is placed empty", "@of(5)z", "@o(5)z"},
        {"unknown tag at the end", "@", "@"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layer(10)->TextClear();
        // The statement ends within one execution per byte, and no position
        // ever stands past its text.
        EXPECT_LE(OutputDirect("StrOut", {c.text}), static_cast<int>(c.text.size()));
        EXPECT_EQ(LayerText(10), c.shown);
    }
}

TEST_F(TextOutputTest, TagPartsAreReadWithinTheirBounds) {
    EXPECT_EQ(TextTagExtent("@m(3)abc"), 5u);
    EXPECT_EQ(TextTagExtent("@m(3\nabc"), 4u);
    EXPECT_EQ(TextTagExtent("@r(1,\x82)x)"), 9u);  // ")" as a trail byte is stepped over
    EXPECT_EQ(TextTagExtent("@r(1,\x82"), 6u);     // lone lead byte: never past the NUL
    EXPECT_EQ(TextTagBody(("@r(" + std::string(300, '1') + ")").c_str(), 3).size(), 255u);
    EXPECT_EQ(TextTagNumber("0x1F"), 31);
    EXPECT_EQ(TextTagNumber("017"), 15);
    EXPECT_EQ(TextTagNumber("-12z"), -12);
    EXPECT_EQ(TextTagNumber("q"), 0);
    EXPECT_EQ(TextTagNumber("99999999999999"), INT32_MAX);
    EXPECT_EQ(TextTagNumber("-99999999999999"), INT32_MIN);
}

TEST_F(TextOutputTest, HugeRubyCountDoesNotOverflow) {
    system->textSpeed = 0;
    ASSERT_TRUE(RunSource(std::string("StrOut(\"a@r(2147483647,") + kA + ")b\");"));
    EXPECT_EQ(Characters(10).size(), 3u);
}

TEST_F(TextOutputTest, PairsGoToTheirLayersAndAMissingLayerIsConsumed) {
    system->textSpeed = 20;
    ASSERT_TRUE(RunSource("StrOut(10, \"ab\", 11, \"cdef\", 99, \"gh\");"));
    EXPECT_EQ(LayerText(10), "ab");
    EXPECT_EQ(LayerText(11), "cdef");
    EXPECT_EQ(Sleeps().size(), 4u);  // the longest text sets the steps

    // An odd last argument is ignored; an empty first text does not stall.
    Layer(10)->TextClear();
    Layer(11)->TextClear();
    sleeps.clear();
    ASSERT_TRUE(RunSource("StrOut(10, \"\", 11, \"xyz\", 10);"));
    EXPECT_EQ(LayerText(11), "xyz");
    EXPECT_EQ(Sleeps().size(), 3u);
}

TEST_F(TextOutputTest, PairsBeyondSixteenAreIgnored) {
    system->textSpeed = 0;
    std::string source = "StrOut(";
    for (int i = 0; i < 20; ++i) {
        if (i) source += ", ";
        source += (i == 17 ? "11" : "99");
        source += ", \"" + std::string(i == 17 ? "never" : "x") + "\"";
    }
    source += ");";
    ASSERT_TRUE(RunSource(source));
    EXPECT_EQ(LayerText(11), "");
}

TEST_F(TextOutputTest, ADeletedTextWindowIsMissingNotDangling) {
    system->textSpeed = 0;
    list.Delete(10);
    ASSERT_TRUE(RunSource("StrOut(\"abc\"); Flag[1] = 1;"));
    EXPECT_EQ(engine->Flag[1], 1);

    // A window number without a layer: the previous window stays the one
    // that one-string output writes into; StrOutNWC reports the layer.
    GraphicLayer* again = list.Create(10);
    again->textRect = SurfaceRect{0, 0, 600, 100};
    ASSERT_TRUE(RunSource("TextWindowSet(20); StrOut(\"ab\"); StrOutNWC(\"cd\");"));
    EXPECT_EQ(MessageStateOf(*engine).textWindowLayerNumber, 20);
    EXPECT_EQ(LayerText(10), "abcd");
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.boxes()[0].caption, "No Graphic Layer");
    EXPECT_EQ(boxes.boxes()[0].text,
              "String Output Graphic Layer Not Found\n\nCommand   :StrOutNWC()\nOutputText:cd");
}

TEST_F(TextOutputTest, NameOutCentresTheWholeNameOnce) {
    GraphicLayer* name = list.Create(12);
    name->textRect = SurfaceRect{0, 0, 200, 30};
    name->TextCursorReset();
    system->textSpeed = 30;
    ASSERT_TRUE(RunSource("NameWindowSet(12); NameOut(\"abcd\");"));
    const auto chars = Characters(12);
    ASSERT_EQ(chars.size(), 4u);
    // Width 4 * 12 = 48: the name starts at (200 - 48) / 2 = 76 and runs on
    // without being centred again at each character.
    EXPECT_EQ(chars[0]->x, 76);
    EXPECT_EQ(chars[1]->x, 88);
    EXPECT_EQ(chars[3]->x, 112);
    EXPECT_TRUE(Sleeps().empty());

    // StrOutNWC with an empty first text centres only once too.
    GraphicLayer* other = list.Create(13);
    other->textRect = SurfaceRect{0, 0, 200, 30};
    other->TextCursorReset();
    ASSERT_TRUE(RunSource("StrOutNWC(12, \"\", 13, \"abcd\");"));
    const auto centred = Characters(13);
    ASSERT_EQ(centred.size(), 4u);
    EXPECT_EQ(centred[0]->x, 76);
    EXPECT_EQ(centred[3]->x, 112);
}

TEST_F(TextOutputTest, AlreadyReadTextUsesItsColourWithoutChangingTheLayer) {
    system->textSpeed = 0;
    system->TextAlreadyColor = 0x0000FF;
    uint8_t flags[64] = {};
    flags[0] = flags[1] = flags[2] = flags[3] = 1;  // the StrOut statement is read
    ScriptFrame* frame = Load("StrOut(\"ab\");");
    frame->readFlags = flags;
    frame->readFlagCount = sizeof flags;
    ASSERT_TRUE(ScriptRun(*engine));
    const auto chars = Characters(10);
    ASSERT_EQ(chars.size(), 2u);
    EXPECT_EQ(chars[0]->color, 0x0000FFu);
    EXPECT_EQ(Layer(10)->textColor, kTextColorDefault);
}

TEST_F(TextOutputTest, StrInReadsTheWindowBack) {
    system->textSpeed = 0;
    ASSERT_TRUE(RunSource(std::string("StrOut(\"ab") + kA +
                          "\"); String[1] = StrIn(10); String[2] = StrIn(77);"));
    ASSERT_TRUE(engine->String[1]);
    EXPECT_EQ(*engine->String[1], std::string("ab") + kA);
    ASSERT_TRUE(engine->String[2]);
    EXPECT_EQ(*engine->String[2], "");
}

TEST_F(TextOutputTest, HugeTextSpeedSleepsInSlicesAndEndsOnARequest) {
    // Real sleeps; the first tells the test the output is under way.
    static std::atomic<bool> sleeping{false};
    sleeping = false;
    ScopedTestClock real(Clock{platform::TickCount, [](uint32_t ms) {
                                   sleeping = true;
                                   platform::SleepMs(ms);
                               }});
    system->textSpeed = 1000000;
    auto run = RunAsync("StrOut(\"abc\");");
    ASSERT_TRUE(WaitUntil([] { return sleeping.load(); }));
    system->stopNow = true;
    // One character's delay is far beyond the hang guard: only a sleep in
    // slices that watches the request ends in time.
    ASSERT_TRUE(Finishes(run));
    run.get();
    EXPECT_LT(CharacterCount(10), 3);
}

TEST_F(TextOutputTest, CharacterWaitAccumulatesForAutomaticMode) {
    system->textSpeed = 0;
    system->AutoModeCharactorWait = 100;
    ASSERT_TRUE(RunSource("StrOut(\"abc\");"));
    EXPECT_EQ(system->autoModeWaitAccumulator, 300);
}

}  // namespace
}  // namespace vexa::test
