// The real boxes and the full-screen size dialog, answered by a timer as a
// player would click them (the test lifts VEXA_NONINTERACTIVE for the time).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/qt_messagebox.h"
#include "platform/window.h"

namespace vexa::platform {
namespace {

// Takes the variable out of the process-wide environment for as long as the object lives. The
// destructor puts it back, so a test that leaves early through a failed ASSERT restores it as
// well.
class Interactive {
  public:
    Interactive() {
        // The value is copied into `saved_` before the variable is removed, because the pointer
        // from `getenv` need not stay valid after `unsetenv`.
        const char* v = std::getenv("VEXA_NONINTERACTIVE");
        if (v) saved_ = v;
        // Tells a variable that was set to an empty text from one that was not set; `saved_` is
        // empty in both cases.
        had_ = v != nullptr;
        ::unsetenv("VEXA_NONINTERACTIVE");
    }
    ~Interactive() {
        if (had_) ::setenv("VEXA_NONINTERACTIVE", saved_.c_str(), 1);
    }

  private:
    std::string saved_;
    bool had_ = false;
};

// Runs `act` on the modal widget once it is up.
void WhenModal(std::function<void(QWidget*)> act) {
    // The box blocks its caller, so the answer must be armed before the call that opens it. The
    // timer then ticks inside the box's own event loop, every 10 ms, until a modal widget is up.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            // Stopped before `act` runs, so no later tick can act a second time. Deletion is
            // deferred because this code is still running from the timer's own signal.
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start(10);
}

TEST(WindowDialogTest, FullScreenSizeDialogTakesTheChosenModeAndSize) {
    ASSERT_TRUE(WindowSystemInit(0, nullptr));
    Interactive interactive;
    const std::vector<DisplaySize> sizes = {{640, 480}, {800, 600}, {1024, 768}};
    int32_t mode = 0, w = 640, h = 480;
    WhenModal([](QWidget* dialog) {
        auto radios = dialog->findChildren<QRadioButton*>();
        ASSERT_EQ(radios.size(), 3);
        EXPECT_TRUE(radios[0]->isChecked()) << "mode 0 shows AUTO";
        // Radio button 2 comes back as mode 2, and combo entry 1 as `sizes[1]`, 800 by 600.
        radios[2]->setChecked(true);
        auto* combo = dialog->findChild<QComboBox*>();
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->count(), 3);
        EXPECT_EQ(combo->currentIndex(), 0) << "the chosen size is selected";
        combo->setCurrentIndex(1);
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_TRUE(FullScreenSizeDialogRun(&mode, &w, &h, sizes));
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);

    WhenModal([](QWidget* dialog) {
        auto radios = dialog->findChildren<QRadioButton*>();
        // A different mode is picked before Cancel, so a dialog that wrote its choice back
        // regardless would leave 1 in `mode` instead of 2.
        radios[1]->setChecked(true);
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_FALSE(FullScreenSizeDialogRun(&mode, &w, &h, sizes));
    EXPECT_EQ(mode, 2) << "Cancel changes nothing";
    EXPECT_EQ(w, 800);
}

TEST(WindowDialogTest, BoxAskedFromAnotherThreadIsShownOnTheWindowThread) {
    ASSERT_TRUE(WindowSystemInit(0, nullptr));
    Interactive interactive;
    std::atomic<int> answer{0};
    std::atomic<bool> done{false};
    // A plain bool is enough: the timer was made on this thread, so its callback writes the flag
    // on the thread that reads it.
    bool shownOnWindowThread = false;
    WhenModal([&](QWidget* box) {
        shownOnWindowThread = IsWindowThread();
        auto* message = qobject_cast<QMessageBox*>(box);
        ASSERT_NE(message, nullptr);
        message->button(QMessageBox::Retry)->click();
    });
    // The asker waits for the box's answer, so this thread has to pump until `done` is set;
    // joining first would leave nobody to show the box. `done` is stored after `answer`, so the
    // loop ends only with the answer in place.
    std::thread asker([&] {
        MessageBoxRequest request;
        request.text = "text";
        request.caption = "caption";
        request.buttons = MbButtons::RetryCancel;
        answer = static_cast<int>(ToolkitMessageBoxShow(request));
        done = true;
    });
    while (!done) WindowLoopPump(10);
    asker.join();
    EXPECT_TRUE(shownOnWindowThread);
    EXPECT_EQ(answer.load(), static_cast<int>(MbResult::Retry));
}

}  // namespace
}  // namespace vexa::platform
