#!/usr/bin/env bash
# Builds every fuzz target (tests/fuzz) with clang and libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in ./build-asan (shared with scripts/sanitize.sh), apart from
# ./build, and runs each for the given number of seconds, several at once. Reports the
# executions of each target and its findings; fails when any target finds something.
#
#   scripts/fuzz.sh [seconds per target, default 60] [target names...]
#
# Each target starts from its seeds (tests/fuzz/corpus/<name>, never changed) and the inputs
# earlier runs kept (build-asan/fuzzing/corpus/<name>). A finding is kept as
# build-asan/fuzzing/findings/<name>-*.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
source scripts/clang-build.sh

# The pictures are drawn at build time by an instrumented program: its leaks are not findings.
ASAN_OPTIONS="$asan_base:detect_leaks=0" cmake --build build-asan -j"$jobs" --target velkora_fuzz_targets

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in build-asan/fuzz/fuzz_*; do targets+=("$(basename "$f" | sed 's/^fuzz_//')"); done
fi

mkdir -p build-asan/fuzzing/findings build-asan/fuzzing/logs
run_one() {
  local name=$1 status=0
  mkdir -p "build-asan/fuzzing/corpus/$name"
  # -rss_limit_mb: a reader whose memory grows with its input is a finding.
  ASAN_OPTIONS="$asan_base:detect_leaks=1:abort_on_error=1" \
    "build-asan/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 \
    -rss_limit_mb=2048 -timeout=25 -artifact_prefix="build-asan/fuzzing/findings/$name-" \
    "build-asan/fuzzing/corpus/$name" "tests/fuzz/corpus/$name" \
    > "build-asan/fuzzing/logs/$name.log" 2>&1 || status=$?
  echo "$status" > "build-asan/fuzzing/logs/$name.status"
}

# Several targets at once, at most one per core.
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
  rm -f "build-asan/fuzzing/findings/$name-"* "build-asan/fuzzing/logs/$name.status"
  run_one "$name" &
done
wait

failed=0
for name in "${targets[@]}"; do
  log="build-asan/fuzzing/logs/$name.log"
  status=$(cat "build-asan/fuzzing/logs/$name.status" 2>/dev/null || echo missing)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  findings=$(find build-asan/fuzzing/findings -name "$name-*" | wc -l)
  echo "fuzz $name seconds=$seconds execs=${execs:-0} findings=$findings exit=$status"
  if [ "$status" != 0 ] || [ "$findings" -ne 0 ]; then
    failed=1
    echo "---- $log (last lines)"
    tail -40 "$log"
  fi
done
exit $failed
