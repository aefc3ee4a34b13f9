#include "app/application.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/startup.h"
#include "platform/sjis.h"

namespace vexa {

namespace {

void Usage() { std::fprintf(stderr, "usage: vexa [GAME_DIR] [-windowconfig]\n"); }

}  // namespace

int ApplicationMain(int argc, char** argv) {
    std::string gameDir;
    StartupOptions options;
    options.argc = argc;
    options.argv = argv;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            Usage();
            return 0;
        }
        // Matched without regard to case, as the original does.
        if (platform::EqualsNoCase(arg, "-windowconfig")) {
            options.windowConfig = true;
            continue;
        }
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
    if (!gameDir.empty()) {
        std::error_code error;
        std::filesystem::current_path(gameDir, error);
        if (error) {
            std::fprintf(stderr, "vexa: cannot enter the game folder %s: %s\n", gameDir.c_str(),
                         error.message().c_str());
            return 1;
        }
    }
    return StartupMain(options);
}

}  // namespace vexa
