#!/usr/bin/env bash
# ThreadSanitizer run of the tests of the libraries without a user interface, the player
# engine's among them (everything in tests/ for src/container, src/mediart, src/mediaio and
# src/player), built in build-tsan. Any data race or lock-order report fails its test.
#
#   scripts/tsan.sh [BUILD_DIR] [ctest arguments...]      e.g. scripts/tsan.sh build-tsan -L unit
#
# The media and SDL libraries are loaded with dlopen and are not instrumented: a race inside
# them alone is not seen, one between them and the project's code is. Address-space
# randomisation is turned off for the run (setarch -R), which this ThreadSanitizer needs on
# kernels with wide mmap randomisation.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-tsan}
shift || true
run=()
if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R)
fi
exec "${run[@]}" bash scripts/sanitize.sh "$build" thread "$@"
