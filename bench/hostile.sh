#!/usr/bin/env bash
# The full set of damaged and hostile files (tests/hostile): every case is played by
# quenlow-play --headless and decrypted by quenlow-crypt, each run bounded by a time limit.
# Prints the counts (runs, normal ends, clear errors, crashes, hangs, stray writes) and lists
# every failing case; the failing files are kept in the work folder printed at the start.
# Usage: bench/hostile.sh [N [SEED]]   N cases per random family (default 20); build first.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=${QUENLOW_BIN:-$ROOT/build/bin}
for t in quenlow-play quenlow-crypt hostile-gen mkfixtures; do
  [ -x "$BIN/$t" ] || { echo "missing $BIN/$t: build first (make build)" >&2; exit 2; }
done
FIXTURES=${QUENLOW_FIXTURE_DIR:-$ROOT/build/fixtures}
"$BIN/mkfixtures" "$FIXTURES" >/dev/null
WORK=${HOSTILE_WORK:-$ROOT/build/hostile-full}
echo "work folder: $WORK"
exec bash "$ROOT/tests/hostile/run_hostile.sh" "$BIN" "$FIXTURES" "$WORK" "${1:-20}" "${2:-1}"
