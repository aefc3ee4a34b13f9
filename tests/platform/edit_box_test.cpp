// The text-input box over a window: the keys it keeps for typing and the
// ones it hands on to the window below, so that the game's own keys keep
// working while the box has the focus.
#include "platform/edit_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>
#include <mutex>
#include <vector>

#include "platform/window.h"

namespace vexa::platform {
namespace {

class KeyRecorder : public WindowHandler {
  public:
    intptr_t OnWindowMessage(NativeWindow* window, uint32_t message, uintptr_t wParam,
                             intptr_t lParam) override {
        if (message == wm::kKeyDown) {
            std::lock_guard<std::mutex> hold(lock);
            downs.push_back(static_cast<uint32_t>(wParam));
        }
        return WindowDefaultProcedure(window, message, wParam, lParam);
    }
    std::vector<uint32_t> Take() {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<uint32_t> out;
        out.swap(downs);
        return out;
    }
    std::mutex lock;
    std::vector<uint32_t> downs;
};

TEST(EditBoxTest, KeysTheBoxHasNoUseForReachTheWindowAndDecideKeysStay) {
    ASSERT_TRUE(WindowSystemInit(0, nullptr));
    KeyRecorder handler;
    WindowDesc desc;
    desc.title = "edit box keys";
    desc.clientWidth = 320;
    desc.clientHeight = 240;
    NativeWindow* window = WindowCreate(desc, &handler);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WindowShow(window, true));
    EditBoxDesc boxDesc;
    boxDesc.x = 10;
    boxDesc.y = 10;
    boxDesc.width = 200;
    boxDesc.height = 24;
    boxDesc.decideKeys = {0x0D, 0x20};
    std::unique_ptr<EditBox> box = EditBoxCreate(window, boxDesc);
    ASSERT_NE(box, nullptr);
    QLineEdit* line = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == "edit box keys") line = w->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);

    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
        uint32_t vk;  // what the window sees, 0: nothing
    } cases[] = {
        {Qt::Key_A, Qt::NoModifier, "a", 0x41},
        {Qt::Key_F1, Qt::NoModifier, "", 0x70},
        {Qt::Key_Escape, Qt::NoModifier, "", 0x1B},
        {Qt::Key_Return, Qt::NoModifier, "\r", 0},  // a decide key
        {Qt::Key_Space, Qt::NoModifier, " ", 0},
        {Qt::Key_Backspace, Qt::NoModifier, "", 0},
        {Qt::Key_Left, Qt::NoModifier, "", 0},
        {Qt::Key_5, Qt::KeypadModifier, "5", 0},
        {Qt::Key_Asterisk, Qt::KeypadModifier, "*", 0x6A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, QString::fromLatin1(c.text));
        QApplication::sendEvent(line, &press);
        QKeyEvent release(QEvent::KeyRelease, c.key, c.modifiers, QString::fromLatin1(c.text));
        QApplication::sendEvent(line, &release);
        QCoreApplication::sendPostedEvents();
        const std::vector<uint32_t> downs = handler.Take();
        if (c.vk == 0) {
            EXPECT_TRUE(downs.empty());
        } else {
            ASSERT_EQ(downs.size(), 1u);
            EXPECT_EQ(downs[0], c.vk);
        }
    }
    // What was typed stayed in the box: the space went with the backspace,
    // and the left arrow put the keypad's two characters before the "a".
    EXPECT_EQ(box->Text(), "5*a");
    box.reset();
    WindowDestroy(window);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace vexa::platform
