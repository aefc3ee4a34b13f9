#include <QCoreApplication>
#include <QFont>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <algorithm>

#include "platform/edit_box.h"
#include "platform/qt_text.h"
#include "platform/sjis.h"
#include "platform/window.h"

namespace vexa::platform {

QWidget* NativeWindowWidget(NativeWindow* window);  // qt_window.cpp

namespace {

// Keys that only edit the text: they stay with the box.
bool EditingKey(int key) {
    switch (key) {
        case Qt::Key_Backspace:
        case Qt::Key_Space:
        case Qt::Key_Delete:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            return true;
        default:
            return false;
    }
}

class LineEdit : public QLineEdit {
  public:
    LineEdit(QWidget* parent, std::vector<uint32_t> decideKeys)
        : QLineEdit(parent), decideKeys_(std::move(decideKeys)) {}

  protected:
    void keyPressEvent(QKeyEvent* e) override {
        QLineEdit::keyPressEvent(e);
        HandOn(e);
    }
    void keyReleaseEvent(QKeyEvent* e) override {
        QLineEdit::keyReleaseEvent(e);
        HandOn(e);
    }

  private:
    void HandOn(QKeyEvent* e) {
        // A key the line edit ignored would also travel up to the window by
        // itself: the window gets only the copy posted here, so that a key
        // arrives once and a kept key not at all.
        e->accept();
        QWidget* below = parentWidget();
        if (!below || EditingKey(e->key())) return;
        // The digits of the keypad type into the box; its other keys (the
        // operators, its Enter) go on like any other key.
        const bool keypad = (e->modifiers() & Qt::KeypadModifier) != 0;
        if (keypad && e->key() >= Qt::Key_0 && e->key() <= Qt::Key_9) return;
        const uint32_t vk = VirtualKeyFromToolkit(e->key(), e->nativeVirtualKey());
        if (std::find(decideKeys_.begin(), decideKeys_.end(), vk) != decideKeys_.end()) return;
        QCoreApplication::postEvent(below, e->clone());
    }
    std::vector<uint32_t> decideKeys_;
};

class QtEditBox : public EditBox {
  public:
    explicit QtEditBox(LineEdit* edit) : edit_(edit) {}
    ~QtEditBox() override {
        WindowThreadCall([this]() -> intptr_t {
            delete edit_.data();  // null when its window went first
            return 0;
        });
    }
    std::string Text() override {
        std::string out;
        WindowThreadCall([this, &out]() -> intptr_t {
            if (edit_) out = Utf8ToCp932(edit_->text().toStdString());
            return 0;
        });
        return out;
    }
    void TextSet(const std::string& cp932) override {
        const QString text = QtText(cp932);
        WindowThreadCall([this, &text]() -> intptr_t {
            if (edit_) edit_->setText(text);
            return 0;
        });
    }

  private:
    QPointer<LineEdit> edit_;
};

}  // namespace

std::unique_ptr<EditBox> EditBoxCreate(NativeWindow* parent, const EditBoxDesc& desc) {
    LineEdit* made = nullptr;
    WindowThreadCall([&]() -> intptr_t {
        QWidget* widget = NativeWindowWidget(parent);
        if (!widget) return 0;
        auto* edit = new LineEdit(widget, desc.decideKeys);
        edit->setFrame(false);
        edit->setGeometry(desc.x, desc.y, std::max(1, desc.width), std::max(1, desc.height));
        // The game picture shows through; only the text is drawn.
        edit->setAttribute(Qt::WA_TranslucentBackground);
        edit->setAutoFillBackground(false);
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, QColor(static_cast<int>(desc.colour & 0xFF),
                                                static_cast<int>((desc.colour >> 8) & 0xFF),
                                                static_cast<int>((desc.colour >> 16) & 0xFF)));
        edit->setPalette(palette);
        QFont font(desc.faceCp932.empty() ? QString() : QtText(desc.faceCp932));
        font.setPixelSize(std::max(1, desc.height));
        edit->setFont(font);
        edit->show();
        edit->raise();
        edit->activateWindow();
        edit->setFocus(Qt::OtherFocusReason);
        made = edit;
        return 1;
    });
    if (!made) return nullptr;
    return std::make_unique<QtEditBox>(made);
}

}  // namespace vexa::platform
