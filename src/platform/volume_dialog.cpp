/*
 * Shows a modal box of sliders or, when non-interactive or without a window system, prints their
 * positions. VolumeDialogRun picks the path: text output, a direct call if already on the window
 * thread, or a hand-over through WindowThreadCall. RunOnWindowThread builds the widgets from the
 * request and blocks in exec until the dialog ends.
 */
#include "platform/volume_dialog.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cstdio>

#include "platform/messagebox.h"
#include "platform/qt_text.h"
#include "platform/sjis.h"
#include "platform/window.h"

namespace vexa::platform {

namespace {

void RunOnWindowThread(const VolumeDialogRequest& request) {
    QDialog dialog;
    dialog.setWindowTitle(QtText(request.caption));
    auto* layout = new QVBoxLayout(&dialog);
    auto* grid = new QGridLayout;
    int row = 0;
    for (const VolumeDialogSlider& line : request.sliders) {
        // Each slider takes two grid rows, label above and slider below: the first uses rows 0 and
        // 1, the second 2 and 3.
        grid->addWidget(new QLabel(QtText(line.label)), row++, 0, 1, 3);
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setRange(0, 1000);
        slider->setPageStep(100);
        slider->setSingleStep(10);
        slider->setTickInterval(100);
        slider->setTickPosition(QSlider::TicksBelow);
        slider->setMinimumWidth(240);
        // Set before the connect below, so showing the current position does not call the setter.
        slider->setValue(line.get ? line.get() : 0);
        auto set = line.set;
        QObject::connect(slider, &QSlider::valueChanged, [set](int value) {
            if (set) set(value);
        });
        grid->addWidget(new QLabel(QtText(request.small)), row, 0);
        grid->addWidget(slider, row, 1);
        grid->addWidget(new QLabel(QtText(request.large)), row++, 2);
    }
    layout->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton("OK");
    ok->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    // Closing without OK undoes nothing, since the setters have already run.
    dialog.exec();
}

}  // namespace

void VolumeDialogRun(const VolumeDialogRequest& request) {
    if (NonInteractive() || !WindowSystemRunning()) {
        std::string text;
        for (const VolumeDialogSlider& line : request.sliders) {
            if (!text.empty()) text += ", ";
            text += Cp932ToUtf8(line.label) + " " + std::to_string(line.get ? line.get() : 0);
        }
        std::fprintf(stderr, "[%s] %s (non-interactive: OK)\n",
                     Cp932ToUtf8(request.caption).c_str(), text.c_str());
        return;
    }
    if (IsWindowThread()) {
        RunOnWindowThread(request);
        return;
    }
    // The lambda holds request by reference, so request must stay alive until the window thread
    // has finished running it.
    WindowThreadCall([&request]() -> intptr_t {
        RunOnWindowThread(request);
        return 1;
    });
}

}  // namespace vexa::platform
