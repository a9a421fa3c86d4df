#!/usr/bin/env bash
# Every pass of `make test`, in order:
#   1. the whole suite (scripts/test.sh);
#   2. the libraries without a user interface once more under AddressSanitizer and
#      UndefinedBehaviorSanitizer (scripts/sanitize.sh), playing the test media the first pass made;
#   3. the engine and window tests once more with sdl12-compat's SDL 1.2
#      (scripts/sdl12-compat-test.sh; SDL12_COMPAT= leaves it out);
#   4. the whole suite built and run inside each Debian root of DISTROS (scripts/distro-test.sh).
# Making a root (debootstrap, then the packages) waits mostly on the network and the disk: it runs
# in the background from the start, one root after the other, while the first passes keep the
# cores busy. Its output is shown when its root's pass begins.
#   JOBS=2 DISTROS="trixie sid" SDL12_COMPAT=1 ASAN_BUILD_DIR=build-asan scripts/test-all.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --make-roots ]; then
  # The background job: each root's output and exit status into DIR.
  dir=$2
  shift 2
  for d in "$@"; do
    rc=0
    bash scripts/distro-test.sh "$d" root deps >"$dir/$d.log" 2>&1 || rc=$?
    echo "$rc" >"$dir/$d.rc"
  done
  exit 0
fi
build=${1:-build}
asan_build=${ASAN_BUILD_DIR:-build-asan}
read -ra distros <<<"${DISTROS-trixie sid}"
export JOBS=${JOBS:-2}

prep_dir=$(mktemp -d)
prep_pid=""
cleanup() {
  if [ -n "$prep_pid" ] && kill -0 "$prep_pid" 2>/dev/null; then
    # The job leads a process group of its own: the making of a root stops with the run.
    kill -TERM -- "-$prep_pid" 2>/dev/null || true
    wait "$prep_pid" 2>/dev/null || true
  fi
  rm -rf "$prep_dir"
}
trap cleanup EXIT

if [ ${#distros[@]} -gt 0 ]; then
  setsid bash "$0" --make-roots "$prep_dir" "${distros[@]}" </dev/null &
  prep_pid=$!
fi

bash scripts/test.sh "$build"
QUENLOW_FIXTURE_DIR=$(cd "$build" && pwd)/fixtures bash scripts/sanitize.sh "$asan_build" address,undefined
if [ -n "${SDL12_COMPAT-1}" ]; then bash scripts/sdl12-compat-test.sh "$build"; fi

for d in "${distros[@]}"; do
  if [ ! -e "$prep_dir/$d.rc" ]; then
    echo "test-all: waiting for the $d root to be made"
    while [ ! -e "$prep_dir/$d.rc" ] && kill -0 "$prep_pid" 2>/dev/null; do sleep 2; done
  fi
  cat "$prep_dir/$d.log" 2>/dev/null || true
  rc=$(cat "$prep_dir/$d.rc" 2>/dev/null || echo 1)
  [ "$rc" -eq 0 ] || { echo "test-all: the $d root could not be made (output above)" >&2; exit 1; }
  # An outside reason (unstable being uninstallable) was reported there as a skipped pass.
  if grep -q 'pass SKIPPED' "$prep_dir/$d.log"; then continue; fi
  bash scripts/distro-test.sh "$d" build test
done
