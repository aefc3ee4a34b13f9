// The script commands that write the persistent files: SystemDataWrite and
// AlreadyDataWrite.  Both files are written only on the window thread, so the
// commands hand the write to the application window and wait for its answer.
#pragma once

#include <string>

namespace vexa {

// The app subsystem's install step: binds the commands above.  Once, at
// start-up; false (with `error` saying why) when they cannot be bound.
bool AppCommandsInstall(std::string* error);

}  // namespace vexa
