// Opening the system file and the already-read file: ten tries 100 ms apart,
// then the "File Access Error" box.  The quiet flag (configuration key
// FileWriteFalseContinue) gives up at the first failure without a box.
#pragma once

#include <string>

#include "platform/files.h"

namespace vexa {

// Reader: exclusive read of an existing file.  The box offers Abort, Retry and
// Ignore; Ignore returns false, Abort ends the process.
bool FileOpenWithRetry(platform::NativeFile& file, const std::string& name, bool quiet);

// Writer: the new contents go through a FileReplacer, so the old file stays
// whole until the replacer commits.  The box offers Retry and Cancel.
bool FileOpenWithRetry(platform::FileReplacer& file, const std::string& name, bool quiet);

}  // namespace vexa
