// classSelecter: items, focus, keyboard walks, sequences, clicks, hover,
// time-outs, aborts, and the hand-off between the window thread and the
// waiting game thread.
#include "message/selecter.h"

#include "message/message_fixture.h"

namespace vexa::test {
namespace {

struct SoundLog {
    std::mutex lock;
    std::vector<std::pair<char, SoundSlot*>> calls;
};
SoundLog* gSounds = nullptr;

class SelecterTest : public MessageTest {
  protected:
    SelecterTest() {
        gSounds = &sounds;
        SelecterSoundHooks& hooks = SelecterSoundHooksGlobal();
        hooks.play = [](SoundSlot* s) { Log('p', s); };
        hooks.stop = [](SoundSlot* s) { Log('s', s); };
        hooks.playCopy = [](SoundSlot* s) { Log('c', s); };
    }
    ~SelecterTest() override {
        SelecterSoundHooksGlobal() = SelecterSoundHooks{};
        gSounds = nullptr;
    }
    static void Log(char what, SoundSlot* s) {
        std::lock_guard<std::mutex> hold(gSounds->lock);
        gSounds->calls.push_back({what, s});
    }
    // A fake sound slot address for the logs (never dereferenced).
    static SoundSlot* Slot(uintptr_t n) { return reinterpret_cast<SoundSlot*>(n * 16); }

    SelectItem* Rect(classSelecter& s, int32_t id, int32_t l, int32_t t, int32_t r, int32_t b) {
        SelectItem* item = s.ItemAdd(id);
        SelectItemRectSet(*item, l, t, r, b);
        return item;
    }
    // Waits on the game thread's side while `input` runs on another thread
    // (the window thread) once the wait has joined the hooks.
    int32_t WaitWith(classSelecter& s, std::function<void()> input,
                     uint32_t timeout = platform::kInfinite) {
        // Should the wait never join, it is abandoned: the test fails
        // instead of waiting for ever.
        std::thread windowThread([&] {
            if (WaitForHook()) {
                input();
            } else {
                ADD_FAILURE() << "the wait never joined the hooks";
                system->stopNow = true;
            }
        });
        const int32_t id = s.Wait(timeout);
        windowThread.join();
        return id;
    }
    SoundLog sounds;
};

TEST_F(SelecterTest, AnEmptyWaitReturnsAtOnceWithoutJoining) {
    classSelecter s(system.get());
    EXPECT_EQ(s.WaitInfinite(), -1);
    EXPECT_EQ(window.hookAdds, 0);
}

TEST_F(SelecterTest, ItemsStayInIdOrderAfterEqualIds) {
    classSelecter s(system.get());
    SelectItem* a = s.ItemAdd(5);
    SelectItem* b = s.ItemAdd(2);
    SelectItem* c = s.ItemAdd(5);
    ASSERT_EQ(s.Items().size(), 3u);
    EXPECT_EQ(s.Items()[0].get(), b);
    EXPECT_EQ(s.Items()[1].get(), a);
    EXPECT_EQ(s.Items()[2].get(), c);
    EXPECT_EQ(s.ItemFind(5), a);
    EXPECT_TRUE(s.ItemRemove(5));
    EXPECT_EQ(s.ItemFind(5), c);
    EXPECT_TRUE(s.ItemRemove(42));
}

TEST_F(SelecterTest, PointerOverADecideOnHoverItemDecidesAtOnce) {
    classSelecter s(system.get());
    Rect(s, 3, 0, 0, 100, 100)->decideOnHover = 1;
    window.cursorX = 50;
    window.cursorY = 50;
    EXPECT_EQ(s.WaitInfinite(), 3);
    EXPECT_NE(s.decided, nullptr);  // a decision, not a time-out
    EXPECT_EQ(window.hookAdds, 0);
}

TEST_F(SelecterTest, ClickOnADisabledRectanglePlaysItsSoundAndDecidesNothing) {
    classSelecter s(system.get());
    SelectItem* enabled = Rect(s, 1, 0, 0, 50, 50);
    SelectItem* off = Rect(s, 2, 100, 100, 150, 150);
    off->disabled = 1;
    off->disabledSound = Slot(7);
    s.focused = enabled;
    const int32_t id = WaitWith(
        s, [&] { window.Click(120, 120); }, 300);
    EXPECT_EQ(s.waitResult, kWaitTimedOut);
    EXPECT_EQ(id, 1);  // the focus stayed where it was
    EXPECT_EQ(s.decided, nullptr);
    std::lock_guard<std::mutex> hold(sounds.lock);
    ASSERT_FALSE(sounds.calls.empty());
    EXPECT_EQ(sounds.calls.back(), std::make_pair('c', Slot(7)));
}

TEST_F(SelecterTest, ArrowKeysWalkRectanglesWithoutWrapping) {
    classSelecter s(system.get());
    SelectItem* first = Rect(s, 1, 0, 0, 10, 10);
    first->decideWhenReachedPrev = 1;
    SelectItem* skipped = Rect(s, 2, 20, 0, 30, 10);
    skipped->skipped = 1;
    SelectItem* third = Rect(s, 3, 40, 0, 50, 10);
    SelectItem* fourth = Rect(s, 4, 60, 0, 70, 10);
    s.focused = third;
    // Down passes over the skipped item; at the end nothing changes.
    s.OnMessage(nullptr, platform::wm::kKeyDown, 40, 0);
    EXPECT_EQ(s.focused, fourth);
    s.OnMessage(nullptr, platform::wm::kKeyDown, 40, 0);
    EXPECT_EQ(s.focused, fourth);
    EXPECT_EQ(s.decided, nullptr);
    // Up twice: to the third, then over the skipped one to the first, which
    // decides when reached by the previous keys.
    s.OnMessage(nullptr, platform::wm::kKeyDown, 38, 0);
    EXPECT_EQ(s.focused, third);
    EXPECT_EQ(s.decided, nullptr);
    s.OnMessage(nullptr, platform::wm::kKeyDown, 38, 0);
    EXPECT_EQ(s.focused, first);
    EXPECT_EQ(s.decided, first);
}

TEST_F(SelecterTest, DecideKeyRepeatsAndKeyItemsRepeatOnlyWhenAllowed) {
    classSelecter s(system.get());
    SelectItem* rect = Rect(s, 1, 0, 0, 10, 10);
    SelectItem* once = s.ItemAdd(2);
    SelectItemKeyAssign(*once, 'X');
    SelectItem* repeating = s.ItemAdd(3);
    SelectItemKeyAssignEx(*repeating, 'Y', 1);
    s.focused = rect;
    const uint32_t repeat = 1u << 30;
    s.OnMessage(nullptr, platform::wm::kKeyDown, 0x0D, repeat);
    EXPECT_EQ(s.decided, nullptr);
    s.OnMessage(nullptr, platform::wm::kKeyDown, 'X', repeat);
    EXPECT_EQ(s.decided, nullptr);
    s.OnMessage(nullptr, platform::wm::kKeyDown, 'Y', repeat);
    EXPECT_EQ(s.decided, repeating);
    s.decided = nullptr;
    s.focused = rect;
    s.OnMessage(nullptr, platform::wm::kKeyDown, 0x0D, 0);
    EXPECT_EQ(s.decided, rect);
}

TEST_F(SelecterTest, KeySequenceDecidesOnItsLastKey) {
    classSelecter s(system.get());
    SelectItem* seq = s.ItemAdd(9);
    std::array<uint32_t, 16> codes{};
    codes[0] = 'A';
    codes[1] = 'B';
    codes[2] = 'C';
    SelectItemKeySequenceSet(*seq, codes);
    EXPECT_EQ(seq->sequence[0], uint32_t{'C'});
    EXPECT_EQ(seq->sequence[2], uint32_t{'A'});
    for (uint32_t key : {'Q', 'A', 'B'}) s.OnMessage(nullptr, platform::wm::kKeyDown, key, 0);
    EXPECT_EQ(s.decided, nullptr);
    s.OnMessage(nullptr, platform::wm::kKeyDown, 'B',
                1u << 30);  // a repeat leaves the history alone
    s.OnMessage(nullptr, platform::wm::kKeyDown, 'C', 0);
    EXPECT_EQ(s.decided, seq);

    // A sequence without a key never decides.
    classSelecter empty(system.get());
    SelectItem* none = empty.ItemAdd(1);
    SelectItemKeySequenceSet(*none, std::array<uint32_t, 16>{});
    empty.OnMessage(nullptr, platform::wm::kKeyDown, 'Z', 0);
    EXPECT_EQ(empty.decided, nullptr);
}

TEST_F(SelecterTest, OverlappingRectanglesPreferTheLaterUnlessHoverDecides) {
    classSelecter s(system.get());
    SelectItem* a = Rect(s, 1, 0, 0, 100, 100);
    SelectItem* b = Rect(s, 2, 50, 50, 150, 150);
    EXPECT_EQ(s.HitTest(60, 60), b);
    a->decideOnHover = 1;
    EXPECT_EQ(s.HitTest(60, 60), a);
    EXPECT_EQ(s.HitTest(100, 100), a);  // bounds are inclusive
    EXPECT_EQ(s.HitTest(151, 151), nullptr);
}

TEST_F(SelecterTest, MouseAndWheelItems) {
    classSelecter s(system.get());
    SelectItem* up = s.ItemAdd(4);
    SelectItemMouseSet(*up, 4);
    SelectItem* down = s.ItemAdd(5);
    SelectItemMouseSet(*down, 5);
    SelectItem* right = s.ItemAdd(6);
    SelectItemMouseSet(*right, 2);
    s.OnMessage(nullptr, platform::wm::kMouseWheel,
                static_cast<uint32_t>(static_cast<uint16_t>(-120)) << 16, 0);
    EXPECT_EQ(s.decided, down);
    s.OnMessage(nullptr, platform::wm::kMouseWheel, 120u << 16, 0);
    EXPECT_EQ(s.decided, up);
    s.OnMessage(nullptr, platform::wm::kRButtonDown, 2, 0);
    EXPECT_EQ(s.decided, right);
    EXPECT_EQ(s.decidingMessage, platform::wm::kRButtonDown);
}

TEST_F(SelecterTest, TimeOutReturnsTheFocusedItemAndSaysSo) {
    classSelecter s(system.get());
    s.focused = Rect(s, 8, 0, 0, 10, 10);
    EXPECT_EQ(s.Wait(50), 8);
    EXPECT_EQ(s.waitResult, kWaitTimedOut);
    EXPECT_EQ(s.decided, nullptr);
    EXPECT_EQ(window.HookCount(), 0u);
}

TEST_F(SelecterTest, RequestsAbandonTheWaitEvenWithoutAMessage) {
    for (std::atomic<bool>* request :
         {&system->loadRequest, &system->titleRequest, &system->quitRequest, &system->stopNow}) {
        *request = false;
        classSelecter s(system.get());
        s.focused = Rect(s, 1, 0, 0, 10, 10);
        std::thread later([&] {
            WaitForHook();
            *request = true;
        });
        EXPECT_EQ(s.WaitInfinite(), -1);
        later.join();
        EXPECT_EQ(s.aborted, 1);
        EXPECT_EQ(s.decided, nullptr);
        *request = false;
    }
}

TEST_F(SelecterTest, WindowDestroyMessageAbandonsTheWait) {
    classSelecter s(system.get());
    Rect(s, 1, 0, 0, 10, 10);
    const int32_t id = WaitWith(s, [&] { window.Send(platform::wm::kDestroy); });
    EXPECT_EQ(id, -1);
    EXPECT_EQ(s.aborted, 1);
}

TEST_F(SelecterTest, AFullHookListNeitherHangsNorLosesInput) {
    window.refuseHooks = true;
    classSelecter s(system.get());
    Rect(s, 1, -1000, -1000, 10000, 10000);
    std::thread windowThread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        window.refuseHooks = false;  // another hook left
        if (WaitForHook()) {
            window.Click(5, 5);
        } else {
            ADD_FAILURE() << "the wait never joined the hooks";
            system->stopNow = true;
        }
    });
    EXPECT_EQ(s.WaitInfinite(), 1);
    windowThread.join();
    EXPECT_NE(s.decided, nullptr);
}

TEST_F(SelecterTest, MessagesAfterTheOutcomeLeaveItAlone) {
    // The Skip key: the window hands message 2 to the hooks (the wait is
    // abandoned) and then still the key-down itself.  The key must not
    // give the abandoned wait a focus that a caller could take for a choice.
    {
        classSelecter s(system.get());
        Rect(s, 1, 0, 0, 10, 10);
        Rect(s, 2, 20, 0, 30, 10);
        const int32_t id = WaitWith(s, [&] {
            window.SendAll({{platform::wm::kDestroy, 0, 0}, {platform::wm::kKeyDown, 40, 0}});
        });
        EXPECT_EQ(id, -1);
        EXPECT_EQ(s.aborted, 1);
        EXPECT_EQ(s.focused, nullptr);
    }
    // A decision followed at once by a move onto another item keeps the decision.
    {
        classSelecter s(system.get());
        SelectItem* a = Rect(s, 1, 0, 0, 10, 10);
        Rect(s, 2, 20, 0, 30, 10);
        const int32_t id = WaitWith(s, [&] {
            window.Press(InputKind::Left);
            window.SendAll({{platform::wm::kLButtonDown, 1, (5u << 16) | 5u},
                            {platform::wm::kMouseMove, 0, (5u << 16) | 25u}});
        });
        EXPECT_EQ(id, 1);
        EXPECT_EQ(s.decided, a);
        EXPECT_EQ(s.focused, a);
    }
}

TEST_F(SelecterTest, FocusSwitchesSpritesAndPlaysFocusSounds) {
    GraphicLayer* layer = Layer(11);
    auto make = [&] {
        auto sprite = std::make_unique<Sprite>();
        sprite->width = sprite->height = 4;
        return layer->SpriteAdd(std::move(sprite));
    };
    classSelecter s(system.get());
    SelectItem* a = Rect(s, 1, 0, 0, 10, 10);
    a->normalSprite = make();
    a->focusedSprite = make();
    a->focusSound = Slot(1);
    SelectItem* companion = s.ItemAdd(1);
    companion->kind = kSelectCompanion;
    companion->focusedSprite = make();
    SelectItem* b = Rect(s, 2, 20, 0, 30, 10);
    b->normalSprite = make();
    b->disabled = 1;
    b->disabledSprite = make();
    s.focused = a;
    s.FocusRefresh();
    EXPECT_EQ(a->state, 2);
    EXPECT_FALSE(a->normalSprite->visible);
    EXPECT_TRUE(a->focusedSprite->visible);
    EXPECT_TRUE(companion->focusedSprite->visible);  // mirrors the item before it
    EXPECT_EQ(b->state, 4);
    EXPECT_TRUE(b->disabledSprite->visible);
    EXPECT_FALSE(b->normalSprite->visible);
    {
        std::lock_guard<std::mutex> hold(sounds.lock);
        EXPECT_EQ(sounds.calls.back(), std::make_pair('c', Slot(1)));
    }
    // The pointer moving over a disabled item while nothing is focused changes nothing.
    s.focused = nullptr;
    s.FocusRefresh();
    s.OnMessage(nullptr, platform::wm::kMouseMove, 0, (5u << 16) | 25u);
    EXPECT_EQ(s.focused, nullptr);
    s.OnMessage(nullptr, platform::wm::kMouseMove, 0, (5u << 16) | 5u);
    EXPECT_EQ(s.focused, a);
}

}  // namespace
TEST_F(SelecterTest, HoverButtonsLightUnderThePointerAndRestWithTheirThirdPicture) {
    GraphicLayer* layer = Layer(11);
    auto make = [&] {
        auto sprite = std::make_unique<Sprite>();
        sprite->width = sprite->height = 4;
        return layer->SpriteAdd(std::move(sprite));
    };
    classSelecter s(system.get());
    SelectItem* rect = Rect(s, 1, 0, 0, 10, 10);
    SelectItem* hover = Rect(s, 2, 100, 100, 110, 110);
    hover->kind = kSelectHover;
    hover->normalSprite = make();
    hover->focusedSprite = make();
    hover->disabledSprite = make();
    hover->disabledSprite->visible = 1;  // shown before the selecter took over
    hover->focusSound = Slot(7);
    auto expectPictures = [&](bool normal, bool focusedPicture, int32_t state) {
        EXPECT_EQ(hover->normalSprite->visible != 0, normal);
        EXPECT_EQ(hover->focusedSprite->visible != 0, focusedPicture);
        // The third picture stands beside the normal one at rest only.
        EXPECT_EQ(hover->disabledSprite->visible != 0, state == 1);
        EXPECT_EQ(hover->state, state);
    };

    system->SelectIsCenterIndicateOn = false;
    window.cursorX = window.cursorY = 500;
    s.HoverUpdate(500, 500);
    expectPictures(true, false, 1);
    const int presentsAtRest = window.presents.load();
    s.HoverUpdate(501, 501);  // still outside: nothing changes, nothing is drawn
    EXPECT_EQ(window.presents.load(), presentsAtRest);

    window.cursorX = window.cursorY = 105;  // the hover step reads the real pointer
    s.OnMessage(nullptr, platform::wm::kMouseMove, 0, platform::MakeLParam(105, 105));
    expectPictures(false, true, 2);
    EXPECT_EQ(s.focused, nullptr);  // a hover button never takes the focus
    EXPECT_EQ(s.decided, nullptr);
    {
        std::lock_guard<std::mutex> hold(sounds.lock);
        ASSERT_FALSE(sounds.calls.empty());
        EXPECT_EQ(sounds.calls.back(), std::make_pair('p', Slot(7)));
    }

    // Showing the third picture again leaves its animation where it stood
    // (a restart would put this mode-4 animation back to its first frame).
    hover->disabledSprite->animationMode = 4;
    hover->disabledSprite->frameIndex = 3;
    window.cursorX = window.cursorY = 500;
    const int presentsLit = window.presents.load();
    s.OnMessage(nullptr, platform::wm::kMouseMove, 0, platform::MakeLParam(500, 500));
    expectPictures(true, false, 1);
    EXPECT_EQ(hover->disabledSprite->frameIndex, 3);
    EXPECT_GT(window.presents.load(), presentsLit);

    // With the centre indication on, the keyboard focus lights the hover
    // button under the focused rectangle even though the pointer is elsewhere.
    system->SelectIsCenterIndicateOn = true;
    SelectItemRectSet(*hover, 0, 0, 10, 10);
    hover->kind = kSelectHover;
    s.OnMessage(nullptr, platform::wm::kKeyDown, 40, 0);
    EXPECT_EQ(s.focused, rect);
    expectPictures(false, true, 2);
}

}  // namespace vexa::test
