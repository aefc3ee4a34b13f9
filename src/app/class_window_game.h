// The game window ("VexaWindowClass"): the classWindow the game is drawn in.
// Closing it stops the game; Alt+Enter switches full screen.  The popup menu
// and the close confirmation come with the menus.
#pragma once

#include "core/class_window.h"

namespace vexa {

class GameWindow : public classWindow {
  public:
    GameWindow();
    intptr_t WindowProcedure(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

  protected:
    bool PopupMenuShow(int32_t screenX, int32_t screenY) override;
};

}  // namespace vexa
