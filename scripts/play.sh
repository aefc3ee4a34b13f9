#!/usr/bin/env bash
# Installs what is missing, builds, and plays a game (default: games/demo).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
gen=()
if command -v ninja >/dev/null 2>&1; then gen=(-G Ninja); fi
cmake -S . -B build "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
game=${1:-build/games/demo}
exec build/vexa "$game"
