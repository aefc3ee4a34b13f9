// The movie player: MoviePlay shows a movie file in the game window while the
// game thread waits, its sound streamed into the mixer, until it ends, a
// click or key skips it (when the running script allows skipping), or a load,
// a return to the title or quitting is asked for.
//
// The player is one process-wide hook object: while a movie plays it is
// registered on the game window and sees its input, and it always counts as
// busy, so the screen-mode items are greyed meanwhile.  The movie graph (the
// decoder's readiness) is built and released on the window thread through
// the application window's private messages 0x8008 and 0x8009.
//
// Threads: Play runs on the game thread; OnMessage on the window thread only
// sets the playing and stopped flags, single atomics written by one thread
// and read by the other.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>

#include "core/class_window.h"
#include "script/command_table.h"

namespace vexa {

struct SystemData;

class classMovie : public classWindowMessageHook {
  public:
    void OnMessage(classWindow* window, uint32_t message, uintptr_t wParam,
                   intptr_t lParam) override;
    bool IsBusy() const override { return true; }

    std::atomic<int32_t> volume{1000};  // per mille, kept between movies
    std::atomic<bool> cursorHidden{false};
    std::atomic<bool> skippable{false};
    std::atomic<bool> playing{false};
    std::atomic<bool> stopped{false};

    // Where a frame goes: the game window by default (WindowMoviePresent over
    // the picture's rectangle).  `pixels` are width x height words 0x00RRGGBB
    // in bottom-up rows.
    std::function<void(classWindow& window, const uint32_t* pixels, int32_t width, int32_t height)>
        present;
    // The device volume of the movie's sound at each change (tests watch
    // the fade-out); may be empty.
    std::function<void(int32_t hundredths)> volumeApplied;
};

classMovie& MoviePlayerGlobal();

// The graph: built (0x8008) and released (0x8009) on the window thread.
void MovieGraphCreate();
void MovieGraphRelease();
bool MovieGraphExists();

// The movie's device volume for a volume per mille: 0 (or less) is silence,
// -10000; otherwise trunc(log10(v) / 3 * 10000 - 10000) when `logarithmic`,
// else trunc(v * 10 - 10000); held to -10000..0, what the device takes.
int32_t MovieVolumeHundredths(int32_t volume, bool logarithmic);

// Plays `file` (archives first, then the game's folder) in `window` on the
// calling (game) thread.  `requests` (may be null) ends the wait on a load,
// title, quit or stop-now request; `sleep` (empty: ClockSleep) is how the
// wait sleeps, so that the game thread may be held there by the window thread.
// False when the movie could not be opened (after the error box); true
// otherwise, also without a graph.
bool MoviePlayInWindow(classMovie& movie, classWindow& window, const char* file, bool skippable,
                       const SystemData* requests,
                       const std::function<void(uint32_t ms)>& sleep = {});

// MoviePlay, MovieVolumeSet and MovieVolumeGet.
std::span<const CommandBinding> MovieCommands();

}  // namespace vexa
