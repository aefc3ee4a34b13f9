// Real message boxes and the engine's dialogs on the window thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/messagebox.h"

namespace vexa::platform {

// Installs the toolkit's message boxes as the handler, unless
// VEXA_NONINTERACTIVE=1 (then the default handler answers on standard error).
// A box asked for on another thread is shown through the blocking call to the
// window thread.  Returns whether real boxes are now in use.
bool ToolkitMessageBoxesInstall();
void ToolkitMessageBoxesRemove();

// The box itself, on the window thread (any thread: handed over).
MbResult ToolkitMessageBoxShow(const MessageBoxRequest& request);

// The full-screen size dialog.  `mode` is 0 automatic, 1 the desktop's
// resolution, 2 the chosen size; `sizes` are the offered sizes.  True on OK
// (mode and size updated), false on Cancel or close.  Non-interactive runs
// answer Cancel at once after saying so on standard error.
struct DisplaySize {
    int32_t width = 0;
    int32_t height = 0;
};
bool FullScreenSizeDialogRun(int32_t* mode, int32_t* width, int32_t* height,
                             const std::vector<DisplaySize>& sizes);

}  // namespace vexa::platform
