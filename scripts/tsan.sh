#!/usr/bin/env bash
# Builds the tests with ThreadSanitizer in build-tsan and runs the whole suite
# under it, the whole-program tests with the instrumented executable included.
# The suppression file names only libraries that are not built with
# ThreadSanitizer; any race reported in the engine or the tests fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

jobs=${VEXA_JOBS:-$(nproc)}
gen=()
if command -v ninja >/dev/null 2>&1; then gen=(-G Ninja); fi

cc=${CC:-clang}
cxx=${CXX:-clang++}
CC=$cc CXX=$cxx cmake -S . -B build-tsan "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEXA_TSAN=ON -DVEXA_BENCH=OFF -DVEXA_FUZZ=OFF >/dev/null
cmake --build build-tsan -j "$jobs"

export TSAN_OPTIONS="suppressions=$root/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1 history_size=4 ${TSAN_OPTIONS:-}"
(cd build-tsan && ctest --output-on-failure -j "$jobs" --timeout 900)
