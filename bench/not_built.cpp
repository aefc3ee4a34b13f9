// The not-built reporter on a path that runs for every statement (the mode
// icons): once a line has been said, asking again should cost about what one
// atomic load does.  The baseline is that load, in the same process; the
// ratio is what matters.
#include "core/not_built.h"

#include <benchmark/benchmark.h>

#include <atomic>

namespace {

void BM_NotBuiltSaidBefore(benchmark::State& state) {
    vexa::NotBuiltSay("vexa: not built yet, skipped: %s", "the benchmark's part");
    for (auto _ : state)
        vexa::NotBuiltSay("vexa: not built yet, skipped: %s", "the benchmark's part");
}
BENCHMARK(BM_NotBuiltSaidBefore);

std::atomic<bool> gSaid{true};

void BM_BaselineOneAtomicLoad(benchmark::State& state) {
    for (auto _ : state) {
        bool said = gSaid.load(std::memory_order_acquire);
        benchmark::DoNotOptimize(said);
    }
}
BENCHMARK(BM_BaselineOneAtomicLoad);

}  // namespace

BENCHMARK_MAIN();
