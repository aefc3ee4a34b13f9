// The run-time check of the lock order (Debug builds).

#include "core/lock_order.h"

#ifdef VEXA_LOCK_ORDER_CHECK

#include <array>
#include <cstdio>
#include <cstdlib>

namespace vexa {

namespace {

// Ranks start at 1, so the array has five entries and entry 0 stays unused.
constexpr int kRanks = static_cast<int>(LockRank::SurfaceList) + 1;

// How many locks of each rank this thread holds.
thread_local std::array<int, kRanks> t_held{};

const char* RankName(int rank) {
    switch (static_cast<LockRank>(rank)) {
        case LockRank::Frame:
            return "frame";
        case LockRank::Hook:
            return "hook";
        case LockRank::Sound:
            return "sound";
        case LockRank::SurfaceList:
            return "surface list";
    }
    return "unranked";
}

}  // namespace

void LockRankEnter(LockRank rank) {
    const int r = static_cast<int>(rank);
    // Only deeper ranks are searched, so taking the same rank again passes. With the sound lock
    // (3) held, asking for the frame lock (1) finds entry 3 above zero and aborts; the reverse
    // order passes.
    for (int inner = r + 1; inner < kRanks; ++inner) {
        if (t_held[static_cast<size_t>(inner)] > 0) {
            std::fprintf(stderr, "lock order: the %s lock is taken while the %s lock is held\n",
                         RankName(r), RankName(inner));
            std::abort();
        }
    }
    // A count, not a flag: leaving an inner frame guard must not hide the outer one.
    ++t_held[static_cast<size_t>(r)];
}

// Must run on the thread that entered the rank, since the counts are per thread.
void LockRankLeave(LockRank rank) {
    --t_held[static_cast<size_t>(rank)];
}

}  // namespace vexa

#endif
