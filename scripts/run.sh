#!/usr/bin/env bash
# Starts the player; until the GUI exists, shows the command-line tool's help.
set -euo pipefail
build=${1:-build}
if [ -x "$build/bin/quenlow" ]; then
  exec "$build/bin/quenlow" "${@:2}"
fi
exec "$build/bin/quenlow-crypt" --help
