// The script commands that write the persistent files: SystemDataWrite and
// AlreadyDataWrite.  Both files are written only on the window thread, so the
// commands hand the write to the application window and wait for its answer.
#pragma once

namespace vexa {

void PersistentFileCommandsRegister();

}  // namespace vexa
