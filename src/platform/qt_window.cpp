// The window layer on Qt Widgets: the window thread's event loop, windows that
// turn Qt's events into the original's message records, the blocking call
// that other threads use, and the presented picture.
#include <unistd.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QResizeEvent>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/cursor.h"
#include "platform/menu.h"
#include "platform/sjis.h"
#include "platform/threads.h"
#include "platform/window.h"

#if defined(__SANITIZE_THREAD__)
// GCC announces ThreadSanitizer through this macro and Clang through __has_feature, so both ways
// set the same switch.
#define VEXA_TSAN_HANDOVER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// Asked in an #if of its own, because a preprocessor without __has_feature could not parse the
// call inside the #elif above.
#define VEXA_TSAN_HANDOVER 1
#endif
#endif
#ifdef VEXA_TSAN_HANDOVER
#include <sanitizer/tsan_interface.h>
#endif

namespace vexa::platform {

// Declared outside the unnamed namespace, since the type is part of the public window functions
// while its definition stays here.
struct NativeWindow;

namespace {

// Numbers above QEvent::User do not collide with Qt's own events. Dispatcher::event casts to the
// event class by this number alone, so each number must belong to exactly one class.
constexpr QEvent::Type kCallEventType = static_cast<QEvent::Type>(QEvent::User + 71);
constexpr QEvent::Type kPostEventType = static_cast<QEvent::Type>(QEvent::User + 72);

// Qt's event queue hands an event from the posting thread to the window
// thread under a lock of its own, which ThreadSanitizer cannot see (Qt is not
// built with it).  Under the sanitizer the hand-over is told to it, so that
// what the sender wrote before posting counts as seen by the window thread;
// elsewhere these do nothing.
void HandOver([[maybe_unused]] QEvent* e) {
#ifdef VEXA_TSAN_HANDOVER
    // Pairs with the acquire in TakeOver on the same address, so both sides must name the event
    // itself.
    __tsan_release(e);
#endif
}
void TakeOver([[maybe_unused]] QEvent* e) {
#ifdef VEXA_TSAN_HANDOVER
    __tsan_acquire(e);
#endif
}

// Once posted, the event belongs to Qt and may be run and deleted on the window thread before
// postEvent returns. So the hand-over is announced first and nobody touches `e` afterwards.
void PostToWindowThread(QObject* receiver, QEvent* e) {
    HandOver(e);
    QCoreApplication::postEvent(receiver, e);
}

// One blocking call handed to the window thread.  The sender may give up only
// while the call has not been claimed; once claimed it runs to its end and
// the sender waits for that, so `fn` never outlives what it refers to.
struct CallState {
    // Guards the three flags and the result. `fn` needs no lock: it is set before the event is
    // posted and afterwards only the window thread reads it.
    std::mutex lock;
    std::condition_variable done;
    std::function<intptr_t()> fn;
    bool claimed = false;
    // Set by a sender that gives up. The event stays in Qt's queue, and the dispatcher drops it
    // when its turn comes.
    bool abandoned = false;
    bool finished = false;
    intptr_t result = 0;
};

class CallEvent : public QEvent {
  public:
    explicit CallEvent(std::shared_ptr<CallState> state)
        : QEvent(kCallEventType), state_(std::move(state)) {}
    // Shared between the queued event and the waiting sender, so whichever finishes last frees it.
    // An abandoned event therefore still finds its state.
    std::shared_ptr<CallState> state_;
};

// The counterpart of CallEvent that nobody waits for. The function travels inside the event, so
// whatever it captures must still be valid when the queue reaches it.
class PostEvent : public QEvent {
  public:
    explicit PostEvent(std::function<void()> fn) : QEvent(kPostEventType), fn_(std::move(fn)) {}
    std::function<void()> fn_;
};

// Lives on the window thread and runs what other threads hand over.  It is
// not a widget, so modal loops (menus, dialogs, boxes) still deliver to it.
class Dispatcher : public QObject {
  public:
    bool event(QEvent* e) override {
        TakeOver(e);
        if (e->type() == kCallEventType) {
            auto& state = static_cast<CallEvent*>(e)->state_;
            {
                // The claim and the sender's abandonment are decided under one lock, so exactly
                // one of them wins. Either `fn` is not run at all, or the sender waits for its
                // end.
                std::lock_guard<std::mutex> hold(state->lock);
                if (state->abandoned) return true;
                state->claimed = true;
            }
            // Run without the lock: the sender takes it again at each 50 ms wake-up, and `fn` may
            // start a modal loop that brings further calls into this same method.
            intptr_t result = state->fn ? state->fn() : 0;
            {
                std::lock_guard<std::mutex> hold(state->lock);
                state->result = result;
                state->finished = true;
            }
            // The event still holds its reference to the state here, so a sender that has already
            // woken and returned does not pull the condition variable away.
            state->done.notify_all();
            return true;
        }
        if (e->type() == kPostEventType) {
            auto& fn = static_cast<PostEvent*>(e)->fn_;
            if (fn) fn();
            return true;
        }
        return QObject::event(e);
    }
};

// The process-wide state of the window thread. `windowThread` and `dispatcher` are plain members,
// written before `running` becomes true; other threads read them only after seeing that flag.
struct WindowSystem {
    std::unique_ptr<QApplication> app;
    std::unique_ptr<Dispatcher> dispatcher;
    std::thread::id windowThread;
    std::atomic<bool> running{false};
    // Makes blocking calls from other threads return 0 and posts return false. Calls made on the
    // window thread itself still run.
    std::atomic<bool> closed{false};
    // Remembers a quit that was handled before the main loop started, for instance inside
    // WindowLoopPump. WindowLoopRun then returns without entering the loop.
    std::atomic<bool> quitRequested{false};
    std::atomic<int> quitCode{0};
    // Lets OnExitDuringLoop tell an exit() from inside the main loop from the ordinary end of the
    // program.
    std::atomic<bool> loopActive{false};
    // Keep argv alive for QApplication.
    int argc = 1;
    std::vector<std::string> argvStore;
    // Points into the strings of `argvStore`, so that vector must not change while the application
    // object lives.
    std::vector<char*> argv;
};

WindowSystem& System() {
    // Not destroyed at exit, because OnExitDuringLoop still reads it while exit handlers run.
    static WindowSystem* system = new WindowSystem;  // lives to the process's end
    return *system;
}

// One table for the whole process, indexed by virtual key code and shared by keyboard keys and
// mouse buttons. The widgets write it on the window thread and any thread may read it.
std::array<std::atomic<bool>, 256>& KeyStates() {
    static std::array<std::atomic<bool>, 256> states{};
    return states;
}

}  // namespace

class EngineWidget;

// What the presenting thread leaves for paintEvent. `lock` guards the image, target, hasPicture
// and count; the atomics are also read without it.
struct PresentState {
    std::mutex lock;
    QImage image;  // top-down, Format_RGB32
    QRect target;
    bool hasPicture = false;
    // Raised once for each accepted picture, even when several of them end up sharing one repaint.
    uint64_t count = 0;
    // Set by the presenter and cleared when the widget draws, so pictures arriving in between
    // share one repaint instead of filling the event queue.
    std::atomic<bool> updatePending{false};
    std::atomic<bool> paintSuppressed{false};
    // The picture is a movie's frame: shown even while paint is suppressed.
    std::atomic<bool> moviePicture{false};
};

// The state behind one window handle. WindowCreate allocates it and WindowDestroy frees it, both
// on the window thread; other threads must find it in the registry, under its lock, before they
// touch it.
struct NativeWindow {
    // Not reused, unlike the address: a new window may be allocated where an old one was, and the
    // id then tells them apart.
    uint64_t id = 0;
    // Not owned. Deliver calls it until the window is destroyed, so it must live at least that
    // long.
    WindowHandler* handler = nullptr;
    EngineWidget* widget = nullptr;  // window thread only; null for message-only windows
    WindowDesc desc;
    PresentState present;
    // The last pointer position in client coordinates. It means nothing until `cursorKnown` is set
    // by the first mouse event.
    std::atomic<int32_t> cursorX{0};
    std::atomic<int32_t> cursorY{0};
    std::atomic<bool> cursorKnown{false};
    std::atomic<bool> foreground{false};
    // A copy of the client size for other threads, which may not ask the widget.
    std::atomic<int32_t> clientWidth{0};
    std::atomic<int32_t> clientHeight{0};
    // Stops a handler of the destroy message from destroying the window a second time, and keeps
    // the outside-destroy filter from reporting our own destruction.
    std::atomic<bool> destroying{false};
    // Taken on entering full screen and restored on leaving it.
    QRect normalGeometry;
    bool fullScreen = false;

    // The pointer (window thread): the cursor kept while it is applied, when
    // its animation started, the frame shown, and the timer that steps an
    // animated cursor (none for a still one).
    std::shared_ptr<const Cursor> cursor;
    // In the clock of WindowNow. Being unsigned, the difference to a later reading stays right
    // when the clock wraps.
    uint32_t cursorStart = 0;
    // Compared by address with the frame now due, so the widget's cursor is replaced only when the
    // frame changes.
    const CursorImage* cursorShown = nullptr;
    std::unique_ptr<QTimer> cursorTimer;
    // The window's own timers (SetTimer), by id.
    std::unordered_map<uint32_t, std::unique_ptr<QTimer>> timers;

    // The shape: the latest one handed over (in game pixels) under
    // regionLock, and on the window thread where it was last applied.
    std::mutex regionLock;
    std::vector<RegionRect> region;
    int32_t regionGameWidth = 0;
    int32_t regionGameHeight = 0;
    // Set with each new shape and cleared by the RegionRefresh that picks it up. Several shapes
    // handed over quickly are therefore applied once, as the newest.
    bool regionChanged = false;
    bool regionSet = false;     // a shape (possibly empty) was ever handed over
    QRect regionAppliedTarget;  // window thread
};

namespace {

// The windows that exist. WindowDestroy must take a window out under `lock` before freeing it, so
// whoever finds a window here and keeps the lock can use it without it vanishing.
struct Registry {
    std::mutex lock;
    std::unordered_map<NativeWindow*, uint64_t> live;
    uint64_t nextId = 1;
};

Registry& Windows() {
    // Kept to the end of the process, so lookups still work in code that runs during exit.
    static Registry* registry = new Registry;
    return *registry;
}

// Looks up the address without following it, so null or stale pointers simply give false. The
// answer holds only on the window thread, where destruction happens; elsewhere the window may be
// gone right after the return.
bool Live(NativeWindow* window) {
    Registry& r = Windows();
    std::lock_guard<std::mutex> hold(r.lock);
    return r.live.count(window) != 0;
}

// For work that waited in the queue. If window 3 was destroyed and window 4 now sits at the same
// address, a message queued for 3 finds id 4 and is dropped.
bool LiveWithId(NativeWindow* window, uint64_t id) {
    Registry& r = Windows();
    std::lock_guard<std::mutex> hold(r.lock);
    auto it = r.live.find(window);
    return it != r.live.end() && it->second == id;
}

// Call this without the registry lock. The handler may use any window function, and most of them
// take that lock, which is not recursive.
intptr_t Deliver(NativeWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (!window || !window->handler) return 0;
    return window->handler->OnWindowMessage(window, message, wParam, lParam);
}

uint32_t MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    uint32_t flags = 0;
    if (buttons & Qt::LeftButton) flags |= kMkLButton;
    if (buttons & Qt::RightButton) flags |= kMkRButton;
    if (buttons & Qt::MiddleButton) flags |= kMkMButton;
    if (mods & Qt::ShiftModifier) flags |= kMkShift;
    if (mods & Qt::ControlModifier) flags |= kMkControl;
    return flags;
}

}  // namespace

// Turns Qt's events into numbered messages for the handler, on the window thread. The widget
// outlives its window for a short while, because its deletion is deferred, so each event method
// first checks `owner_`, which Detach clears.
class EngineWidget : public QWidget {
  public:
    explicit EngineWidget(NativeWindow* owner) : owner_(owner) {
        // Without tracking, Qt reports moves only while a button is held.
        setMouseTracking(true);
        // Lets the widget take the keyboard focus, which brings both the key events and the
        // activation messages.
        setFocusPolicy(Qt::StrongFocus);
        // Qt then does not clear the widget before a paint, so paintEvent itself has to fill the
        // area around the picture.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void Detach() { owner_ = nullptr; }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!owner_) return;
        QPainter painter(this);
        PresentState& p = owner_->present;
        if (!p.paintSuppressed.load() || p.moviePicture.load()) {
            std::lock_guard<std::mutex> hold(p.lock);
            // Cleared under the picture's lock, before drawing. A picture stored later finds the
            // flag down and posts a repaint of its own; one stored earlier is drawn right here. So
            // no picture is left waiting.
            p.updatePending = false;
            if (p.hasPicture) {
                QRect target = p.target;
                // The bars the picture does not cover. An 800x600 picture at x = 100 in a 1000x600
                // client leaves two black strips, each 100 wide.
                QRegion outside = QRegion(rect()).subtracted(QRegion(target));
                for (const QRect& r : outside) painter.fillRect(r, Qt::black);
                // Smoothing is used only when the picture is scaled; at its own size the pixels
                // are copied unchanged.
                painter.setRenderHint(QPainter::SmoothPixmapTransform,
                                      target.size() != p.image.size());
                painter.drawImage(target, p.image);
            } else {
                // Shown until the first picture is presented.
                painter.fillRect(rect(), Qt::white);
            }
        }
        // The painter is closed and the picture's lock already released before the handler runs,
        // so a handler that presents again does not block on that lock. The paint message is sent
        // even when nothing was drawn.
        painter.end();
        Deliver(owner_, wm::kPaint, 0, 0);
    }
    void mousePressEvent(QMouseEvent* e) override { Mouse(e, true); }
    // Qt sends this event in place of the second press, so without it a quick second click would
    // arrive as a release with no press.
    void mouseDoubleClickEvent(QMouseEvent* e) override { Mouse(e, true); }
    void mouseReleaseEvent(QMouseEvent* e) override { Mouse(e, false); }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!owner_) return;
        // Stored before the message goes out, so a handler asking WindowCursorPos gets the
        // position of this very event.
        Track(e->position().toPoint());
        Deliver(owner_, wm::kMouseMove, MouseFlags(e->buttons(), e->modifiers()),
                static_cast<intptr_t>(
                    MakeLParam(e->position().toPoint().x(), e->position().toPoint().y())));
    }
    void wheelEvent(QWheelEvent* e) override {
        if (!owner_) return;
        int delta = e->angleDelta().y();
        QPoint global = e->globalPosition().toPoint();
        // The signed turn goes into the upper 16 bits and the flags into the lower: -120 becomes
        // 0xFF88 and then 0xFF880000. Unlike moves and clicks, the position sent with it is in
        // screen coordinates.
        uint32_t wParam = (static_cast<uint32_t>(delta & 0xFFFF) << 16) |
                          MouseFlags(e->buttons(), e->modifiers());
        Deliver(owner_, wm::kMouseWheel, wParam,
                static_cast<intptr_t>(MakeLParam(global.x(), global.y())));
    }
    void keyPressEvent(QKeyEvent* e) override { Key(e, true); }
    void keyReleaseEvent(QKeyEvent* e) override { Key(e, false); }
    void contextMenuEvent(QContextMenuEvent* e) override {
        if (!owner_) return;
        uint32_t lParam = e->reason() == QContextMenuEvent::Keyboard
                              ? 0xFFFFFFFFu
                              : MakeLParam(e->globalPos().x(), e->globalPos().y());
        // The detour through int32_t extends the sign, so the keyboard marker 0xFFFFFFFF arrives
        // as -1 and not as 4294967295 where intptr_t has 64 bits.
        Deliver(owner_, wm::kContextMenu, 0, static_cast<intptr_t>(static_cast<int32_t>(lParam)));
    }
    void closeEvent(QCloseEvent* e) override {
        // The window procedure decides; the default procedure destroys.
        e->ignore();
        if (owner_) Deliver(owner_, wm::kClose, 0, 0);
    }
    void focusInEvent(QFocusEvent*) override { Activate(true); }
    void focusOutEvent(QFocusEvent*) override { Activate(false); }
    void resizeEvent(QResizeEvent* e) override {
        if (!owner_) return;
        // spontaneous() is true for changes that come from the window system and false for our own
        // resize(), so the correction below does not ask the handler again.
        if (e->spontaneous() && owner_->desc.resizable && !owner_->fullScreen) {
            // The player dragged the border: the handler may change the new
            // client rectangle (WM_SIZING), as the original's procedure
            // keeps the game's aspect.  The edge is the bottom one when only
            // the height changed, else the bottom-right corner.
            const bool heightOnly =
                e->oldSize().width() == width() && e->oldSize().height() != height();
            // Left, top, right, bottom, changed in place by the handler. The first two start at 0,
            // so the last two are read back as width and height. Dragged to 1000x600 and answered
            // with a bottom of 750, the widget becomes 1000x750.
            int32_t rect[4] = {0, 0, width(), height()};
            Deliver(owner_, wm::kSizing, heightOnly ? 6 : 8, reinterpret_cast<intptr_t>(rect));
            if (rect[2] > 0 && rect[3] > 0 && (rect[2] != width() || rect[3] != height())) {
                // Ends here without a size message: this resize brings an event of its own, which
                // records and reports the final size.
                resize(rect[2], rect[3]);
                return;
            }
        }
        // Updated before the size message, so that WindowClientSize already agrees with it inside
        // the handler.
        owner_->clientWidth = width();
        owner_->clientHeight = height();
        Deliver(owner_, wm::kSize, 0, static_cast<intptr_t>(MakeLParam(width(), height())));
    }
    void moveEvent(QMoveEvent*) override {
        if (!owner_) return;
        // The corner of the client area on the screen, not that of the frame around it.
        QPoint origin = mapToGlobal(QPoint(0, 0));
        Deliver(owner_, wm::kMove, 0, static_cast<intptr_t>(MakeLParam(origin.x(), origin.y())));
    }
    void enterEvent(QEnterEvent* e) override {
        if (!owner_) return;
        Track(e->position().toPoint());
        // HTCLIENT in the low word, as the original's WM_SETCURSOR.
        Deliver(owner_, wm::kSetCursor, 0, 1);
    }

  private:
    void Track(QPoint p) {
        owner_->cursorX = p.x();
        owner_->cursorY = p.y();
        // Set last, so another thread that sees it true also sees a stored position.
        owner_->cursorKnown = true;
    }
    // The window counts as foreground while its widget has the keyboard focus. The flag is stored
    // before the message, so the handler reads the new state.
    void Activate(bool on) {
        if (!owner_) return;
        owner_->foreground = on;
        Deliver(owner_, wm::kActivate, on ? kWaActive : kWaInactive, 0);
    }
    void Mouse(QMouseEvent* e, bool down) {
        if (!owner_) return;
        QPoint p = e->position().toPoint();
        Track(p);
        uint32_t message = 0;
        uint32_t vk = 0;
        switch (e->button()) {
            case Qt::LeftButton:
                message = down ? wm::kLButtonDown : wm::kLButtonUp;
                vk = 0x01;
                break;
            case Qt::RightButton:
                message = down ? wm::kRButtonDown : wm::kRButtonUp;
                vk = 0x02;
                break;
            case Qt::MiddleButton:
                message = down ? wm::kMButtonDown : wm::kMButtonUp;
                vk = 0x04;
                break;
            // Further buttons update the pointer position but give no message and no key state.
            default:
                return;
        }
        // Recorded before delivery, so KeyIsDown inside the handler agrees with the message.
        // Buttons use their virtual codes in the same table as the keys.
        KeyStateSet(vk, down);
        Deliver(owner_, message, MouseFlags(e->buttons(), e->modifiers()),
                static_cast<intptr_t>(MakeLParam(p.x(), p.y())));
    }
    void Key(QKeyEvent* e, bool down) {
        if (!owner_) return;
        uint32_t vk = VirtualKeyFromToolkit(e->key(), e->nativeVirtualKey());
        // Digits on the keypad have codes of their own: a 7 there gives 0x67, the 7 of the main
        // row 0x37. Without NumLock the pad reports arrows and the like, which keep their usual
        // codes.
        if (e->modifiers() & Qt::KeypadModifier) {
            if (e->key() >= Qt::Key_0 && e->key() <= Qt::Key_9) vk = 0x60 + (e->key() - Qt::Key_0);
        }
        // A key without a virtual code gives no message and leaves the key table alone.
        if (vk == 0) return;
        if (!down && e->isAutoRepeat()) return;  // the original sends repeats as downs only
        // Alt itself is left out, so pressing it alone is an ordinary key message; other keys held
        // with it become system key messages.
        bool alt = (e->modifiers() & Qt::AltModifier) != 0 && vk != 0x12;
        uint32_t lParam = 1;  // repeat count
        if (alt) lParam |= 1u << 29;
        // Bit 30 says the key was down before, so the table must be read here, ahead of the update
        // below. Without Alt, a first press sends 1, a repeat 0x40000001 and a release 0xC0000001.
        if (down && (e->isAutoRepeat() || KeyIsDown(vk))) lParam |= 1u << 30;
        if (!down) lParam |= (1u << 30) | (1u << 31);
        KeyStateSet(vk, down);
        uint32_t message =
            down ? (alt ? wm::kSysKeyDown : wm::kKeyDown) : (alt ? wm::kSysKeyUp : wm::kKeyUp);
        Deliver(owner_, message, vk, static_cast<intptr_t>(static_cast<int32_t>(lParam)));
    }

    NativeWindow* owner_;
};

// ---------------------------------------------------------------- the thread

bool WindowSystemInit(int argc, char** argv) {
    // The calling thread becomes the window thread, so call this before creating windows and from
    // the thread that will run the loop. A repeated call returns true and changes nothing.
    WindowSystem& s = System();
    if (s.running) return true;
    // When the process already has an application object, it is used as it is and not owned here;
    // only the dispatcher is added.
    if (!QCoreApplication::instance()) {
        // Without a display Qt would end the process on its own; say why
        // and let the caller end in order instead.
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if ((!platform || !*platform) && (!display || !*display) && (!wayland || !*wayland)) {
            std::fprintf(
                stderr,
                "vexa: no display to open (DISPLAY is not set); run under X or Wayland, or set "
                "QT_QPA_PLATFORM=offscreen\n");
            return false;
        }
        s.argvStore.clear();
        // Qt gets the program name alone, so it cannot take options of its own from the command
        // line.
        s.argvStore.emplace_back(argc > 0 && argv && argv[0] ? argv[0] : "vexa");
        s.argv.clear();
        // The pointers are taken once the string list is complete, since a growing vector would
        // move the strings they point to.
        for (auto& a : s.argvStore) s.argv.push_back(a.data());
        s.argv.push_back(nullptr);
        s.argc = 1;
        // The GPU device is made current on the frame thread.
        QCoreApplication::setAttribute(Qt::AA_DontCheckOpenGLContextThreadAffinity, true);
        s.app = std::make_unique<QApplication>(s.argc, s.argv.data());
        // Otherwise closing the last visible window could end the loop by itself. The end is asked
        // for through WindowLoopQuit instead.
        s.app->setQuitOnLastWindowClosed(false);
    }
    s.windowThread = std::this_thread::get_id();
    // Created on this thread and therefore tied to it: Qt delivers whatever is posted to it here.
    s.dispatcher = std::make_unique<Dispatcher>();
    s.closed = false;
    s.quitRequested = false;
    // Set last, because other threads take it as leave to use the thread id and the dispatcher.
    s.running = true;
    return true;
}

bool WindowSystemRunning() {
    return System().running.load();
}

// Also false before WindowSystemInit, so window functions refuse to work until then.
bool IsWindowThread() {
    WindowSystem& s = System();
    return s.running && std::this_thread::get_id() == s.windowThread;
}

int WindowLoopRun() {
    WindowSystem& s = System();
    if (!s.running) return 0;
    // A quit already handled while pumping is honoured here: exec() would forget it and run on.
    if (!s.quitRequested) {
        s.loopActive = true;
        int code = QCoreApplication::exec();
        s.loopActive = false;
        // The value from exec() counts only when the loop ended in some way other than
        // WindowLoopQuit, which stores its own code.
        if (!s.quitRequested) s.quitCode = code;
    }
    // Cleared so that the loop can be run again.
    s.quitRequested = false;
    return s.quitCode;
}

void WindowLoopQuit(int code) {
    WindowSystem& s = System();
    if (!s.running) return;
    // Queued rather than done at once, so work posted earlier still runs first and any thread may
    // ask. After WindowThreadClose the request is not accepted.
    WindowThreadPost([code] {
        WindowSystem& sys = System();
        sys.quitRequested = true;
        sys.quitCode = code;
        // Ends only loops that are already running, which is why the flag above is set as well.
        QCoreApplication::exit(code);
    });
}

// Handles events for about the given time and then returns. On other threads, or before the window
// system runs, it merely sleeps that long.
void WindowLoopPump(uint32_t milliseconds) {
    WindowSystem& s = System();
    if (!s.running || !IsWindowThread()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(milliseconds), &loop, &QEventLoop::quit);
    loop.exec();
}

// Stops neither the thread nor its loop. It only turns away new work from other threads and frees
// senders whose call has not been claimed yet.
void WindowThreadClose() {
    System().closed = true;
}

// Runs `fn` on the window thread and waits for its result. 0 also stands for a call that was not
// run, so callers who care must use other values for success. Do not call it while holding a lock
// the window thread may need.
intptr_t WindowThreadCall(const std::function<intptr_t()>& fn) {
    WindowSystem& s = System();
    if (!s.running) return 0;
    // Queueing to ourselves and then waiting would block for ever, so the window thread runs the
    // call directly. This comes before the `closed` check, so its own calls still work after
    // closing.
    if (std::this_thread::get_id() == s.windowThread) return fn ? fn() : 0;
    if (s.closed) return 0;
    auto state = std::make_shared<CallState>();
    state->fn = fn;
    PostToWindowThread(s.dispatcher.get(), new CallEvent(state));
    std::unique_lock<std::mutex> hold(state->lock);
    while (!state->finished) {
        // Closing is not announced on this condition variable, so the wait wakes every 50 ms to
        // look at the flag.
        state->done.wait_for(hold, std::chrono::milliseconds(50));
        // A claimed call may be using the caller's variables, so the sender stays until it is
        // finished, even after closing.
        if (!state->finished && !state->claimed && s.closed) {
            state->abandoned = true;
            return 0;
        }
    }
    return state->result;
}

// True means queued, not done. Even on the window thread the function runs later from the event
// queue, not inside this call.
bool WindowThreadPost(std::function<void()> fn) {
    WindowSystem& s = System();
    if (!s.running || s.closed) return false;
    PostToWindowThread(s.dispatcher.get(), new PostEvent(std::move(fn)));
    return true;
}

// ---------------------------------------------------------------- windows

NativeWindow* WindowCreate(const WindowDesc& desc, WindowHandler* handler) {
    if (!IsWindowThread()) return nullptr;
    auto window = std::make_unique<NativeWindow>();
    window->handler = handler;
    window->desc = desc;
    window->clientWidth = desc.clientWidth;
    window->clientHeight = desc.clientHeight;
    // From here the window is held by plain pointer until WindowDestroy deletes it.
    NativeWindow* raw = window.release();
    {
        // Registered before the first message, so the handler can already pass the window to the
        // other functions from inside it.
        Registry& r = Windows();
        std::lock_guard<std::mutex> hold(r.lock);
        raw->id = r.nextId++;
        r.live[raw] = raw->id;
    }
    // Sent before the widget exists, while kCreate below finds it in place. Both answers are
    // disregarded, so a handler cannot refuse the window this way.
    Deliver(raw, wm::kNcCreate, 0, 0);
    if (!desc.messageOnly) {
        auto* widget = new EngineWidget(raw);
        raw->widget = widget;
        widget->setWindowTitle(QString::fromStdString(Cp932ToUtf8(desc.title)));
        widget->resize(desc.clientWidth, desc.clientHeight);
        widget->move(desc.x, desc.y);
        // Pins the minimum and maximum to one size, so the border cannot be dragged. Entering full
        // screen has to lift this again.
        if (!desc.resizable) widget->setFixedSize(desc.clientWidth, desc.clientHeight);
    }
    Deliver(raw, wm::kCreate, 0, 0);
    return raw;
}

bool WindowDestroy(NativeWindow* window) {
    // The registry is asked before the `destroying` flag is read, because a stale pointer must not
    // be followed.
    if (!IsWindowThread() || !Live(window) || window->destroying) return false;
    window->destroying = true;
    // The window is still registered and has its widget at this point, so the handler can query it
    // a last time.
    Deliver(window, wm::kDestroy, 0, 0);
    // The timers hold the plain window pointer, so they must be gone before the window is freed.
    window->cursorTimer.reset();
    window->timers.clear();
    {
        Registry& r = Windows();
        std::lock_guard<std::mutex> hold(r.lock);
        // From here on, messages and work still queued for this window fail their id check and are
        // dropped.
        r.live.erase(window);
    }
    if (window->widget) {
        // Comes before hiding, because hiding can bring focus events that would otherwise reach
        // the handler of a window being destroyed.
        window->widget->Detach();
        window->widget->hide();
        // Deferred, since we may be inside one of the widget's own events: a close request can
        // lead through the default procedure to here.
        window->widget->deleteLater();
        window->widget = nullptr;
    }
    // Presents from other threads look the window up in the registry under
    // its lock first, so nobody can be inside it now.
    delete window;
    return true;
}

bool WindowShow(NativeWindow* window, bool show) {
    if (!IsWindowThread() || !Live(window)) return false;
    // A message-only window has nothing to show, which counts as success.
    if (!window->widget) return true;
    if (show) {
        // The mode is kept while hidden, so a full-screen window comes back full screen.
        if (window->fullScreen)
            window->widget->showFullScreen();
        else
            window->widget->show();
        window->widget->raise();
        window->widget->activateWindow();
    } else {
        window->widget->hide();
    }
    return true;
}

void WindowTitleSet(NativeWindow* window, const std::string& cp932) {
    if (!IsWindowThread() || !Live(window)) return;
    window->desc.title = cp932;
    if (window->widget) window->widget->setWindowTitle(QString::fromStdString(Cp932ToUtf8(cp932)));
}

bool WindowClientResize(NativeWindow* window, int32_t width, int32_t height) {
    if (!IsWindowThread() || !Live(window) || width <= 0 || height <= 0) return false;
    window->desc.clientWidth = width;
    window->desc.clientHeight = height;
    window->clientWidth = width;
    window->clientHeight = height;
    // In full screen the widget keeps the screen's size. The new size is noted in `desc`, which a
    // fixed-size window gets back when it leaves that mode.
    if (window->widget && !window->fullScreen) {
        if (!window->desc.resizable)
            window->widget->setFixedSize(width, height);
        else
            window->widget->resize(width, height);
    }
    return true;
}

bool WindowMove(NativeWindow* window, int32_t x, int32_t y) {
    if (!IsWindowThread() || !Live(window)) return false;
    window->desc.x = x;
    window->desc.y = y;
    if (window->widget && !window->fullScreen) window->widget->move(x, y);
    return true;
}

bool WindowFullScreenSet(NativeWindow* window, bool on) {
    if (!IsWindowThread() || !Live(window)) return false;
    if (!window->widget) return false;
    EngineWidget* w = window->widget;
    if (on == window->fullScreen) return true;
    if (on) {
        // Has to be read before the switch, after which it would be the screen's.
        window->normalGeometry = w->geometry();
        // Lifts the fixed size of a window that cannot be resized; with those limits it could not
        // grow to the screen.
        w->setMinimumSize(0, 0);
        w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        w->showFullScreen();
        window->fullScreen = true;
        QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            // Filled in from the screen at once, because the resize event with the real size may
            // come later.
            window->clientWidth = screen->geometry().width();
            window->clientHeight = screen->geometry().height();
        }
    } else {
        // The way back in order: normal state, then the size limits, then the old place, and last
        // the recorded client size.
        w->showNormal();
        window->fullScreen = false;
        if (!window->desc.resizable)
            w->setFixedSize(window->desc.clientWidth, window->desc.clientHeight);
        if (window->normalGeometry.isValid()) w->setGeometry(window->normalGeometry);
        window->clientWidth = window->desc.clientWidth;
        window->clientHeight = window->desc.clientHeight;
    }
    return true;
}

// For messages a handler does not treat itself. A close request destroys the window, so the caller
// must not use it afterwards; other messages just give 0.
intptr_t WindowDefaultProcedure(NativeWindow* window, uint32_t message, uintptr_t, intptr_t) {
    if (message == wm::kClose && IsWindowThread()) WindowDestroy(window);
    return 0;
}

// ---------------------------------------------------------------- any thread

bool WindowAlive(NativeWindow* window) {
    return window && Live(window);
}

// Queues a message from any thread. The id is taken now and checked again at delivery, so a window
// destroyed meanwhile gets nothing, though true was returned. If lParam is a pointer, its target
// must live until then.
bool WindowPost(NativeWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    uint64_t id = 0;
    {
        Registry& r = Windows();
        std::lock_guard<std::mutex> hold(r.lock);
        auto it = r.live.find(window);
        if (it == r.live.end()) return false;
        id = it->second;
    }
    return WindowThreadPost([window, id, message, wParam, lParam] {
        if (LiveWithId(window, id)) Deliver(window, message, wParam, lParam);
    });
}

// Like WindowPost, but waits for the handler's answer, so lParam may point to the sender's own
// variables. 0 is also the answer for a window that is gone.
intptr_t WindowSend(NativeWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    uint64_t id = 0;
    {
        Registry& r = Windows();
        std::lock_guard<std::mutex> hold(r.lock);
        auto it = r.live.find(window);
        if (it == r.live.end()) return 0;
        id = it->second;
    }
    return WindowThreadCall([window, id, message, wParam, lParam]() -> intptr_t {
        if (!LiveWithId(window, id)) return 0;
        return Deliver(window, message, wParam, lParam);
    });
}

// ---------------------------------------------------------------- the shape

std::vector<RegionRect> RegionScaleToClient(const std::vector<RegionRect>& rects, int32_t gameWidth,
                                            int32_t gameHeight, int32_t x, int32_t y,
                                            int32_t drawWidth, int32_t drawHeight) {
    std::vector<RegionRect> out;
    if (gameWidth <= 0 || gameHeight <= 0 || drawWidth <= 0 || drawHeight <= 0) return out;
    // Each edge goes to the nearest client pixel, so runs that touch in the
    // picture still touch on the screen and nothing opens a gap between them.
    auto edge = [](int32_t v, int32_t game, int32_t draw) {
        // Edges outside the game picture are pulled to its border, and 64 bits keep the products
        // below from overflowing.
        const int64_t c = std::clamp<int64_t>(v, 0, game);
        // Divides with halves rounded up. Edge 5 of a 640 wide picture drawn 960 wide lies at 7.5:
        // (5 * 960 * 2 + 640) / 1280 = 8.
        return static_cast<int32_t>((c * draw * 2 + game) / (int64_t{2} * game));
    };
    out.reserve(rects.size());
    for (const RegionRect& r : rects) {
        RegionRect c{
            x + edge(r.left, gameWidth, drawWidth), y + edge(r.top, gameHeight, drawHeight),
            x + edge(r.right, gameWidth, drawWidth), y + edge(r.bottom, gameHeight, drawHeight)};
        // A narrow piece can vanish when the picture shrinks: from 640 to 320 the edges 1 and 2
        // both land on 1, and the piece is dropped.
        if (c.right > c.left && c.bottom > c.top) out.push_back(c);
    }
    return out;
}

namespace {

// Runs that stand over each other with the same ends become one rectangle, so
// a shape of N rows costs about its outline, not N times its runs.
std::vector<RegionRect> RegionCoalesce(std::vector<RegionRect> rects) {
    // Puts pieces with the same left and right ends next to each other, from top to bottom, so the
    // loop below needs to compare only with the last one kept.
    std::sort(rects.begin(), rects.end(), [](const RegionRect& a, const RegionRect& b) {
        if (a.left != b.left) return a.left < b.left;
        if (a.right != b.right) return a.right < b.right;
        return a.top < b.top;
    });
    std::vector<RegionRect> out;
    for (const RegionRect& r : rects) {
        if (!out.empty()) {
            RegionRect& last = out.back();
            // The bottom is exclusive, so equal values mean touching. Runs from 10 to 50 on rows
            // 0, 1 and 3 become one rectangle for rows 0 to 1 and another for row 3.
            if (last.left == r.left && last.right == r.right && r.top <= last.bottom &&
                r.bottom >= last.top) {
                last.top = std::min(last.top, r.top);
                last.bottom = std::max(last.bottom, r.bottom);
                continue;
            }
        }
        out.push_back(r);
    }
    return out;
}

// The union, merged pairwise so that a shape of many pieces is not built by
// one long chain of growing unions.
QRegion RegionUnion(const std::vector<RegionRect>& rects) {
    std::vector<QRegion> parts;
    parts.reserve(rects.size());
    for (const RegionRect& r : rects)
        parts.emplace_back(r.left, r.top, r.right - r.left, r.bottom - r.top);
    if (parts.empty()) return QRegion();
    // Each round about halves the list, an odd last piece being carried over: 5 pieces become 3,
    // then 2, then 1.
    while (parts.size() > 1) {
        std::vector<QRegion> next;
        next.reserve(parts.size() / 2 + 1);
        for (size_t i = 0; i + 1 < parts.size(); i += 2)
            next.push_back(parts[i].united(parts[i + 1]));
        if (parts.size() % 2) next.push_back(std::move(parts.back()));
        parts = std::move(next);
    }
    return parts.front();
}

// Where the picture is drawn now: the fit of the last present, else the
// whole client area.
QRect PictureTarget(NativeWindow* window) {
    {
        std::lock_guard<std::mutex> hold(window->present.lock);
        if (window->present.hasPicture) return window->present.target;
    }
    return QRect(0, 0, window->clientWidth.load(), window->clientHeight.load());
}

// Window thread: makes the latest shape the window's mask when it changed or
// the picture moved or was scaled since it was applied.
void RegionRefresh(NativeWindow* window) {
    if (!window->widget) return;
    std::vector<RegionRect> rects;
    int32_t gw = 0, gh = 0;
    // Read before `regionLock` is taken, so the picture's lock and the shape's lock are not held
    // together.
    const QRect target = PictureTarget(window);
    {
        std::lock_guard<std::mutex> hold(window->regionLock);
        if (!window->regionSet) return;
        // Leaves at once when nothing changed, so leftover posts for a shape already applied cost
        // almost nothing.
        if (!window->regionChanged && target == window->regionAppliedTarget) return;
        // Cleared together with taking the copy. A shape set after this raises the flag again and
        // has its own post to apply it.
        window->regionChanged = false;
        rects = window->region;
        gw = window->regionGameWidth;
        gh = window->regionGameHeight;
    }
    window->regionAppliedTarget = target;
    std::vector<RegionRect> scaled =
        RegionScaleToClient(RegionCoalesce(std::move(rects)), gw, gh, target.x(), target.y(),
                            target.width(), target.height());
    // An empty shape takes the mask away, which shows the whole window and does not hide it.
    if (scaled.empty()) {
        window->widget->clearMask();
        return;
    }
    window->widget->setMask(RegionUnion(scaled));
}

}  // namespace

bool WindowRegionSet(NativeWindow* window, std::vector<RegionRect> rects, int32_t gameWidth,
                     int32_t gameHeight) {
    uint64_t id = 0;
    {
        Registry& r = Windows();
        std::lock_guard<std::mutex> registryHold(r.lock);
        auto it = r.live.find(window);
        if (it == r.live.end()) return false;
        id = it->second;
        // The registry lock is still held, so the window cannot be freed while its shape is
        // stored. The order is registry first, then the window's own lock.
        std::lock_guard<std::mutex> hold(window->regionLock);
        window->region = std::move(rects);
        window->regionGameWidth = gameWidth;
        window->regionGameHeight = gameHeight;
        window->regionChanged = true;
        window->regionSet = true;
    }
    // Posted, never sent: the caller may hold the frame lock, which the
    // window thread takes to paint.
    return WindowThreadPost([window, id] {
        if (LiveWithId(window, id)) RegionRefresh(window);
    });
}

bool WindowMaskGet(NativeWindow* window, std::vector<RegionRect>* rects) {
    if (!IsWindowThread() || !Live(window) || !window->widget) return false;
    const QRegion mask = window->widget->mask();
    // No mask set gives false and leaves the caller's list as it was.
    if (mask.isEmpty()) return false;
    rects->clear();
    // Right and bottom are computed from the size and are exclusive as in RegionRect, whereas
    // QRect::right() would be one less.
    for (const QRect& r : mask)
        rects->push_back({r.x(), r.y(), r.x() + r.width(), r.y() + r.height()});
    return true;
}

namespace {
// Copies a picture into the window and asks for a repaint, from any thread. The caller may reuse
// `pixels` on return. The draw rectangle is in client pixels and may differ in size from the
// picture.
bool PresentPicture(NativeWindow* window, const uint32_t* pixels, int32_t width, int32_t height,
                    int32_t x, int32_t y, int32_t drawWidth, int32_t drawHeight, bool movie) {
    if (!pixels || width <= 0 || height <= 0) return false;
    uint64_t id = 0;
    Registry& r = Windows();
    // Held while the pixels are copied, so WindowDestroy on the window thread has to wait until
    // the copy is done.
    std::unique_lock<std::mutex> registryHold(r.lock);
    auto it = r.live.find(window);
    if (it == r.live.end()) return false;
    id = it->second;
    PresentState& p = window->present;
    bool moved = false;
    {
        std::lock_guard<std::mutex> hold(p.lock);
        // The image is allocated anew only when the size changes, not for each frame.
        if (p.image.width() != width || p.image.height() != height)
            p.image = QImage(width, height, QImage::Format_RGB32);
        for (int32_t row = 0; row < height; ++row) {
            // The source is stored bottom row first: with a height of 480, row 0 of the image
            // comes from source row 479.
            const uint32_t* src =
                pixels + static_cast<size_t>(height - 1 - row) * static_cast<size_t>(width);
            auto* dst = reinterpret_cast<uint32_t*>(p.image.scanLine(row));
            // The top byte is set to 0xFF, as Format_RGB32 expects.
            for (int32_t col = 0; col < width; ++col) dst[col] = src[col] | 0xFF000000u;
        }
        const QRect target(x, y, drawWidth, drawHeight);
        // The first picture counts as moved too, since until then the shape was fitted to the
        // whole client area.
        moved = !p.hasPicture || p.target != target;
        p.target = target;
        p.hasPicture = true;
        p.moviePicture = movie;
        ++p.count;
    }
    // Raised after the picture is in place. If it was up already, a repaint is on its way and will
    // show this picture instead.
    bool post = !p.updatePending.exchange(true);
    registryHold.unlock();
    if (moved) {
        // The shape is scaled to where the picture is drawn.
        WindowThreadPost([window, id] {
            if (LiveWithId(window, id)) RegionRefresh(window);
        });
    }
    if (post) {
        WindowThreadPost([window, id] {
            if (!LiveWithId(window, id)) return;
            // Widgets may be touched only on the window thread. A message-only window has no paint
            // to lower the flag, so that is done here; otherwise its later pictures would not post
            // again.
            if (window->widget)
                window->widget->update();
            else
                window->present.updatePending = false;
        });
    }
    return true;
}
}  // namespace

bool WindowPresent(NativeWindow* window, const uint32_t* pixels, int32_t width, int32_t height,
                   int32_t x, int32_t y, int32_t drawWidth, int32_t drawHeight) {
    return PresentPicture(window, pixels, width, height, x, y, drawWidth, drawHeight, false);
}

bool WindowMoviePresent(NativeWindow* window, const uint32_t* pixels, int32_t width, int32_t height,
                        int32_t x, int32_t y, int32_t drawWidth, int32_t drawHeight) {
    // The mark belongs to the latest picture, so the next WindowPresent takes it off again.
    return PresentPicture(window, pixels, width, height, x, y, drawWidth, drawHeight, true);
}

// Gives a copy of the last picture at its own size, before scaling, with the top byte cleared.
// Rows run from the top, the reverse of what WindowPresent takes.
bool WindowPresentedPicture(NativeWindow* window, std::vector<uint32_t>* topDown, int32_t* width,
                            int32_t* height) {
    Registry& r = Windows();
    std::lock_guard<std::mutex> registryHold(r.lock);
    if (r.live.find(window) == r.live.end()) return false;
    PresentState& p = window->present;
    // Taken after the registry lock, as PresentPicture does. The opposite order in another place
    // could leave two threads waiting for each other.
    std::lock_guard<std::mutex> hold(p.lock);
    if (!p.hasPicture) return false;
    *width = p.image.width();
    *height = p.image.height();
    topDown->resize(static_cast<size_t>(*width) * static_cast<size_t>(*height));
    for (int32_t row = 0; row < *height; ++row) {
        const auto* src = reinterpret_cast<const uint32_t*>(p.image.constScanLine(row));
        for (int32_t col = 0; col < *width; ++col)
            (*topDown)[static_cast<size_t>(row) * static_cast<size_t>(*width) +
                       static_cast<size_t>(col)] = src[col] & 0x00FFFFFFu;
    }
    return true;
}

uint64_t WindowPresentCount(NativeWindow* window) {
    Registry& r = Windows();
    std::lock_guard<std::mutex> registryHold(r.lock);
    if (r.live.find(window) == r.live.end()) return 0;
    std::lock_guard<std::mutex> hold(window->present.lock);
    return window->present.count;
}

void WindowPaintSuppress(NativeWindow* window, bool suppress) {
    Registry& r = Windows();
    std::lock_guard<std::mutex> registryHold(r.lock);
    if (r.live.find(window) == r.live.end()) return;
    // Takes effect with the next paint; no repaint is requested here.
    window->present.paintSuppressed = suppress;
}

// False until a mouse event has reached the window. Once the pointer has left, the last position
// seen stays.
bool WindowCursorPos(NativeWindow* window, int32_t* x, int32_t* y) {
    Registry& r = Windows();
    std::lock_guard<std::mutex> registryHold(r.lock);
    if (r.live.find(window) == r.live.end() || !window->cursorKnown) return false;
    *x = window->cursorX;
    *y = window->cursorY;
    return true;
}

bool WindowClientSize(NativeWindow* window, int32_t* width, int32_t* height) {
    Registry& r = Windows();
    std::lock_guard<std::mutex> registryHold(r.lock);
    if (r.live.find(window) == r.live.end()) return false;
    *width = window->clientWidth;
    *height = window->clientHeight;
    return true;
}

bool WindowIsForeground(NativeWindow* window) {
    Registry& r = Windows();
    std::lock_guard<std::mutex> registryHold(r.lock);
    if (r.live.find(window) == r.live.end()) return false;
    return window->foreground;
}

// Codes of 256 and above count as not pressed.
bool KeyIsDown(uint32_t virtualKey) {
    return virtualKey < 256 && KeyStates()[virtualKey].load();
}

void KeyStateSet(uint32_t virtualKey, bool down) {
    if (virtualKey < 256) KeyStates()[virtualKey] = down;
}

bool DesktopSize(int32_t* width, int32_t* height) {
    if (!WindowSystemRunning()) return false;
    intptr_t packed = WindowThreadCall([]() -> intptr_t {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) return 0;
        QSize size = screen->geometry().size();
        // Two numbers travel in the one result, the width above bit 20 and the height below it. 0
        // is left to mean that there is no screen or that the call was not run.
        return (static_cast<intptr_t>(size.width()) << 20) | size.height();
    });
    if (packed == 0) return false;
    *width = static_cast<int32_t>(packed >> 20);
    *height = static_cast<int32_t>(packed & 0xFFFFF);
    return *width > 0 && *height > 0;
}

int32_t DesktopBitsPerPixel() {
    if (!WindowSystemRunning()) return 32;
    intptr_t depth = WindowThreadCall([]() -> intptr_t {
        QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->depth() : 32;
    });
    // A call that was given up returns 0, which is answered with 32, like a missing screen.
    return depth > 0 ? static_cast<int32_t>(depth) : 32;
}

namespace {

// One switch for all windows; each window keeps its own cursor meanwhile.
std::atomic<bool> g_cursorVisible{true};

// The pixel count must match the size exactly, because CursorShowFrame copies whole rows without
// further checks.
bool CursorFrameValid(const CursorImage* frame) {
    return frame && frame->width > 0 && frame->height > 0 &&
           frame->pixels.size() ==
               static_cast<size_t>(frame->width) * static_cast<size_t>(frame->height);
}

// Whether the cursor changes its picture over time at all.
bool CursorAnimates(const Cursor& cursor) {
    // Needs at least two steps and one duration for each of them.
    if (!cursor.animated || cursor.sequence.size() < 2 ||
        cursor.stepMs.size() != cursor.sequence.size())
        return false;
    uint64_t cycle = 0;
    for (uint32_t ms : cursor.stepMs) cycle += ms;
    // Durations that add up to 0 count as a still cursor, which also keeps CursorMsToNextStep from
    // dividing by zero.
    return cycle > 0;
}

// Milliseconds from `elapsedMs` until the frame of an animated cursor next
// changes (the end of the step under way), as CursorFrameAt walks the steps.
uint32_t CursorMsToNextStep(const Cursor& cursor, uint32_t elapsedMs) {
    uint64_t cycle = 0;
    for (uint32_t ms : cursor.stepMs) cycle += ms;
    uint64_t t = elapsedMs % cycle;
    for (uint32_t ms : cursor.stepMs) {
        if (t < ms) return static_cast<uint32_t>(ms - t);
        t -= ms;
    }
    return 1;
}

// Puts the frame on the widget (or the hidden pointer, or the arrow).
void CursorShowFrame(NativeWindow* window, const CursorImage* frame) {
    // Noted even while the pointer is hidden, so a later step with the same frame does not set the
    // blank cursor again.
    window->cursorShown = frame;
    if (!g_cursorVisible.load()) {
        window->widget->setCursor(Qt::BlankCursor);
        return;
    }
    // Without a usable frame the widget falls back to the ordinary arrow.
    if (!CursorFrameValid(frame)) {
        window->widget->unsetCursor();
        return;
    }
    QImage image(frame->width, frame->height, QImage::Format_ARGB32);
    for (int32_t y = 0; y < frame->height; ++y)
        std::memcpy(
            image.scanLine(y),
            frame->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(frame->width),
            static_cast<size_t>(frame->width) * sizeof(uint32_t));
    window->widget->setCursor(QCursor(QPixmap::fromImage(image), frame->hotX, frame->hotY));
}

// A window may bring its own clock, which then drives its animated cursor; otherwise the system's
// tick count is used.
uint32_t WindowNow(const NativeWindow& window) {
    return window.desc.now ? window.desc.now() : TickCount();
}

}  // namespace

void WindowCursorApply(NativeWindow* window, std::shared_ptr<const Cursor> cursor) {
    if (!IsWindowThread() || !Live(window) || !window->widget) return;
    // Holding the shared pointer keeps the cursor alive as long as the window refers to it.
    window->cursor = std::move(cursor);
    window->cursorStart = WindowNow(*window);
    // Forgets the old frame, so the first step below sets the new one on the widget.
    window->cursorShown = nullptr;
    if (window->cursor && CursorAnimates(*window->cursor)) {
        if (!window->cursorTimer) {
            window->cursorTimer = std::make_unique<QTimer>();
            // Steps differ in length, so each one starts the timer anew with its own time instead
            // of at a fixed rate.
            window->cursorTimer->setSingleShot(true);
            window->cursorTimer->setTimerType(Qt::PreciseTimer);
            // Captures the plain pointer, which holds because WindowDestroy removes the timer
            // before the window.
            QObject::connect(window->cursorTimer.get(), &QTimer::timeout,
                             [window] { WindowCursorStep(window); });
        }
        // Shows the first frame at once and starts the timer for the next.
        WindowCursorStep(window);
        return;
    }
    // A still cursor (or the arrow) is set once and costs nothing after.
    if (window->cursorTimer) window->cursorTimer->stop();
    CursorShowFrame(window, window->cursor ? CursorFrameAt(*window->cursor, 0) : nullptr);
}

const CursorImage* WindowCursorStep(NativeWindow* window) {
    if (!IsWindowThread() || !Live(window) || !window->widget || !window->cursor) return nullptr;
    const Cursor& cursor = *window->cursor;
    // Unsigned, so a clock that wraps does no harm: from 0xFFFFFFF0 to 0x10 gives 32 ms.
    const uint32_t elapsed = WindowNow(*window) - window->cursorStart;
    const CursorImage* frame = CursorFrameAt(cursor, elapsed);
    if (frame != window->cursorShown) CursorShowFrame(window, frame);
    if (window->cursorTimer && CursorAnimates(cursor)) {
        // A hidden pointer shows nothing that could step; showing it again
        // restarts the timer.  Very short steps are taken at most every
        // 10 ms; the frame shown is still the one due at that time.
        if (g_cursorVisible.load())
            window->cursorTimer->start(
                static_cast<int>(std::max<uint32_t>(CursorMsToNextStep(cursor, elapsed), 10)));
        else
            window->cursorTimer->stop();
    }
    return frame;
}

// False for a still cursor and also while the pointer is hidden, since the timer is stopped then.
bool WindowCursorAnimating(NativeWindow* window) {
    if (!IsWindowThread() || !Live(window)) return false;
    return window->cursorTimer && window->cursorTimer->isActive();
}

void CursorVisibleSet(bool visible) {
    // Set before the call, so cursors applied later follow it even if the call itself is not run.
    g_cursorVisible = visible;
    WindowThreadCall([visible]() -> intptr_t {
        Registry& r = Windows();
        std::vector<NativeWindow*> windows;
        {
            std::lock_guard<std::mutex> hold(r.lock);
            // The windows are only collected under the lock. Live and WindowCursorApply take it
            // themselves, so working inside this block would deadlock.
            for (auto& entry : r.live)
                if (entry.first->widget) windows.push_back(entry.first);
        }
        for (NativeWindow* w : windows) {
            // Checked again, as the lock was released after the list was made.
            if (!Live(w) || !w->widget) continue;
            // The window's own cursor comes back when the pointer is shown.
            if (!visible)
                CursorShowFrame(w, w->cursorShown);
            else if (w->cursor)
                WindowCursorApply(w, w->cursor);
            else
                w->widget->unsetCursor();
        }
        return 0;
    });
}

namespace {
// Run by a timer on the window thread, not by the signal handler itself, so it may use Qt and take
// locks.
std::atomic<void (*)()> g_terminateHandler{nullptr};
// Lock-free atomics are safe to touch from a signal handler.
std::atomic<int> g_terminateSignal{0};
std::atomic<int> g_terminateCount{0};
static_assert(std::atomic<int>::is_always_lock_free);
// The first signal asks for an orderly end; a second one, when the game no
// longer answers, ends the process at once.
extern "C" void OnTerminateSignal(int signal) {
    // The count covers both signals together and is not reset. _exit runs no exit handlers, and
    // the code follows the shell's habit: SIGINT, number 2, gives 130.
    if (g_terminateCount.fetch_add(1) + 1 >= 2) ::_exit(128 + signal);
    // Only a flag is set here, since locks and Qt calls are not allowed in a signal handler.
    g_terminateSignal = 1;
}
}  // namespace

void WindowTerminateHandlerSet(void (*fn)()) {
    g_terminateHandler = fn;
    // Away from the window thread the function is stored, but neither the signals nor the timer
    // are set up.
    if (!fn || !IsWindowThread()) return;
    std::signal(SIGINT, OnTerminateSignal);
    std::signal(SIGTERM, OnTerminateSignal);
    static QTimer* poll = nullptr;
    // Made once and owned by the dispatcher; later calls only replace the function it runs.
    if (!poll) {
        poll = new QTimer(System().dispatcher.get());
        QObject::connect(poll, &QTimer::timeout, [] {
            // Reads and clears the flag in one step, so a signal leads to one call, at most about
            // 100 ms later.
            if (!g_terminateSignal.exchange(0)) return;
            if (auto handler = g_terminateHandler.load()) handler();
        });
        poll->start(100);
    }
}

// Maps by Qt's key value alone and gives 0 for keys without an entry. The ranges run in the same
// order on both sides, so C gives 0x43 and F5 gives 0x74. Keypad digits are corrected afterwards
// in EngineWidget::Key.
uint32_t VirtualKeyFromToolkit(int key, uint32_t) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return 0x41 + static_cast<uint32_t>(key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return 0x30 + static_cast<uint32_t>(key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 0x70 + static_cast<uint32_t>(key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Backspace:
            return 0x08;
        case Qt::Key_Tab:
        // Qt reports Shift with Tab as a key of its own, though it is the same key on the board.
        case Qt::Key_Backtab:
            return 0x09;
        case Qt::Key_Clear:
            return 0x0C;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return 0x0D;
        case Qt::Key_Shift:
            return 0x10;
        case Qt::Key_Control:
            return 0x11;
        case Qt::Key_Alt:
            return 0x12;
        case Qt::Key_Pause:
            return 0x13;
        case Qt::Key_CapsLock:
            return 0x14;
        case Qt::Key_Escape:
            return 0x1B;
        case Qt::Key_Space:
            return 0x20;
        case Qt::Key_PageUp:
            return 0x21;
        case Qt::Key_PageDown:
            return 0x22;
        case Qt::Key_End:
            return 0x23;
        case Qt::Key_Home:
            return 0x24;
        case Qt::Key_Left:
            return 0x25;
        case Qt::Key_Up:
            return 0x26;
        case Qt::Key_Right:
            return 0x27;
        case Qt::Key_Down:
            return 0x28;
        case Qt::Key_Print:
            return 0x2C;
        case Qt::Key_Insert:
            return 0x2D;
        case Qt::Key_Delete:
            return 0x2E;
        case Qt::Key_Meta:
            return 0x5B;
        case Qt::Key_Menu:
            return 0x5D;
        case Qt::Key_Asterisk:
            return 0x6A;
        case Qt::Key_Plus:
            return 0xBB;
        case Qt::Key_NumLock:
            return 0x90;
        case Qt::Key_ScrollLock:
            return 0x91;
        case Qt::Key_Semicolon:
        // Qt names the character produced, while a virtual code names the key. So the shifted
        // character shares the code of the plain one, here and in the pairs below.
        case Qt::Key_Colon:
            return 0xBA;
        case Qt::Key_Equal:
            return 0xBB;
        case Qt::Key_Comma:
        case Qt::Key_Less:
            return 0xBC;
        case Qt::Key_Minus:
        case Qt::Key_Underscore:
            return 0xBD;
        case Qt::Key_Period:
        case Qt::Key_Greater:
            return 0xBE;
        case Qt::Key_Slash:
        case Qt::Key_Question:
            return 0xBF;
        case Qt::Key_QuoteLeft:
        case Qt::Key_AsciiTilde:
            return 0xC0;
        case Qt::Key_BracketLeft:
        case Qt::Key_BraceLeft:
            return 0xDB;
        case Qt::Key_Backslash:
        case Qt::Key_Bar:
        case Qt::Key_yen:
            return 0xDC;
        case Qt::Key_BracketRight:
        case Qt::Key_BraceRight:
            return 0xDD;
        case Qt::Key_Apostrophe:
        case Qt::Key_QuoteDbl:
            return 0xDE;
        default:
            return 0;
    }
}

// ---------------------------------------------------------------- gone from outside

namespace {

// Another X client may destroy the game window (a tool, a window manager
// cleaning up): the toolkit keeps no note of it and the game would run on
// without a window.  The watcher's handler hears of it.
class OutsideDestroyFilter : public QAbstractNativeEventFilter {
  public:
    // `gone` is called on every find without a null check; WindowOutsideDestroyWatch makes sure
    // that it is set.
    explicit OutsideDestroyFilter(void (*gone)(NativeWindow*)) : gone_(gone) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        // On other platforms the event has another type name, and the filter does nothing.
        if (type != "xcb_generic_event_t" || !message) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit only marks an event sent by another client, so it is masked off before
        // comparing.
        if ((event->response_type & 0x7F) != XCB_DESTROY_NOTIFY) return false;
        const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
        // Our own destruction of a window takes it out of the registry
        // first, so only a window destroyed by someone else is found here.
        NativeWindow* gone = nullptr;
        {
            Registry& r = Windows();
            std::lock_guard<std::mutex> hold(r.lock);
            for (auto& entry : r.live) {
                QWidget* widget = entry.first->widget;
                // internalWinId() reads the id without creating a native window, which winId()
                // could do; 0 means there is none yet.
                if (widget && !entry.first->destroying && widget->internalWinId() != 0 &&
                    widget->internalWinId() == destroyed->window)
                    gone = entry.first;
            }
        }
        // Called after the lock is released, because the handler will likely use window functions
        // that take it.
        if (gone) gone_(gone);
        // False lets Qt go on to process the event as usual.
        return false;
    }

  private:
    void (*gone_)(NativeWindow*);
};

std::atomic<int (*)()> g_displayLostHandler{nullptr};

// This program leaves the message loop and returns from main; an exit()
// while the loop still runs comes from the toolkit, which ends the process
// that way when the display connection breaks.
extern "C" void OnExitDuringLoop() {
    WindowSystem& s = System();
    // An exit after the loop has ended, or from another thread, takes its normal course.
    if (!s.loopActive.load() || !IsWindowThread()) return;
    // Taken out as it is read, so the handler runs at most once even if it leads back to exit().
    int (*handler)() = g_displayLostHandler.exchange(nullptr);
    if (!handler) return;
    // Nothing may wait for this thread any more: blocking sends give up.
    s.closed = true;
    const int code = handler();
    std::fflush(stderr);
    // Ends without the remaining exit handlers and static destructors, while the loop's frames are
    // still on the stack. It need not flush streams either, so standard error is flushed just
    // before.
    std::_Exit(code);
}

}  // namespace

void WindowOutsideDestroyWatch(void (*gone)(NativeWindow* window)) {
    static OutsideDestroyFilter* filter = nullptr;
    // The first watcher stays for the life of the process; later calls change nothing.
    if (filter || !gone || !IsWindowThread() || !QCoreApplication::instance()) return;
    filter = new OutsideDestroyFilter(gone);
    QCoreApplication::instance()->installNativeEventFilter(filter);
}

void WindowDisplayLostHandlerSet(int (*fn)()) {
    g_displayLostHandler = fn;
    // Registered as late as possible: exit() runs the handlers registered
    // after this one, and destroys what was made after it, first.
    static bool registered = false;
    // A failed registration leaves the flag down, so the next call tries again. Later functions
    // only replace the pointer the hook reads.
    if (fn && !registered) registered = std::atexit(OnExitDuringLoop) == 0;
}

// The widget of a window, for the child controls made over it (window
// thread only; null for a message-only window).
QWidget* NativeWindowWidget(NativeWindow* window) {
    // Does not ask the registry, so a non-null pointer must belong to a window that still exists.
    return window ? window->widget : nullptr;
}

}  // namespace vexa::platform

namespace vexa::platform {

// Converts in place. A message-only window has no position, so its values stay as they are and the
// call still succeeds.
bool WindowClientToScreen(NativeWindow* window, int32_t* x, int32_t* y) {
    if (!IsWindowThread() || !Live(window)) return false;
    if (!window->widget) return true;
    QPoint p = window->widget->mapToGlobal(QPoint(*x, *y));
    *x = p.x();
    *y = p.y();
    return true;
}

bool CursorScreenPosSet(int32_t x, int32_t y) {
    if (!IsWindowThread()) return false;
    QCursor::setPos(x, y);
    return true;
}

bool WindowTimerSet(NativeWindow* window, uint32_t id, uint32_t ms) {
    if (!IsWindowThread() || !Live(window)) return false;
    // An id seen before finds its old timer, so setting it again restarts it with the new interval
    // instead of adding a second one.
    std::unique_ptr<QTimer>& timer = window->timers[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        // No check that the window lives is needed, because WindowDestroy clears these timers
        // before freeing it.
        QObject::connect(timer.get(), &QTimer::timeout,
                         [window, id] { Deliver(window, wm::kTimer, id, 0); });
    }
    // QTimer takes an int, so longer times are capped at its maximum. The timer repeats until it
    // is killed.
    timer->start(static_cast<int>(std::min<uint32_t>(ms, 0x7FFFFFFFu)));
    return true;
}

bool WindowTimerKill(NativeWindow* window, uint32_t id) {
    if (!IsWindowThread() || !Live(window)) return false;
    auto it = window->timers.find(id);
    if (it == window->timers.end() || !it->second) return false;
    // Stopped but kept in the map for reuse. This lets the handler of a timer message kill its own
    // timer without deleting the object that is just signalling.
    it->second->stop();
    return true;
}

}  // namespace vexa::platform
