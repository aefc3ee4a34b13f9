#include "app/class_window_game.h"

#include <atomic>
#include <cstdio>

#include "core/not_built.h"
#include "core/system_data.h"
#include "platform/window.h"
#include "sound/mixer_volume.h"

namespace vexa {

GameWindow::GameWindow() {
    className = "VexaWindowClass";
    style = kWsCaption | kWsSysMenu | kWsMinimizeBox;
    exStyle = 0;
    hasPopupMenu = true;
}

bool GameWindow::PopupMenuShow(int32_t, int32_t) {
    NotBuiltSay("vexa: the popup menu is not built yet");
    // Not shown: the click goes on to the hooks like any other.
    return false;
}

intptr_t GameWindow::WindowProcedure(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    namespace wm = platform::wm;
    if (message == wm::kClose) {
        // The game ends: every loop of the game thread polls stop-now, and the
        // waits registered as hooks hear of it at once.
        system->stopNow = true;
        HooksCall(wm::kDestroy, 0, 0);
        Destroy();
        return 0;
    }
    if (message == pm::kVolumeDialog) {
        VolumeDialogShow();
        return 0;
    }
    if (message == wm::kSysKeyDown && wParam == 0x0D) {
        if (!AnyHookBusy()) FullScreenSet(!fullScreen.load());
        return 0;
    }
    return classWindow::WindowProcedure(message, wParam, lParam);
}

}  // namespace vexa
