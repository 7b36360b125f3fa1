#!/usr/bin/env bash
# Builds the whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer (clang) in
# ./build-asan, apart from ./build, and runs it headless (the fuzz targets run over their
# seeds). Any report fails the run.
#
#   scripts/sanitize.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/clang-build.sh

export ASAN_OPTIONS="$asan_base:detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs" "$@"
