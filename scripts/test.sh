#!/usr/bin/env bash
# Builds everything and runs every test: the format check, the suite in a
# normal build, the suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer and under ThreadSanitizer, and each
# fuzz target over its seed corpus with a fixed seed, for a fixed number of
# runs or a fixed time, whichever ends first; the targets run side by side.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh

jobs=$(nproc)
gen=()
if command -v ninja >/dev/null 2>&1; then gen=(-G Ninja); fi

echo "== format"
bash scripts/check-format.sh

echo "== normal build"
cmake -S . -B build "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600) | tee "$logs/normal.log"

echo "== sanitizer build (address, undefined)"
cmake -S . -B build-asan "${gen[@]}" -DCMAKE_BUILD_TYPE=Debug -DVEXA_SANITIZE=ON -DVEXA_BENCH=OFF >/dev/null
# Only what the suite runs: benches and tools are already built above.
cmake --build build-asan -j "$jobs" --target test_programs
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j "$jobs" --timeout 900) | tee "$logs/asan.log"

echo "== thread sanitizer"
VEXA_JOBS=$jobs bash scripts/tsan.sh | tee "$logs/tsan.log"

echo "== fuzz targets"
if ls fuzz/*.cpp >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVEXA_FUZZ=ON -DVEXA_TESTS=OFF -DVEXA_BENCH=OFF >/dev/null
  # Only the fuzz targets: the program, tools and tests were built and run above.
  cmake --build build-fuzz -j "$jobs" --target fuzz_targets
  # Each target runs this many inputs with a fixed seed, or for this many
  # seconds where it is slower than that (the text renderers are, under
  # coverage), so that the stage keeps to a bound as targets are added.
  runs=${VEXA_FUZZ_RUNS:-20000}
  seconds=${VEXA_FUZZ_SECONDS:-120}
  fuzz_one() {
    local target=$1 name work
    name=$(basename "$target")
    name=${name#fuzz_}
    work=$(mktemp -d)
    mkdir "$work/corpus"
    [ -d "tests/fixtures/fuzz/$name" ] && cp -r "tests/fixtures/fuzz/$name"/. "$work/corpus"/ 2>/dev/null || true
    # The corpus is named relative to the current folder, as a person would
    # give it, which a target that changes folder must survive.
    # Leaks inside libraries are left out as in the suite (tests/lsan.supp).
    if (cd "$work" && LSAN_OPTIONS=suppressions="$root/tests/lsan.supp" "$root/$target" -seed=1 -runs="$runs" -max_total_time="$seconds" -max_len=65536 \
          -timeout=10 corpus >"$work/log" 2>&1) && grep -Eq '^Done [0-9]+ runs' "$work/log"; then
      echo "fuzz $name: ok ($(grep -Eo '^Done [0-9]+ runs in [0-9]+ second' "$work/log")s)" >"$logs/fuzz-$name"
    else
      { echo "fuzz $name: FAILED"; tail -n 40 "$work/log"; } >"$logs/fuzz-$name"
    fi
    rm -rf "$work"
  }
  # The targets are independent: as many at once as there are cores.
  for target in build-fuzz/fuzz/fuzz_*; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    fuzz_one "$target" &
  done
  wait
  failed=0
  fuzz_ok=0
  for target in build-fuzz/fuzz/fuzz_*; do
    result="$logs/fuzz-$(basename "$target" | sed 's/^fuzz_//')"
    # A target that left no result at all has failed too.
    if [ -f "$result" ] && head -n 1 "$result" | grep -q ': ok '; then
      cat "$result"; fuzz_ok=$((fuzz_ok + 1))
    else
      [ -f "$result" ] && cat "$result" || echo "fuzz $target: FAILED (no result)"
      failed=1
    fi
  done
  [ "$failed" -eq 0 ] || exit 1
fi
# One closing line over everything that ran: the three suites and the fuzz targets.
count() { grep -Eo 'tests failed out of [0-9]+' "$1" | grep -Eo '[0-9]+$' || echo 0; }
total=$(( $(count "$logs/normal.log") + $(count "$logs/asan.log") + $(count "$logs/tsan.log") + ${fuzz_ok:-0} ))
echo "all: $total passed, 0 failed"
