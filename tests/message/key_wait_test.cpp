// Key waits driven by message records as the window thread would send them:
// clicks, the decide key, automatic mode, skipping, aborts, hiding the text
// window, page overflow and the sub-menu script.
#include "message/key_wait.h"

#include "core/already_data.h"
#include "graphics/image_load.h"
#include "message/message_fixture.h"
#include "message/modes.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

using KeyWaitTest = MessageTest;

TEST_F(KeyWaitTest, AClickOrTheDecideKeyEndsTheWait) {
    for (bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "decide key" : "click");
        engine->Flag[1] = 0;
        auto run = RunAsync("StrOut(\"ab\"); KeyWait(); Flag[1] = 1;");
        ASSERT_TRUE(WaitForHook());
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(engine->Flag[1], 0);
        if (byKey) {
            window.Key(0x0D, true);
        } else {
            window.Click(100, 100);
        }
        ASSERT_TRUE(Finishes(run));
        EXPECT_TRUE(run.get());
        EXPECT_EQ(engine->Flag[1], 1);
        EXPECT_EQ(window.HookCount(), 0u);
        // The press was consumed by the wait.
        EXPECT_FALSE(InputUnconsumed(InputKind::Decide));
        EXPECT_FALSE(InputUnconsumed(InputKind::Left));
        Layer(10)->TextClear();
    }
}

TEST_F(KeyWaitTest, AClickDuringOutputIsConsumedAndTheWaitWaitsForANewOne) {
    ScopedTestClock pressing(Clock{{}, [this](uint32_t) {
                                       if (!InputUnconsumed(InputKind::Left))
                                           window.Press(InputKind::Left);
                                   }});
    auto run = RunAsync("TextSpeedSet(10); StrOut(\"abcdef\"); KeyWait(); Flag[1] = 1;");
    ASSERT_TRUE(WaitForHook());
    EXPECT_EQ(LayerText(10), "abcdef");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(engine->Flag[1], 0);
    window.Click(1, 1);
    ASSERT_TRUE(Finishes(run));
    EXPECT_EQ(engine->Flag[1], 1);
}

TEST_F(KeyWaitTest, AutomaticModeEndsTheWaitByItself) {
    system->autoSpeed = 60;
    system->AutoModeCharactorWait = 10;
    system->textSpeed = 0;
    const uint32_t start = platform::TickCount();
    ASSERT_TRUE(RunSource("AutoModeSet(); StrOut(\"abc\"); KeyWait(); Flag[1] = 1;"));
    const uint32_t took = platform::TickCount() - start;
    EXPECT_EQ(engine->Flag[1], 1);
    EXPECT_GE(took, 85u);  // 3 characters x 10 ms + 60 ms
    EXPECT_EQ(system->autoModeWaitAccumulator, 0);
    EXPECT_TRUE(system->autoMode);
}

TEST_F(KeyWaitTest, AClickInAutomaticModeOnlyEndsTheMode) {
    system->autoSpeed = 100000;
    system->autoMode = true;
    auto run = RunAsync("KeyWait(); Flag[1] = 1;");
    ASSERT_TRUE(WaitForHook());
    const int addsBefore = window.hookAdds;
    window.Click(3, 3);
    // The click ends the mode and the wait joins again for its next pass.
    ASSERT_TRUE(WaitUntil([&] { return window.hookAdds.load() > addsBefore; }));
    ASSERT_TRUE(WaitForHook());
    EXPECT_FALSE(system->autoMode);
    EXPECT_EQ(engine->Flag[1], 0);  // still waiting, now without a time-out
    window.Click(3, 3);
    ASSERT_TRUE(Finishes(run));
    EXPECT_EQ(engine->Flag[1], 1);
}

TEST_F(KeyWaitTest, TheAutoModeKeyTogglesAndEndsTheWaitAtTheNextPass) {
    system->autoSpeed = 0;
    auto run = RunAsync("KeyWait(); Flag[1] = 1;");
    ASSERT_TRUE(WaitForHook());
    window.Key('A');
    ASSERT_TRUE(Finishes(run));
    EXPECT_TRUE(system->autoMode);
    EXPECT_EQ(engine->Flag[1], 1);
}

TEST_F(KeyWaitTest, SkippingPassesAtOnce) {
    system->skipMode = true;
    ASSERT_TRUE(RunSource("KeyWait(); KeyWait(); Flag[1] = 1;"));
    EXPECT_EQ(engine->Flag[1], 1);
    EXPECT_EQ(window.hookAdds, 0);
    // A frame that forbids skipping passes too in skip mode, without a hook.
    ASSERT_TRUE(RunSource("KeyWait(); Flag[2] = 1;", 0));
    EXPECT_EQ(engine->Flag[2], 1);
    EXPECT_EQ(window.hookAdds, 0);
}

TEST_F(KeyWaitTest, AClickWhileSkippingEndsSkipModeAtTheKeyWait) {
    system->skipMode = true;
    system->SkipModeCancelLKey = false;  // the statement before keeps the mode
    window.Press(InputKind::Left);
    auto run = RunAsync("KeyWait();");
    // The click ended skip mode and was used up: the wait waits for a new one.
    ASSERT_TRUE(WaitForHook());
    EXPECT_FALSE(system->skipMode);
    EXPECT_FALSE(InputUnconsumed(InputKind::Left));
    window.Click(1, 1);
    ASSERT_TRUE(Finishes(run));
}

TEST_F(KeyWaitTest, TheSkipKeyDuringAWaitLeavesSkipModeOn) {
    auto run = RunAsync("KeyWait(); Flag[1] = 1;");
    ASSERT_TRUE(WaitForHook());
    // What the window procedure does for a key of the Skip list.
    system->skipMode = !system->skipMode;
    window.SendAll({{platform::wm::kDestroy, 0, 0}, {platform::wm::kKeyDown, 'S', 0}});
    ASSERT_TRUE(Finishes(run));
    EXPECT_EQ(engine->Flag[1], 1);
    EXPECT_TRUE(system->skipMode);
}

TEST_F(KeyWaitTest, ATitleRequestEndsTheWait) {
    auto run = RunAsync("KeyWait(); Flag[1] = 1;");
    ASSERT_TRUE(WaitForHook());
    system->titleRequest = true;
    ASSERT_TRUE(Finishes(run));
    EXPECT_EQ(engine->Flag[1], 0);
    EXPECT_EQ(window.HookCount(), 0u);
}

TEST_F(KeyWaitTest, WindowEraseHidesTheTextWindowUntilTheNextInput) {
    system->saveAllowed = true;
    auto run = RunAsync("KeyWait(); Flag[1] = 1;");
    ASSERT_TRUE(WaitForHook());
    window.Key(0x1B);  // WindowErase
    // The hide wait joins as a second selecter... after the first has left.
    // The flag is read under the frame lock, as the script's thread stores it.
    auto visible = [this] {
        FrameLockGuard hold;
        return Layer(10)->visible != 0;
    };
    EXPECT_TRUE(WaitUntil([&] { return !visible(); }));
    ASSERT_TRUE(WaitForHook());
    EXPECT_FALSE(system->saveAllowed);
    window.Click(5, 5);
    EXPECT_TRUE(WaitUntil(visible));
    // The key wait goes on.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(engine->Flag[1], 0);
    ASSERT_TRUE(WaitForHook());
    window.Click(5, 5);
    ASSERT_TRUE(Finishes(run));
    EXPECT_TRUE(system->saveAllowed);
}

TEST_F(KeyWaitTest, HidingWithNoVisibleWindowChangesNothing) {
    Layer(10)->visible = 0;
    system->saveAllowed = true;
    ASSERT_TRUE(RunSource("TextWindowInvisible(); Flag[1] = 1;"));
    EXPECT_EQ(engine->Flag[1], 1);
    EXPECT_TRUE(system->saveAllowed);
    EXPECT_EQ(window.hookAdds, 0);
}

TEST_F(KeyWaitTest, HidingLeavesAPresentHoldAsItWas) {
    FrameThreadGlobal().presentHeld = true;  // DrawStop before
    auto run = RunAsync("TextWindowInvisible();");
    ASSERT_TRUE(WaitForHook());
    EXPECT_TRUE(FrameThreadGlobal().presentHeld);
    window.Click(1, 1);
    ASSERT_TRUE(Finishes(run));
    EXPECT_TRUE(FrameThreadGlobal().presentHeld);
}

TEST_F(KeyWaitTest, AFullPageWaitsFeedsAndStartsAtTheTop) {
    // Two lines of 24 px: the page is full after 46 characters.
    Layer(10)->textRect = SurfaceRect{10, 5, 586, 54};
    Layer(10)->TextCursorReset();
    system->textSpeed = 0;
    std::string text;
    for (int i = 0; i < 46; ++i) text += kA;
    text += "yz";
    auto run = RunAsync("StrOut(\"" + text + "\"); Flag[1] = 1;");
    ASSERT_TRUE(WaitForHook());
    EXPECT_EQ(CharacterCount(10), 46);
    EXPECT_TRUE(Layer(10)->pageFull);
    window.Click(2, 2);
    ASSERT_TRUE(Finishes(run));
    EXPECT_EQ(engine->Flag[1], 1);
    // The old page was cleared; the rest starts at the rectangle's top-left.
    EXPECT_EQ(LayerText(10), "yz");
    EXPECT_EQ(Characters(10)[0]->x, 10);
    EXPECT_EQ(Characters(10)[0]->y, 5);
}

TEST_F(KeyWaitTest, AFullPairLayerIsTheOneThatIsFed) {
    GraphicLayer* other = list.Create(12);
    other->textRect = SurfaceRect{0, 0, 60, 24};  // one line of 3 characters
    other->TextCursorReset();
    system->textSpeed = 0;
    auto run = RunAsync("StrOut(\"kept\"); StrOut(12, \"abcdef\"); Flag[1] = 1;");
    ASSERT_TRUE(WaitForHook());
    window.Click(2, 2);
    ASSERT_TRUE(Finishes(run));
    EXPECT_EQ(LayerText(12), "def");
    EXPECT_EQ(LayerText(10), "kept");  // the current text window is left alone
}

std::atomic<int> gHistoryViews{0};

TEST_F(KeyWaitTest, TheWheelOpensTheHistoryAndANotchRightAfterItIsIgnored) {
    static std::atomic<uint32_t> clock{0};
    clock = 5000;
    ScopedTestClock fake(Clock{[] { return clock.load(); }, {}});
    gHistoryViews = 0;
    MessageHooks& hooks = MessageHooksGlobal();
    hooks.historyView = [](ScriptEngine&) { ++gHistoryViews; };
    // Waits for the next pass of the key wait to join the hooks.
    auto nextPass = [this](int addsBefore) {
        return WaitUntil([&] { return window.hookAdds.load() > addsBefore; }) && WaitForHook();
    };
    auto run = RunAsync("KeyWait(); Flag[1] = 1;");
    ASSERT_TRUE(nextPass(0));
    int adds = window.hookAdds;
    window.WheelTurn(1);
    ASSERT_TRUE(nextPass(adds));
    EXPECT_EQ(gHistoryViews, 1);
    // A wheel-down notch 499 ms after the viewer closed is left over from
    // reading the history: the wait goes on.
    clock = 5499;
    adds = window.hookAdds;
    window.WheelTurn(-1);
    ASSERT_TRUE(nextPass(adds));
    EXPECT_EQ(engine->Flag[1], 0);
    // At 500 ms it is the player's again and ends the wait.
    clock = 5500;
    window.WheelTurn(-1);
    ASSERT_TRUE(Finishes(run));
    hooks.historyView = nullptr;
    EXPECT_EQ(engine->Flag[1], 1);
    EXPECT_EQ(gHistoryViews, 1);
}

TEST_F(KeyWaitTest, KeyVoiceWaitWithoutAVoiceReturnsAtOnce) {
    ASSERT_TRUE(RunSource("KeyVoiceWait(); Flag[1] = 1;"));
    EXPECT_EQ(engine->Flag[1], 1);
}

TEST_F(KeyWaitTest, KeyWaitTTELoopStoresTheElapsedTimeModulo10000) {
    static std::atomic<uint32_t> clock{0};
    clock = 123;
    ScopedTestClock fake(Clock{[] { return clock.load(); }, {}});
    auto run = RunAsync("KeyWaitTTELoop();");
    ASSERT_TRUE(WaitForHook());
    clock = 123 + 25010;
    window.Click(1, 1);
    ASSERT_TRUE(Finishes(run));
    EXPECT_EQ(ScriptTteValue().load(), 5010u);
}

TEST_F(KeyWaitTest, IconCommandsAndPositions) {
    struct Case {
        int32_t mode;
        int32_t x, y;
    } cases[] = {{0, 556, 48}, {1, 7, 9}, {2, 17, 14}, {3, 593, 87}, {4, 57, 38}, {9, 556, 48}};
    for (const Case& c : cases) {
        int32_t x = 0, y = 0;
        KeyWaitIconPosition(c.mode, 7, 9, 10, 5, 586, 78, 50, 29, &x, &y);
        EXPECT_EQ(x, c.x) << c.mode;
        EXPECT_EQ(y, c.y) << c.mode;
    }
    ASSERT_TRUE(
        RunSource("KeyWaitIcon(1); KeyWaitIconNumber(3); KeyWaitIconPositionSet(10, 2, 4, 6);"
                  "Flag[1] = DefaultKeyinSoundStopSet(0); Flag[2] = DefaultKeyinSoundStopGet();"));
    EXPECT_EQ(engine->keyWaitIconOn, 1);
    EXPECT_EQ(MessageStateOf(*engine).keyWaitIconCharacter, 3u);
    EXPECT_EQ(Layer(10)->keyWaitIconMode, 2);
    EXPECT_EQ(Layer(10)->keyWaitIconY, 6);
    EXPECT_EQ(engine->Flag[1], 0);
    EXPECT_EQ(engine->Flag[2], 0);
    EXPECT_TRUE(system->DefaultKeyinSoundStop);
}

// The sub-menu script: what the key wait left behind when the temporary
// state was written, and that it calls the script.
struct SubMenuProbe {
    bool saved = false;
    bool layer20VisibleAtSave = true;
};
SubMenuProbe* gProbe = nullptr;

TEST_F(KeyWaitTest, ARightClickRunsTheSubMenuScriptAfterTidyingUp) {
    TempDir dir;
    dir.Write("menu.vxs", "Flag[5] = Flag[5] + 1;\r\n");
    SubMenuProbe probe;
    gProbe = &probe;
    GraphicLayer* hidden = list.Create(20);
    hidden->visible = 1;
    MessageHooks& hooks = MessageHooksGlobal();
    MessageStateOf(*engine).subMenuScript = "menu.vxs";  // what SubMenuScript leaves
    hooks.saveTemporary = [](ScriptEngine& e) {
        gProbe->saved = true;
        GraphicLayerList* l = EngineLayerList(e);
        gProbe->layer20VisibleAtSave = l->Find(20)->visible;
        return true;
    };
    ScriptFrame* frame = Load("KeyWaitGraphicHide(20); KeyWait(); Flag[1] = 1;");
    frame->subMenuAllowed = 1;
    AsyncRun run(std::async(std::launch::async, [this] { return ScriptRun(*engine); }),
                 system.get());
    ASSERT_TRUE(WaitForHook());
    EXPECT_FALSE(hidden->visible);
    const int addsBefore = window.hookAdds;
    window.RightClick();
    // The menu script runs, then the key wait runs again and joins the hooks:
    // once it has, the flags the script set may be read from this thread.
    ASSERT_TRUE(WaitUntil([&] { return window.hookAdds.load() > addsBefore; }));
    ASSERT_TRUE(WaitForHook());
    EXPECT_EQ(engine->Flag[5], 1);
    EXPECT_EQ(engine->Flag[1], 0);
    window.Click(1, 1);
    ASSERT_TRUE(Finishes(run));
    hooks.saveTemporary = nullptr;
    EXPECT_EQ(engine->Flag[1], 1);
    EXPECT_TRUE(probe.saved);
    EXPECT_TRUE(probe.layer20VisibleAtSave);  // the hide list was undone before the save
    EXPECT_TRUE(hidden->visible);
    gProbe = nullptr;
}

TEST_F(KeyWaitTest, ReadStateSurvivesARestartThroughAlreadyDat) {
    TempDir dir;
    // The read-flag store, given to the loader as start-up gives the program's.
    static AlreadyData store;
    ScriptReadFlagsProviderSet(
        [](const std::string& name, uint32_t size) { return AlreadyDataGet(store, name, size); });
    AlreadyDataClear(store);
    AlreadyDataSetFolder(store, nullptr);
    dir.Write("story.vxs", "StrOut(\"abc\"); KeyWait(); Flag[1] = Flag[1] + 1;\r\n");
    system->alreadySkipMode = true;

    // First run: nothing is read yet, so the key wait waits for a click.
    ScriptCallFile(*engine, "story.vxs");
    engine->frames.back()->skipMode = 1;
    AsyncRun first(std::async(std::launch::async, [this] { return ScriptRun(*engine); }),
                   system.get());
    ASSERT_TRUE(WaitForHook());
    window.Click(1, 1);
    ASSERT_TRUE(Finishes(first));
    EXPECT_EQ(engine->Flag[1], 1);
    ASSERT_TRUE(AlreadyDataFileSave(store));
    EXPECT_TRUE(dir.Exists("Already.dat"));

    // A restart: a fresh store read from the file; the key wait passes.
    AlreadyDataClear(store);
    EXPECT_TRUE(AlreadyDataFileLoad(store));
    system->alreadySkipMode = true;  // the player switches it on again
    const int addsBefore = window.hookAdds;
    Layer(10)->TextClear();
    ScriptCallFile(*engine, "story.vxs");
    engine->frames.back()->skipMode = 1;
    ASSERT_TRUE(ScriptRun(*engine));
    EXPECT_EQ(engine->Flag[1], 2);
    EXPECT_EQ(window.hookAdds, addsBefore);
    EXPECT_EQ(LayerText(10), "abc");
    AlreadyDataClear(store);
}

}  // namespace
}  // namespace vexa::test

namespace vexa::test {
namespace {

TEST_F(KeyWaitTest, BackToTitleDuringAnInstantPageWaitLeavesPresentingFree) {
    Layer(10)->textRect = SurfaceRect{10, 5, 586, 30};  // one line
    system->textSpeed = 0;
    std::string text;
    for (int i = 0; i < 25; ++i) text += kA;
    auto run = RunAsync("StrOut(\"" + text + "\"); Flag[1] = 1;");
    ASSERT_TRUE(WaitForHook());
    EXPECT_FALSE(FrameThreadGlobal().presentHeld);  // the page is shown while it waits
    system->titleRequest = true;
    ASSERT_TRUE(Finishes(run));
    EXPECT_EQ(engine->Flag[1], 0);
    EXPECT_FALSE(FrameThreadGlobal().presentHeld);
}

TEST_F(KeyWaitTest, ASubMenuFromAnInstantPageWaitRunsWithPresentingFree) {
    TempDir dir;
    dir.Write("menu.vxs", "Flag[5] = 1; KeyWait();\r\n");
    MessageHooks& hooks = MessageHooksGlobal();
    hooks.saveTemporary = [](ScriptEngine&) { return true; };
    MessageStateOf(*engine).subMenuScript = "menu.vxs";
    Layer(10)->textRect = SurfaceRect{10, 5, 586, 30};  // one line
    system->textSpeed = 0;
    std::string text;
    for (int i = 0; i < 25; ++i) text += kA;
    ScriptFrame* frame = Load("StrOut(\"" + text + "\"); Flag[1] = 1;");
    frame->subMenuAllowed = 1;
    AsyncRun run(std::async(std::launch::async, [this] { return ScriptRun(*engine); }),
                 system.get());
    ASSERT_TRUE(WaitForHook());  // the full page waits
    const int addsBefore = window.hookAdds;
    window.RightClick();
    // The menu script sets the flag, then its own key wait joins the hooks.
    ASSERT_TRUE(WaitUntil([&] { return window.hookAdds.load() > addsBefore; }));
    ASSERT_TRUE(WaitForHook());  // the menu script's own key wait
    EXPECT_EQ(engine->Flag[5], 1);
    EXPECT_FALSE(FrameThreadGlobal().presentHeld);  // the menu can be seen
    window.Click(1, 1);
    ASSERT_TRUE(Finishes(run));
    hooks.saveTemporary = nullptr;
    EXPECT_EQ(engine->Flag[1], 1);  // the text finished after the menu
    EXPECT_FALSE(FrameThreadGlobal().presentHeld);
}

TEST_F(KeyWaitTest, ARubyThatWrapsPastTheLastLineFillsThePage) {
    Layer(10)->textRect = SurfaceRect{10, 5, 586, 54};  // two lines
    Layer(10)->TextCursorReset();
    system->textSpeed = 0;
    std::string text;
    for (int i = 0; i < 23 + 21; ++i) text += kA;
    // A ruby of 60 characters over the last two: it wraps twice on its own,
    // the second time past the last line, and the page counts as full.
    text += "@r(2,";
    for (int i = 0; i < 60; ++i) text += kI;
    text += ")";
    // Ending the message there, the page waits for the next output.
    ASSERT_TRUE(RunSource("StrOut(\"" + text + "\");"));
    EXPECT_EQ(Layer(10)->pageFull, 1);
    EXPECT_EQ(window.hookAdds, 0);

    // A character after the ruby waits for the page first and starts the next.
    Layer(10)->TextClear();
    auto run = RunAsync("StrOut(\"" + text + "z\"); Flag[1] = 1;");
    ASSERT_TRUE(WaitForHook());
    EXPECT_EQ(CharacterCount(10), 23 + 21 + 60);
    window.Click(2, 2);
    ASSERT_TRUE(Finishes(run));
    EXPECT_EQ(engine->Flag[1], 1);
    EXPECT_EQ(LayerText(10), "z");
    EXPECT_EQ(Characters(10)[0]->x, 10);
    EXPECT_EQ(Characters(10)[0]->y, 5);
}

}  // namespace
}  // namespace vexa::test

namespace vexa::test {
namespace {

int ImageSprites(GraphicLayer* layer, const Sprite** found = nullptr) {
    int n = 0;
    for (int32_t i = 0; i < layer->spriteCount; ++i) {
        const Sprite* s = layer->sprites[static_cast<size_t>(i)].get();
        if (s && s->kind != kSpriteText) {
            ++n;
            if (found) *found = s;
        }
    }
    return n;
}

TEST_F(KeyWaitTest, TheIconAndTheShowListLastOnlyAsLongAsTheWait) {
    Surface& system_graphic = SystemGraphicSurface();
    ASSERT_TRUE(SurfaceCreate(system_graphic, 16, 16, 32));
    const int32_t record[8] = {0, 0, 8, 8, 100, 0, 0, 0};
    SurfaceCharacterTableSet(system_graphic.cells, reinterpret_cast<const uint8_t*>(record),
                             sizeof record);
    GraphicLayer* shown = list.Create(21);
    auto run = RunAsync(
        "KeyWaitIcon(1); KeyWaitIconNumber(0); KeyWaitGraphicShow(21, 99); KeyWait(); Flag[1] = "
        "1;");
    ASSERT_TRUE(WaitForHook());
    const Sprite* icon = nullptr;
    EXPECT_EQ(ImageSprites(Layer(10), &icon), 1);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->x, 556);  // mode 0: (right - 30, bottom - 30)
    EXPECT_EQ(icon->y, 48);
    EXPECT_TRUE(icon->visible);
    EXPECT_TRUE(shown->visible);
    window.Click(1, 1);
    ASSERT_TRUE(Finishes(run));
    EXPECT_EQ(ImageSprites(Layer(10)), 0);
    EXPECT_FALSE(shown->visible);
    SurfaceCharacterTableClear(system_graphic.cells);
    SurfaceRelease(system_graphic);
}

}  // namespace
}  // namespace vexa::test

namespace vexa::test {
namespace {

std::atomic<uint32_t> gVoiceEnds{0};

TEST_F(KeyWaitTest, AVoiceHoldsAutomaticAndVoiceWaitsUntilItEnds) {
    MessageHooks& hooks = MessageHooksGlobal();
    hooks.cutOnAdvancePlaying = [](ScriptEngine&) {
        return static_cast<int32_t>(gVoiceEnds.load() - platform::TickCount()) > 0;
    };
    struct Case {
        const char* what;
        const char* source;
        bool autoMode;
    } cases[] = {
        {"automatic mode", "KeyWait();", true},
        {"KeyVoiceWait", "KeyVoiceWait();", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        system->autoMode = c.autoMode;
        system->autoSpeed = 10;
        const uint32_t start = platform::TickCount();
        gVoiceEnds = start + 250;
        ASSERT_TRUE(RunSource(c.source));
        const uint32_t took = platform::TickCount() - start;
        EXPECT_GE(took, 250u);
    }
    hooks.cutOnAdvancePlaying = nullptr;
}

}  // namespace
}  // namespace vexa::test
