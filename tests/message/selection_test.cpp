// Choices driven by message records as the window thread sends them: clicks
// on items, the previous / next / decide keys and the wheel decide the branch
// the script takes; the already-chosen flags outlive a restart through
// "Already.dat"; interrupts fire on the test clock's time; and the bad input
// of a block (no cases, unknown kinds, missing layers, intervals of 0, no
// block at all, lying counts, bodies that free the choice's pictures) never
// hangs or crashes.
#include "message/selection.h"

#include <algorithm>
#include <atomic>
#include <iterator>

#include "core/already_data.h"
#include "message/message_fixture.h"
#include "support/scoped_command_bind.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

class SelectionTest : public MessageTest {
  protected:
    SelectionTest() {
        // Choices on the text window, one line of 20 pixels each: choice 0
        // covers screen y 382..407, choice 1 402..427.
        system->selectSettings[7] = 10;
        system->selectSettings[11] = 20;
        marks = 0;
    }
    // A command no script of these tests uses otherwise, allowed in
    // interrupt bodies.
    static constexpr const char* kMarkCommand = "DebugModeCheck";

    // Waits until the condition holds (the script runs on its own thread).
    template <class Condition>
    static bool Eventually(Condition condition) {
        return WaitUntil(condition);
    }

    // A script's way of telling the test it has got this far: the test
    // waits for the count, and what the script wrote before is then safe to
    // read from the test's thread.
    static inline std::atomic<int> marks{0};
    static std::unique_ptr<Value> Mark(ScriptEngine&, int, ScriptArguments&) {
        marks.fetch_add(1, std::memory_order_release);
        return nullptr;
    }
    static bool MarksReach(int n) {
        return Eventually([n] { return marks.load(std::memory_order_acquire) >= n; });
    }
    ScopedCommandBind markBind{kMarkCommand, &Mark};

    int VisibleCharacters(int32_t layer) {
        int n = 0;
        for (const Sprite* s : Characters(layer)) n += s->visible ? 1 : 0;
        return n;
    }
};

constexpr char kTwoChoices[] =
    "Select() {\r\n"
    "  Case(\"north\") { Flag[1] = 1; }\r\n"
    "  Case(\"south\") { Flag[1] = 2; }\r\n"
    "  MouseKeyCase(4) { Flag[1] = 3; }\r\n"
    "  MouseKeyCase(5) { Flag[1] = 4; }\r\n"
    "}\r\n"
    "Flag[2] = 7;\r\n";

TEST_F(SelectionTest, ClicksKeysAndTheWheelTakeTheirBranch) {
    struct Row {
        const char* what;
        void (*drive)(FakeWindow&);
        int32_t branch;
    };
    const Row rows[] = {
        {"click on the first", [](FakeWindow& w) { w.Click(100, 390); }, 1},
        {"click on the second", [](FakeWindow& w) { w.Click(100, 420); }, 2},
        {"next, decide", [](FakeWindow& w) { w.Key(40), w.Key(0x0D, true); }, 1},
        {"next, next, decide",
         [](FakeWindow& w) {
             w.Key(40);
             w.Key(40);
             w.Key(0x0D, true);
         },
         2},
        {"next, next, previous, decide",
         [](FakeWindow& w) {
             w.Key(40);
             w.Key(40);
             w.Key(38);
             w.Key(0x0D, true);
         },
         1},
        {"wheel up", [](FakeWindow& w) { w.WheelTurn(1); }, 3},
        {"wheel down", [](FakeWindow& w) { w.WheelTurn(-1); }, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        engine->Flag[1] = 0;
        engine->Flag[2] = 0;
        auto run = RunAsync(kTwoChoices);
        ASSERT_TRUE(WaitForHook());
        // Two pictures per text choice, the normal one shown.
        EXPECT_EQ(CharacterCount(10), 4);
        EXPECT_EQ(VisibleCharacters(10), 2);
        // A click outside every choice decides nothing.
        window.Click(2000, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(engine->Flag[2], 0);
        row.drive(window);
        ASSERT_TRUE(Finishes(run));
        EXPECT_TRUE(run.get());
        EXPECT_EQ(engine->Flag[1], row.branch);
        EXPECT_EQ(engine->Flag[2], 7);
        // The choice's pictures are gone, and its clicks are used up.
        EXPECT_EQ(CharacterCount(10), 0);
        EXPECT_FALSE(InputUnconsumed(InputKind::Left));
        EXPECT_FALSE(InputUnconsumed(InputKind::Decide));
        engine->frames.clear();
    }
}

TEST_F(SelectionTest, TheResultIsTheCasePlusOneAndTheFocusFollowsTheKeys) {
    auto run = RunAsync(
        "Flag[3] = Select() {\r\n"
        "  Case(\"a\") { Flag[1] = 1; }\r\n"
        "  Case2(0, \"hidden\") { Flag[1] = 9; }\r\n"
        "  Case(\"b\") { Flag[1] = 2; }\r\n"
        "}\r\n");
    ASSERT_TRUE(WaitForHook());
    // The hidden case takes no id: "b" stands on the second line.
    std::vector<const Sprite*> sprites = Characters(10);
    ASSERT_EQ(sprites.size(), 4u);
    EXPECT_EQ(sprites[2]->y - sprites[0]->y, 20);
    window.Key(40);
    window.Key(40);
    ASSERT_TRUE(Eventually([&] { return sprites[3]->visible && !sprites[2]->visible; }));
    EXPECT_TRUE(sprites[0]->visible);  // the first one is back to normal
    window.Key(0x0D, true);
    ASSERT_TRUE(Finishes(run));
    EXPECT_EQ(engine->Flag[1], 2);
    EXPECT_EQ(engine->Flag[3], 2);
}

// Expressions in a case's arguments are compiled into "=" statements ahead
// of the case; the scan works them out before it reads the case.
TEST_F(SelectionTest, TheScanWorksOutTheExpressionsOfItsCases) {
    engine->Flag[1] = 2;
    auto run = RunAsync(
        "String[1] = \"go\";\r\n"
        "Select() {\r\n"
        "  Flag[7] = 3 + 4;\r\n"
        "  Flag[8] = \"text\";\r\n"
        "  Case2(Flag[1] = 3, \"never\") { Flag[3] = 9; }\r\n"
        "  Case2(Flag[1] = 2, String[1] + \" on\") { Flag[3] = 1; }\r\n"
        "  Case(\"b\", Flag[1] * 50, 40 + 2) { Flag[3] = 2; }\r\n"
        "}\r\n");
    ASSERT_TRUE(WaitForHook());
    EXPECT_EQ(engine->Flag[7], 7);
    EXPECT_EQ(engine->Flag[8], 0);
    const std::vector<platform::MessageBoxRequest> shown = boxes.boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Select Calculate To String");
    EXPECT_EQ(shown[0].caption, "Select Error");
    // The false condition takes no id: the true one is the first line, the
    // plain case stands where its computed position says.
    std::vector<const Sprite*> sprites = Characters(10);
    ASSERT_EQ(sprites.size(), 4u);
    EXPECT_EQ(sprites[0]->string, "go on");
    EXPECT_EQ(sprites[0]->y, 5);
    EXPECT_EQ(sprites[2]->string, "b");
    EXPECT_EQ(sprites[2]->x, 100);
    EXPECT_EQ(sprites[2]->y, 42);
    window.Click(100, 390);
    ASSERT_TRUE(Finishes(run));
    EXPECT_EQ(engine->Flag[3], 1);
}

TEST_F(SelectionTest, AChoiceMadeUnderASelectIdSurvivesARestart) {
    TempDir dir;
    static AlreadyData store;
    ScriptReadFlagsProviderSet(
        [](const std::string& name, uint32_t size) { return AlreadyDataGet(store, name, size); });
    AlreadyDataClear(store);
    AlreadyDataSetFolder(store, nullptr);
    // Already chosen: drawn in 0x0000FF instead of the normal 0x00FF00.
    const char* script =
        "SelectMode(0, 0xFF0000, 0x00FF00, -1, 0x0000FF);\r\n"
        "SelectID(3);\r\n"
        "Select() {\r\n"
        "  Case(\"stay\") { Flag[1] = 1; }\r\n"
        "  Case(\"leave\") { Flag[1] = 2; }\r\n"
        "}\r\n"
        "Flag[4] = SelectID();\r\n";

    auto first = RunAsync(script);
    ASSERT_TRUE(WaitForHook());
    for (const Sprite* s : Characters(10)) {
        if (s->visible) {
            EXPECT_EQ(s->color, 0x00FF00u);
        }
    }
    window.Click(100, 420);
    ASSERT_TRUE(Finishes(first));
    EXPECT_EQ(engine->Flag[1], 2);
    EXPECT_EQ(engine->Flag[4], -1);  // every choice needs its SelectID again
    EXPECT_TRUE(SelectAlreadyCheck(3, 1));
    EXPECT_FALSE(SelectAlreadyCheck(3, 0));
    ASSERT_TRUE(AlreadyDataFileSave(store));
    engine->frames.clear();

    // A restart reads the flags back from the file.
    AlreadyDataClear(store);
    EXPECT_FALSE(SelectAlreadyCheck(3, 1));
    AlreadyDataClear(store);
    ASSERT_TRUE(AlreadyDataFileLoad(store));
    EXPECT_TRUE(SelectAlreadyCheck(3, 1));
    auto second = RunAsync(script);
    ASSERT_TRUE(WaitForHook());
    std::vector<const Sprite*> sprites = Characters(10);
    ASSERT_EQ(sprites.size(), 4u);
    EXPECT_EQ(sprites[0]->color, 0x00FF00u);  // "stay": not chosen yet
    EXPECT_EQ(sprites[2]->color, 0x0000FFu);  // "leave": chosen in the last run
    window.Click(100, 390);
    ASSERT_TRUE(Finishes(second));
    EXPECT_EQ(engine->Flag[1], 1);
    EXPECT_TRUE(SelectAlreadyCheck(3, 0));
    EXPECT_TRUE(SelectAlreadyCheck(3, 1));
    ScriptReadFlagsProviderSet(&MessageTest::NoReadFlags);
    AlreadyDataClear(store);
}

TEST_F(SelectionTest, AlreadyFlagsGrowAndALyingCountIsNotTrusted) {
    static AlreadyData store;
    ScriptReadFlagsProviderSet(
        [](const std::string& name, uint32_t size) { return AlreadyDataGet(store, name, size); });
    AlreadyDataClear(store);
    auto count = [](int32_t id) {
        const uint8_t* c = AlreadyDataGet(store, ".SELECTCOUNT:" + std::to_string(id), 4);
        return static_cast<uint32_t>(c[0] | c[1] << 8 | c[2] << 16 | c[3] << 24);
    };

    // Three choices make a record of five bytes; eight grow it to eight
    // holding the old bytes.
    SelectAlreadySet(1, 3, 2, 1);
    EXPECT_EQ(count(1), 5u);
    SelectAlreadySet(1, 8, 7, 1);
    EXPECT_EQ(count(1), 8u);
    const uint8_t* flags = AlreadyDataGet(store, ".SELECT:1", 8);
    EXPECT_EQ(flags[2], 1);
    EXPECT_EQ(flags[7], 1);
    EXPECT_TRUE(SelectAlreadyCheck(1, 2));
    EXPECT_FALSE(SelectAlreadyCheck(1, 3));
    EXPECT_FALSE(SelectAlreadyCheck(1, 8));
    EXPECT_FALSE(SelectAlreadyCheck(1, -1));

    // A count far beyond any block's choices, as a damaged file gives it.
    uint8_t* lying = AlreadyDataGet(store, ".SELECTCOUNT:2", 4);
    lying[0] = lying[1] = lying[2] = lying[3] = 0xFF;
    EXPECT_FALSE(SelectAlreadyCheck(2, 0));
    SelectAlreadySet(2, 3, 1, 1);
    EXPECT_EQ(count(2), 5u);
    EXPECT_TRUE(SelectAlreadyCheck(2, 1));
    for (const auto& record : store.records) EXPECT_LE(record->size, kSelectAlreadyCountLimit);

    // A SelectID never set up reads false and leaves a zero count behind.
    EXPECT_FALSE(SelectAlreadyCheck(9, 0));
    EXPECT_EQ(count(9), 0u);
    ScriptReadFlagsProviderSet(&MessageTest::NoReadFlags);
    AlreadyDataClear(store);
}

class SelectionClockTest : public SelectionTest {
  protected:
    std::atomic<uint32_t> now{0};
    ScopedTestClock fakeTime{Clock{[this] { return now.load(); }, {}}};
};

TEST_F(SelectionClockTest, InterruptsFireOnTimeWhileTheChoiceStaysUp) {
    auto run = RunAsync(
        "Select() {\r\n"
        "  Case(\"a\") { Flag[1] = 1; }\r\n"
        "  TimeInterrupt(1000) { KeyWait(); Flag[4] = Flag[4] + 1; DebugModeCheck(); }\r\n"
        "  IntervalInterrupt(500) { Flag[5] = Flag[5] + 1; DebugModeCheck(); }\r\n"
        "}\r\n");
    ASSERT_TRUE(WaitForHook());
    now = 400;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(marks.load(), 0);
    // The clock moves on only once the choice waits again: the next due
    // time counts the body's own time, read when the body has ended.
    now = 501;
    ASSERT_TRUE(MarksReach(1));
    ASSERT_TRUE(WaitForHook());
    EXPECT_EQ(engine->Flag[5], 1);
    EXPECT_EQ(engine->Flag[4], 0);
    // Next due at 500 + 500 + the body's 0 ms; the KeyWait in the body does
    // nothing, so the body runs through.
    now = 1001;
    ASSERT_TRUE(MarksReach(3));
    ASSERT_TRUE(WaitForHook());
    EXPECT_EQ(engine->Flag[4], 1);
    EXPECT_EQ(engine->Flag[5], 2);
    now = 1600;
    ASSERT_TRUE(MarksReach(4));
    EXPECT_EQ(engine->Flag[5], 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(marks.load(), 4);
    EXPECT_EQ(engine->Flag[5], 3);  // next due at 2000
    EXPECT_EQ(engine->Flag[4], 1);  // once only
    ASSERT_TRUE(WaitForHook());
    window.Click(100, 390);
    ASSERT_TRUE(Finishes(run));
    EXPECT_EQ(engine->Flag[1], 1);
}

TEST_F(SelectionClockTest, ATimeOutChoosesNothingAndPassesOverTheBlock) {
    auto run = RunAsync(
        "Flag[3] = Select(3000) { Case(\"a\") { Flag[1] = 1; } }\r\n"
        "Flag[2] = 7;\r\n");
    ASSERT_TRUE(WaitForHook());
    now = 2900;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(Finishes(run, 0));
    now = 3001;
    ASSERT_TRUE(Finishes(run));
    EXPECT_EQ(engine->Flag[1], 0);
    EXPECT_EQ(engine->Flag[3], 0);
    EXPECT_EQ(engine->Flag[2], 7);
    EXPECT_EQ(CharacterCount(10), 0);
}

TEST_F(SelectionTest, BadBlocksEndOrWaitButNeverSpinOrCrash) {
    struct Row {
        const char* what;
        const char* source;
        bool waits;  // the choice stays up until a click at (5, 5)
        int32_t flag5;
    };
    const Row rows[] = {
        {"no cases", "Select() { }\r\nFlag[2] = 7;\r\n", false, 0},
        {"a mouse choice with nothing to choose", "MouseSelect() { }\r\nFlag[2] = 7;\r\n", false,
         0},
        {"only kinds that make no choice",
         "Select() { KeyCase(13) { Flag[5] = 1; } Wait(1); }\r\nFlag[2] = 7;\r\n", false, 0},
        {"no block after it", "Select();\r\nFlag[2] = 7;\r\n", false, 0},
        {"forms that are refused",
         "MouseSelect() { MouseCase(1, 2) { } MouseKeyCase(1, 2, 3) { } IndicateCase() { } }\r\n"
         "Flag[2] = 7;\r\n",
         false, 0},
        {"an interval of 0 runs its body once",
         "Select() { Case(\"a\", 0, 0, 0, 0, 10, 10) { } IntervalInterrupt(0) { Flag[5] = "
         "Flag[5] + 1; DebugModeCheck(); } }\r\nFlag[2] = 7;\r\n",
         true, 1},
        {"a select layer that does not exist",
         "SelectPosition(99); Select() { Case(\"a\") { } }\r\nFlag[2] = 7;\r\n", true, 0},
        {"an unset String as a choice's text",
         "Select() { Case(String[5], 0, 0, 0, 0, 10, 10) { } }\r\nFlag[2] = 7;\r\n", true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        engine->Flag[2] = 0;
        engine->Flag[5] = 0;
        marks = 0;
        auto run = RunAsync(row.source);
        if (row.waits) {
            ASSERT_TRUE(WaitForHook());
            ASSERT_TRUE(row.flag5 == 0 || MarksReach(row.flag5));
            EXPECT_EQ(engine->Flag[5], row.flag5);
            window.Click(5, 5);
        }
        ASSERT_TRUE(Finishes(run));
        EXPECT_EQ(engine->Flag[2], 7);
        EXPECT_EQ(engine->Flag[5], row.flag5);
        engine->frames.clear();
    }
}

TEST_F(SelectionTest, MissingDisplayLayersAreReportedAndTheChoiceStillWorks) {
    list.Create(20)->visible = 1;
    auto run = RunAsync(
        "MouseSelect() {\r\n"
        "  MouseCase(0, 0, 10, 10, 50, 20, 0, 0, 0, 1) { Flag[1] = 1; }\r\n"
        "  MouseCase(20, 0, 30, 10, 20, 51, 0, 0, 0, 1) { Flag[1] = 2; }\r\n"
        "}\r\n");
    ASSERT_TRUE(WaitForHook());
    const std::vector<platform::MessageBoxRequest> shown = boxes.boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].caption, "Graphic Layer Error");
    EXPECT_EQ(shown[0].text,
              "Display Graphic Layer Not Found\n\nCommand[MouseCase]\nScripte[test.vxs]\n\n"
              "GraphicLayerNumber[50]\nSelectLine[1]");
    EXPECT_EQ(shown[1].text,
              "Sprite Base Graphic Layer Not Found\n\nCommand[MouseCase]\nScripte[test.vxs]\n\n"
              "GraphicLayerNumber[51]\nSelectLine[2]");
    window.Click(25, 5);
    ASSERT_TRUE(Finishes(run));
    EXPECT_EQ(engine->Flag[1], 2);
}

// GraphicDelete runs inside interrupt bodies; here it frees the layer that
// holds the choice's text.
std::unique_ptr<Value> LayerDelete(ScriptEngine& engine, int count, ScriptArguments& arguments) {
    if (GraphicLayerList* layers = EngineLayerList(engine))
        layers->Delete(ArgumentInteger(arguments, count, 0));
    return nullptr;
}

TEST_F(SelectionClockTest, AnInterruptThatFreesTheChoicesPicturesLeavesThemAlone) {
    GraphicLayer* select = list.Create(12);
    select->textRect = SurfaceRect{0, 0, 600, 100};
    select->TextCursorReset();
    system->selectSettings[7] = 12;
    ScopedCommandBind deleteBind("GraphicDelete", &LayerDelete);
    ASSERT_TRUE(deleteBind.bound());
    auto run = RunAsync(
        "Select() {\r\n"
        "  Case(\"a\") { Flag[1] = 1; }\r\n"
        "  Case(\"b\") { Flag[1] = 2; }\r\n"
        "  TimeInterrupt(100) { GraphicDelete(12); Flag[4] = 1; DebugModeCheck(); }\r\n"
        "}\r\n");
    ASSERT_TRUE(WaitForHook());
    EXPECT_EQ(CharacterCount(12), 4);
    now = 101;
    ASSERT_TRUE(MarksReach(1));
    EXPECT_EQ(engine->Flag[4], 1);
    EXPECT_EQ(Layer(12), nullptr);
    // Moving the focus and deciding touch the items' pictures: none are left.
    ASSERT_TRUE(WaitForHook());
    window.Key(40);
    window.Key(40);
    window.Key(0x0D, true);
    ASSERT_TRUE(Finishes(run));
    EXPECT_EQ(engine->Flag[1], 2);
}

TEST_F(SelectionTest, MouseSelectStartsOnTheChoiceItNamesAndOffersNoSystemAreas) {
    const char* source =
        "MouseSelect(0, 2) {\r\n"
        "  MouseCase(0, 0, 10, 10) { Flag[1] = 1; }\r\n"
        "  MouseCase(20, 0, 30, 10) { Flag[1] = 2; }\r\n"
        "  MouseCase(40, 0, 50, 10) { Flag[1] = 3; }\r\n"
        "}\r\n";
    int offered = 0;
    static int* gOffered = nullptr;
    gOffered = &offered;
    const auto installed = MessageHooksGlobal().areaButtonsAdd;
    MessageHooksGlobal().areaButtonsAdd = [](ScriptEngine&, classSelecter&, const int32_t ids[6]) {
        for (int i = 0; i < 6; ++i) *gOffered += ids[i] >= 0 ? 1 : 0;
    };
    auto run = RunAsync(source);
    ASSERT_TRUE(WaitForHook());
    // The pointer stands outside every choice; the decide key takes the
    // one focused at the start, id 2 - 1.
    window.Key(0x0D, true);
    ASSERT_TRUE(Finishes(run));
    EXPECT_EQ(engine->Flag[1], 2);
    EXPECT_EQ(offered, 0);
    MessageHooksGlobal().areaButtonsAdd = installed;
}

// The wait shows the focused picture of the choice a MouseSelect starts on;
// nothing else changes until the focus first moves.
TEST_F(SelectionTest, TheStartingChoiceShowsItsFocusedPictureOverTheNormalOne) {
    auto run = RunAsync(
        "MouseSelect(0, 2) {\r\n"
        "  Case(\"a\") { Flag[1] = 1; }\r\n"
        "  Case(\"b\") { Flag[1] = 2; }\r\n"
        "}\r\n");
    ASSERT_TRUE(WaitForHook());
    std::vector<const Sprite*> sprites = Characters(10);
    ASSERT_EQ(sprites.size(), 4u);
    EXPECT_TRUE(sprites[0]->visible);
    EXPECT_FALSE(sprites[1]->visible);
    EXPECT_TRUE(sprites[2]->visible);
    EXPECT_TRUE(sprites[3]->visible);
    // The first move refreshes every choice.
    window.Key(38);
    ASSERT_TRUE(Eventually([&] { return sprites[1]->visible && !sprites[0]->visible; }));
    EXPECT_TRUE(sprites[2]->visible);
    EXPECT_FALSE(sprites[3]->visible);
    window.Key(0x0D, true);
    ASSERT_TRUE(Finishes(run));
    EXPECT_EQ(engine->Flag[1], 1);
}

TEST_F(SelectionTest, TheSkipAreaTogglesSkipModeAndKeepsTheChoiceUp) {
    // The input-area code puts the skip button at the top right.
    MessageHooksGlobal().areaButtonsAdd = [](ScriptEngine&, classSelecter& selecter,
                                             const int32_t ids[6]) {
        if (ids[2] >= 0) SelectItemRectSet(*selecter.ItemAdd(ids[2]), 600, 0, 639, 20);
    };
    auto run = RunAsync(kTwoChoices);
    ASSERT_TRUE(WaitForHook());
    window.Click(610, 10);
    ASSERT_TRUE(Eventually([&] { return system->skipMode.load(); }));
    ASSERT_TRUE(WaitForHook());
    EXPECT_EQ(engine->Flag[2], 0);
    EXPECT_EQ(CharacterCount(10), 4);
    window.Click(100, 420);
    ASSERT_TRUE(Finishes(run));
    EXPECT_EQ(engine->Flag[1], 2);
    EXPECT_TRUE(system->skipMode);
    MessageHooksGlobal().areaButtonsAdd = nullptr;
}

TEST_F(SelectionTest, ARightClickRunsTheSubMenuAndThenOffersTheSameChoiceAgain) {
    TempDir dir;
    dir.Write("menu.vxs", "Flag[6] = Flag[6] + 1;\r\nDebugModeCheck();\r\n");
    MessageStateOf(*engine).subMenuScript = "menu.vxs";
    static int gTemporarySaves = 0;
    gTemporarySaves = 0;
    MessageHooksGlobal().saveTemporary = [](ScriptEngine&) { return ++gTemporarySaves > 0; };
    Load(kTwoChoices)->subMenuAllowed = 1;
    AsyncRun run(std::async(std::launch::async, [this] { return ScriptRun(*engine); }),
                 system.get());
    ASSERT_TRUE(WaitForHook());
    window.RightClick();
    ASSERT_TRUE(MarksReach(1));
    EXPECT_EQ(engine->Flag[6], 1);
    ASSERT_TRUE(WaitForHook());
    EXPECT_EQ(gTemporarySaves, 1);
    EXPECT_EQ(CharacterCount(10), 4);  // fresh pictures, the old ones deleted by tag
    window.Click(100, 390);
    ASSERT_TRUE(Finishes(run));
    EXPECT_EQ(engine->Flag[1], 1);
    EXPECT_EQ(engine->Flag[2], 7);
    EXPECT_EQ(engine->Flag[6], 1);
    EXPECT_EQ(CharacterCount(10), 0);
    MessageHooksGlobal().saveTemporary = nullptr;
}

// What the first statement of a called script saw of its read flag.
std::atomic<int> gFirstStatementRead{-1};
std::unique_ptr<Value> ReadFlagSeen(ScriptEngine& engine, int, ScriptArguments&) {
    gFirstStatementRead = engine.currentStatementAlreadyRead;
    return nullptr;
}

TEST_F(SelectionTest, TheSubMenuScriptStartsOnAStatementCountedAsRead) {
    TempDir dir;
    dir.Write("menu.vxs", "GraphicDelete(1);\r\n");
    MessageStateOf(*engine).subMenuScript = "menu.vxs";
    static uint8_t menuFlags[64];
    std::fill(std::begin(menuFlags), std::end(menuFlags), 0);
    ScriptReadFlagsProviderSet([](const std::string& name, uint32_t size) -> uint8_t* {
        return name == "menu.vxs" && size <= sizeof menuFlags ? menuFlags : nullptr;
    });
    ScopedCommandBind seenBind("GraphicDelete", &ReadFlagSeen);
    ASSERT_TRUE(seenBind.bound());
    gFirstStatementRead = -1;
    Load(kTwoChoices)->subMenuAllowed = 1;
    AsyncRun run(std::async(std::launch::async, [this] { return ScriptRun(*engine); }),
                 system.get());
    ASSERT_TRUE(WaitForHook());
    window.RightClick();
    ASSERT_TRUE(Eventually([&] { return gFirstStatementRead != -1; }));
    EXPECT_EQ(gFirstStatementRead, 1);
    ASSERT_TRUE(WaitForHook());
    window.Click(100, 390);
    ASSERT_TRUE(Finishes(run));
    EXPECT_EQ(engine->Flag[1], 1);
    ScriptReadFlagsProviderSet(&MessageTest::NoReadFlags);
}

TEST_F(SelectionClockTest, SelectTTEMeasuresFromTheMomentTheChoicesAreShown) {
    now = 50;
    auto run = RunAsync("SelectTTE() { Case(\"a\") { } }\r\n");
    ASSERT_TRUE(WaitForHook());
    now = 1300;
    window.Click(100, 390);
    ASSERT_TRUE(Finishes(run));
    EXPECT_EQ(ScriptTteValue().load(), 1250u);
}

TEST_F(SelectionTest, SetUpCommandsStoreWhatTheChoicesRead) {
    ASSERT_TRUE(
        RunSource("SelectMode(0);\r\n"
                  "SelectPosition(5);\r\n"
                  "SelectTransitionSet(3, 400);\r\n"
                  "Flag[1] = SelectFunctionGet(12);\r\n"
                  "Flag[2] = MouseSelectFunctionGet();\r\n"
                  "Flag[3] = SelectID();\r\n"
                  "SelectID(4);\r\n"
                  "Flag[4] = SelectID();\r\n"));
    EXPECT_EQ(system->selectSettings[1], 0xF2D51F);
    EXPECT_EQ(system->selectSettings[0], -1);
    EXPECT_EQ(system->selectSettings[7], 5);
    EXPECT_EQ(system->selectSettings[8], 0);
    EXPECT_EQ(system->selectSettings[10], 0);
    EXPECT_EQ(engine->selectTransition[0], 3);
    EXPECT_EQ(engine->selectTransition[1], 400);
    EXPECT_EQ(engine->Flag[1], 12);
    EXPECT_EQ(engine->Flag[2], 0);
    EXPECT_EQ(engine->Flag[3], -1);
    EXPECT_EQ(engine->Flag[4], 4);
}

}  // namespace
}  // namespace vexa::test
