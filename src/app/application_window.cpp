/*
 * Carries out requests that reach a hidden window as messages: creating and destroying other
 * windows, building and releasing the movie graph, writing the two data files, and ending the
 * game. The window and file requests answer 1 for success and 0 for failure. Both ways of writing
 * the system data run the beforeSystemWrite hook first, if one is set, so what it changes in the
 * data still gets into the file.
 */
#include "app/application_window.h"

#include <cstdio>

#include "app/runtime.h"
#include "app/system_file.h"
#include "core/already_data.h"
#include "core/system_data.h"
#include "platform/window.h"
#include "sound/movie.h"

namespace vexa {

ApplicationWindow::ApplicationWindow() {
    className = "VexaApplicationWindowClass";
    messageOnly = true;
    style = kWsPopup;
    exStyle = 0;
    x = 0;
    y = 0;
    clientWidth = 0;
    clientHeight = 0;
}

intptr_t ApplicationWindow::WindowProcedure(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
        case pm::kWindowCreate: {
            // lParam is the address of the window to work on, so that object must live until the
            // message is handled; null answers 0.
            auto* window = reinterpret_cast<classWindow*>(lParam);
            return window && window->Create() ? 1 : 0;
        }
        case pm::kWindowDestroy: {
            auto* window = reinterpret_cast<classWindow*>(lParam);
            return window && window->Destroy() ? 1 : 0;
        }
        case pm::kMovieGraphCreate:
            MovieGraphCreate();
            return 0;
        case pm::kMovieGraphRelease:
            MovieGraphRelease();
            return 0;
        case pm::kSystemDataWrite:
            if (beforeSystemWrite) beforeSystemWrite();
            return SystemDataFileSave(*system) ? 1 : 0;
        case pm::kAlreadyDataWrite:
            return AlreadyDataFileSave(RuntimeGet().already) ? 1 : 0;
        case platform::wm::kDestroy:
            if (destroyed.load() || handle.load() == nullptr) return 0;
            // The real destruction at shutdown comes through here as well;
            // the game's end is served once.
            if (!gameEnded.exchange(true)) {
                // The files are written before the loop is told to quit. Their results are not
                // looked at, so a failed write does not hold up the exit.
                if (beforeSystemWrite) beforeSystemWrite();
                SystemDataFileSave(*system);
                AlreadyDataFileSave(RuntimeGet().already);
                system->quitRequest = true;
                platform::WindowLoopQuit(0);
            }
            return 0;
        default:
            break;
    }
    return platform::WindowDefaultProcedure(handle.load(), message, wParam, lParam);
}

void ApplicationWindowGameEnded(ApplicationWindow& window) {
    if (!window.Post(ApplicationWindow::kGameEnded, 0, 0)) {
        // No window to post to (it never came up): end the loop all the same.
        platform::WindowLoopQuit(0);
    }
}

}  // namespace vexa
