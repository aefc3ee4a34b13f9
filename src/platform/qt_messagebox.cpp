/*
 * Answers message box requests with toolkit dialogs and runs the dialog for the full-screen size.
 * Widgets are built and run on the window thread: a call from another thread is carried over by
 * WindowThreadCall, whose result of 0 is read as the call not having been served. Without a user
 * or a running window system, the text goes to stderr and an answer is given without a dialog.
 * Install makes these boxes the program's message box handler, and Remove undoes that.
 */
#include "platform/qt_messagebox.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstdio>

#include "platform/qt_text.h"
#include "platform/sjis.h"
#include "platform/window.h"

namespace vexa::platform {

namespace {

// Must run on the window thread, since it creates a widget and blocks in exec() until the box is
// closed.
MbResult ShowOnWindowThread(const MessageBoxRequest& request) {
    QMessageBox box;
    box.setWindowTitle(QtText(request.caption));
    box.setText(QtText(request.text));
    switch (request.icon) {
        case MbIcon::Exclamation:
            box.setIcon(QMessageBox::Warning);
            break;
        case MbIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case MbIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        case MbIcon::Stop:
            box.setIcon(QMessageBox::Critical);
            break;
        case MbIcon::None:
            break;
    }
    // Kept in display order, because defaultButton counts along this list and the answer is
    // translated back through it.
    std::vector<std::pair<QMessageBox::StandardButton, MbResult>> buttons;
    switch (request.buttons) {
        case MbButtons::Ok:
            buttons = {{QMessageBox::Ok, MbResult::Ok}};
            break;
        case MbButtons::OkCancel:
            buttons = {{QMessageBox::Ok, MbResult::Ok}, {QMessageBox::Cancel, MbResult::Cancel}};
            break;
        case MbButtons::RetryCancel:
            buttons = {{QMessageBox::Retry, MbResult::Retry},
                       {QMessageBox::Cancel, MbResult::Cancel}};
            break;
        case MbButtons::AbortRetryIgnore:
            buttons = {{QMessageBox::Abort, MbResult::Abort},
                       {QMessageBox::Retry, MbResult::Retry},
                       {QMessageBox::Ignore, MbResult::Ignore}};
            break;
        case MbButtons::YesNo:
            buttons = {{QMessageBox::Yes, MbResult::Yes}, {QMessageBox::No, MbResult::No}};
            break;
        case MbButtons::YesNoCancel:
            buttons = {{QMessageBox::Yes, MbResult::Yes},
                       {QMessageBox::No, MbResult::No},
                       {QMessageBox::Cancel, MbResult::Cancel}};
            break;
    }
    QMessageBox::StandardButtons all;
    for (auto& b : buttons) all |= b.first;
    box.setStandardButtons(all);
    // defaultButton counts from 1, and 0 or less means the first. For YesNo, 2 gives index 1,
    // which is No; 3 gives index 2, past the end, and falls back to Yes.
    size_t index = request.defaultButton > 0 ? static_cast<size_t>(request.defaultButton - 1) : 0;
    if (index >= buttons.size()) index = 0;
    box.setDefaultButton(buttons[index].first);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    int answer = box.exec();
    for (auto& b : buttons)
        if (b.first == answer) return b.second;
    // Closed without a button: what the original answers for a closed box.
    for (auto& b : buttons)
        if (b.second == MbResult::Cancel) return MbResult::Cancel;
    // A box with Ok alone therefore answers Ok when closed, while YesNo and AbortRetryIgnore give
    // Cancel although they show no such button.
    return buttons.size() == 1 ? buttons[0].second : MbResult::Cancel;
}

class ToolkitHandler : public MessageBoxHandler {
  public:
    MbResult Show(const MessageBoxRequest& request) override {
        return ToolkitMessageBoxShow(request);
    }
};

ToolkitHandler& Handler() {
    // Static, so the pointer handed to MessageBoxSetHandler stays valid after the install call
    // returns.
    static ToolkitHandler handler;
    return handler;
}

// Set only when Install has really placed the handler, so that Remove leaves the current handler
// alone if Install declined or never ran.
bool g_installed = false;

}  // namespace

MbResult ToolkitMessageBoxShow(const MessageBoxRequest& request) {
    if (NonInteractive() || !WindowSystemRunning()) {
        std::fprintf(stderr, "[%s] %s\n", Cp932ToUtf8(request.caption).c_str(),
                     Cp932ToUtf8(request.text).c_str());
        return MessageBoxHeadlessAnswer(request);
    }
    // Already on the window thread, so the box runs directly, with no trip through
    // WindowThreadCall.
    if (IsWindowThread()) return ShowOnWindowThread(request);
    // The answer travels back as a plain integer in which 0 means not served, so no MbResult may
    // have the value 0. The request is captured by reference and must outlive the call.
    intptr_t result = WindowThreadCall(
        [&request]() -> intptr_t { return static_cast<intptr_t>(ShowOnWindowThread(request)); });
    if (result == 0) {
        // The window thread no longer serves: answer as nobody could.
        std::fprintf(stderr, "[%s] %s\n", Cp932ToUtf8(request.caption).c_str(),
                     Cp932ToUtf8(request.text).c_str());
        return MessageBoxHeadlessAnswer(request);
    }
    return static_cast<MbResult>(result);
}

bool ToolkitMessageBoxesInstall() {
    if (NonInteractive()) return false;
    MessageBoxSetHandler(&Handler());
    g_installed = true;
    return true;
}

void ToolkitMessageBoxesRemove() {
    if (!g_installed) return;
    MessageBoxSetHandler(nullptr);
    g_installed = false;
}

// mode is 0 for AUTO, 1 for leaving the resolution alone and 2 for a size from the list; any other
// value coming in selects AUTO. The three values are both input and output, and they are written
// only when the dialog is accepted.
bool FullScreenSizeDialogRun(int32_t* mode, int32_t* width, int32_t* height,
                             const std::vector<DisplaySize>& sizes) {
    if (NonInteractive() || !WindowSystemRunning()) {
        std::fprintf(
            stderr, "[%s] (non-interactive: Cancel)\n",
            "\xe5\x8b\x95\xe4\xbd\x9c\xe7\x94\xbb\xe9\x9d\xa2\xe3\x82\xb5\xe3\x82\xa4\xe3\x82\xba"
            "\xe3\x81\xae\xe8\xa8\xad\xe5\xae\x9a");
        return false;
    }
    // Returns 1 for accepted and 2 for cancelled, which keeps both apart from the 0 of a call that
    // was not served. Only 1 makes the function return true.
    auto run = [&]() -> intptr_t {
        QDialog dialog;
        // "動作画面サイズの設定"
        dialog.setWindowTitle(QtText(
            "\x93\xae\x8d\xec\x89\xe6\x96\xca\x83\x54\x83\x43\x83\x59\x82\xcc\x90\xdd\x92\xe8"));
        auto* layout = new QVBoxLayout(&dialog);
        // "FullScreen時の画面サイズ"
        auto* group = new QGroupBox(
            QtText("FullScreen\x8e\x9e\x82\xcc\x89\xe6\x96\xca\x83\x54\x83\x43\x83\x59"));
        auto* groupLayout = new QVBoxLayout(group);
        auto* autoButton = new QRadioButton("AUTO");
        // "解像度の変更を行わない"
        auto* desktopButton = new QRadioButton(
            QtText("\x89\xf0\x91\x9c\x93\x78\x82\xcc\x95\xcf\x8d\x58\x82\xf0\x8d\x73"
                   "\x82\xed\x82\xc8\x82\xa2"));
        auto* chosenButton = new QRadioButton(QtText("\x91\x49\x91\xf0"));  // "選択"
        auto* combo = new QComboBox;
        // Stays -1 when the current size is not in the list, and the combo box then starts with
        // nothing selected. If a size is listed twice, the later entry is selected.
        int selected = -1;
        for (size_t i = 0; i < sizes.size(); ++i) {
            // "%d×%d"
            combo->addItem(QString::fromStdString(std::to_string(sizes[i].width) + "\xc3\x97" +
                                                  std::to_string(sizes[i].height)));
            if (sizes[i].width == *width && sizes[i].height == *height)
                selected = static_cast<int>(i);
        }
        combo->setCurrentIndex(selected);
        groupLayout->addWidget(autoButton);
        groupLayout->addWidget(desktopButton);
        groupLayout->addWidget(chosenButton);
        groupLayout->addWidget(combo);
        layout->addWidget(group);
        auto* buttons = new QDialogButtonBox;
        buttons->addButton(QDialogButtonBox::Ok);
        QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
        cancel->setText(QtText("\x83\x4c\x83\x83\x83\x93\x83\x5a\x83\x8b"));  // "キャンセル"
        layout->addWidget(buttons);
        // The button box only emits signals; these two connections are what end exec() with
        // Accepted or Rejected.
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        (*mode == 1 ? desktopButton : *mode == 2 ? chosenButton : autoButton)->setChecked(true);
        if (dialog.exec() != QDialog::Accepted) return 2;
        *mode = desktopButton->isChecked() ? 1 : chosenButton->isChecked() ? 2 : 0;
        // The size is taken from the list whichever mode was picked, so AUTO can change width and
        // height too. With nothing selected the index is -1 and both keep their old values.
        int index = combo->currentIndex();
        if (index >= 0 && static_cast<size_t>(index) < sizes.size()) {
            *width = sizes[static_cast<size_t>(index)].width;
            *height = sizes[static_cast<size_t>(index)].height;
        }
        return 1;
    };
    return WindowThreadCall(run) == 1;
}

}  // namespace vexa::platform
