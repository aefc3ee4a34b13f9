/*
 * Opens files that another program may hold for a moment, by retrying, then asking the player, and
 * sets damaged files aside under a free name. Both public opens pass a one-attempt function to
 * OpenWithRetry, which owns the tries, the pauses, the box and the last error. The reader and
 * writer variants differ only in the attempt made and the buttons offered. The pause and abort
 * hooks are process-wide and apply to both variants.
 */
#include "core/persistent_file.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "platform/errors.h"
#include "platform/messagebox.h"
#include "platform/sjis.h"
#include "platform/threads.h"

namespace vexa {

namespace {

void DefaultPause(uint32_t milliseconds) {
    platform::SleepMs(milliseconds);
}

[[noreturn]] void DefaultAbort() {
    std::fflush(stderr);
    // At once and abnormally: no exit handlers, so no file is written on the
    // way out.
    std::_Exit(3);
}

// Null stands for the default action, which is chosen at the moment of the call.
std::atomic<FileRetryPause> g_pause{nullptr};
std::atomic<FileRetryAbort> g_abort{nullptr};

void Pause() {
    // Loaded once, so the null test and the call use the same hook even if another thread swaps it
    // in between.
    FileRetryPause pause = g_pause.load(std::memory_order_acquire);
    (pause ? pause : DefaultPause)(kFileOpenPauseMs);
}

std::string AccessErrorText(const std::string& name, uint32_t code) {
    char number[16];
    // The code is shown in hexadecimal without a prefix: error 32 appears as 20. Eight digits and
    // the NUL are the longest result, which fits the buffer.
    std::snprintf(number, sizeof number, "%x", code);
    return "filename:" + name + "\nerrorcode:" + number +
           "\n\nerrorcomment:" + platform::ErrorText(code) + "\n";
}

// The rule both kinds of open share.  `tryOpen` makes one attempt.
bool OpenWithRetry(const std::string& name, bool quiet, bool reader,
                   const std::function<bool()>& tryOpen) {
    // One round is ten tries with a pause after each failure, the last included, so with the
    // default pause the box appears after at least about a second. Retry starts a whole new round.
    for (;;) {
        uint32_t code = 0;
        for (int attempt = 0; attempt < kFileOpenTries; ++attempt) {
            if (tryOpen()) return true;
            // Read straight after the failed try, before the pause or the box can replace the last
            // error.
            code = platform::LastErrorGet();
            // Leaves before any pause, with the last error still as the try left it.
            if (quiet) return false;
            Pause();
        }
        platform::MessageBoxRequest box;
        box.text = AccessErrorText(name, code);
        box.caption = "File Access Error";
        box.buttons =
            reader ? platform::MbButtons::AbortRetryIgnore : platform::MbButtons::RetryCancel;
        box.icon = platform::MbIcon::Exclamation;
        platform::MbResult answer = platform::MessageBoxShow(box);
        if (answer == platform::MbResult::Retry) continue;
        if (reader && answer == platform::MbResult::Abort) {
            std::fprintf(stderr, "vexa: %s cannot be opened; ending at the player's request\n",
                         platform::Cp932ToUtf8(name).c_str());
            // The default does not come back, but a hook may; control then falls through to the
            // ordinary failure below.
            FileRetryAbort abort = g_abort.load(std::memory_order_acquire);
            if (abort) {
                abort();
            } else {
                DefaultAbort();
            }
        }
        // The box and the message may have changed the last error, so the caller gets back the
        // code of the failed open.
        platform::LastErrorSet(code);
        return false;
    }
}

}  // namespace

bool FileOpenWithRetry(platform::NativeFile& file, const std::string& name, bool quiet) {
    return OpenWithRetry(name, quiet, true, [&] {
        // Every try starts from a closed file, including one the caller passed in open.
        file.Close();
        return file.OpenRead(name, platform::Share::None);
    });
}

bool FileOpenWithRetry(platform::FileReplacer& file, const std::string& name, bool quiet) {
    return OpenWithRetry(name, quiet, false, [&] { return file.Begin(name); });
}

std::string FileKeepAside(const std::string& path, bool move) {
    for (int i = 1; i <= 99; ++i) {
        std::string candidate = path + ".damaged";
        if (i > 1) candidate += std::to_string(i);
        // A taken name is passed over: when "a.sav.damaged" exists, the next candidate is
        // "a.sav.damaged2".
        if (platform::PathResolve(candidate)) continue;
        const bool kept =
            move ? platform::FileMove(path, candidate) : platform::FileCopy(path, candidate, true);
        // A failed move or copy ends the search, because only a taken name is a reason to try the
        // next number.
        return kept ? candidate : std::string();
    }
    platform::LastErrorSet(platform::kErrorAlreadyExists);
    return std::string();
}

FileRetryPause FileOpenRetryPauseSet(FileRetryPause pause) {
    // The returned hook can be passed back later to restore the earlier state; null means the
    // default was in force.
    return g_pause.exchange(pause, std::memory_order_acq_rel);
}

FileRetryAbort FileOpenRetryAbortSet(FileRetryAbort abort) {
    return g_abort.exchange(abort, std::memory_order_acq_rel);
}

}  // namespace vexa
