/*
 * Reads the command line, enters the game folder and hands over to StartupMain, whose return value
 * becomes the exit status. Words are taken from left to right: help ends the run at once, the
 * dialog switch sets a flag in the options, and the first word without a leading dash names the
 * folder. The folder is entered after the whole line is read and before start-up, so that relative
 * file names are looked up inside it.
 */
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

// ApplicationMain itself decides two of the statuses told here, 0 for help and 1 for a folder that
// cannot be entered. The rest come out of StartupMain, so a change there needs this text changed
// too.
void Usage() {
    std::printf(
        "usage: vexa [GAME_DIR] [-windowconfig]\n"
        "\n"
        "Plays the game in GAME_DIR (default: the current folder): its start script\n"
        "\"start.vxs\", pictures and configuration, looked up in the archives\n"
        "\"data01.vxc\" to \"data05.vxc\" first, then on disk.\n"
        "\n"
        "  -windowconfig   opens the full-screen size dialog instead of the game,\n"
        "                  keeps the choice in \"System.dat\" and exits\n"
        "  -h, --help      prints this and exits\n"
        "\n"
        "Other words mean nothing and are ignored.\n"
        "\n"
        "Environment:\n"
        "  VEXA_NONINTERACTIVE=1   every message box prints its caption and text on\n"
        "                          standard error and takes its default answer at once\n"
        "  VEXA_DUMP_FRAME=F.png   writes the last frame shown to F.png at the end\n"
        "  VEXA_GRAPHICS_MODE=1    starts in GPU mode (0: software), whatever the\n"
        "                          settings say\n"
        "\n"
        "Exit status: 0 when the game ends; 1 when the game folder cannot be entered,\n"
        "holds no game (no start.vxs and no data01.vxc) or cannot be written, no\n"
        "display can be opened or the program cannot start its subsystems; 2 when the\n"
        "start script cannot be found, read or compiled (after its box).\n");
}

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
        // Any other word means nothing to the game, which starts all the
        // same: a shortcut with a stray word still plays.
        if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "vexa: %s means nothing here and is ignored\n", arg.c_str());
            continue;
        }
        // The first folder stays: with "vexa A B" the game runs in A and B is reported.
        if (!gameDir.empty()) {
            std::fprintf(stderr, "vexa: %s ignored: the game folder is %s\n", arg.c_str(),
                         gameDir.c_str());
            continue;
        }
        gameDir = arg;
    }
    if (!gameDir.empty()) {
        std::error_code error;
        // The error_code form gives a failure back instead of throwing, so a bad folder ends in a
        // message and status 1.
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
