#!/usr/bin/env bash
# Data safety of quenlow-crypt: a source is never modified (finished, stopped, killed, disk
# full), decrypting never replaces an existing file, and a failure leaves the container intact
# and no partial output behind.
#
#   data_safety_test.sh QUENLOW_CRYPT encrypt|decrypt|disk-full
#
# disk-full mounts a 1 MiB tmpfs; where mounting is not permitted it exits 77 (skipped).
set -u
BIN=$(realpath "${1:?path to quenlow-crypt}")
CASE=${2:?case}
WORK=$(mktemp -d)
MNT=""
cleanup() {
  [ -n "$MNT" ] && umount "$MNT" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
cd "$WORK"
export QUENLOW_PASSWORD=abc
failures=0
passes=0

check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then
    passes=$((passes + 1))
  else
    echo "FAIL: $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  fi
}
run() {  # run CMD...; sets rc, out, err
  out=$("$@" 2>"$WORK/.err" </dev/null)
  rc=$?
  err=$(cat "$WORK/.err")
}
sum() { md5sum < "$1" | cut -d' ' -f1; }
exists() { [ -e "$1" ] || [ -L "$1" ] && echo yes || echo no; }
# Starts CMD in the background and sends SIGNAL once FILE holds at least BYTES; sets rc.
signal_when() {  # signal_when SIGNAL FILE BYTES CMD...
  local sig=$1 file=$2 bytes=$3
  shift 3
  "$@" >/dev/null 2>&1 &
  local pid=$! size=0
  for _ in $(seq 1 1000); do
    size=$(stat -c %s "$file" 2>/dev/null || echo 0)
    [ "$size" -ge "$bytes" ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.005
  done
  # The run must still be going, or the signal would prove nothing.
  check "$sig arrives while $file is being written" yes "$(kill -0 $pid 2>/dev/null && echo yes || echo no)"
  kill -"$sig" $pid 2>/dev/null
  wait $pid
  rc=$?
}
# A large file that is quick to make: random data at both ends, a hole between.
big_file() {  # big_file NAME SIZE_MIB
  truncate -s "${2}M" "$1"
  head -c 1048576 /dev/urandom | dd of="$1" conv=notrunc status=none
  head -c 1048576 /dev/urandom | dd of="$1" bs=1M seek=$(($2 - 1)) conv=notrunc status=none
}

case "$CASE" in
encrypt)
  # A finished encryption: the source keeps its bytes and its modification time.
  head -c 65536 /dev/urandom > small.bin
  before="$(sum small.bin) $(stat -c '%s %Y' small.bin)"
  run "$BIN" encrypt small.bin
  check "small encrypt rc" 0 "$rc"
  check "source intact after encrypt" "$before" "$(sum small.bin) $(stat -c '%s %Y' small.bin)"

  big_file big.bin 512
  before=$(sum big.bin)
  # Stopped (Ctrl-C) after some chunks: the container is closed, the source untouched.
  signal_when INT 'big[bin].quenl' 1 "$BIN" encrypt big.bin
  check "stopped rc" 130 "$rc"
  check "source intact after stop" "$before" "$(sum big.bin)"
  run "$BIN" info 'big[bin].quenl'
  check "stopped output is a container" "0 complete: no" "$rc $(echo "$out" | grep complete)"

  # Killed at two moments: at the first bytes and later on.
  for at in 1 4194304; do
    signal_when KILL 'big[bin] #1.quenl' $at "$BIN" encrypt big.bin
    check "killed at $at: source intact" "$before" "$(sum big.bin)"
    run "$BIN" info 'big[bin] #1.quenl'
    check "killed at $at: the part is no container" "1 container: no" "$rc $(echo "$out" | sed -n 2p)"
    rm -f 'big[bin] #1.quenl'
  done
  # The stopped container from before is not touched by later runs.
  run "$BIN" info 'big[bin].quenl'
  check "earlier output kept" "complete: no" "$(echo "$out" | grep complete)"
  ;;

decrypt)
  head -c 100000 /dev/urandom > movie.mp4
  run "$BIN" encrypt movie.mp4
  c='movie[mp4].quenl'
  csum=$(sum "$c")
  # Existing files of every kind at the proposed names are skipped, never replaced or followed.
  echo "mine" > 'movie[mp4]_movie.mp4'
  mkdir 'movie[mp4]_movie #1.mp4'
  ln -s "$WORK/victim" 'movie[mp4]_movie #2.mp4'
  run "$BIN" decrypt "$c"
  check "decrypt rc" 0 "$rc"
  check "decrypt name skips taken names" 'movie[mp4]_movie #3.mp4' "$(basename "$out")"
  check "restored" "$(sum movie.mp4)" "$(sum 'movie[mp4]_movie #3.mp4')"
  check "existing file kept" mine "$(cat 'movie[mp4]_movie.mp4')"
  check "dangling link not followed" no "$(exists victim)"
  check "container intact after decrypt" "$csum" "$(sum "$c")"

  # Failures: the container stays as it was and no output is left behind.
  cp "$c" wrong.quenl
  run "$BIN" decrypt -p abd -o out1 wrong.quenl
  check "wrong password" "1 no" "$rc $(exists out1)"
  check "wrong password: container intact" "$csum" "$(sum wrong.quenl)"

  size=$(stat -c %s "$c")
  body=$((size - 664))
  # Body cut mid-block before an intact trailer; body size past the file; trailer cut off.
  { head -c $((body - 8)) "$c"; tail -c 664 "$c"; } > cut.quenl
  cp "$c" toolong.quenl
  printf '\xff\xff\xff\x00' | dd of=toolong.quenl bs=1 seek=$((body + 32)) conv=notrunc status=none
  head -c $((size - 100)) "$c" > notrailer.quenl
  for f in cut toolong notrailer; do
    s=$(sum $f.quenl)
    expect=3
    [ $f = notrailer ] && expect=1
    run "$BIN" decrypt -o $f.out $f.quenl
    check "$f: refused" "$expect no" "$rc $(exists $f.out)"
    check "$f: container intact" "$s" "$(sum $f.quenl)"
  done

  # Killed while decrypting: the container is untouched.
  big_file big.bin 256
  run "$BIN" encrypt big.bin
  bsum=$(sum 'big[bin].quenl')
  signal_when KILL big.out 1 "$BIN" decrypt -o big.out 'big[bin].quenl'
  check "killed decrypt: container intact" "$bsum" "$(sum 'big[bin].quenl')"
  ;;

disk-full)
  MNT=$WORK/full
  mkdir "$MNT"
  if ! mount -t tmpfs -o size=1m tmpfs "$MNT" 2>/dev/null; then
    MNT=""
    echo "SKIP: mounting a small tmpfs is not permitted here (needs root); disk-full cases not run"
    exit 77
  fi
  # Encrypting a source on a full disk: exit 3 with a clear message, source intact, no part left.
  head -c 700000 /dev/urandom > "$MNT/src.bin"
  before=$(sum "$MNT/src.bin")
  run "$BIN" encrypt "$MNT/src.bin"
  check "encrypt on a full disk rc" 3 "$rc"
  check "encrypt message names the full disk" yes "$(echo "$err" | grep -q 'the disk is full' && echo yes || echo no)"
  check "source intact on a full disk" "$before" "$(sum "$MNT/src.bin")"
  check "no partial container" no "$(exists "$MNT/src[bin].quenl")"

  # Decrypting into a full disk: container intact, no partial plain file.
  cp "$MNT/src.bin" src.bin
  rm "$MNT/src.bin"
  run "$BIN" encrypt src.bin
  cp 'src[bin].quenl' "$MNT/c.quenl"
  csum=$(sum "$MNT/c.quenl")
  run "$BIN" decrypt "$MNT/c.quenl"
  check "decrypt on a full disk rc" 3 "$rc"
  check "decrypt message names the full disk" yes "$(echo "$err" | grep -q 'the disk is full' && echo yes || echo no)"
  check "container intact on a full disk" "$csum" "$(sum "$MNT/c.quenl")"
  check "no partial plain file" "c.quenl" "$(ls "$MNT")"
  # The space is free again: a small file still encrypts there.
  head -c 1000 /dev/urandom > "$MNT/small.bin"
  run "$BIN" encrypt "$MNT/small.bin"
  check "space released" 0 "$rc"
  ;;
*)
  echo "unknown case $CASE"
  exit 2
  ;;
esac

echo "$CASE: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
