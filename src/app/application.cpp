#include "app/application.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/sjis.h"

namespace vexa {

namespace {

void Usage() { std::fprintf(stderr, "usage: vexa [GAME_DIR] [-windowconfig]\n"); }

}  // namespace

int ApplicationMain(int argc, char** argv) {
    std::string gameDir;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            Usage();
            return 0;
        }
        if (strcasecmp(arg.c_str(), "-windowconfig") == 0) continue;
        if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "vexa: unknown option %s\n", arg.c_str());
            Usage();
            return 2;
        }
        if (!gameDir.empty()) {
            std::fprintf(stderr, "vexa: more than one game folder given\n");
            Usage();
            return 2;
        }
        gameDir = arg;
    }
    if (!gameDir.empty() && ::chdir(gameDir.c_str()) != 0) {
        std::fprintf(stderr, "vexa: cannot enter the game folder %s: %s\n", gameDir.c_str(),
                     std::strerror(errno));
        return 1;
    }
    // The game itself starts here once the window and the game thread exist.
    std::fprintf(stderr, "vexa: the game runtime is not built yet; nothing to run\n");
    return 3;
}

}  // namespace vexa
