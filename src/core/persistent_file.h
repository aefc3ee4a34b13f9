// Opening the system file and the already-read file: ten tries 100 ms apart,
// then the "File Access Error" box.  The quiet flag (configuration key
// FileWriteFalseContinue) gives up at the first failure without a box.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"

namespace vexa {

inline constexpr int kFileOpenTries = 10;
inline constexpr uint32_t kFileOpenPauseMs = 100;

// Reader: exclusive read of an existing file.  The box offers Abort, Retry and
// Ignore; Ignore returns false, Abort ends the process.
bool FileOpenWithRetry(platform::NativeFile& file, const std::string& name, bool quiet);

// Writer: the new contents go through a FileReplacer, so the old file stays
// whole until the replacer commits.  The box offers Retry and Cancel.
bool FileOpenWithRetry(platform::FileReplacer& file, const std::string& name, bool quiet);

// Keeps the file at `path` out of harm's way under the first free name of
// "%s.damaged", "%s.damaged2" ... "%s.damaged99" (an earlier kept file is
// never overwritten), by renaming it (`move`) or by copying it.  The name it
// was kept under, or empty with the last error set.
std::string FileKeepAside(const std::string& path, bool move);

// The pause between two tries and the end of the process on Abort, both
// replaceable so that tests neither sleep nor end.  nullptr restores the
// default (platform::SleepMs; ending the process at once with status 3,
// running no exit handlers, so nothing is saved).  Each returns the previous
// hook.  When the abort hook returns, the open fails.
using FileRetryPause = void (*)(uint32_t milliseconds);
using FileRetryAbort = void (*)();
FileRetryPause FileOpenRetryPauseSet(FileRetryPause pause);
FileRetryAbort FileOpenRetryAbortSet(FileRetryAbort abort);

}  // namespace vexa
