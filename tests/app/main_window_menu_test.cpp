// The game window's menus: what each command id does, how the items are
// ticked and greyed, the questions asked, the aspect kept while resizing,
// the save and load items built from real slot files, and the keys and the
// pointer timer on a real (offscreen) window.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "app/class_window_game.h"
#include "app/system_commands.h"
#include "core/system_data.h"
#include "graphics/font_slot.h"
#include "graphics/graphic_layer.h"
#include "graphics/layer_list_state.h"
#include "message/input_areas.h"
#include "message/message_state.h"
#include "platform/menu.h"
#include "platform/window.h"
#include "save/save_file.h"
#include "save/save_slots.h"
#include "script/script_engine.h"
#include "script/script_frame.h"
#include "support/message_box_recorder.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

namespace wm = platform::wm;
using platform::MbResult;

// Counts the kDestroy messages a hook receives. The tests read each one as "stop waiting": the
// window sends it to its hooks when a command changes what the game must do next, while the window
// itself lives on.
struct CountingHook : classWindowMessageHook {
    void OnMessage(classWindow*, uint32_t message, uintptr_t, intptr_t) override {
        if (message == wm::kDestroy) ++ends;
    }
    bool IsBusy() const override { return busy; }
    std::atomic<int> ends{0};
    bool busy = false;
};

// What the last menu offered, and the id the "player" picks.
struct TrackedMenu {
    std::vector<platform::MenuItem> items;
    int32_t x = 0, y = 0;
    bool rightAlign = false;
    uint32_t choose = 0;
    int shown = 0;
};
TrackedMenu g_tracked;
// Replaces the real popup: it records the request and returns the prepared choice at once, so a
// test runs through a menu without blocking. It is a plain function, which is why its state is the
// global g_tracked.
uint32_t Tracker(const std::vector<platform::MenuItem>& items, int32_t x, int32_t y, bool right) {
    g_tracked.items = items;
    g_tracked.x = x;
    g_tracked.y = y;
    g_tracked.rightAlign = right;
    ++g_tracked.shown;
    return g_tracked.choose;
}

// Depth first, an item before its submenu. The result points into the given vector and dies with
// it.
const platform::MenuItem* Find(const std::vector<platform::MenuItem>& items, uint32_t id) {
    for (const platform::MenuItem& item : items) {
        if (item.id == id) return &item;
        if (const platform::MenuItem* inner = Find(item.submenu, id)) return inner;
    }
    return nullptr;
}

// Joins a system, an engine and a window by hand, with no real window behind them. The window's
// own engine pointer is not set here; tests that need an engine set it and clear it again.
class MenuTest : public ::testing::Test {
  protected:
    MenuTest() {
        SystemDataInit(system, nullptr);
        engine.system = &system;
        window.system = &system;
        // The script commands find the window through this global pointer, so the destructor must
        // clear it before the window goes.
        SystemCommandsWindowSet(&window);
        g_tracked = TrackedMenu{};
        platform::MenuTrackerSet(&Tracker);
    }
    ~MenuTest() override {
        platform::MenuTrackerSet(nullptr);
        SystemCommandsWindowSet(nullptr);
        // The hooks are declared after the window and are destroyed before it, so they leave its
        // list here. This runs for tests that added no hook too.
        window.HookRemove(&hookA);
        window.HookRemove(&hookB);
    }
    intptr_t Command(uint32_t id, intptr_t lParam = 0) {
        return window.WindowProcedure(wm::kCommand, id, lParam);
    }
    // Builds the whole menu afresh, so the item shows the state of this moment. The reference
    // points into the member menu and holds until the next call. A missing id fails the test and
    // yields an empty item instead of a null dereference.
    const platform::MenuItem& Item(uint32_t id) {
        menu = window.PopupMenuBuild();
        const platform::MenuItem* item = Find(menu, id);
        EXPECT_NE(item, nullptr) << id;
        static platform::MenuItem none;
        return item ? *item : none;
    }

    test::TempDir dir;
    SystemData system;
    ScriptEngine engine;
    GameWindow window;
    test::MessageBoxRecorder boxes;
    CountingHook hookA, hookB;
    std::vector<platform::MenuItem> menu;
};

TEST_F(MenuTest, SpeedCommandsSetTheSettingAndTheMenuTicksTheRangeTheSpeedFallsIn) {
    struct Case {
        uint32_t id;
        int32_t text;
    } speeds[] = {{menu_id::kSpeedSlow, 60},
                  {menu_id::kSpeedNormal, 30},
                  {menu_id::kSpeedFast, 1},
                  {menu_id::kSpeedNoWait, 0}};
    for (const Case& c : speeds) {
        // A value no command sets, so a command that does nothing cannot pass by luck.
        system.textSpeed = 999;
        EXPECT_EQ(Command(c.id), 0);
        EXPECT_EQ(system.textSpeed.load(), c.text) << c.id;
    }
    struct Effect {
        uint32_t id;
        int32_t speed;
    } effects[] = {
        {menu_id::kEffectFast, 0}, {menu_id::kEffectNormal, 1}, {menu_id::kEffectBest, 2}};
    for (const Effect& e : effects) {
        system.screenEffectSpeed = -1;
        Command(e.id);
        EXPECT_EQ(system.screenEffectSpeed.load(), e.speed) << e.id;
        // Looks at the whole group after each command: the chosen item is ticked and the other two
        // are not.
        for (const Effect& other : effects)
            EXPECT_EQ(Item(other.id).checked, other.id == e.id) << e.id << " " << other.id;
    }
    // Speeds that no item sets still tick the item of their range.
    struct Tick {
        int32_t speed;
        uint32_t ticked;
    } ticks[] = {{45, menu_id::kSpeedNormal}, {5, menu_id::kSpeedFast},
                 {0, menu_id::kSpeedNoWait},  {100, menu_id::kSpeedSlow},
                 {-3, menu_id::kSpeedNoWait}, {10, menu_id::kSpeedNormal},
                 {9, menu_id::kSpeedFast},    {59, menu_id::kSpeedNormal}};
    for (const Tick& t : ticks) {
        system.textSpeed = t.speed;
        for (const Case& c : speeds)
            EXPECT_EQ(Item(c.id).checked, c.id == t.ticked) << t.speed << " item " << c.id;
    }
}

TEST_F(MenuTest, ModeCommandsToggleTheirModeAndEndEveryWaitingHook) {
    ASSERT_TRUE(window.HookAdd(&hookA));
    ASSERT_TRUE(window.HookAdd(&hookB));
    struct Mode {
        uint32_t id;
        std::atomic<bool>* flag;
    } modes[] = {{menu_id::kSkip, &system.skipMode},
                 {menu_id::kAlreadySkip, &system.alreadySkipMode},
                 {menu_id::kAuto, &system.autoMode}};
    // Counts commands, not modes. Switching a mode off ends the waits just as switching it on
    // does, so three modes bring each hook to 6.
    int told = 0;
    for (const Mode& m : modes) {
        Command(m.id);
        ++told;
        EXPECT_TRUE(m.flag->load()) << m.id;
        EXPECT_TRUE(Item(m.id).checked) << m.id;
        Command(m.id);
        ++told;
        EXPECT_FALSE(m.flag->load()) << m.id;
        EXPECT_EQ(hookA.ends.load(), told);
        EXPECT_EQ(hookB.ends.load(), told);
    }
    // The others stay as they were.
    system.skipMode = true;
    Command(menu_id::kAuto);
    EXPECT_TRUE(system.skipMode.load());
    EXPECT_FALSE(system.alreadySkipMode.load());
}

TEST_F(MenuTest, BackToTitleAsksOnlyWhenNotToldToAndGoesBackOnlyOnOk) {
    ASSERT_TRUE(window.HookAdd(&hookA));
    // The recorder answers in place of the player. Cancel comes first, to show that a refused
    // question leaves both the request flag and the waiting hooks untouched.
    boxes.Answer(MbResult::Cancel);
    Command(menu_id::kTitle, 0);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.boxes()[0].caption, "\x8a\x6d\x94\x46");
    EXPECT_EQ(boxes.boxes()[0].buttons, platform::MbButtons::OkCancel);
    EXPECT_FALSE(system.titleRequest.load());
    EXPECT_EQ(hookA.ends.load(), 0);

    boxes.Answer(MbResult::Ok);
    Command(menu_id::kTitle, 0);
    EXPECT_EQ(boxes.count(), 2u);
    EXPECT_TRUE(system.titleRequest.load());
    EXPECT_EQ(hookA.ends.load(), 1);

    // Restart(1) sends the command with lParam 1: nobody is asked.
    system.titleRequest = false;
    // The box count staying at 2 is the proof that no question was put.
    Command(menu_id::kTitle, 1);
    EXPECT_EQ(boxes.count(), 2u);
    EXPECT_TRUE(system.titleRequest.load());
    EXPECT_EQ(hookA.ends.load(), 2);
}

TEST_F(MenuTest, CloseAsksAndOnlyOkStopsTheGame) {
    ASSERT_TRUE(window.HookAdd(&hookA));
    boxes.Answer(MbResult::Cancel);
    // The procedure returns 0 although the player refused, and the game keeps running.
    EXPECT_EQ(window.WindowProcedure(wm::kClose, 0, 0), 0);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.boxes()[0].buttons, platform::MbButtons::OkCancel);
    EXPECT_FALSE(system.stopNow.load());
    EXPECT_EQ(hookA.ends.load(), 0);

    boxes.Answer(MbResult::Ok);
    window.WindowProcedure(wm::kClose, 0, 0);
    EXPECT_TRUE(system.stopNow.load());
    EXPECT_EQ(hookA.ends.load(), 1);
}

TEST_F(MenuTest, MenuItemsGreyWhatIsNotAllowedNow) {
    // Each flag is tested with the other one opposite, so an item tied to the wrong flag would
    // fail.
    system.saveAllowed = false;
    system.loadAllowed = true;
    EXPECT_TRUE(Item(menu_id::kSave).greyed);
    EXPECT_FALSE(Item(menu_id::kLoad).greyed);
    system.saveAllowed = true;
    system.loadAllowed = false;
    EXPECT_FALSE(Item(menu_id::kSave).greyed);
    EXPECT_TRUE(Item(menu_id::kLoad).greyed);

    // No running frame, or one that does not allow skipping: both skips grey.
    EXPECT_TRUE(Item(menu_id::kSkip).greyed);
    // A new frame does not allow skipping, so having a frame is not enough to enable the items.
    engine.frames.push_back(std::make_unique<ScriptFrame>());
    window.engine = &engine;
    EXPECT_TRUE(Item(menu_id::kAlreadySkip).greyed);
    // This is the frame's permission to skip, not system.skipMode, which is the toggle the command
    // flips.
    engine.frames.back()->skipMode = 1;
    EXPECT_FALSE(Item(menu_id::kSkip).greyed);
    EXPECT_FALSE(Item(menu_id::kAlreadySkip).greyed);
    window.engine = nullptr;

    // A busy hook (a movie) greys the screen modes; windowed ticks 40006.
    EXPECT_FALSE(Item(menu_id::kFullScreen).greyed);
    EXPECT_TRUE(Item(menu_id::kWindowMode).checked);
    EXPECT_FALSE(Item(menu_id::kFullScreen).checked);
    // IsBusy is asked while the menu is built, so the two screen mode items grey together as soon
    // as this hook is in the list.
    hookA.busy = true;
    ASSERT_TRUE(window.HookAdd(&hookA));
    EXPECT_TRUE(Item(menu_id::kFullScreen).greyed);
    EXPECT_TRUE(Item(menu_id::kWindowMode).greyed);
    // Alt+Enter is refused while busy.
    EXPECT_EQ(window.WindowProcedure(wm::kSysKeyUp, 0x0D, 0), 0);
    EXPECT_FALSE(window.fullScreen.load());
}

TEST_F(MenuTest, RightClickOpensTheMenuAndRunsWhatWasChosen) {
    // The tracker hands this id back and the window runs it as a command before WindowProcedure
    // returns, so the new speed can be read straight after.
    g_tracked.choose = menu_id::kSpeedFast;
    window.WindowProcedure(wm::kRButtonDown, platform::kMkRButton, platform::MakeLParam(30, 40));
    EXPECT_EQ(g_tracked.shown, 1);
    EXPECT_EQ(system.textSpeed.load(), 1);
    ASSERT_NE(Find(g_tracked.items, menu_id::kSave), nullptr);
    // The save and load submenus hold slots 1..10.
    const platform::MenuItem* save = Find(g_tracked.items, menu_id::kSave);
    ASSERT_EQ(save->submenu.size(), 10u);
    EXPECT_EQ(save->submenu.front().id, menu_id::kSaveSlotBase + 1);
    EXPECT_EQ(save->submenu.back().id, menu_id::kSaveSlotBase + 10);
    // Index 1 is slot 2: the list starts at slot 1, and the text carries the slot number in two
    // digits.
    EXPECT_EQ(save->submenu[1].text, "02: ---------------------------------------- ");
}

TEST_F(MenuTest, SizingKeepsTheGamesAspect) {
    // What the frame adds to the client area in width and height. It is taken off before the
    // aspect is applied and put back afterwards.
    const int32_t fw = 6, fh = 29;
    struct Case {
        // The edge numbers are those of the Windows WM_SIZING message; each rectangle is left,
        // top, right, bottom.
        int32_t edge;
        int32_t in[4];
        // In the last row a client width of 1600 wants 1200 + 29 in height, which puts the top at
        // 500 - 1229 = -729. The top stops at 0, leaving a client height of 471, and the width
        // shrinks to 471 * 640 / 480 = 628.
        int32_t out[4];
    } cases[] = {
        // bottom-right: the height follows the width.
        {8, {100, 100, 100 + 806, 100 + 500}, {100, 100, 906, 100 + 29 + 600}},
        // right edge likewise.
        {2, {0, 0, 6 + 320, 29 + 400}, {0, 0, 326, 29 + 240}},
        // bottom edge: the width follows the height.
        {6, {0, 0, 1000, 29 + 300}, {0, 0, 6 + 400, 329}},
        // top-left: the top follows the width, then the left the height.
        {4, {10, 10, 10 + 6 + 400, 800}, {10, 800 - 29 - 300, 416, 800}},
        // top-right: the top may not go above the screen.
        {5, {0, 50, 6 + 1600, 500}, {0, 0, 6 + 628, 500}},
    };
    for (const Case& c : cases) {
        // The function changes the rectangle in place, so it gets a copy and the table keeps its
        // input.
        int32_t rect[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        SizingRectKeepAspect(c.edge, rect, 640, 480, fw, fh);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(rect[i], c.out[i]) << "edge " << c.edge << " side " << i;
    }
    // Through the window procedure: the client of a dragged corner stays 4:3.
    window.frameWidth = fw;
    window.frameHeight = fh;
    int32_t rect[4] = {0, 0, 6 + 1000, 700};
    // lParam carries the rectangle's address and the result 1 says it was handled. A client width
    // of 1000 gives a height of 750, and 1000 * 3 equals 750 * 4.
    EXPECT_EQ(window.WindowProcedure(wm::kSizing, 8, reinterpret_cast<intptr_t>(rect)), 1);
    EXPECT_EQ((rect[2] - rect[0] - fw) * 3, (rect[3] - rect[1] - fh) * 4);
    // A game without a height changes nothing (no division by zero).
    int32_t keep[4] = {1, 2, 3, 4};
    SizingRectKeepAspect(8, keep, 640, 0, fw, fh);
    // The bottom is the side that edge 8 moves, so it is the one compared.
    EXPECT_EQ(keep[3], 4);
}

TEST_F(MenuTest, LoadAsksThenRequestsTheSlotAndEndsTheWait) {
    ASSERT_TRUE(window.HookAdd(&hookA));
    boxes.Answer(MbResult::Cancel);
    // The slot number travels inside the id, as the distance from the base: 4 here.
    Command(menu_id::kLoadSlotBase + 4);
    EXPECT_FALSE(system.loadRequest.load());
    boxes.Answer(MbResult::Ok);
    Command(menu_id::kLoadSlotBase + 4);
    EXPECT_TRUE(system.loadRequest.load());
    // The command leaves a request and a slot number behind; ending the hook's wait lets the game
    // thread come round to them.
    EXPECT_EQ(system.loadSlot.load(), 4);
    EXPECT_EQ(hookA.ends.load(), 1);
}

TEST_F(MenuTest, SaveIsGatedAsksAndAlwaysLetsTheGameThreadGoOn) {
    // The window needs an engine for this test, because the save writes that engine's state.
    window.engine = &engine;
    system.saveAllowed = false;
    Command(menu_id::kSaveSlotBase + 2);
    EXPECT_EQ(boxes.count(), 0u);  // not allowed: nothing at all

    system.saveAllowed = true;
    boxes.Answer(MbResult::Cancel);
    Command(menu_id::kSaveSlotBase + 2);
    EXPECT_EQ(boxes.count(), 1u);
    EXPECT_FALSE(SaveDataExists(system, 2, nullptr));
    // A hold left behind would keep the game thread standing, so it is checked after the refused
    // save and again after the written one.
    EXPECT_FALSE(engine.holdRequested.load());

    // The window's title at the time of saving becomes the slot's comment.
    window.title = "The window's title";
    boxes.Answer(MbResult::Ok);
    Command(menu_id::kSaveSlotBase + 2);
    EXPECT_FALSE(engine.holdRequested.load());
    ASSERT_TRUE(SaveDataExists(system, 2, nullptr));
    std::string comment;
    ASSERT_TRUE(SaveDataCommentGet(system, 2, 256, &comment));
    EXPECT_EQ(comment, "The window's title");
    window.engine = nullptr;
}

TEST_F(MenuTest, SlotItemsShowDateAndCommentOfRealSlotFilesAndGreyEmptyLoads) {
    // These files are written without the menu, so the refresh below has to discover them on disk.
    ASSERT_TRUE(SaveDataWriteSlotComment(3, engine, "At the station"));
    std::string longComment(300, 'x');
    longComment[253] = '\x82';  // a two-byte character across the cut
    longComment[254] = '\xa0';
    ASSERT_TRUE(SaveDataWriteSlotComment(5, engine, longComment.c_str()));

    // True means that at least one item changed. The popups below are built from these items, slot
    // n at index n - 1.
    EXPECT_TRUE(SaveMenuItemsRefresh(window.saveItems, system));
    std::vector<platform::MenuItem> save = window.SlotPopupBuild(true);
    std::vector<platform::MenuItem> load = window.SlotPopupBuild(false);
    ASSERT_EQ(save.size(), 10u);
    uint64_t lastWrite = 0;
    // The expected text is made from the file's own write time, so the test does not depend on
    // when it runs.
    ASSERT_TRUE(SaveDataExists(system, 3, &lastWrite));
    EXPECT_EQ(save[2].text, SaveMenuDateText(3, lastWrite) + "At the station");
    EXPECT_EQ(save[2].text.substr(0, 5), "03:[ ");
    EXPECT_EQ(load[2].text, save[2].text);
    EXPECT_FALSE(load[2].greyed);
    EXPECT_EQ(load[0].text, "01: ---------------------------------------- ");
    // An empty slot cannot be loaded but can still be saved to, so the same slot is greyed in one
    // list and not in the other.
    EXPECT_TRUE(load[0].greyed);
    EXPECT_FALSE(save[0].greyed);
    // A long comment is cut to the item's size, never inside a character.
    EXPECT_LE(save[4].text.size(), kSlotItemCapacity);
    // A last byte of 0x82 would be half a character; an 'x' shows that the cut left none behind.
    EXPECT_EQ(save[4].text.back(), 'x');

    // Nothing changed: nothing is read again.  A deleted slot goes back to
    // the dashes.
    EXPECT_FALSE(SaveMenuItemsRefresh(window.saveItems, system));
    // The refresh must notice a file that has gone, not just one that is new or newer.
    ASSERT_TRUE(SaveDataSlotDelete(system, 3));
    EXPECT_TRUE(SaveMenuItemsRefresh(window.saveItems, system));
    EXPECT_EQ(window.SlotPopupBuild(false)[2].text,
              "03: ---------------------------------------- ");
    EXPECT_TRUE(window.SlotPopupBuild(false)[2].greyed);
}

TEST(SaveMenuTextTest, DateTextFormatsLocalTimeAndFallsBackOutsideDosDates) {
    // 2026-03-04 05:06:59 as 100 ns units since 1601.
    const uint64_t seconds1970 = 1772600819;  // 2026-03-04T05:06:59
    // 11644473600 is the number of seconds from 1601 to 1970, and a second holds ten million units
    // of 100 ns.
    const uint64_t units = (seconds1970 + 11644473600ull) * 10000000ull;
    // The 59 seconds are dropped, not rounded up to 05:07.
    EXPECT_EQ(SaveMenuDateText(7, units), "07:[ 2026/03/04 05:06 ]    ");
    // Zero is the year 1601. DOS dates begin in 1980, so this and the 1979 value below leave just
    // the slot number.
    EXPECT_EQ(SaveMenuDateText(1, 0), "01: ");
    const uint64_t y1979 = (283996800ull + 11644473600ull) * 10000000ull;  // 1979-01-01
    EXPECT_EQ(SaveMenuDateText(10, y1979), "10: ");
    EXPECT_EQ(SaveMenuEmptyText(10), "10: ---------------------------------------- ");
}

TEST(FontMenuTest, OffersTheFirstThousandFamiliesCountingThoseStartingWithAt) {
    std::vector<std::string> families;
    // Odd numbers get the leading "@". Of the first 1000 names 500 are left, and Face1000,
    // Face1002 and Face1004 lie past the limit.
    for (int i = 0; i < 1005; ++i)
        families.push_back((i % 2 ? "@Face" : "Face") + std::to_string(i));
    std::vector<FontMenuFace> faces = FontMenuFaces(families);
    ASSERT_EQ(faces.size(), 500u);
    EXPECT_EQ(faces.front().id, menu_id::kFontBase);
    EXPECT_EQ(faces.front().face, "Face0");
    // An id is the base plus the position in the full list, skipped names included, so the ids
    // offered have gaps and Face2 gets base + 2.
    EXPECT_EQ(faces[1].id, menu_id::kFontBase + 2);
    EXPECT_EQ(faces.back().id, menu_id::kFontBase + 998);
    EXPECT_EQ(faces.back().face, "Face998");
}

TEST_F(MenuTest, FontPopupPutsTheChosenFaceIntoEverySlot) {
    window.fontFaces = FontMenuFaces({"@Vertical", "IPAGothic", "IPAMincho"});
    // "@Vertical" is not offered but takes position 0, so IPAMincho is base + 2 although it is the
    // second item shown.
    g_tracked.choose = menu_id::kFontBase + 2;
    // The font slots are shared by the whole process, so they are put back at the end for the
    // tests that follow.
    const auto before = FontSlotRecordsGet();
    EXPECT_EQ(window.WindowProcedure(pm::kFontPopup, 0, platform::MakeLParam(5, 6)), 0);
    ASSERT_EQ(g_tracked.items.size(), 2u);
    EXPECT_EQ(g_tracked.items[0].text, "IPAGothic");
    for (const FontSlot& slot : FontSlotTable())
        EXPECT_STREQ(slot.font.faceName.data(), "IPAMincho");
    FontSlotRecordsApply(before);
}

TEST_F(MenuTest, PopMenuCommandsOpenTheirPopupAtThePointOrRightAligned) {
    // Runs a script command by name with integer arguments, as a script would. The engine is a
    // fresh one, since these commands reach the window through the global pointer the fixture set.
    auto call = [](const char* name, std::vector<int32_t> ints) {
        ScriptEngine e;
        ScriptArguments args;
        for (size_t i = 0; i < ints.size(); ++i) {
            args.items[i].kind = ScriptArgumentKind::kInteger;
            // The cell points into the by-value vector, which lives until the handler has
            // returned.
            args.items[i].cell = &ints[i];
        }
        for (const CommandBinding& b : SystemCommands())
            if (std::string(b.name) == name)
                return b.handler(e, static_cast<int>(ints.size()), args);
        ADD_FAILURE() << name;
        return std::unique_ptr<Value>();
    };
    // The form without arguments opens at the client's right edge, so this width comes back as x.
    window.clientWidth = 800;
    call("SavePopMenu", {12, 34});
    EXPECT_EQ(g_tracked.shown, 1);
    EXPECT_EQ(g_tracked.x, 12);
    EXPECT_EQ(g_tracked.y, 34);
    EXPECT_FALSE(g_tracked.rightAlign);
    EXPECT_EQ(g_tracked.items.front().id, menu_id::kSaveSlotBase + 1);
    call("LoadPopMenu", {});
    EXPECT_EQ(g_tracked.shown, 2);
    EXPECT_TRUE(g_tracked.rightAlign);
    EXPECT_EQ(g_tracked.x, 800);
    EXPECT_EQ(g_tracked.y, 0);
    EXPECT_EQ(g_tracked.items.front().id, menu_id::kLoadSlotBase + 1);
    EXPECT_TRUE(g_tracked.items.front().greyed);  // no slot file
    // Only (x, y) and () are forms of these commands: other counts open nothing.
    for (const char* name : {"SavePopMenu", "LoadPopMenu", "FontPopMenu"}) {
        call(name, {5});
        call(name, {1, 2, 3});
    }
    // Six calls with one or three arguments have left the count where it was.
    EXPECT_EQ(g_tracked.shown, 2);
}

// A save chosen from the popup a script opened: the game thread waits inside
// that command for the popup, so the save must not wait for it to reach its
// next statement.
TEST_F(MenuTest, ASaveChosenFromTheScriptsPopupIsWritten) {
    window.engine = &engine;
    system.saveAllowed = true;
    window.title = "From the popup";
    engine.parked = false;  // inside the SavePopMenu statement
    // The choice is carried out inside the handler called below, on this same thread. No other
    // thread is there to set parked, so a save that waited for it would not get done.
    g_tracked.choose = menu_id::kSaveSlotBase + 6;
    boxes.Answer(MbResult::Ok);
    ScriptArguments none;
    for (const CommandBinding& b : SystemCommands())
        if (std::string(b.name) == "SavePopMenu") b.handler(engine, 0, none);
    EXPECT_EQ(g_tracked.shown, 1);
    ASSERT_TRUE(SaveDataExists(system, 6, nullptr));
    std::string comment;
    ASSERT_TRUE(SaveDataCommentGet(system, 6, 256, &comment));
    EXPECT_EQ(comment, "From the popup");
    // The statement goes on, no longer counted as standing still.
    EXPECT_FALSE(engine.holdRequested.load());
    // The save may count the statement as parked while it writes, but the mark must be gone before
    // the script runs on.
    EXPECT_FALSE(engine.parked.load());
    window.engine = nullptr;
}

// On a real window of the offscreen platform: keys and the pointer timer.
TEST_F(MenuTest, AltEnterTogglesFullScreenEscAsksToCloseAndThePointerHidesOnItsTimer) {
    ASSERT_TRUE(platform::WindowSystemInit(0, nullptr));
    window.watchPollMs = 20;
    ASSERT_TRUE(window.Create());
    // 0x0D is Enter's key code; a system key message means that Alt is held.
    window.WindowProcedure(wm::kSysKeyUp, 0x0D, 0);
    EXPECT_TRUE(window.fullScreen.load());
    window.WindowProcedure(wm::kSysKeyUp, 0x0D, 0);
    EXPECT_FALSE(window.fullScreen.load());

    boxes.Answer(MbResult::Cancel);
    window.WindowProcedure(wm::kKeyDown, 0x1B, 1);
    // The question may come up from the message loop and not within the call, so the loop is
    // pumped until it appears, at most 200 times.
    for (int i = 0; i < 200 && boxes.count() == 0; ++i) platform::WindowLoopPump(10);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_FALSE(system.stopNow.load());

    // Long enough that the real timer never fires while the test runs; the
    // test delivers its WM_TIMER itself.
    system.cursorAutoHide = 600000;
    window.WindowProcedure(wm::kMouseMove, 0, platform::MakeLParam(1, 1));
    // A move arms the timer with the configured delay.
    EXPECT_EQ(window.cursorHideArmedMs.load(), 600000u);
    EXPECT_EQ(window.WindowProcedure(wm::kTimer, kCursorHideTimer, 0), 0);
    // The timer is spent after one firing; without a new move nothing is armed.
    EXPECT_EQ(window.cursorHideArmedMs.load(), 0u);
    // The pointer's state changes while the loop runs, so it is pumped here and again after the
    // move that brings the pointer back.
    for (int i = 0; i < 200 && !window.cursorHidden.load(); ++i) platform::WindowLoopPump(10);
    EXPECT_TRUE(window.cursorHidden.load());
    window.WindowProcedure(wm::kMouseMove, 0, platform::MakeLParam(2, 2));
    for (int i = 0; i < 200 && window.cursorHidden.load(); ++i) platform::WindowLoopPump(10);
    EXPECT_FALSE(window.cursorHidden.load());
    EXPECT_EQ(window.cursorHideArmedMs.load(), 600000u);

    // Destroying the window must also end its watcher.
    window.Destroy();
    EXPECT_FALSE(window.watcher.running);
}

}  // namespace
}  // namespace vexa

namespace vexa {
namespace {

// While automatic mode runs, a left click on the auto-mode-execute area
// (placed relative to the current text window) stops it and goes no further;
// anywhere else, or with the area off or the window hidden, the click is an
// ordinary click.
TEST_F(MenuTest, AClickOnTheAutoModeExecuteAreaStopsAutomaticMode) {
    GraphicLayerList list;
    GraphicLayer* text = list.Create(10);
    text->MoveTo(24, 382);
    // The list is local to this test while the engine outlives it, so the pointer is cleared at
    // the end.
    LayerListStateOf(engine).layerList = &list;
    MessageStateOf(engine).textWindowLayerNumber = 10;
    window.gameWidth = 640;
    window.gameHeight = 480;
    // With client and game the same size, click coordinates need no scaling.
    window.clientWidth = 640;
    window.clientHeight = 480;
    window.engine = &engine;
    // A reference into the engine's own state, so what each row writes is what the window reads.
    AreaDefinition& area = InputAreaStateOf(engine).areas[kAreaAutoModeExecute];
    struct Row {
        const char* what;
        int32_t x, y;
        bool areaOn, windowShown;
        // The text window stands at (24, 382) and the area spans 10 to 50 by 5 to 25 within it,
        // which makes 34 to 74 by 387 to 407 for the click. Both ends belong to it: x = 74 stops
        // the mode and x = 75 does not.
        bool stops;
    } rows[] = {
        {"inside", 24 + 30, 382 + 10, true, true, true},
        {"on the top-left edge", 24 + 10, 382 + 5, true, true, true},
        {"on the bottom-right edge", 24 + 50, 382 + 25, true, true, true},
        {"past the right edge", 24 + 51, 382 + 10, true, true, false},
        {"in the area's own coordinates, not the window's", 30, 10, true, true, false},
        {"area off", 24 + 30, 382 + 10, false, true, false},
        {"text window hidden", 24 + 30, 382 + 10, true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        area = AreaDefinition{};
        area.enabled = row.areaOn ? 1 : 0;
        area.layer = 10;
        area.left = 10, area.top = 5, area.right = 50, area.bottom = 25;
        text->visible = row.windowShown ? 1 : 0;
        // Set again for each row, because a row that stops the mode leaves it off.
        system.autoMode = true;
        const intptr_t result = window.WindowProcedure(
            wm::kLButtonDown, 1, static_cast<intptr_t>(platform::MakeLParam(row.x, row.y)));
        EXPECT_EQ(system.autoMode.load(), !row.stops);
        // A swallowed click returns 0. For an ordinary click the result is left open.
        if (row.stops) {
            EXPECT_EQ(result, 0);
        }
    }
    // With automatic mode off the area is not looked at.
    area.enabled = 1;
    text->visible = 1;
    system.autoMode = false;
    // The click would hit the area, and it must not switch the mode on.
    window.WindowProcedure(wm::kLButtonDown, 1,
                           static_cast<intptr_t>(platform::MakeLParam(24 + 30, 382 + 10)));
    EXPECT_FALSE(system.autoMode.load());
    window.engine = nullptr;
    LayerListStateOf(engine).layerList = nullptr;
}

}  // namespace
}  // namespace vexa
