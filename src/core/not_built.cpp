#include "core/not_built.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace vexa {

namespace {

struct Said {
    std::mutex lock;
    std::set<std::string, std::less<>> texts;
};

Said& TheSaid() {
    static Said said;
    return said;
}

// The pairs already reported, found without the lock: a slot's `what` is
// published (release) only after its `format` is written, and neither changes
// again.  When the slots run out, the texts are still said once through the
// set; only the fast path is lost.
constexpr size_t kSeenSlots = 256;
std::atomic<const char*> gSeenWhat[kSeenSlots];
const char* gSeenFormat[kSeenSlots];

// Literals lie apart in memory, so their addresses spread well enough; a
// cheap mix keeps the check short.
size_t SlotOf(const char* format, const char* what) {
    const uintptr_t h =
        reinterpret_cast<uintptr_t>(what) ^ (reinterpret_cast<uintptr_t>(format) >> 5);
    return static_cast<size_t>(h ^ (h >> 8)) & (kSeenSlots - 1);
}

// True when the text was new and has been printed; the caller holds the lock.
bool SayLocked(Said& said, std::string_view line) {
    if (said.texts.find(line) != said.texts.end()) return false;
    said.texts.emplace(line);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    return true;
}

// Kept out of NotBuiltSay, so that the check before it needs no stack frame.
[[gnu::noinline, gnu::cold]] void SayFirst(const char* format, const char* what, size_t first) {
    std::string line(format);
    if (const size_t at = line.find("%s"); at != std::string::npos) line.replace(at, 2, what);
    Said& said = TheSaid();
    std::lock_guard<std::mutex> hold(said.lock);
    SayLocked(said, line);
    for (size_t i = 0, slot = first; i < kSeenSlots; ++i, slot = (slot + 1) & (kSeenSlots - 1)) {
        const char* seen = gSeenWhat[slot].load(std::memory_order_relaxed);
        if (seen == what && gSeenFormat[slot] == format) return;
        if (seen) continue;
        gSeenFormat[slot] = format;
        gSeenWhat[slot].store(what, std::memory_order_release);
        return;
    }
}

}  // namespace

void NotBuiltSay(const char* format, const char* what) {
    const size_t first = SlotOf(format, what);
    for (size_t i = 0, slot = first; i < kSeenSlots; ++i, slot = (slot + 1) & (kSeenSlots - 1)) {
        const char* seen = gSeenWhat[slot].load(std::memory_order_acquire);
        if (!seen) break;
        if (seen == what && gSeenFormat[slot] == format) return;
    }
    SayFirst(format, what, first);
}

void NotBuiltSkipped(const char* what) {
    NotBuiltSay("vexa: %s is not built yet; skipped", what);
}

void NotBuiltSayText(std::string_view line) {
    Said& said = TheSaid();
    std::lock_guard<std::mutex> hold(said.lock);
    SayLocked(said, line);
}

}  // namespace vexa
