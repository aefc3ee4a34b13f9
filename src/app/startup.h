// Start-up and shutdown on the window thread: the single-instance guard, the
// settings and persistent files, the "-windowconfig" dialog, the windows, the
// display, the game thread, the message loop, and the shutdown in order.
#pragma once

#include <cstdint>
#include <string>

namespace vexa {

struct StartupOptions {
    bool windowConfig = false;  // "-windowconfig"
    int argc = 0;
    char** argv = nullptr;
};

// Runs the game in the current directory; the exit code.
int StartupMain(const StartupOptions& options);

// Window fitting: the client size for a game of gw x gh on a screen whose
// maximised area is maxW x maxH, with the frame and caption sizes given.
void WindowFitClient(int32_t gw, int32_t gh, int32_t maxW, int32_t maxH, int32_t frameW,
                     int32_t frameH, int32_t caption, int32_t* cw, int32_t* ch);

}  // namespace vexa
