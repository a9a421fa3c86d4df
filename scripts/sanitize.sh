#!/usr/bin/env bash
# Builds the tree and its tests once more with sanitizers, in a build folder of their own, and
# runs those tests there (the GUI and end-to-end ones under Xvfb, as scripts/test.sh does). Any
# sanitizer report fails the test that caused it. With address,undefined that is the whole
# program: the libraries, the application and the quenlow binary's end-to-end tests, the tools;
# with thread only the libraries without a user interface (see CMakeLists.txt).
#
#   [QUENLOW_FIXTURE_DIR=build/fixtures] scripts/sanitize.sh [BUILD_DIR] [SANITIZERS] [ctest arguments...]
#
# Defaults: build-asan, address,undefined (gcc). `make test` runs it after the normal tests;
# scripts/tsan.sh runs it with thread. Leak reports from inside system libraries (Qt's D-Bus
# thread, SDL, the Wayland and EGL client libraries; none built here) are suppressed in
# scripts/lsan.supp; leaks in the project's code stay reported; scripts/tsan.supp names the one
# ThreadSanitizer report that a test provokes on purpose.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-asan}
sanitizers=${2:-address,undefined}
shift 2 || shift $#

# QUENLOW_FIXTURE_DIR names the test media of a normal build, used as they are (without it the
# build makes its own). -O1 -g1: the instrumented tree builds faster than with -O2 -g, and
# reports still name functions, files and lines.
cmake -S . -B "$build" -DQUENLOW_SANITIZE="$sanitizers" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
  ${QUENLOW_FIXTURE_DIR:+-DQUENLOW_FIXTURE_DIR="$QUENLOW_FIXTURE_DIR"} >/dev/null
cmake --build "$build" -j"${JOBS:-2}"

supp=$(pwd)/scripts/lsan.supp
# intercept_strndup=0: libxkbcommon (Qt's keyboard set-up) strndup()s a buffer that holds no NUL
# within the length given, which strict_string_checks would report.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:strict_string_checks=1:intercept_strndup=0:detect_stack_use_after_return=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$(pwd)/scripts/tsan.supp}
echo "sanitize: running the tests of $build under $sanitizers"
exec bash scripts/test.sh "$build" "$@"
