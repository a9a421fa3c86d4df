#!/usr/bin/env bash
# End-to-end checks of quenlow-crypt: known answer, round trips, refusals, exit codes, Ctrl-C.
set -u
BIN=$(realpath "${1:?path to quenlow-crypt}")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
unset QUENLOW_PASSWORD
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

# Known answer: 17 bytes, key text ABC (typed in small letters).
printf '0123456789ABCDEFG' > movie.mp4
run "$BIN" encrypt -p abc movie.mp4
check "encrypt rc" 0 "$rc"
check "encrypt prints the output" "$WORK/movie[mp4].quenl" "$(realpath "$out")"
check "known-answer size" 696 "$(stat -c %s 'movie[mp4].quenl')"
check "known-answer md5" 296c00139a70ffeb3a7c78e1a93486ae "$(md5sum < 'movie[mp4].quenl' | cut -d' ' -f1)"
check "no progress bar off a terminal" "" "$err"

# A second encryption proposes the next free name, and the two containers are identical.
QUENLOW_PASSWORD=ABC run "$BIN" encrypt movie.mp4
check "second name" "movie[mp4] #1.quenl" "$(basename "$out")"
cmp -s 'movie[mp4].quenl' 'movie[mp4] #1.quenl'
check "byte-identical" 0 $?

run "$BIN" info 'movie[mp4].quenl'
check "info rc" 0 "$rc"
check "info" "$(printf 'file: movie[mp4].quenl\ncontainer: yes\nsource-size: 17\nbody-size: 32\ncomplete: yes\nversion: 1000\nextension: .mp4')" "$out"
run "$BIN" info movie.mp4
check "info of a plain file" "1 container: no" "$rc $(echo "$out" | sed -n 2p)"

run "$BIN" verify -p ABC 'movie[mp4].quenl' 'movie[mp4] #1.quenl'
check "verify right" 0 "$rc"
run "$BIN" verify -p ABD 'movie[mp4].quenl'
check "verify wrong" 1 "$rc"
run "$BIN" verify -p ABC movie.mp4
check "verify plain file" 1 "$rc"
run "$BIN" name -p abc 'movie[mp4].quenl'
check "name" "0 movie.mp4" "$rc $out"

# Decrypt: default name, then the collision name; byte-identical restores.
run "$BIN" decrypt -p abc 'movie[mp4].quenl'
check "decrypt rc" 0 "$rc"
check "decrypt name" "movie[mp4]_movie.mp4" "$(basename "$out")"
cmp -s movie.mp4 'movie[mp4]_movie.mp4'
check "restored" 0 $?
run "$BIN" decrypt -p abc 'movie[mp4].quenl'
check "decrypt second name" "movie[mp4]_movie #1.mp4" "$(basename "$out")"

# Refusals and exit codes.
: > empty.mp4
run "$BIN" encrypt -p abc empty.mp4
check "empty refused" 1 "$rc"
run "$BIN" encrypt -p abc 'movie[mp4].quenl'
check "container refused" 1 "$rc"
run "$BIN" decrypt -p abc movie.mp4
check "plain file refused" 1 "$rc"
run "$BIN" decrypt -p wrong 'movie[mp4].quenl'
check "wrong password" 1 "$rc"
run "$BIN" encrypt -p abc absent.mp4
check "absent file" 3 "$rc"
check "absent file named" "quenlow-crypt: absent.mp4: no such file" "$err"
# A folder or a device is named as such, not as a missing file, by every command.
mkdir 'folder[mp4].quenl'
for cmd in "encrypt -p abc" "decrypt -p abc" info "verify -p abc" "name -p abc"; do
  run "$BIN" $cmd 'folder[mp4].quenl'
  check "$cmd of a folder" "3 quenlow-crypt: folder[mp4].quenl: not a regular file" "$rc $err"
done
run "$BIN" decrypt -p abc /dev/zero
check "decrypt of a device" "3 quenlow-crypt: /dev/zero: not a regular file" "$rc $err"
run "$BIN" encrypt -p 0123456789abcdefg movie.mp4
check "17 characters refused" 2 "$rc"
run "$BIN" encrypt -p abc -o x.quenl movie.mp4 movie.mp4
check "-o with two files" 2 "$rc"
run "$BIN" encrypt -p abc -o movie.mp4 movie.mp4
check "own input refused" 2 "$rc"
check "input intact" 0123456789ABCDEFG "$(cat movie.mp4)"
run "$BIN" encrypt movie.mp4
check "no password without a terminal" 2 "$rc"
run "$BIN" frobnicate x
check "unknown command" 2 "$rc"
run "$BIN" encrypt -p abc -o explicit.quenl movie.mp4
check "-o" "0 explicit.quenl" "$rc $out"

# A damaged container: I/O error, nothing written.
cp 'movie[mp4].quenl' damaged.quenl
printf '\xff\xff\xff\x7f' | dd of=damaged.quenl bs=1 seek=$((32 + 32)) conv=notrunc status=none
run "$BIN" decrypt -p abc -o damaged.out damaged.quenl
check "damaged rc" 3 "$rc"
check "damaged writes nothing" "no" "$([ -e damaged.out ] && echo yes || echo no)"


# Multiple files: the worst status wins, the good ones are still done.
printf 'abc' > a.mp4
run "$BIN" encrypt -p abc a.mp4 empty.mp4
check "mixed batch" "1 a[mp4].quenl" "$rc $(basename "$out")"

# Ctrl-C stops after the current chunk; the container is closed with its trailer.
truncate -s 4G big.bin
"$BIN" encrypt -p abc big.bin >/dev/null 2>&1 &
pid=$!
for _ in $(seq 1 500); do
  [ -s 'big[bin].quenl' ] && break
  sleep 0.01
done
kill -INT $pid
wait $pid
check "interrupted rc" 130 $?
run "$BIN" info 'big[bin].quenl'
check "stopped container source size" "source-size: 4294967296" "$(echo "$out" | grep source-size)"
check "stopped container incomplete" "complete: no" "$(echo "$out" | grep complete)"
body=$(echo "$out" | sed -n 's/body-size: //p')
check "stopped container length" $((body + 664)) "$(stat -c %s 'big[bin].quenl')"
run "$BIN" decrypt -p abc -o big.out 'big[bin].quenl'
check "partial decrypt" "0 $body" "$rc $(stat -c %s big.out)"
rm -f big.bin big.out 'big[bin].quenl'

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
