#!/usr/bin/env bash
# A named pipe played by quenlow-play: with nobody writing, the open fails at once with a clear
# message (open(2) of a pipe blocks until a writer comes, where no Stop reaches it); with a
# writer, the file it writes plays to its end.
#   named_pipe_test.sh BIN_DIR FIXTURE_DIR WORK_DIR
set -euo pipefail
bin=$1 fixtures=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
export SDL_AUDIODRIVER=dummy
fifo=$work/pipe
mkfifo "$fifo"

# Nobody writes: a bounded run that ends by itself, status 1, the reason on stderr.
set +e
timeout 30 "$bin/quenlow-play" --headless "$fifo" >"$work/idle.out" 2>"$work/idle.err"
rc=$?
set -e
if [ "$rc" -ne 1 ] || [ ! -s "$work/idle.err" ] || ! grep -q "$fifo" "$work/idle.err"; then
  echo "FAIL: a pipe nobody writes to: status $rc (1 expected, 124 = hang), stderr:"
  cat "$work/idle.err"
  exit 1
fi

# A writer: the whole file comes through and plays to its end.
cat "$fixtures/av_h264_aac.mkv" >"$fifo" &
writer=$!
set +e
timeout 60 "$bin/quenlow-play" --headless "$fifo" >"$work/play.out" 2>"$work/play.err"
rc=$?
set -e
kill "$writer" 2>/dev/null || true
wait "$writer" 2>/dev/null || true
if [ "$rc" -ne 0 ] || ! grep -q '^state end$' "$work/play.out" || ! grep -q '^open duration=' "$work/play.out"; then
  echo "FAIL: a pipe with a writer: status $rc, output:"
  grep -v '^position' "$work/play.out"; cat "$work/play.err"
  exit 1
fi
echo "named pipe: idle pipe refused at once ($(head -1 "$work/idle.err")); written pipe played to its end"
