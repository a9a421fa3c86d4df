#!/usr/bin/env bash
# Runs every test through CTest under a virtual X display with SDL's dummy audio.
set -euo pipefail
build=${1:-build}
shift || true
export SDL_AUDIODRIVER=dummy
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-xcb}
# Playback tests run real threads against the clock on a small machine; a test that fails is run
# once more, and its first failure stays in the output (look for "Failed" before "Passed").
exec xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$build" --output-on-failure -j2 --repeat until-pass:2 "$@"
