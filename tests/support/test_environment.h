// The environment a test binary runs in when nobody gave it one: no screen,
// no player to answer boxes, no sound card.  CTest passes the same values; a
// binary started by hand sets them itself, so that it behaves as under CTest.
#pragma once

namespace vexa::test {

// Sets QT_QPA_PLATFORM=offscreen, VEXA_NONINTERACTIVE=1 and
// SDL_AUDIODRIVER=dummy, each only where the variable is not set already, so
// that a value given on the command line (a test under xvfb-run asking for
// the X plugin, a run with the disk audio driver) is kept.
void EnvironmentDefaultsSet();

}  // namespace vexa::test
