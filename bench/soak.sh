#!/usr/bin/env bash
# Long run of the engine (bench/soak.cpp): opens, plays, seeks, pauses and stops the test media
# and containers of them in random order, headless, for MINUTES (default 10). Fails when a cycle
# is stuck (the stuck cycle and step are named), when threads outlive a stop, or when resident
# memory at the end is more than 10 % above that after the first 100 cycles. Aim for at least
# 1,000 cycles (about 5 minutes on an idle machine).
# Usage: bench/soak.sh [MINUTES [SEED]]   (build first: make build)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=${QUENLOW_BIN:-$ROOT/build/bin}
for t in quenlow-soak mkfixtures; do
  [ -x "$BIN/$t" ] || { echo "missing $BIN/$t: build first (make build)" >&2; exit 2; }
done
FIXTURES=${QUENLOW_FIXTURE_DIR:-$ROOT/build/fixtures}
"$BIN/mkfixtures" "$FIXTURES" >/dev/null
exec "$BIN/quenlow-soak" "$FIXTURES" --minutes "${1:-10}" --seed "${2:-1}"
