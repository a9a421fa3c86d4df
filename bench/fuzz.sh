#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (clang, AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs each of them in turn for SECONDS (default 60), one at a time on one core.
#
#   bench/fuzz.sh [SECONDS] [TARGET...]
#
# Corpora grow in build-fuzz/corpus/<target> (seeded from build-fuzz/seeds, made from the
# project's own writers and, when present, the generated test media in build/fixtures or
# $QUENLOW_FIXTURE_DIR). Inputs that crash or break an invariant land in
# build-fuzz/findings/<target>/; reproduce one with build-fuzz/bin/<target> FILE.
# Prints executions and findings per target; exits 1 when any target has a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
build=${QUENLOW_FUZZ_BUILD:-build-fuzz}
fixtures=${QUENLOW_FIXTURE_DIR:-build/fixtures}

CC=clang CXX=clang++ cmake -S . -B "$build" -DQUENLOW_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzzers -j2 >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_video_head fuzz_container_file fuzz_reader fuzz_format2 fuzz_destr fuzz_recent_list
           fuzz_ad_content fuzz_filter_args fuzz_native_filters fuzz_urls)
fi

seeds="$build/seeds"
rm -rf "$seeds"
if [ -d "$fixtures" ]; then
  "$build/bin/fuzz_make_seeds" "$seeds" "$fixtures"
else
  echo "fuzz: no test media in $fixtures (run the tests once, or set QUENLOW_FIXTURE_DIR); seeding without them"
  "$build/bin/fuzz_make_seeds" "$seeds"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The targets that go through files write one per execution: keep them in memory (tmpfs).
scratch=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch

printf '%-22s %14s %9s %8s\n' target executions exec/s findings
status=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  findings="$build/findings/$t"
  mkdir -p "$corpus" "$findings"
  log="$build/findings/$t.log"
  # -fork would use more cores; the machine is shared, so one process, one target at a time.
  nice -n 19 "$build/bin/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$seeds/$t" >"$log" 2>&1 || true
  # A unit reported slow (or timed out) because the process was stopped meanwhile (SIGSTOP on
  # a shared machine) runs quickly when replayed: it is set aside, not counted.
  for f in $(find "$findings" -maxdepth 1 -type f \( -name 'slow-unit-*' -o -name 'timeout-*' \)); do
    start=$(date +%s%N)
    if timeout 60 "$build/bin/$t" -timeout=10 -rss_limit_mb=2048 "$f" >/dev/null 2>&1 &&
       [ $(( ($(date +%s%N) - start) / 1000000 )) -lt 2000 ]; then
      mkdir -p "$findings/not-reproduced"
      mv "$f" "$findings/not-reproduced/"
      echo "fuzz: $t: $(basename "$f") replays in under 2 s (the process was paused); set aside" >&2
    fi
  done
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  found=$(find "$findings" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
          -o -name 'oom-*' -o -name 'slow-unit-*' \) | wc -l)
  if [ -z "$execs" ]; then
    execs="?"
    found=$((found > 0 ? found : 1))
    echo "fuzz: $t stopped without statistics; see $log" >&2
  fi
  printf '%-22s %14s %9s %8s\n' "$t" "$execs" "${rate:-?}" "$found"
  [ "$found" -eq 0 ] || status=1
done
exit $status
