#!/usr/bin/env bash
# Configures (once) and builds into ./build.
#
#   scripts/build.sh               everything: the program, the tests, the benchmarks, the tools
#   scripts/build.sh velkora ...   only the targets named (with what they need)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
targets=()
for t in "$@"; do
  targets+=(--target "$t")
done
cmake --build build -j"$(nproc)" "${targets[@]}"
