#!/usr/bin/env bash
# Builds the libraries without a user interface (src/container, src/mediart, src/mediaio,
# src/player) and their tests once more with sanitizers, in a build folder of their own, and
# runs those tests there. Any sanitizer report fails the test that caused it.
#
#   [QUENLOW_FIXTURE_DIR=build/fixtures] scripts/sanitize.sh [BUILD_DIR] [SANITIZERS] [ctest arguments...]
#
# Defaults: build-asan, address,undefined (gcc). `make test` runs it after the normal tests;
# scripts/tsan.sh runs it with thread. Leak reports from inside the media and SDL libraries
# themselves (loaded with dlopen, not built here) are suppressed in scripts/lsan.supp; leaks in
# the project's code stay reported; scripts/tsan.supp names the one ThreadSanitizer report that
# a test provokes on purpose.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-asan}
sanitizers=${2:-address,undefined}
shift 2 || shift $#

# The playback tests read the test media of a normal build (mkfixtures is not built here):
# QUENLOW_FIXTURE_DIR names its folder.
cmake -S . -B "$build" -DQUENLOW_SANITIZE="$sanitizers" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  ${QUENLOW_FIXTURE_DIR:+-DQUENLOW_FIXTURE_DIR="$QUENLOW_FIXTURE_DIR"} >/dev/null
cmake --build "$build" -j"${JOBS:-2}"

supp=$(pwd)/scripts/lsan.supp
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$(pwd)/scripts/tsan.supp}
echo "sanitize: running the tests of $build under $sanitizers"
exec bash scripts/test.sh "$build" "$@"
