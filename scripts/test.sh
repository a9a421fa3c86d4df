#!/usr/bin/env bash
# Runs every test through CTest under a virtual X display with SDL's dummy audio.
set -euo pipefail
build=${1:-build}
shift || true
export SDL_AUDIODRIVER=dummy
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-xcb}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Playback tests run real threads against the clock on a small machine; a test that fails is run
# once more, and its first failure stays in the output (look for "Failed" before "Passed"). A
# test that needed the second run fails the run, unless it is on this list, each with the
# reason it may need one:
allowed=(
  # Under a heavily loaded machine. A likely cause (the seek was checked by a 1.5 s limit on
  # the playing position) is mended; kept here until it has run clean under load for a while.
  MainWindowPlay.PlayPauseFullScreenSeekAdvanceStop
  # Under the sanitizers only (code runs many times slower there): cause not found yet.
  Seeks.AfterTheEndPlayRestartsAtTheFirstPicture
  # Once in the Debian 13 root (the session bus services under load); one race is mended, the
  # cause of this one not found yet.
  desktop_session_bus
)
set +e
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$build" --output-on-failure -j2 --repeat until-pass:2 "$@" 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
set -e
retried=$(grep -E '^ *([0-9]+/[0-9]+ )?Test +#[0-9]+: .*\*\*\*' "$log" |
            sed -E 's/^.*Test +#[0-9]+: ([^ ]+) .*$/\1/' | sort -u || true)
if [ -n "$retried" ]; then
  echo "test.sh: failed once in $build (then passed, unless listed as failed above):"
  sed 's/^/  /' <<<"$retried"
  unexpected=$(grep -vxF -f <(printf '%s\n' "${allowed[@]}") <<<"$retried" || true)
  if [ -n "$unexpected" ] && [ "$rc" -eq 0 ]; then
    echo "test.sh: these needed a second run and are not on the allowed list:"
    sed 's/^/  /' <<<"$unexpected"
    rc=1
  fi
fi
exit "$rc"
