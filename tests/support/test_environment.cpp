/*
 * Supplies environment defaults; setenv's zero overwrite flag leaves variables already set
 * untouched.
 */
#include "support/test_environment.h"

#include <cstdlib>

namespace vexa::test {

void EnvironmentDefaultsSet() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("VEXA_NONINTERACTIVE", "1", 0);
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
}

}  // namespace vexa::test
