/*
 * Shows menus and the save dialog, opens targets with the desktop's program, and watches folders.
 * With NonInteractive(), the first three print to stderr instead of showing anything. Menus and
 * opening go through atomic function pointers that can be swapped, and a replacement is called
 * before that check is made. Folder watching stands apart: an inotify descriptor is opened once
 * and then polled, with plain sleeping when it could not be set up.
 */
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QAction>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMenu>
#include <QUrl>
#include <atomic>
#include <cstdio>

#include "platform/menu.h"
#include "platform/messagebox.h"
#include "platform/qt_text.h"
#include "platform/sjis.h"

namespace vexa::platform {

namespace {

// The order of the tests matters: a submenu is recognised first, even with id 0 and no text; only
// then does an empty item with id 0 mean a separator. The rest carry their id as data, which
// MenuTrack reads back.
void Fill(QMenu& menu, const std::vector<MenuItem>& items) {
    for (const MenuItem& item : items) {
        if (!item.submenu.empty()) {
            QMenu* sub = menu.addMenu(QtText(item.text));
            sub->setEnabled(!item.greyed);
            Fill(*sub, item.submenu);
            continue;
        }
        if (item.id == 0 && item.text.empty()) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QtText(item.text));
        action->setData(static_cast<uint>(item.id));
        // Must come before setChecked, which does nothing on an action that is not checkable.
        action->setCheckable(item.checked);
        action->setChecked(item.checked);
        action->setEnabled(!item.greyed);
    }
}

void Describe(const std::vector<MenuItem>& items, std::string* out) {
    for (const MenuItem& item : items) {
        if (item.id == 0 && item.text.empty() && item.submenu.empty()) continue;
        // No bar at the start or just after a bracket: A, B holding C, then D gives "A | B [C] |
        // D".
        if (!out->empty() && out->back() != '[') *out += " | ";
        *out += Cp932ToUtf8(item.text);
        if (item.checked) *out += " (ticked)";
        if (item.greyed) *out += " (greyed)";
        if (!item.submenu.empty()) {
            *out += " [";
            Describe(item.submenu, out);
            *out += "]";
        }
    }
}

bool DefaultOpener(const std::string& target, bool isAddress) {
    if (NonInteractive()) {
        std::fprintf(stderr, "vexa: open with the desktop's program: %s\n",
                     Cp932ToUtf8(target).c_str());
        return true;
    }
    const QUrl url = isAddress ? QUrl(QtText(target)) : QUrl::fromLocalFile(QtText(target));
    return url.isValid() && QDesktopServices::openUrl(url);
}

std::atomic<DesktopOpener> g_opener{&DefaultOpener};
std::atomic<MenuTracker> g_tracker{nullptr};

}  // namespace

uint32_t MenuTrack(const std::vector<MenuItem>& items, int32_t screenX, int32_t screenY,
                   bool rightAlign) {
    if (MenuTracker tracker = g_tracker.load()) return tracker(items, screenX, screenY, rightAlign);
    if (NonInteractive()) {
        std::string text;
        Describe(items, &text);
        std::fprintf(stderr, "vexa: menu: %s (nothing chosen)\n", text.c_str());
        return 0;
    }
    QMenu menu;
    Fill(menu, items);
    QPoint at(screenX, screenY);
    // Puts the right edge at screenX: 500 with a width of 120 becomes 380.
    if (rightAlign) at.rx() -= menu.sizeHint().width();
    QAction* chosen = menu.exec(at);
    // A dismissed menu gives 0, so an item with id 0 cannot be told from no choice.
    return chosen ? chosen->data().toUInt() : 0;
}

MenuTracker MenuTrackerSet(MenuTracker tracker) {
    return g_tracker.exchange(tracker);
}

bool SaveFileDialogRun(const std::string& title, std::string* path) {
    if (NonInteractive()) {
        std::fprintf(stderr, "vexa: %s: %s (cancelled)\n", Cp932ToUtf8(title).c_str(),
                     Cp932ToUtf8(*path).c_str());
        return false;
    }
    QString chosen = QFileDialog::getSaveFileName(nullptr, QtText(title), QtText(*path));
    if (chosen.isEmpty()) return false;
    std::string utf8 = chosen.toStdString();
    *path = Utf8ToCp932(utf8);
    return true;
}

bool DesktopOpen(const std::string& target, bool isAddress) {
    return g_opener.load()(target, isAddress);
}

// Null brings back DefaultOpener, so DesktopOpen can call the pointer unchecked.
DesktopOpener DesktopOpenerSet(DesktopOpener opener) {
    return g_opener.exchange(opener ? opener : &DefaultOpener);
}

struct FolderWatch {
    int fd = -1;
};

namespace {
void FolderWatchClose(FolderWatch* watch) {
    if (!watch) return;
    if (watch->fd >= 0) ::close(watch->fd);
    delete watch;
}
}  // namespace

// The result is not null on failure: fd stays -1, and FolderWatchWait then just sleeps.
std::unique_ptr<FolderWatch, void (*)(FolderWatch*)> FolderWatchOpen(const std::string& folder) {
    std::unique_ptr<FolderWatch, void (*)(FolderWatch*)> watch(new FolderWatch, &FolderWatchClose);
    watch->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch->fd < 0) return watch;
    const uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                          IN_CLOSE_WRITE | IN_ATTRIB;
    if (::inotify_add_watch(watch->fd, folder.c_str(), mask) < 0) {
        ::close(watch->fd);
        watch->fd = -1;
    }
    return watch;
}

bool FolderWatchWait(FolderWatch& watch, uint32_t ms) {
    if (watch.fd < 0) {
        ::usleep(ms * 1000u);
        return false;
    }
    pollfd p{watch.fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(ms));
    if (ready <= 0) return false;
    // Drains the queued events so that a burst counts as one change; IN_NONBLOCK ends the loop
    // once the queue is empty.
    alignas(inotify_event) char buffer[4096];
    while (::read(watch.fd, buffer, sizeof buffer) > 0) {
    }
    return true;
}

}  // namespace vexa::platform
