// Input configuration driven through scripts and message records: the area
// commands and their argument forms, area buttons hit and missed in key waits
// and choices, script areas and key bindings starting their scripts, system
// keys rebound, and the mode icons following the modes.
#include "message/input_areas.h"

#include <atomic>
#include <mutex>

#include "graphics/sprite.h"
#include "message/message_fixture.h"
#include "message/modes.h"

namespace vexa::test {
namespace {

class InputAreasTest : public MessageTest {
  protected:
    InputAreasTest() {
        // A picture layer with three cells (normal, over, pressed): 8x8,
        // 10x10 and 12x12.
        GraphicLayer* pictures = list.Create(21);
        pictures->image = std::make_shared<Surface>();
        EXPECT_TRUE(SurfaceCreate(*pictures->image, 32, 32, 32));
        const int32_t records[5][8] = {{0, 0, 8, 8, 100, 0, 0, 0},
                                       {},
                                       {0, 0, 10, 10, 100, 0, 0, 0},
                                       {},
                                       {0, 0, 12, 12, 100, 0, 0, 0}};
        SurfaceCharacterTableSet(pictures->image->cells, reinterpret_cast<const uint8_t*>(records),
                                 sizeof records);
        saved = MessageHooksGlobal();
        MessageHooksGlobal().scriptCallFile = &CallRecord;
        std::lock_guard<std::mutex> hold(calledLock);
        called.clear();
    }
    ~InputAreasTest() override {
        MessageHooksGlobal() = saved;
        engine.reset();
    }

    // The script a script area started, instead of loading it.  The key
    // wait then runs again, as it does when a called script returns.
    static inline std::mutex calledLock;
    static inline std::string called;
    static bool CallRecord(ScriptEngine&, const std::string& script) {
        std::lock_guard<std::mutex> hold(calledLock);
        called = script;
        return true;
    }
    static std::string Called() {
        std::lock_guard<std::mutex> hold(calledLock);
        return called;
    }

    InputAreaState& Input() { return InputAreaStateOf(*engine); }

    // Image sprites on a layer (the characters of the text window are not).
    std::vector<const Sprite*> Pictures(int32_t number) {
        // Read under the frame lock: the script's thread may be changing them.
        FrameLockGuard hold;
        std::vector<const Sprite*> out;
        GraphicLayer* layer = Layer(number);
        for (int32_t i = 0; layer && i < layer->spriteCount; ++i) {
            const Sprite* s = layer->sprites[static_cast<size_t>(i)].get();
            if (s && s->kind != kSpriteText) out.push_back(s);
        }
        return out;
    }

    MessageHooks saved;
};

TEST_F(InputAreasTest, AreaArgumentCountsFillTheFieldsTheyName) {
    struct Case {
        const char* arguments;
        int32_t enabled, sourceLayer, pressed, spare, focus, decide, disabled;
        bool box;
    } cases[] = {
        {"10, 1, 2, 3, 4", 1, -1, -1, -1, -1, -1, -1, false},
        {"10, 1, 2, 3, 4, 21, 5, 6, 0, 1, 2", 1, 21, 2, -1, -1, -1, -1, false},
        {"10, 1, 2, 3, 4, 21, 5, 6, 0, 1, 2, 77", 1, 21, 2, 77, -1, -1, -1, false},
        {"10, 1, 2, 3, 4, 21, 5, 6, 0, 1, 2, 7, 8, 9", 1, 21, 2, -1, 7, 8, 9, false},
        {"10, 1, 2, 3, 4, 21, 5, 6, 0, 1, 2, 77, 7, 8, 9", 1, 21, 2, 77, 7, 8, 9, false},
        {"10, 1, 2, 3, 4, 21, 5, 6, 0, 1, 2, 77, 7, 8, 9, 99", 1, 21, 2, 77, 7, 8, 9, false},
        {"10, 1, 2", 0, -1, -1, -1, -1, -1, -1, true},
        {"10, 1, 2, 3, 4, 21, 5", 1, -1, -1, -1, -1, -1, -1, true},
        {"10, 1, 2, 3, 4, 21, 5, 6, 0, 1, 2, 3, 4", 1, -1, -1, -1, -1, -1, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const size_t boxesBefore = boxes.count();
        ASSERT_TRUE(RunSource(std::string("AreaSetSkip(") + c.arguments +
                              "); Flag[1] = AreaSetSkipCheck();"));
        const AreaDefinition& a = Input().areas[kAreaSkip];
        EXPECT_EQ(a.enabled, c.enabled);
        EXPECT_EQ(engine->Flag[1], c.enabled);
        EXPECT_EQ(a.sourceLayer, c.sourceLayer);
        EXPECT_EQ(a.pressed, c.pressed);
        EXPECT_EQ(a.spare, c.spare);
        EXPECT_EQ(a.focusSound, c.focus);
        EXPECT_EQ(a.decideSound, c.decide);
        EXPECT_EQ(a.disabledSound, c.disabled);
        if (c.enabled) {
            EXPECT_EQ(a.bottom, 4);
        }
        ASSERT_EQ(boxes.count(), boxesBefore + (c.box ? 1 : 0));
        if (c.box) {
            const auto box = boxes.boxes().back();
            EXPECT_EQ(box.caption, "error");
            EXPECT_NE(box.text.find("Command         :AreaSetSkip()"), std::string::npos);
        }
    }
    // The box names the count it was given.
    ASSERT_TRUE(RunSource("AreaSetSkip(10, 1, 2);"));
    EXPECT_NE(boxes.boxes().back().text.find("parameter counts:3"), std::string::npos);
    // No arguments: only switched off, the rest kept.
    ASSERT_TRUE(
        RunSource("AreaSetAlreadySkip(10, 1, 2, 3, 4); AreaSetAlreadySkip(); "
                  "Flag[1] = AreaSetAlreadySkipCheck();"));
    EXPECT_EQ(engine->Flag[1], 0);
    EXPECT_EQ(Input().areas[kAreaAlreadySkip].right, 3);
}

TEST_F(InputAreasTest, RectanglesAtTheEndsOfTheRangeStayThere) {
    // The scroll bar grows by its picture's y (1000) at both ends; the
    // auto-mode-execute area spans far past both sides of its window.
    ASSERT_TRUE(
        RunSource("AreaSetHistoryScrollBarV(10, 0, -2147483000, 10, 2147483000, 21, 0, 1000, 0, "
                  "-1, -1);"
                  "AreaSetAutoModeExecute(10, -2147483600, 0, 2147483600, 20);"));
    const AreaDefinition& bar = Input().areas[kAreaHistoryScrollBarV];
    EXPECT_EQ(bar.top, INT32_MIN);
    EXPECT_EQ(bar.bottom, INT32_MAX);
    // The text window stands at (24, 382): the area covers its top 21 rows.
    EXPECT_TRUE(AutoModeExecuteAreaHit(*engine, 100, 390));
    EXPECT_TRUE(AutoModeExecuteAreaHit(*engine, -5000, 382));
    EXPECT_FALSE(AutoModeExecuteAreaHit(*engine, 100, 403));
}

TEST_F(InputAreasTest, NodesAreFoundByIdAndKeepTheirScriptWhenSwitchedOff) {
    ASSERT_TRUE(
        RunSource("AreaSetMouseLeftScript(7, \"left.vxs\", 10, 0, 0, 100, 20);"
                  "AreaSetMouseAreaScript(8, \"over.vxs\", 10, 0, 30, 100, 50);"
                  "AreaSetKeyInScript(3, \"keys.vxs\", 0, 0, 112, 113);"
                  "AreaSetIndicate(9, 10, 0, 60, 100, 80, 21, 0, 0, 0, 1, 5);"
                  "AreaSetMouseLeftScript(7);"));
    ASSERT_EQ(Input().nodes.size(), 4u);
    const KeyScriptNode& left = *Input().nodes[0];
    EXPECT_EQ(left.id, 7);
    EXPECT_EQ(left.area.enabled, 0);
    EXPECT_EQ(left.script, "left.vxs");
    const KeyScriptNode& over = *Input().nodes[1];
    EXPECT_EQ(over.area.mode & kAreaModeHover, kAreaModeHover);
    EXPECT_EQ(over.mouseOver, 1);
    const KeyScriptNode& keys = *Input().nodes[2];
    EXPECT_EQ(keys.area.enabled, 0);
    EXPECT_EQ(KeyListCount(keys.keys), 2);
    EXPECT_EQ(KeyListAt(keys.keys, 1), 113u);
    const KeyScriptNode& indicator = *Input().nodes[3];
    EXPECT_TRUE(indicator.script.empty());
    EXPECT_EQ(indicator.area.enabled, 1);
    EXPECT_EQ(indicator.area.over, 1);
    EXPECT_EQ(indicator.area.pressed, -1);
    EXPECT_EQ(indicator.area.focusSound, 5);
    EXPECT_EQ(indicator.area.decideSound, -1);
    EXPECT_EQ(boxes.count(), 0u);
}

TEST_F(InputAreasTest, ASkipAreaInAKeyWaitIsHitOnlyInsideItsRectangle) {
    // Layer 10 stands at (24, 382): the area covers screen (24..124, 382..402).
    for (bool inside : {false, true}) {
        SCOPED_TRACE(inside ? "inside" : "outside");
        system->skipMode = false;
        auto run = RunAsync("AreaSetSkip(10, 0, 0, 100, 20, 21, 2, 3, 0, 1, 2); KeyWait();");
        ASSERT_TRUE(WaitForHook());
        // The button's normal picture is shown during the wait, moved with its layer.
        std::vector<const Sprite*> pictures = Pictures(10);
        ASSERT_EQ(pictures.size(), 3u);
        EXPECT_TRUE(pictures[0]->visible);
        EXPECT_EQ(pictures[0]->x, 2);
        window.Click(inside ? 50 : 300, inside ? 390 : 450);
        ASSERT_TRUE(Finishes(run));
        EXPECT_EQ(system->skipMode.load(), inside);
        // The wait's sprites go with it.
        EXPECT_TRUE(Pictures(10).empty());
    }
}

TEST_F(InputAreasTest, ScriptAreasAndKeyBindingsStartTheirScriptsFromAKeyWait) {
    struct Case {
        const char* what;
        const char* setup;
        int input;  // 0 click at (50, 390), 1 key F1, 2 click outside
        const char* expected;
    } cases[] = {
        {"left area", "AreaSetMouseLeftScript(4, \"left.vxs\", 10, 0, 0, 100, 20);", 0, "left.vxs"},
        {"missed", "AreaSetMouseLeftScript(4, \"left.vxs\", 10, 0, 0, 100, 20);", 2, ""},
        {"key", "KeySetScript(5, \"key.vxs\", 0, 0, 112, 113);", 1, "key.vxs"},
        {"hidden layer", "AreaSetMouseLeftScript(4, \"left.vxs\", 11, 0, 0, 100, 20);", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard<std::mutex> hold(calledLock);
            called.clear();
        }
        Input().nodes.clear();
        Layer(11)->visible = 0;
        auto run = RunAsync(std::string(c.setup) + "KeyWait();");
        ASSERT_TRUE(WaitForHook());
        const int adds = window.hookAdds;
        if (c.input == 1)
            window.Key(112);
        else
            window.Click(c.input == 0 ? 50 : 300, c.input == 0 ? 390 : 450);
        if (*c.expected) {
            // Called, the key wait stands again; a click outside ends it.
            for (int i = 0; i < 400 && window.hookAdds.load() <= adds; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_TRUE(WaitForHook());
            EXPECT_EQ(Called(), c.expected);
            window.Click(300, 450);
        }
        ASSERT_TRUE(Finishes(run));
        EXPECT_EQ(Called(), c.expected);
    }
}

TEST_F(InputAreasTest, ReboundSystemKeysTakeEffectInKeyWaitsAndChoices) {
    ASSERT_TRUE(RunSource("SystemKeySetDecide(90, 0, 88);"));
    EXPECT_EQ(KeyListCount(system->Decide), 2);
    EXPECT_EQ(KeyListAt(system->Decide, 0), 90u);
    EXPECT_EQ(KeyListAt(system->Decide, 1), 88u);
    ASSERT_TRUE(
        RunSource("SystemKeySetSkip(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, "
                  "16, 17, 18, 19, 20);"));
    EXPECT_EQ(KeyListCount(system->Skip), 16);
    EXPECT_EQ(KeyListAt(system->Skip, 15), 16u);
    ASSERT_TRUE(RunSource("SystemKeySetSkip();"));  // nothing
    EXPECT_EQ(KeyListCount(system->Skip), 16);

    // A key wait: the old decide key no longer ends it, the new one does.
    engine->Flag[1] = 0;
    {
        auto run = RunAsync("KeyWait(); Flag[1] = 1;");
        ASSERT_TRUE(WaitForHook());
        const int adds = window.hookAdds;
        window.Key(0x0D, true);
        window.Key(90, true);
        ASSERT_TRUE(Finishes(run));
        EXPECT_EQ(engine->Flag[1], 1);
        EXPECT_EQ(window.hookAdds.load(), adds);
    }
    // A choice: the focus moves with the new next key and the new decide key takes it.
    system->selectSettings[7] = 10;
    system->selectSettings[11] = 20;
    ASSERT_TRUE(RunSource("SystemKeySetSelectNext(78);"));
    auto run = RunAsync(
        "Select() {\r\n"
        "  Case(\"a\") { Flag[1] = 1; }\r\n"
        "  Case(\"b\") { Flag[1] = 2; }\r\n"
        "}\r\n");
    ASSERT_TRUE(WaitForHook());
    // Each choice has a normal and a focused look.
    std::vector<const Sprite*> sprites = Characters(10);
    ASSERT_EQ(sprites.size(), 4u);
    window.Key(78);
    window.Key(78);
    for (int i = 0; i < 400 && !(sprites[3]->visible && !sprites[2]->visible); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    window.Key(88, true);
    ASSERT_TRUE(Finishes(run));
    EXPECT_EQ(engine->Flag[1], 2);
}

TEST_F(InputAreasTest, ASkipAreaInAChoiceTogglesSkipModeAndTheChoiceWaitsOn) {
    system->selectSettings[7] = 10;
    system->selectSettings[11] = 20;
    system->skipMode = false;
    system->SkipModeCancelLKey = false;
    auto run = RunAsync(
        "AreaSetSkip(11, 0, 0, 50, 50);\r\n"
        "Select() {\r\n"
        "  Case(\"a\") { Flag[1] = 1; }\r\n"
        "}\r\n");
    ASSERT_TRUE(WaitForHook());
    const int adds = window.hookAdds;
    window.Click(10, 10);  // layer 11 stands at (0, 0)
    for (int i = 0; i < 400 && window.hookAdds.load() <= adds; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(WaitForHook());
    EXPECT_TRUE(system->skipMode.load());
    EXPECT_EQ(engine->Flag[1], 0);
    window.Click(30, 390);
    ASSERT_TRUE(Finishes(run));
    EXPECT_EQ(engine->Flag[1], 1);
}

TEST_F(InputAreasTest, TheAutoButtonOfAChoiceTakesTheRunningLookWhenPressed) {
    system->selectSettings[7] = 10;
    system->selectSettings[11] = 20;
    system->autoMode = false;
    // Cell 0 (8 wide) as it stands, cell 2 (12 wide) while automatic mode runs.
    auto run = RunAsync(
        "AreaSetAutoMode(11, 0, 0, 50, 50, 21, 0, 0, 0, -1, -1);\r\n"
        "AreaSetAutoModeExecute(11, 0, 0, 50, 50, 21, 0, 0, 2, -1, -1);\r\n"
        "Select() {\r\n"
        "  Case(\"a\") { Flag[1] = 1; }\r\n"
        "}\r\n");
    ASSERT_TRUE(WaitForHook());
    const auto shownWidths = [this] {
        std::vector<int32_t> widths;
        FrameLockGuard hold;
        GraphicLayer* layer = Layer(11);
        for (int32_t i = 0; i < layer->spriteCount; ++i) {
            const Sprite* s = layer->sprites[static_cast<size_t>(i)].get();
            if (s && s->kind != kSpriteText && s->visible) widths.push_back(s->width);
        }
        return widths;
    };
    for (int i = 0; i < 400 && shownWidths().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(shownWidths(), std::vector<int32_t>{8});
    const int adds = window.hookAdds;
    window.Click(10, 10);
    for (int i = 0; i < 400 && window.hookAdds.load() <= adds; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(WaitForHook());
    EXPECT_TRUE(system->autoMode.load());
    EXPECT_EQ(shownWidths(), std::vector<int32_t>{12});
    EXPECT_EQ(Pictures(11).size(), 1u);  // the old look is gone, not hidden
    window.Click(30, 390);
    ASSERT_TRUE(Finishes(run));
    EXPECT_EQ(engine->Flag[1], 1);
    EXPECT_TRUE(Pictures(11).empty());
    system->autoMode = false;
}

TEST_F(InputAreasTest, ModeIconsFollowTheModesAndTheAlreadyIconIsLeftToTheWaits) {
    ASSERT_TRUE(
        RunSource("IconSetSkip(11, 5, 6, 21, 0); IconSetAutoMode(11, 40, 6, 21, 1);"
                  "IconSetAlready(11, 80, 6, 21, 2); IconSetAlreadySkip(1, 2, 3);"));
    EXPECT_EQ(Input().icons[kIconAlreadySkip].layer, 0);  // fewer than 5: nothing
    EXPECT_TRUE(Pictures(11).empty());                    // shown only by a sync

    system->skipMode = true;
    ModeInputCancel(*engine);
    std::vector<const Sprite*> shown = Pictures(11);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->x, 5);
    EXPECT_TRUE(shown[0]->visible);
    EXPECT_EQ(shown[0]->keepOnTop, 1);
    EXPECT_TRUE(ModeIconIsShown(*engine, kIconSkip));

    MessageHooksGlobal().alreadyIconShow(*engine, true);
    system->skipMode = false;
    system->autoMode = true;
    ModeInputCancel(*engine);
    shown = Pictures(11);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_FALSE(ModeIconIsShown(*engine, kIconSkip));
    EXPECT_TRUE(ModeIconIsShown(*engine, kIconAutoMode));
    EXPECT_TRUE(ModeIconIsShown(*engine, kIconAlready));

    // All off: the three mode icons go, the already-read one stays.
    ModeIconsSync(*engine, false, false, false);
    EXPECT_EQ(Pictures(11).size(), 1u);
    EXPECT_TRUE(ModeIconIsShown(*engine, kIconAlready));

    // A missing layer shows nothing; an icon on a deleted layer is
    // forgotten, so it comes back when the layer does.
    ModeIconsSync(*engine, true, false, false);
    ASSERT_TRUE(ModeIconIsShown(*engine, kIconAutoMode));
    list.Delete(11);
    ModeIconsSync(*engine, false, false, false);
    EXPECT_FALSE(ModeIconIsShown(*engine, kIconAutoMode));
    ModeIconsSync(*engine, true, false, false);
    EXPECT_FALSE(ModeIconIsShown(*engine, kIconAutoMode));
    list.Create(11);
    ModeIconsSync(*engine, true, false, false);
    EXPECT_TRUE(ModeIconIsShown(*engine, kIconAutoMode));
}

TEST_F(InputAreasTest, TheSubMenuScriptTakesThePopupMenuAwayAndGivesItBack) {
    window.popup = true;
    ASSERT_TRUE(RunSource("SubMenuScript(\"\");"));
    EXPECT_FALSE(window.popup);
    EXPECT_TRUE(MessageStateOf(*engine).subMenuScript.empty());
    ASSERT_TRUE(RunSource("SubMenuScript(\"menu.vxs\", 1);"));
    EXPECT_EQ(MessageStateOf(*engine).subMenuScript, "menu.vxs");
    EXPECT_EQ(MessageStateOf(*engine).subMenuValue, 1u);
    ASSERT_TRUE(RunSource("SubMenuScript();"));
    EXPECT_TRUE(window.popup);
    EXPECT_TRUE(MessageStateOf(*engine).subMenuScript.empty());
    ASSERT_TRUE(
        RunSource("Flag[1] = AreaSetHistoryPageSize(5); Flag[2] = "
                  "AreaSetHistoryPageSize();"));
    EXPECT_EQ(engine->Flag[1], 5);
    EXPECT_EQ(engine->Flag[2], 5);
}

}  // namespace
}  // namespace vexa::test
