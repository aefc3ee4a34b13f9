// The script commands through which a game controls the frame around it:
// which menu entries are allowed, the window's title, icon and shape,
// quitting, the save, load and font popups, confirmation boxes, the screen
// effect settings and full screen, the pointer, and files copied out of the
// archives or opened with the desktop's program.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "script/command_table.h"

namespace vexa {

class GameWindow;

// The window the commands work on: the runtime's game window unless a test
// set its own (null puts the runtime's back).
void SystemCommandsWindowSet(GameWindow* window);

// A script's file name (CP932, `\` or `/` separators) kept inside the game's
// folder: false for an empty name, an absolute path, a drive, or one whose
// ".." climbs out of the folder.  `out` is the name with "." and ".." worked
// out and `/` separators, relative to the folder.
bool GameFolderPath(const std::string& name, std::string* out);

// ComponentFileExtract: the archived `name` written to `destination` (kept
// inside the game's folder) or, with the dialog, where the player chooses.
// 1 when written.
int32_t ComponentFileExtract(const std::string& name, const std::string& destination, bool dialog);

// The commands' table, for tests that call a handler directly.
std::span<const CommandBinding> SystemCommands();

// The app subsystem's install step for these commands and the back-to-title
// hook of `Restart`.
bool SystemCommandsInstall(std::string* error);

}  // namespace vexa
