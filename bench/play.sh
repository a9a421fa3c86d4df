#!/usr/bin/env bash
# Playback figures of the engine with quenlow-play --headless --stats, in one run:
#   1. A/V sync on a 60 s 1280x720 clip: p95 |video - audio| (<= 20 ms), late drops (0).
#      Measured with --paced-audio, a null audio device that consumes sound at exactly the
#      wall clock's pace, as a sound card does. SDL's dummy audio device sleeps whole
#      milliseconds per buffer and runs a few per cent slow (its figure is shown too, with
#      master_pace, the audio clock's pace against the wall clock); the video, which follows
#      the audio clock within one frame, then saws through the whole frame.
#   2. CPU: process CPU seconds of real-time playback / of decoding at real-time pace with the
#      same libraries (quenlow-decode-bench --pace: packets read no faster than their times, so
#      the caches go as cold between pictures as in the player) (<= 1.2). Playback and paced
#      decoding take turns $RUNS times (QUENLOW_BENCH_RUNS, default 3) and the median of each
#      is compared: on a shared virtual machine one run's CPU time varies by 10-20 %. Also
#      against decoding every frame at full speed (quenlow-decode-bench, once). Headless
#      playback shows its pictures nowhere (SDL's dummy video driver): the figure holds the
#      decoding, filtering, timing, sound and events of playback, not the copy of each
#      picture to a window.
#   3. Encrypted overhead: the clip as a container through "stream:" / the plain file: CPU ratio
#      of the medians (<= 1.1) and shown counts.
#   4. Exact seeks: 20 random seeks (the file opened paused) on a 1280x720 clip with a key frame
#      every 250 pictures (10 s), plain and as a container: every landing within one frame of
#      its target (the first picture at or after it), time from Seek to that picture
#      median <= 150 ms, p95 <= 300 ms.
#   5. A 20 s 1920x1080 clip as common encoders make them: a camera pan over a detailed texture
#      with a block moving across it, x264 preset "medium" with the encoder's own defaults
#      (3 B-frames, 3 reference pictures, key frames up to 250 pictures apart) at 4 Mb/s.
#      Headless: CPU of playback / of paced decoding, medians of $RUNS alternating runs
#      (<= 1.10); the CPU of each thread (bench/thread_cpu.sh, read from /proc/PID/task/*/stat)
#      of the first run, and the video side: every thread but the decoder's (the "qn-read"
#      threads the decoder started, "av:..." under FFmpeg 7) per picture shown (<= 1 ms). In a window on Xvfb (started
#      here when xvfb-run is installed): CPU of the whole program / of paced decoding (<= 1.25).
#   6. Exact seeks on clips made like 5's: 20 random seeks on the 1080p clip and on a 1280x720
#      one (2 Mb/s): median <= 150 ms, p95 <= 250 ms, every landing within one frame.
# Figures 1-2 are given for two clips: "light" (moving bars, ~0.17 Mb/s: decoding costs almost
# nothing, so the ratio is mostly the player's fixed cost per picture) and "noise" (the same
# with luma noise, ~0.9 Mb/s, closer to real video).
# Usage: bench/play.sh   (build first: make build; needs an idle machine; about 25 minutes with
# the default 3 runs, more the first time, when the clips are made)
#        bench/play.sh tex   (figures 5 and 6 only)
# The clips are made once and kept in $QUENLOW_BENCH_DIR (default build/bench-media).
# QUENLOW_BENCH_SDL chooses the SDL 1.2 the player loads: "system" (default: the one the
# system's libSDL-1.2.so.0 is), "compat" (Debian 12's optional sdl12-compat, from its own
# folder), or "both": the whole bench with each, one after the other, lines marked with it.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
case "${QUENLOW_BENCH_SDL:-system}" in
  system) ;;
  compat)
    compat=$(ls -d /usr/lib/*/sdl12-compat 2>/dev/null | head -n1 || true)
    [ -n "$compat" ] && [ -e "$compat/libSDL-1.2.so.0" ] ||
      { echo "no sdl12-compat folder here (install libsdl1.2-compat)" >&2; exit 2; }
    export LD_LIBRARY_PATH="$compat${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
    ;;
  both)
    for sdl in system compat; do
      QUENLOW_BENCH_SDL=$sdl bash "$0" "$@" 2>&1 | sed "s/^/[$sdl] /"
    done
    exit 0
    ;;
  *) echo "QUENLOW_BENCH_SDL: system, compat or both" >&2; exit 2 ;;
esac
BIN=${QUENLOW_BIN:-$ROOT/build/bin}
for t in quenlow-play quenlow-decode-bench mkfixtures quenlow-crypt; do
  [ -x "$BIN/$t" ] || { echo "missing $BIN/$t: build first (make build)" >&2; exit 2; }
done
WORK=$(mktemp -d "${TMPDIR:-/tmp}/quenlow-play-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
MEDIA=${QUENLOW_BENCH_DIR:-$ROOT/build/bench-media}
RUNS=${QUENLOW_BENCH_RUNS:-3}
mkdir -p "$MEDIA"
CLIP=$MEDIA/clip_1280x720_60s.mkv
NOISY=$MEDIA/clip_1280x720_60s_noise1.mkv
LONGGOP=$MEDIA/clip_1280x720_60s_noise1_gop250.mkv
TEX1080=$MEDIA/clip_1920x1080_20s_texture_medium.mkv
TEX720=$MEDIA/clip_1280x720_20s_texture_medium.mkv
"$BIN/mkfixtures" --clip "$TEX1080" --size 1920x1080 --seconds 20 --texture --preset medium \
  --bitrate 4000 >/dev/null
"$BIN/mkfixtures" --clip "$TEX720" --size 1280x720 --seconds 20 --texture --preset medium \
  --bitrate 2000 >/dev/null
ONLY=${1:-all}
if [ "$ONLY" != tex ]; then
  "$BIN/mkfixtures" --clip "$CLIP" --size 1280x720 --seconds 60 >/dev/null
  "$BIN/mkfixtures" --clip "$NOISY" --size 1280x720 --seconds 60 --noise 1 >/dev/null
  "$BIN/mkfixtures" --clip "$LONGGOP" --size 1280x720 --seconds 60 --noise 1 --gop 250 >/dev/null
  echo "clips: $CLIP ($(stat -c %s "$CLIP") bytes), $NOISY ($(stat -c %s "$NOISY") bytes)"
fi
echo "clips: $TEX1080 ($(stat -c %s "$TEX1080") bytes), $TEX720 ($(stat -c %s "$TEX720") bytes)"
sdl_dirs=${LD_LIBRARY_PATH:-}
echo "SDL 1.2: $(for d in ${sdl_dirs//:/ } /usr/lib/x86_64-linux-gnu; do [ -e "$d/libSDL-1.2.so.0" ] && { readlink -f "$d/libSDL-1.2.so.0"; break; }; done)"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

cpu() {  # cpu OUTFILE CMD...: runs CMD, prints user+system seconds
  local out=$1; shift
  /usr/bin/time -f "%U %S" -o "$WORK/time" "$@" >"$out" 2>/dev/null || true
  awk '{printf "%.2f", $1 + $2}' "$WORK/time"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", (b>0 ? a/b : 0)}'; }
stat_of() { grep '^stats ' "$1" || echo "stats none"; }

median() { tr ' ' '\n' | grep . | sort -n | awk '{v[NR]=$1} END{printf "%.2f", NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

seek_figures() {  # seek_figures LABEL OUTFILE: the summary and the landings off by more than a frame
  local s
  s=$(grep '^seek_latency' "$2" || echo "none")
  echo "$1: $s"
  grep ' OFF$' "$2" | sed 's/^/             off: /' || true
}

textured() {
  local plays="" paceds="" wins="" shown decoder total
  for run in $(seq "$RUNS"); do
    "$ROOT/bench/thread_cpu.sh" "$WORK/tex-play-$run.txt" "$BIN/quenlow-play" --headless \
      --paced-audio --stats "$TEX1080" >"$WORK/tex-threads-$run.txt"
    plays="$plays $(sed -n 's/^process cpu=//p' "$WORK/tex-threads-$run.txt")"
    paceds="$paceds $(cpu "$WORK/dec.txt" "$BIN/quenlow-decode-bench" --pace "$TEX1080")"
    echo "[tex1080] 5. sync:   $(stat_of "$WORK/tex-play-$run.txt")"
  done
  local play_cpu paced_cpu
  play_cpu=$(median <<<"$plays")
  paced_cpu=$(median <<<"$paceds")
  echo "[tex1080] 5. cpu:    play (median of$plays) ${play_cpu}s / paced decode (median of$paceds)" \
       "${paced_cpu}s = $(ratio "$play_cpu" "$paced_cpu")"
  sed 's/^/[tex1080] 5. run 1: /' "$WORK/tex-threads-1.txt"
  shown=$(sed -n 's/.*shown=\([0-9]*\).*/\1/p' "$WORK/tex-play-1.txt")
  # The decoder's threads: those the read thread started (it opens the decoder); FFmpeg 7 names
  # its frame threads itself ("av:h264:df0"...).
  decoder=$(awk '/^threads qn-read / {n = split($5, a, /[=+]/); for (i = 2; i <= n; i++) s += a[i]}
                 /^threads av:/ {split($4, f, "="); s += f[2]; n = split($5, a, /[=+]/); for (i = 2; i <= n; i++) s += a[i]}
                 END {printf "%.2f", s}' "$WORK/tex-threads-1.txt")
  total=$(sed -n 's/^threads_sum //p' "$WORK/tex-threads-1.txt")
  awk -v t="$total" -v d="$decoder" -v n="${shown:-0}" 'BEGIN {
    printf "[tex1080] 5. video side (all threads %.2fs - decoder threads %.2fs) = %.2fs, %.2f ms per picture (%d shown)\n",
           t, d, t - d, (n > 0 ? (t - d) * 1000 / n : 0), n }'
  # In a window: on the display given, else on an Xvfb of its own, started once for all the
  # runs (an Xvfb started per run now and then refused SDL's first connection under load);
  # the CPU is the player's alone.
  local display=${DISPLAY:-} xvfb_pid=""
  if [ -z "$display" ]; then
    if command -v Xvfb >/dev/null; then
      exec {fd}<> <(:)
      Xvfb -displayfd "$fd" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
      xvfb_pid=$!
      read -r -t 10 -u "$fd" n && display=":$n"
      exec {fd}>&-
    fi
    [ -n "$display" ] || echo "[tex1080] 5. window: no display and no Xvfb: skipped"
  fi
  if [ -n "$display" ]; then
    for run in $(seq "$RUNS"); do
      # (SDL now and then cannot open the display just after the last run's client left: up to
      # two more tries.)
      for _ in 1 2 3; do
        DISPLAY=$display /usr/bin/time -f "%U %S" -o "$WORK/time" "$BIN/quenlow-play" --paced-audio \
          --stats "$TEX1080" >"$WORK/tex-win-$run.txt" 2>/dev/null || true
        grep -q '^stats ' "$WORK/tex-win-$run.txt" && break
      done
      if grep -q '^stats ' "$WORK/tex-win-$run.txt"; then
        wins="$wins $(tail -n 1 "$WORK/time" | awk '{printf "%.2f", $1 + $2}')"
      else
        echo "[tex1080] 5. window run $run: SDL could not open the display in 3 tries: not counted"
      fi
    done
    echo "[tex1080] 5. window: $(stat_of "$WORK/tex-win-1.txt")"
    echo "[tex1080] 5. window cpu: play (median of$wins) $(median <<<"$wins")s / paced decode" \
         "${paced_cpu}s = $(ratio "$(median <<<"$wins")" "$paced_cpu")"
  fi
  [ -z "$xvfb_pid" ] || { kill "$xvfb_pid"; wait "$xvfb_pid" 2>/dev/null || true; }
  "$BIN/quenlow-play" --headless --seek-bench 20 "$TEX1080" >"$WORK/seek-tex1080.txt" 2>/dev/null || true
  seek_figures "[tex1080] 6. seek" "$WORK/seek-tex1080.txt"
  "$BIN/quenlow-play" --headless --seek-bench 20 "$TEX720" >"$WORK/seek-tex720.txt" 2>/dev/null || true
  seek_figures "[tex720] 6. seek" "$WORK/seek-tex720.txt"
}

if [ "$ONLY" = tex ]; then
  textured
  echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
  exit 0
fi

for name in light noise; do
  clip=$CLIP
  [ "$name" = noise ] && clip=$NOISY
  plays="" paceds=""
  for run in $(seq "$RUNS"); do
    plays="$plays $(cpu "$WORK/play-$name-$run.txt" "$BIN/quenlow-play" --headless --paced-audio --stats "$clip")"
    paceds="$paceds $(cpu "$WORK/dec.txt" "$BIN/quenlow-decode-bench" --pace "$clip")"
    echo "[$name] 1. sync:   $(stat_of "$WORK/play-$name-$run.txt")"
  done
  play_cpu=$(median <<<"$plays")
  paced_cpu=$(median <<<"$paceds")
  dec_cpu=$(cpu "$WORK/dec.txt" "$BIN/quenlow-decode-bench" "$clip")
  echo "[$name] 2. cpu:    play (median of$plays) ${play_cpu}s / paced decode (median of$paceds) ${paced_cpu}s" \
       "= $(ratio "$play_cpu" "$paced_cpu"); decode-only at full speed ${dec_cpu}s: play / decode-only = $(ratio "$play_cpu" "$dec_cpu")"
  if [ "$name" = light ]; then
    plain_cpu=$play_cpu
    plain_stats=$(stat_of "$WORK/play-$name-1.txt")
  fi
done
"$BIN/quenlow-play" --headless --stats "$CLIP" >"$WORK/dummy.txt" 2>/dev/null || true
echo "[light] 1'. sync with SDL's dummy audio device: $(stat_of "$WORK/dummy.txt")"

PW=BENCHKEY
"$BIN/quenlow-crypt" encrypt -p "$PW" -o "$WORK/clip.quenl" "$CLIP" >/dev/null
encs=""
for run in $(seq "$RUNS"); do
  encs="$encs $(cpu "$WORK/enc-$run.txt" "$BIN/quenlow-play" --headless --paced-audio --stats -p "$PW" "$WORK/clip.quenl")"
done
enc_cpu=$(median <<<"$encs")
enc_stats=$(stat_of "$WORK/enc-1.txt")
shown_plain=$(sed -n 's/.*shown=\([0-9]*\).*/\1/p' <<<"$plain_stats")
shown_enc=$(sed -n 's/.*shown=\([0-9]*\).*/\1/p' <<<"$enc_stats")
echo "[light] 3. crypt:  container (median of$encs) ${enc_cpu}s / plain ${plain_cpu}s = $(ratio "$enc_cpu" "$plain_cpu"), shown ${shown_enc:-none} vs ${shown_plain:-none}"
echo "                   container: $enc_stats"

"$BIN/quenlow-play" --headless --seek-bench 20 "$LONGGOP" >"$WORK/seek-plain.txt" 2>/dev/null || true
seek_figures "[gop250] 4. seek plain" "$WORK/seek-plain.txt"
"$BIN/quenlow-crypt" encrypt -p "$PW" -o "$WORK/gop.quenl" "$LONGGOP" >/dev/null
"$BIN/quenlow-play" --headless -p "$PW" --seek-bench 20 "$WORK/gop.quenl" >"$WORK/seek-enc.txt" 2>/dev/null || true
seek_figures "[gop250] 4. seek container" "$WORK/seek-enc.txt"
textured
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
