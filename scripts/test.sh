#!/usr/bin/env bash
# Builds everything and runs every test: the suite in a normal build, the
# suite again under AddressSanitizer and UndefinedBehaviorSanitizer, and each
# fuzz target for a short fixed number of runs over its seed corpus (with a
# fixed seed, so that a run is the same every time).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh

jobs=$(nproc)
gen=()
if command -v ninja >/dev/null 2>&1; then gen=(-G Ninja); fi

echo "== normal build"
cmake -S . -B build "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600) | tee "$logs/normal.log"

echo "== sanitizer build (address, undefined)"
cmake -S . -B build-asan "${gen[@]}" -DCMAKE_BUILD_TYPE=Debug -DVEXA_SANITIZE=ON -DVEXA_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j "$jobs" --timeout 900) | tee "$logs/asan.log"

echo "== fuzz targets"
if ls fuzz/*.cpp >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVEXA_FUZZ=ON -DVEXA_TESTS=OFF -DVEXA_BENCH=OFF >/dev/null
  cmake --build build-fuzz -j "$jobs"
  runs=${VEXA_FUZZ_RUNS:-20000}
  failed=0
  fuzz_ok=0
  for target in build-fuzz/fuzz/fuzz_*; do
    name=$(basename "$target")
    name=${name#fuzz_}
    corpus="$root/tests/fixtures/fuzz/$name"
    work=$(mktemp -d)
    [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/ 2>/dev/null || true
    if (cd "$work" && "$root/$target" -seed=1 -runs="$runs" -max_len=65536 -timeout=10 "$work" >"$work.log" 2>&1); then
      echo "fuzz $name: ok ($runs runs)"; fuzz_ok=$((fuzz_ok + 1))
    else
      echo "fuzz $name: FAILED"; tail -n 40 "$work.log"; failed=1
    fi
    rm -rf "$work" "$work.log"
  done
  [ "$failed" -eq 0 ] || exit 1
fi
# One closing line over everything that ran: both suites and the fuzz targets.
count() { grep -Eo 'tests failed out of [0-9]+' "$1" | grep -Eo '[0-9]+$' || echo 0; }
total=$(( $(count "$logs/normal.log") + $(count "$logs/asan.log") + ${fuzz_ok:-0} ))
echo "all: $total passed, 0 failed"
