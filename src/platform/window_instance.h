// The single-instance guard: an exclusive lock on a file named after the
// game folder, held for the life of the process.  Taking the lock is one
// atomic step, so two copies started together cannot both get it.
#pragma once

#include <string>

namespace vexa::platform {

// The guard's name: "VexaSystemRunning-" and the folder with every '/'
// replaced by '_', cut at its beginning so that the name stays a usable file
// name (at most 255 bytes) and keeps the end of the path.
std::string InstanceLockName(const std::string& folder);

enum class InstanceLockResult { Acquired, Held, Failed };
// Takes the lock named `name` in the runtime folder ($XDG_RUNTIME_DIR, else
// /tmp).  Held: another process has it.
InstanceLockResult InstanceLockAcquire(const std::string& name);
void InstanceLockRelease();

}  // namespace vexa::platform
