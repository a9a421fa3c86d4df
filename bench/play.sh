#!/usr/bin/env bash
# Playback figures of the engine with quenlow-play --headless --stats, in one run:
#   1. A/V sync on a 60 s 1280x720 clip: p95 |video - audio| (<= 20 ms), late drops (0).
#      master_pace is the audio clock's pace against the wall clock: SDL's dummy audio device
#      sleeps whole milliseconds per buffer, so it is not exactly 1, and the video, which
#      follows the audio clock within one frame, saws through that band.
#   2. CPU: process CPU seconds of real-time playback / of decoding every frame at full speed
#      with the same libraries (quenlow-decode-bench) (<= 1.3).
#   3. Encrypted overhead: the clip as a container through "stream:" / the plain file: CPU ratio
#      (<= 1.1) and identical shown counts.
#   4. Seek latency: 20 random seeks in the container, Seek to next picture shown (median <= 100 ms).
# Usage: bench/play.sh   (build first: make build; needs an idle machine)
# The clip is made once and kept in $QUENLOW_BENCH_DIR (default build/bench-media).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=${QUENLOW_BIN:-$ROOT/build/bin}
for t in quenlow-play quenlow-decode-bench mkfixtures quenlow-crypt; do
  [ -x "$BIN/$t" ] || { echo "missing $BIN/$t: build first (make build)" >&2; exit 2; }
done
WORK=$(mktemp -d "${TMPDIR:-/tmp}/quenlow-play-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
MEDIA=${QUENLOW_BENCH_DIR:-$ROOT/build/bench-media}
mkdir -p "$MEDIA"
CLIP=$MEDIA/clip_1280x720_60s.mkv
"$BIN/mkfixtures" --clip "$CLIP" --size 1280x720 --seconds 60 >/dev/null
echo "clip: $CLIP"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

cpu() {  # cpu OUTFILE CMD...: runs CMD, prints user+system seconds
  local out=$1; shift
  /usr/bin/time -f "%U %S" -o "$WORK/time" "$@" >"$out" 2>/dev/null || true
  awk '{printf "%.2f", $1 + $2}' "$WORK/time"
}

play_cpu=$(cpu "$WORK/play.txt" "$BIN/quenlow-play" --headless --stats "$CLIP")
stats=$(grep '^stats ' "$WORK/play.txt" || echo "stats none")
dec_cpu=$(cpu "$WORK/dec.txt" "$BIN/quenlow-decode-bench" "$CLIP")
echo "1. sync:   $stats"
echo "2. cpu:    play ${play_cpu}s / decode-only ${dec_cpu}s = $(awk -v a="$play_cpu" -v b="$dec_cpu" 'BEGIN{printf "%.2f", (b>0 ? a/b : 0)}')"

PW=BENCHKEY
"$BIN/quenlow-crypt" encrypt -p "$PW" -o "$WORK/clip.quenl" "$CLIP" >/dev/null
enc_cpu=$(cpu "$WORK/enc.txt" "$BIN/quenlow-play" --headless --stats -p "$PW" "$WORK/clip.quenl")
enc_stats=$(grep '^stats ' "$WORK/enc.txt" || echo "stats none")
shown_plain=$(sed -n 's/.*shown=\([0-9]*\).*/\1/p' <<<"$stats")
shown_enc=$(sed -n 's/.*shown=\([0-9]*\).*/\1/p' <<<"$enc_stats")
echo "3. crypt:  container ${enc_cpu}s / plain ${play_cpu}s = $(awk -v a="$enc_cpu" -v b="$play_cpu" 'BEGIN{printf "%.2f", (b>0 ? a/b : 0)}'), shown ${shown_enc:-none} vs ${shown_plain:-none}"

seek=$("$BIN/quenlow-play" --headless -p "$PW" --seek-bench 20 "$WORK/clip.quenl" 2>&1 | grep '^seek_latency' ||
       "$BIN/quenlow-play" --headless --seek-bench 20 "$CLIP" | sed 's/$/ (plain file: no container playback in this build)/' | grep '^seek_latency' || echo "none")
echo "4. seek:   $seek"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
