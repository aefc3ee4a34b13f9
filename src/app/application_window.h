// The hidden application window ("VexaApplicationWindowClass"): never shown,
// it runs on the window thread the work other threads send it: creating and
// destroying windows, writing the system file and the already-read store,
// and, when the game thread ends, the end of the message loop.
#pragma once

#include <atomic>

#include "core/class_window.h"

namespace vexa {

class ApplicationWindow : public classWindow {
  public:
    ApplicationWindow();
    intptr_t WindowProcedure(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    // Posted by the game thread when it has ended (the original posts
    // WM_DESTROY); served once.
    static constexpr uint32_t kGameEnded = 0x0002;
    std::atomic<bool> gameEnded{false};
    // Set once the application window has been really destroyed.
    std::atomic<bool> destroyed{false};
    // Called on the window thread before every write of the system file, so
    // that what other subsystems keep there (the font slots) is current.
    void (*beforeSystemWrite)() = nullptr;
};

// The game thread's last word: the application window writes the persistent
// files and ends the message loop.
void ApplicationWindowGameEnded(ApplicationWindow& window);

}  // namespace vexa
