// The program as a whole: start-up, the game, shutdown.
#pragma once

namespace vexa {

// `vexa [GAME_DIR] [-windowconfig]`: runs the game in GAME_DIR (default: the
// current directory), as the original runs in its own folder.
int ApplicationMain(int argc, char** argv);

}  // namespace vexa
