// The game window's procedure fed with message records as the window thread
// would: input counters, held keys, the wheel, the Skip key, the hooks and
// their lock, the confirmation boxes, and where the picture lands.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/class_window.h"
#include "core/frame_thread.h"
#include "core/key_list.h"
#include "core/system_data.h"
#include "platform/window.h"
#include "support/message_box_recorder.h"

namespace vexa {
namespace {

namespace wm = platform::wm;

// Keeps the messages in order of arrival, so a test can check both how many came and which came
// first.
class RecordingHook : public classWindowMessageHook {
  public:
    void OnMessage(classWindow*, uint32_t message, uintptr_t, intptr_t) override {
        messages.push_back(message);
    }
    std::vector<uint32_t> messages;
};

struct WindowFixture : ::testing::Test {
    // No window is created: the procedure is called directly on the test's own thread. The key put
    // in WindowErase is the one counted as Cancel.
    WindowFixture() {
        SystemDataInit(data, nullptr);
        KeyListSet2(data.Decide, vk::kReturn, vk::kSpace);
        KeyListSet1(data.WindowErase, 0x1B);
        KeyListSet1(data.Skip, 0x53);  // 'S'
        window.system = &data;
        window.frame = &frame;
    }
    intptr_t Send(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) {
        return window.WindowProcedure(message, wParam, lParam);
    }
    void KeyPress(uint32_t key, bool repeat = false) {
        // Bit 30 of lParam says that the key was already down, which marks an auto-repeat.
        Send(wm::kKeyDown, key, repeat ? (1 << 30) : 0);
    }
    SystemData data;
    FrameThread frame;
    classWindow window;
};

TEST_F(WindowFixture, HeldKeysAndButtonsCountOnePressUntilReleased) {
    struct Case {
        uint32_t down, up;
        bool key;
        uintptr_t code;
        InputCounter counter;
    };
    const Case cases[] = {
        {wm::kKeyDown, wm::kKeyUp, true, vk::kReturn, InputCounter::Decide},
        {wm::kKeyDown, wm::kKeyUp, true, vk::kSpace, InputCounter::Decide},
        {wm::kKeyDown, wm::kKeyUp, true, 0x1B, InputCounter::Cancel},
        {wm::kLButtonDown, wm::kLButtonUp, false, 0, InputCounter::Left},
        {wm::kRButtonDown, wm::kRButtonUp, false, 0, InputCounter::Right},
        {wm::kMButtonDown, wm::kMButtonUp, false, 0, InputCounter::Middle},
    };
    for (const Case& c : cases) {
        // The same index picks the counter's entry in both presses and held.
        size_t i = static_cast<size_t>(c.counter);
        int32_t before = window.presses[i];
        Send(c.down, c.code, 0);
        EXPECT_EQ(window.held[i], 1);
        if (c.key) {
            // Auto-repeat: bit 30 set; and a second fresh down while held.
            Send(c.down, c.code, 1 << 30);
            Send(c.down, c.code, 0);
        }
        // A key has been sent down three times by now, yet it counts once, because held stays 1
        // until the release.
        EXPECT_EQ(window.presses[i], before + 1) << static_cast<int>(i);
        EXPECT_TRUE(window.Unseen(c.counter));
        Send(c.up, c.code, 0);
        EXPECT_EQ(window.held[i], 0);
        Send(c.down, c.code, 0);
        EXPECT_EQ(window.presses[i], before + 2);
        Send(c.up, c.code, 0);
        window.MarkSeen(c.counter);
        EXPECT_FALSE(window.Unseen(c.counter));
    }
    // A key of no list counts nothing.
    KeyPress(0x41);
    // The window is shared by the rows, so counts add up: the two Decide keys were each pressed
    // twice, and the unlisted key leaves the sum at 4.
    EXPECT_EQ(window.presses[0], 4);
}

TEST_F(WindowFixture, WheelCountsWholeNotchesTowardZero) {
    const struct {
        int32_t delta;
        int32_t notches;
    } cases[] = {{120, 1}, {-120, -1}, {60, 0}, {-60, 0}, {240, 2}, {-359, -2}};
    for (const auto& c : cases) {
        window.wheelNotches = 0;
        // The signed delta travels in the high 16 bits of wParam: -120 becomes 0xFF88, then
        // 0xFF880000. Going through uint32_t keeps the sign from spreading into the upper half of
        // a 64-bit wParam. -359 / 120 is cut to -2, not rounded to -3.
        Send(wm::kMouseWheel, static_cast<uintptr_t>(static_cast<uint32_t>(c.delta & 0xFFFF) << 16),
             0);
        EXPECT_EQ(window.wheelNotches, c.notches) << c.delta;
    }
}

TEST_F(WindowFixture, SkipKeyFlipsSkipModeAndEndsWaitsThroughHooks) {
    RecordingHook hook;
    ASSERT_TRUE(window.HookAdd(&hook));
    KeyPress(0x53);
    EXPECT_TRUE(data.skipMode);
    ASSERT_FALSE(hook.messages.empty());
    // A key-down was sent, but the first message the hook gets is kDestroy.
    EXPECT_EQ(hook.messages[0], wm::kDestroy);
    KeyPress(0x53, true);  // a repeat does nothing
    EXPECT_TRUE(data.skipMode);
    Send(wm::kKeyUp, 0x53);
    KeyPress(0x53);
    EXPECT_FALSE(data.skipMode);
    // The window belongs to the fixture and outlives this local hook, so the pointer has to be
    // taken out before the hook goes.
    window.HookRemove(&hook);
}

TEST_F(WindowFixture, HookSlotsHoldSixteenDistinctHooks) {
    // One more than the slots. The vector is never resized, so the addresses handed to the window
    // stay valid.
    std::vector<RecordingHook> hooks(17);
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(window.HookAdd(&hooks[static_cast<size_t>(i)]));
    EXPECT_FALSE(window.HookAdd(&hooks[0]));   // already there
    EXPECT_FALSE(window.HookAdd(&hooks[16]));  // full
    EXPECT_EQ(window.HookCount(), 16);
    EXPECT_TRUE(window.HookRemove(&hooks[3]));
    EXPECT_FALSE(window.HookRemove(&hooks[3]));
    EXPECT_TRUE(window.HookAdd(&hooks[16]));  // takes the freed slot
    // One message has to reach each of the sixteen registered hooks exactly once, while hook 3,
    // removed above, gets nothing.
    Send(wm::kLButtonDown, 0, 0);
    for (size_t i = 0; i < 17; ++i) {
        if (i == 3)
            EXPECT_TRUE(hooks[i].messages.empty());
        else
            EXPECT_EQ(hooks[i].messages.size(), 1u) << i;
    }
    for (auto& h : hooks) window.HookRemove(&h);
    EXPECT_EQ(window.HookCount(), 0);
}

// A hook on the remover's stack: HookRemove must not return while the window
// thread is still inside the hook's OnMessage.
TEST_F(WindowFixture, HookRemoveWaitsForTheCallUnderWay) {
    struct SlowHook : classWindowMessageHook {
        void OnMessage(classWindow*, uint32_t, uintptr_t, intptr_t) override {
            entered = true;
            // Holds the call open long enough for the other thread to enter HookRemove while
            // OnMessage is still running.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            left = true;
        }
        std::atomic<bool> entered{false};
        std::atomic<bool> left{false};
    } hook;
    ASSERT_TRUE(window.HookAdd(&hook));
    // This thread delivers (the window thread's part); another one removes.
    std::atomic<bool> leftWhenRemoved{false};
    std::atomic<bool> removed{false};
    // Waits for entered first, so that the removal starts during the call and not before it, when
    // the hook would get no message and the test would prove nothing.
    std::thread remover([&] {
        while (!hook.entered) std::this_thread::yield();
        removed = window.HookRemove(&hook);
        // Read right after HookRemove returns: false here would mean the hook could be destroyed
        // while its OnMessage still used it.
        leftWhenRemoved = hook.left.load();
    });
    Send(wm::kMouseMove, 0, 0);
    remover.join();
    EXPECT_TRUE(removed);
    EXPECT_TRUE(leftWhenRemoved) << "HookRemove returned while OnMessage still ran";
}

TEST_F(WindowFixture, DestroyTellsEveryHookAndDropsIt) {
    RecordingHook a, b;
    window.HookAdd(&a);
    window.HookAdd(&b);
    Send(wm::kDestroy);
    EXPECT_TRUE(window.closing);
    EXPECT_EQ(window.HookCount(), 0);
    ASSERT_FALSE(a.messages.empty());
    // The first thing a hook hears is that it was removed, not kDestroy itself.
    EXPECT_EQ(a.messages[0], pm::kHookRemoved);
    EXPECT_EQ(b.messages[0], pm::kHookRemoved);
    // Tick and Present take a token as proof that the frame lock is held. With the window closing,
    // both answer false.
    FrameLockGuard hold;
    EXPECT_FALSE(window.Tick(hold.token(), 16));
    EXPECT_FALSE(window.Present(hold.token()));
}

TEST_F(WindowFixture, ConfirmationsAnswerByTheirButtons) {
    test::MessageBoxRecorder boxes;
    const char* caption = "caption";
    const char* text = "text";
    // The caption goes in wParam and the text in lParam as bare pointers. Send returns after the
    // box is answered, so both strings outlive their use.
    auto w = reinterpret_cast<uintptr_t>(caption);
    auto l = reinterpret_cast<intptr_t>(text);
    struct Case {
        uint32_t message;
        platform::MbResult answer;
        intptr_t result;
        platform::MbButtons buttons;
        // The two OK kinds reset the held marks, whereas the yes/no kind leaves them as they were.
        bool clearsHeld;
    };
    const Case cases[] = {
        {pm::kConfirmOkCancel, platform::MbResult::Ok, 1, platform::MbButtons::OkCancel, true},
        {pm::kConfirmOkCancel, platform::MbResult::Cancel, 0, platform::MbButtons::OkCancel, true},
        {pm::kConfirmOk, platform::MbResult::Ok, 1, platform::MbButtons::Ok, true},
        {pm::kConfirmYesNo, platform::MbResult::Yes, 1, platform::MbButtons::YesNo, false},
        {pm::kConfirmYesNo, platform::MbResult::No, 0, platform::MbButtons::YesNo, false},
    };
    for (const Case& c : cases) {
        window.held[2] = 1;
        window.held[3] = 1;
        // Has to be set before Send, which runs the box and returns its answer in one call.
        boxes.Answer(c.answer);
        EXPECT_EQ(Send(c.message, w, l), c.result);
        // The recorder gathers boxes across the rows, so the latest one is at the back.
        auto shown = boxes.boxes();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back().caption, "caption");
        EXPECT_EQ(shown.back().text, "text");
        EXPECT_EQ(shown.back().buttons, c.buttons);
        EXPECT_EQ(shown.back().icon, platform::MbIcon::Exclamation);
        EXPECT_EQ(window.held[2] == 0, c.clearsHeld);
    }
}

TEST_F(WindowFixture, PictureIsFittedWholeAndCentredInTheClientArea) {
    const struct {
        int32_t cw, ch, x, y, w, h;
    } cases[] = {
        {640, 480, 0, 0, 640, 480},     {1024, 768, 0, 0, 1024, 768},
        {1280, 1024, 0, 32, 1280, 960}, {1920, 1080, 240, 0, 1440, 1080},
        {320, 480, 0, 120, 320, 240},
    };
    for (const auto& c : cases) {
        window.clientWidth = c.cw;
        window.clientHeight = c.ch;
        int32_t x, y, w, h;
        window.DrawRect(&x, &y, &w, &h);
        EXPECT_EQ(x, c.x) << c.cw << "x" << c.ch;
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
    window.clientWidth = 1920;
    window.clientHeight = 1080;
    // The centre of the picture, not just of the client area: 960 less the margin of 240 is 720,
    // and 720 / 2.25 = 320; likewise 540 / 2.25 = 240. The point is converted in place.
    int32_t px = 240 + 1440 / 2, py = 1080 / 2;
    window.ClientToGame(&px, &py);
    EXPECT_EQ(px, 320);
    EXPECT_EQ(py, 240);
}

TEST_F(WindowFixture, EffectSkipCheckNeedsPermissionAndFreshInput) {
    EXPECT_FALSE(window.EffectSkipCheck());
    window.effectSkipAllowed = true;
    // Permission alone is not enough while no key has been pressed.
    EXPECT_FALSE(window.EffectSkipCheck());
    KeyPress(vk::kReturn);
    EXPECT_TRUE(window.EffectSkipCheck());
    data.autoMode = true;
    // With auto mode on, the earlier press does not end the effect.
    EXPECT_FALSE(window.EffectSkipCheck());
    data.skipMode = true;
    // Skip mode wins even though auto mode is still on.
    EXPECT_TRUE(window.EffectSkipCheck());
}

}  // namespace
}  // namespace vexa
