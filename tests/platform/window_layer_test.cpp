// The window layer: Qt events arrive as the original's message records, the
// blocking call is served inside a modal loop, posts reach only live windows,
// and a presented picture is what the window paints.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegion>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/cursor.h"
#include "platform/threads.h"
#include "platform/window.h"

namespace vexa::platform {
namespace {

struct Record {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

// Keeps each message it receives and then lets the default procedure act on it, so windows in
// these tests behave normally, closing included. It must outlive its window, which calls back into
// it.
class RecordingHandler : public WindowHandler {
  public:
    intptr_t OnWindowMessage(NativeWindow* window, uint32_t message, uintptr_t wParam,
                             intptr_t lParam) override {
        {
            // Held for the append only. The default procedure below can come back into this
            // method, as when a close destroys the window and brings a destroy message, and a
            // `std::mutex` must not be locked twice by one thread.
            std::lock_guard<std::mutex> hold(lock);
            records.push_back({message, wParam, lParam});
        }
        // An answer that depends on the argument: 41 gives 42, which neither a default result of 0
        // nor an untouched variable would match.
        if (message == 0x8123) return static_cast<intptr_t>(wParam + 1);
        return WindowDefaultProcedure(window, message, wParam, lParam);
    }
    // Returns copies taken under the lock, so the result stays valid while further messages are
    // recorded.
    std::vector<Record> Of(uint32_t message) {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<Record> found;
        for (auto& r : records)
            if (r.message == message) found.push_back(r);
        return found;
    }
    std::mutex lock;
    std::vector<Record> records;
};

// Unites the rectangles into one area, so two lists that cut the same shape differently compare
// equal. Right and bottom are exclusive: {1, 0, 3, 1} becomes a `QRect` at (1, 0), 2 wide and 1
// high.
QRegion RegionOf(const std::vector<RegionRect>& rects) {
    QRegion out;
    for (const RegionRect& r : rects)
        out += QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
    return out;
}

class WindowLayerTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(WindowSystemInit(0, nullptr)); }
    // A destroyed window's widget is only hidden and deleted later: deleted
    // here, so that a test run again (--gtest_repeat) never finds the old
    // widget under its title.
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Finds the Qt widget behind a window by its title, so each test needs a title of its own.
    // Gives null when no top-level widget bears it.
    QWidget* WidgetOf(const std::string& title) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowTitle() == QString::fromStdString(title)) return w;
        return nullptr;
    }
};

TEST_F(WindowLayerTest, QtInputArrivesAsOriginalMessageRecords) {
    RecordingHandler handler;
    WindowDesc desc;
    desc.title = "records";
    desc.clientWidth = 320;
    desc.clientHeight = 240;
    NativeWindow* window = WindowCreate(desc, &handler);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WindowShow(window, true));
    QWidget* widget = WidgetOf("records");
    ASSERT_NE(widget, nullptr);

    QPointF at(30, 40);
    QMouseEvent down(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    // `sendEvent` delivers before it returns, so the key state and the records can be checked at
    // once, without pumping the loop.
    QApplication::sendEvent(widget, &down);
    // Mouse buttons are asked for through the same key state as keys; the left one has code 0x01.
    EXPECT_TRUE(KeyIsDown(0x01));
    QMouseEvent up(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &up);
    QMouseEvent rdown(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::RightButton,
                      Qt::RightButton, Qt::ShiftModifier);
    QApplication::sendEvent(widget, &rdown);

    auto downs = handler.Of(wm::kLButtonDown);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(LParamX(static_cast<uint32_t>(downs[0].lParam)), 30);
    EXPECT_EQ(LParamY(static_cast<uint32_t>(downs[0].lParam)), 40);
    // `wParam` carries what is held at that moment, the button just pressed included. The right
    // press below therefore gives the right button and Shift together.
    EXPECT_EQ(downs[0].wParam, kMkLButton);
    EXPECT_EQ(handler.Of(wm::kLButtonUp).size(), 1u);
    auto rdowns = handler.Of(wm::kRButtonDown);
    ASSERT_EQ(rdowns.size(), 1u);
    EXPECT_EQ(rdowns[0].wParam, kMkRButton | kMkShift);

    // One notch down, then a high-resolution half notch up.
    QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
    QWheelEvent half(at, widget->mapToGlobal(at), QPoint(), QPoint(0, 60), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &half);
    auto wheels = handler.Of(wm::kMouseWheel);
    // Two events make two messages: a half notch is passed on as 60, not held back until a whole
    // notch of 120 has gathered.
    ASSERT_EQ(wheels.size(), 2u);
    EXPECT_EQ(WheelDeltaOf(static_cast<uint32_t>(wheels[0].wParam)), -120);
    EXPECT_EQ(WheelDeltaOf(static_cast<uint32_t>(wheels[1].wParam)), 60);

    // Keys as virtual-key codes; a repeat has bit 30 of lParam set.
    struct KeyCase {
        int qtKey;
        uint32_t vk;
    };
    const KeyCase keys[] = {{Qt::Key_Return, 0x0D},  {Qt::Key_Space, 0x20}, {Qt::Key_Escape, 0x1B},
                            {Qt::Key_Control, 0x11}, {Qt::Key_A, 0x41},     {Qt::Key_F5, 0x74},
                            {Qt::Key_Down, 0x28},    {Qt::Key_PageUp, 0x21}};
    for (const KeyCase& k : keys) {
        QKeyEvent press(QEvent::KeyPress, k.qtKey, Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
        EXPECT_TRUE(KeyIsDown(k.vk)) << k.vk;
        // The last argument marks the press as an auto-repeat, which is what sets bit 30 in the
        // message.
        QKeyEvent repeat(QEvent::KeyPress, k.qtKey, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(widget, &repeat);
        QKeyEvent release(QEvent::KeyRelease, k.qtKey, Qt::NoModifier);
        QApplication::sendEvent(widget, &release);
        EXPECT_FALSE(KeyIsDown(k.vk)) << k.vk;
    }
    auto keyDowns = handler.Of(wm::kKeyDown);
    // Each key was pressed and repeated once, so the records come in pairs: for key `i`, entry `2
    // * i` is the first press and `2 * i + 1` the repeat. Eight keys make 16 entries.
    ASSERT_EQ(keyDowns.size(), 2 * std::size(keys));
    for (size_t i = 0; i < std::size(keys); ++i) {
        EXPECT_EQ(keyDowns[2 * i].wParam, keys[i].vk);
        EXPECT_EQ(keyDowns[2 * i].lParam & (1 << 30), 0);
        EXPECT_NE(keyDowns[2 * i + 1].lParam & (1 << 30), 0);
    }
    EXPECT_EQ(handler.Of(wm::kKeyUp).size(), std::size(keys));

    // Closing asks the procedure; the default procedure destroys the window.
    QCloseEvent close;
    QApplication::sendEvent(widget, &close);
    // The whole chain has run inside `sendEvent`: close message, default procedure, destroy
    // message. From here `window` is good only for asking whether it is alive.
    EXPECT_EQ(handler.Of(wm::kClose).size(), 1u);
    EXPECT_EQ(handler.Of(wm::kDestroy).size(), 1u);
    EXPECT_FALSE(WindowAlive(window));
    WindowLoopPump(10);
}

TEST_F(WindowLayerTest, BlockingSendFromWorkerIsServedInsideModalLoop) {
    RecordingHandler handler;
    WindowDesc desc;
    desc.messageOnly = true;
    NativeWindow* window = WindowCreate(desc, &handler);
    ASSERT_NE(window, nullptr);

    std::atomic<intptr_t> result{-1};
    std::atomic<bool> sent{false};
    QDialog dialog;
    QTimer poll;
    bool timedOut = false;
    // The dialog may be touched only on its own thread, so the worker just sets `sent` and this
    // timer, ticking in the dialog's loop, closes it.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (sent) dialog.accept();
    });
    // Ends the dialog after a minute if the send is never served, so a failure shows as `timedOut`
    // rather than as a dialog that stays open.
    QTimer::singleShot(60000, &dialog, [&] {
        timedOut = true;
        dialog.reject();
    });
    // The worker starts only once the modal loop runs.
    std::thread worker;
    QTimer::singleShot(0, &dialog, [&] {
        worker = std::thread([&] {
            // Blocks the worker until the window thread has run the handler. That thread is inside
            // `dialog.exec()` by now, so the nested loop has to serve the call; 41 comes back as
            // 42. `sent` is set only after the result is stored.
            result = WindowSend(window, 0x8123, 41, 0);
            sent = true;
        });
        poll.start(5);
    });
    dialog.exec();
    worker.join();
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(result.load(), 42);
    EXPECT_EQ(handler.Of(0x8123).size(), 1u);
    WindowDestroy(window);
}

TEST_F(WindowLayerTest, PostsReachOnlyLiveWindowsInOrder) {
    RecordingHandler handler;
    WindowDesc desc;
    desc.messageOnly = true;
    NativeWindow* window = WindowCreate(desc, &handler);
    ASSERT_NE(window, nullptr);
    std::thread poster([&] {
        // Each post has its own number, 0x8200 to 0x8204, so a lost or swapped one shows in the
        // sequence.
        for (uint32_t i = 0; i < 5; ++i) EXPECT_TRUE(WindowPost(window, 0x8200 + i, i, 0));
    });
    // Joined before the loop is pumped: the posts must return without waiting for the window
    // thread, or this would never finish.
    poster.join();
    WindowLoopPump(20);
    std::vector<uint32_t> seen;
    // Read without the lock, since the posting thread has ended. The range filter leaves out
    // messages that the window gets for other reasons.
    for (auto& r : handler.records)
        if (r.message >= 0x8200 && r.message < 0x8205) seen.push_back(r.message);
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x8200, 0x8201, 0x8202, 0x8203, 0x8204}));

    // A post that arrives after the window went is dropped; a send returns 0.
    EXPECT_TRUE(WindowPost(window, 0x8300, 0, 0));
    // The post above was accepted while the window lived, but nothing has pumped since. Destroying
    // the window now tests the drop at delivery, while the post of 0x8301 below tests the refusal
    // at the call.
    WindowDestroy(window);
    WindowLoopPump(20);
    EXPECT_TRUE(handler.Of(0x8300).empty());
    EXPECT_FALSE(WindowPost(window, 0x8301, 0, 0));
    // A handler that still ran would answer 2 here, so 0 shows that it was not reached.
    EXPECT_EQ(WindowSend(window, 0x8123, 1, 0), 0);
}

TEST_F(WindowLayerTest, PresentedPictureIsPaintedScaledWithBlackLetterbox) {
    RecordingHandler handler;
    WindowDesc desc;
    desc.title = "present";
    desc.clientWidth = 16;
    // The picture is drawn 16 by 16 from row 4, so of these 24 rows 4 stay free above it and 4
    // below.
    desc.clientHeight = 24;
    NativeWindow* window = WindowCreate(desc, &handler);
    ASSERT_NE(window, nullptr);
    WindowShow(window, true);
    // A 4x4 picture, bottom-up rows: the bottom two rows red, the top two blue.
    std::vector<uint32_t> pixels(16);
    // Rows are stored from the bottom up, so the first eight pixels are the two bottom rows.
    for (int i = 0; i < 16; ++i) pixels[static_cast<size_t>(i)] = i < 8 ? 0xFF0000u : 0x0000FFu;
    // Presents from another thread, which is joined before this one pumps: the call must not wait
    // for the paint. The arguments after the pixels are the picture's size, the offset in the
    // client area and the drawn size.
    std::thread presenter(
        [&] { EXPECT_TRUE(WindowPresent(window, pixels.data(), 4, 4, 0, 4, 16, 16)); });
    presenter.join();
    WindowLoopPump(20);

    std::vector<uint32_t> topDown;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(WindowPresentedPicture(window, &topDown, &w, &h));
    EXPECT_EQ(w, 4);
    // The picture is handed back with its top row first, the reverse of how it was given: index 0
    // is the top left pixel and index 15 the bottom right one.
    EXPECT_EQ(topDown[0], 0x0000FFu);   // top row is blue
    EXPECT_EQ(topDown[15], 0xFF0000u);  // bottom row red

    QWidget* widget = WidgetOf("present");
    ASSERT_NE(widget, nullptr);
    QImage shot = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The rows sampled below are client pixels only if the grabbed image has the client's own
    // width, with no device scaling.
    ASSERT_EQ(shot.width(), 16);
    EXPECT_EQ(shot.pixel(8, 1) & 0xFFFFFFu, 0x000000u);   // letterbox above
    EXPECT_EQ(shot.pixel(8, 22) & 0xFFFFFFu, 0x000000u);  // and below
    // Each picture row covers 4 client rows, so blue fills rows 4 to 11 and red rows 12 to 19. The
    // samples at 6 and 17 stay clear of the edges. The mask removes the alpha byte.
    EXPECT_EQ(shot.pixel(8, 6) & 0xFFFFFFu, 0x0000FFu);
    EXPECT_EQ(shot.pixel(8, 17) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_FALSE(handler.Of(wm::kPaint).empty());
    WindowDestroy(window);
    WindowLoopPump(10);
}

TEST_F(WindowLayerTest, CursorImageWithItsHotSpotBecomesThePointer) {
    RecordingHandler handler;
    WindowDesc desc;
    desc.title = "cursor";
    NativeWindow* window = WindowCreate(desc, &handler);
    ASSERT_NE(window, nullptr);
    QWidget* widget = WidgetOf("cursor");
    ASSERT_NE(widget, nullptr);
    Cursor cursor;
    CursorImage image;
    image.width = 4;
    image.height = 3;
    image.hotX = 2;
    image.hotY = 1;
    // One value for each of the 4 by 3 pixels, with full alpha in the top byte.
    image.pixels.assign(12, 0xFFFF0000u);
    cursor.frames.push_back(image);
    // `sequence` holds indices into `frames`, and `stepMs` runs parallel to it with one duration
    // per step.
    cursor.sequence = {0};
    cursor.stepMs = {0};
    WindowCursorApply(window, std::make_shared<const Cursor>(cursor));
    EXPECT_EQ(widget->cursor().pixmap().size(), QSize(4, 3));
    EXPECT_EQ(widget->cursor().hotSpot(), QPoint(2, 1));
    // A null cursor takes the image off again and leaves the arrow.
    WindowCursorApply(window, nullptr);
    EXPECT_EQ(widget->cursor().shape(), Qt::ArrowCursor);
    WindowDestroy(window);
    WindowLoopPump(10);
}

// A clock the cursor tests move by hand.
std::atomic<uint32_t> g_testClock{0};
// Given to the window as `desc.now`, so that it reads time from `g_testClock` and animation
// advances only when a test stores a new value.
uint32_t TestClock() {
    return g_testClock.load();
}

// A square whose side serves as its name: the width of the pixmap on the widget tells which frame
// is shown.
CursorImage SizedFrame(int32_t side) {
    CursorImage image;
    image.width = side;
    image.height = side;
    image.pixels.assign(static_cast<size_t>(side) * static_cast<size_t>(side), 0xFF00FF00u);
    return image;
}

TEST_F(WindowLayerTest, AnimatedCursorShowsTheFrameDueAtEachTime) {
    RecordingHandler handler;
    WindowDesc desc;
    desc.title = "animated";
    desc.now = TestClock;
    NativeWindow* window = WindowCreate(desc, &handler);
    ASSERT_NE(window, nullptr);
    QWidget* widget = WidgetOf("animated");
    ASSERT_NE(widget, nullptr);
    // Frames told apart by their size; frame 1 comes back in the sequence,
    // and a step of 0 ms is passed over.
    auto cursor = std::make_shared<Cursor>();
    cursor->frames = {SizedFrame(1), SizedFrame(2), SizedFrame(3)};
    cursor->sequence = {0, 1, 2, 0, 1};
    cursor->stepMs = {100, 50, 200, 0, 30};
    cursor->animated = true;
    // Set before the cursor is applied, because its time counts from that moment: clock 1000 + t
    // must show the frame due at t.
    g_testClock = 1000;
    WindowCursorApply(window, cursor);
    EXPECT_TRUE(WindowCursorAnimating(window));
    // The steps change at 100, 150 and 350 ms and end at 380. The times stand on both sides of
    // each change, and the last ones lie beyond the first pass.
    for (uint32_t t : {0u, 99u, 100u, 149u, 150u, 349u, 350u, 379u, 380u, 480u, 1000u, 5000u}) {
        g_testClock = 1000 + t;
        const CursorImage* shown = WindowCursorStep(window);
        const CursorImage* due = CursorFrameAt(*cursor, t);
        // Compares addresses, not contents: the frame shown must be an element of this very
        // `cursor`, so the window has to share the object rather than copy it.
        ASSERT_EQ(shown, due) << t;
        EXPECT_EQ(widget->cursor().pixmap().width(), due->width) << t;
    }
    // Left alone, the window thread's timer takes the next step by itself.
    g_testClock = 1000;
    // Applying the same cursor again starts its sequence over, so frame 0, 1 pixel wide, is back.
    // At 120 ms the step from 100 to 150 is due, which is frame 1, 2 pixels wide.
    // `WindowCursorStep` is not called here, so only the timer can bring the change.
    WindowCursorApply(window, cursor);
    EXPECT_EQ(widget->cursor().pixmap().width(), 1);
    g_testClock = 1000 + 120;  // frame 1 is due
    // Bounded only against a hang: a loaded machine may serve the timer late.
    for (int i = 0; i < 6000 && widget->cursor().pixmap().width() != 2; ++i) WindowLoopPump(10);
    EXPECT_EQ(widget->cursor().pixmap().width(), 2);
    EXPECT_TRUE(WindowCursorAnimating(window));

    // A still cursor stops the timer.
    auto still = std::make_shared<Cursor>();
    still->frames = {SizedFrame(3)};
    still->sequence = {0};
    still->stepMs = {0};
    WindowCursorApply(window, still);
    EXPECT_FALSE(WindowCursorAnimating(window));
    EXPECT_EQ(widget->cursor().pixmap().width(), 3);
    // Hidden and shown again, the pointer is the window's cursor, not the arrow.
    CursorVisibleSet(false);
    EXPECT_EQ(widget->cursor().shape(), Qt::BlankCursor);
    // The call names no window, so the pointer must be made visible again before the test ends.
    CursorVisibleSet(true);
    EXPECT_EQ(widget->cursor().pixmap().width(), 3);
    WindowDestroy(window);
    WindowLoopPump(10);
}

TEST_F(WindowLayerTest, ShapeFollowsWherePictureIsDrawn) {
    // Scaling alone: each edge to the nearest client pixel, at the offset.
    const std::vector<RegionRect> game = {{1, 0, 3, 1}, {0, 1, 4, 2}};
    // The 4 by 2 picture is drawn 8 by 4 at (10, 5), so everything doubles. For the first
    // rectangle, left is 10 + 1 * 2 = 12, right 10 + 3 * 2 = 16, top 5 and bottom 5 + 2 = 7.
    EXPECT_EQ(RegionScaleToClient(game, 4, 2, 10, 5, 8, 4),
              (std::vector<RegionRect>{{12, 5, 16, 7}, {10, 7, 18, 9}}));
    // Three columns on four pixels put the inner edges at 1.33 and 2.67, rounded to 1 and 3.
    // Neighbours round the same shared edge, so no gap or overlap opens between them.
    EXPECT_EQ(RegionScaleToClient({{0, 0, 1, 1}, {1, 0, 2, 1}, {2, 0, 3, 1}}, 3, 1, 0, 0, 4, 1),
              (std::vector<RegionRect>{{0, 0, 1, 1}, {1, 0, 3, 1}, {3, 0, 4, 1}}));
    // Shrunk below a pixel, a run is dropped rather than drawn inside out.
    EXPECT_TRUE(RegionScaleToClient({{2, 0, 3, 1}}, 8, 1, 0, 0, 2, 1).empty());

    RecordingHandler handler;
    WindowDesc desc;
    desc.title = "shape";
    desc.clientWidth = 20;
    desc.clientHeight = 12;
    NativeWindow* window = WindowCreate(desc, &handler);
    ASSERT_NE(window, nullptr);
    std::vector<uint32_t> pixels(8, 0x00FF0000u);
    ASSERT_TRUE(WindowPresent(window, pixels.data(), 4, 2, 0, 0, 4, 2));
    // The shape is given in picture coordinates together with the picture's size. The picture is
    // drawn unscaled at (0, 0) so far, so the mask must equal the shape itself.
    ASSERT_TRUE(WindowRegionSet(window, game, 4, 2));
    WindowLoopPump(20);
    std::vector<RegionRect> mask;
    ASSERT_TRUE(WindowMaskGet(window, &mask));
    EXPECT_EQ(QRegion(RegionOf(mask)), QRegion(RegionOf(game)));
    // The picture is drawn elsewhere and larger: the shape goes with it.
    ASSERT_TRUE(WindowPresent(window, pixels.data(), 4, 2, 10, 5, 8, 4));
    WindowLoopPump(20);
    // `WindowRegionSet` was not called again: the window has to keep the shape in picture
    // coordinates and work out the mask anew when a present moves the picture.
    ASSERT_TRUE(WindowMaskGet(window, &mask));
    EXPECT_EQ(QRegion(RegionOf(mask)),
              QRegion(RegionOf(RegionScaleToClient(game, 4, 2, 10, 5, 8, 4))));
    // An empty shape clears the mask.
    ASSERT_TRUE(WindowRegionSet(window, {}, 4, 2));
    WindowLoopPump(20);
    // False means that the window has no mask at all, which is different from a mask that covers
    // nothing.
    EXPECT_FALSE(WindowMaskGet(window, &mask));
    WindowDestroy(window);
    WindowLoopPump(10);
}

}  // namespace
}  // namespace vexa::platform
