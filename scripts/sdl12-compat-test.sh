#!/usr/bin/env bash
# Runs the engine and window tests of a build once more with the SDL 1.2 API of sdl12-compat in
# place of the classic SDL 1.2 (Debian 12's optional libsdl1.2-compat keeps its libSDL-1.2.so.0 in
# a folder of its own; the player opens the library by name, so that folder goes first in the
# search path). On a system whose libsdl1.2debian is sdl12-compat already, there is nothing to add.
#   scripts/sdl12-compat-test.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
# (sdl12-compat's library file is libSDL-1.2.so.1.2.N; the classic one's libSDL-1.2.so.0.11.N.)
# (awk reads the whole list: leaving early would end ldconfig with SIGPIPE, a failure here.)
system_sdl=$( (/sbin/ldconfig -p 2>/dev/null || true) | awk '/libSDL-1\.2\.so\.0 / && !n++ {print $NF}')
if [ "$(dpkg-query -W -f='${source:Package}' libsdl1.2debian 2>/dev/null)" = sdl12-compat ] ||
   [[ "$(readlink -f "${system_sdl:-/nonexistent}")" == */libSDL-1.2.so.1.2.* ]]; then
  echo "sdl12-compat-test: this system's SDL 1.2 is sdl12-compat: the first pass ran with it"
  exit 0
fi
compat=$(ls -d /usr/lib/*/sdl12-compat 2>/dev/null | head -n1 || true)
if [ -z "$compat" ] || [ ! -e "$compat/libSDL-1.2.so.0" ]; then
  echo "sdl12-compat-test: no sdl12-compat library beside the classic SDL here" \
       "(install libsdl1.2-compat, scripts/install-deps.sh does it on Debian 12)" >&2
  exit 1
fi
# The test suites of the engine's integration tests and of the main window playing on X.
suites=()
for exe in "$build/bin/player_integration_tests" "$build/bin/mainwin_play_tests"; do
  [ -x "$exe" ] || { echo "sdl12-compat-test: $exe is not built" >&2; exit 1; }
  while IFS= read -r line; do
    [[ "$line" =~ ^([A-Za-z0-9_]+)\.$ ]] && suites+=("${BASH_REMATCH[1]}")
  done < <(QT_QPA_PLATFORM=offscreen "$exe" --gtest_list_tests)
done
regex="^($(IFS='|'; echo "${suites[*]}"))\\."
echo "sdl12-compat-test: engine and window tests with $compat/libSDL-1.2.so.0"
LD_LIBRARY_PATH="$compat${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
  bash "$(dirname "$0")/test.sh" "$build" -R "$regex"
