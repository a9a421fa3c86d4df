#!/usr/bin/env bash
# quenlow-play plays a container (format 1, then format 2) to its end, from a seek point to its
# end, and through random seeks, each under strace. It must open no file for writing and rename nothing, and no 64-byte
# run of the plain video may appear in any file changed meanwhile in /tmp, its working folder
# or its home. Before that, the checks prove they see what they look for: a run planted in a
# file, and the plain file quenlow-crypt writes when it decrypts (traced the same way).
#
#   no_plain_data_test.sh BIN_DIR PLAIN_SCAN WORK_DIR      exit 77: strace cannot trace here
set -uo pipefail
bin=${1:?BIN_DIR} scan=${2:?PLAIN_SCAN} work=${3:?WORK_DIR}
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$bin" && pwd) scan=$(realpath "$scan")
fail() { echo "no_plain_data: FAIL: $*"; exit 1; }

if ! command -v strace >/dev/null; then
  echo "no_plain_data: SKIP: strace is not installed (scripts/install-deps.sh installs it)"; exit 77
fi
if ! strace -f -o /dev/null true 2>/dev/null; then
  echo "no_plain_data: SKIP: ptrace is not permitted here (container or yama policy)"; exit 77
fi

rm -rf "$work"
mkdir -p "$work/cwd" "$work/home" "$work/control"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
# A clip of a size no other test makes, with noise in its pictures so that their packets are its
# own. Its sound and much of its headers are those of every video mkfixtures makes (other tests
# copy such videos to /tmp while this one runs), so a clip of another size is the reference of
# bytes that prove nothing: the scanner leaves them out.
plain="$work/secret.mkv"
ref="$work/reference.mkv"
box="$work/secret.quenl"
"$bin/mkfixtures" --clip "$plain" --size 352x288 --seconds 2 --noise 7 >/dev/null || fail "mkfixtures"
"$bin/mkfixtures" --clip "$ref" --size 320x240 --seconds 2 >/dev/null || fail "mkfixtures"
scan=("$scan" --exclude "$ref")
box2="$work/secret2.quenl"
"$bin/quenlow-crypt" encrypt -p SECRET7 -o "$box" "$plain" >/dev/null || fail "encrypt"
"$bin/quenlow-crypt" encrypt --format 2 --kdf-passes 1 --kdf-memory 8 -p "Secret seven 秘密" -o "$box2" "$plain" \
  >/dev/null || fail "encrypt --format 2"
traced=(strace -f -qq -e trace=open,openat,creat,close,write,pwrite64,rename,renameat,renameat2)
# LeakSanitizer cannot look at a process another one traces: the traced runs go without it.
if [ -n "${ASAN_OPTIONS:-}" ]; then export ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"; fi

# 1. The scanner finds a planted run and passes the ciphertext. The run is taken from the middle
# of the clip, from picture data the reference does not have.
size=$(stat -c %s "$plain")
at=$(python3 - "$plain" "$ref" <<'PY'
import sys
plain, ref = (open(f, 'rb').read() for f in sys.argv[1:3])
at = len(plain) // 2 // 32 * 32
while plain[at:at + 32] in ref or len(set(plain[at:at + 32])) < 12:
    at += 32
print(at)
PY
)
{ head -c 5000 /dev/urandom; tail -c +$((at + 1)) "$plain" | head -c 64; head -c 5000 /dev/urandom; } \
  >"$work/control/planted.bin"
out=$("${scan[@]}" "$plain" "$work/control/planted.bin")
rc=$?
# The run found covers the 64 bytes planted at 5000; a random byte beside it equals the plain
# byte beside the run 1 time in 256, and then the run is found a byte longer.
found=$(awk '/planted\.bin: [0-9]+ plain bytes at offset [0-9]+/ {
               for (i = 2; i < NF; i++) { if ($i == "plain" && $(i + 1) == "bytes") n = $(i - 1); if ($i == "offset") { o = $(i + 1); break } }
               if (o <= 5000 && o + n >= 5064 && n <= 72) print "yes" }' <<<"$out")
[ $rc -eq 1 ] && [ -n "$found" ] || fail "the scanner missed a planted run: $out"
"${scan[@]}" "$plain" "$box" "$box2" >/dev/null || fail "the scanner reports plain bytes in the containers themselves"

# 2. The trace reader and the scanner catch a process that writes plain data: decrypting does.
"${traced[@]}" -o "$work/control/decrypt.trace" \
  "$bin/quenlow-crypt" decrypt -p SECRET7 -o "$work/control/restored.mkv" "$box" >/dev/null ||
  fail "decrypt under strace"
python3 "$here/trace_writes.py" "$work/control/decrypt.trace" >"$work/control/decrypt.writes"
grep -q "^open $work/control/restored.mkv $size\$" "$work/control/decrypt.writes" ||
  fail "the trace reader missed decrypt's output: $(cat "$work/control/decrypt.writes")"
"${scan[@]}" "$plain" "$work/control/restored.mkv" >/dev/null
[ $? -eq 1 ] || fail "the scanner missed the plain video in the decrypted file"

# 2b. Converting a format 1 container to format 2 writes only the new container (under a
# temporary name, then renamed over the old one), and that holds no plain run.
cp "$box" "$work/control/conv.quenl"
"${traced[@]}" -o "$work/control/convert.trace" \
  "$bin/quenlow-crypt" convert --format 2 --kdf-passes 1 --kdf-memory 8 -p SECRET7 "$work/control/conv.quenl" \
  >/dev/null || fail "convert under strace"
python3 "$here/trace_writes.py" "$work/control/convert.trace" >"$work/control/convert.writes"
[ "$(cut -d' ' -f1-2 "$work/control/convert.writes" | sort)" = "$(printf 'open %s\nrename %s' \
    "$work/control/conv.quenl.converting" "$work/control/conv.quenl.converting")" ] ||
  fail "convert wrote more than its new container: $(tr '\n' ';' <"$work/control/convert.writes")"
"${scan[@]}" "$plain" "$work/control/conv.quenl" >/dev/null || fail "plain bytes in the converted container"
echo "no_plain_data: convert --format 2 wrote only its new container"

# 3. The player.
touch "$work/start"
sleep 1  # file times in /tmp have a coarse grain on some file systems
run=0
for box_args in "1|" "1|--seek 1" "1|--seek-bench 8" "2|" "2|--seek 1" "2|--seek-bench 8"; do
  run=$((run + 1))
  args=${box_args#*|}
  if [ "${box_args%%|*}" = 1 ]; then the_box=$box pw=SECRET7; else the_box=$box2 pw="Secret seven 秘密"; fi
  # shellcheck disable=SC2086
  (cd "$work/cwd" && "${traced[@]}" -o "$work/play$run.trace" \
    timeout -k 5 60 "$bin/quenlow-play" --headless -p "$pw" $args "$the_box" >"$work/play$run.out" 2>&1)
  rc=$?
  [ $rc -eq 0 ] || fail "quenlow-play $args ended with status $rc: $(tail -3 "$work/play$run.out")"
  case "$args" in
    --seek-bench*) grep -q '^seek_latency_ms .* n=8$' "$work/play$run.out" || fail "the seeks did not run" ;;
    *) grep -q '^state end$' "$work/play$run.out" || fail "quenlow-play $args did not play to the end" ;;
  esac
  python3 "$here/trace_writes.py" "$work/play$run.trace" >"$work/play$run.writes"
  if [ -s "$work/play$run.writes" ]; then
    fail "quenlow-play $args wrote files: $(head -5 "$work/play$run.writes" | tr '\n' ';')"
  fi
  opened=$(grep -c "openat(.*$(basename "$the_box")" "$work/play$run.trace" || true)
  [ "$opened" -ge 1 ] || fail "the trace of quenlow-play $args does not show the container opened"
  echo "no_plain_data: quenlow-play $args $(basename "$the_box"): no file opened for writing, no rename ($(wc -l <"$work/play$run.trace") trace lines)"
done

# 4. Files changed during the runs: /tmp, the working folder and the home.
mapfile -t changed < <(find /tmp "$work/cwd" "$work/home" -xdev -type f -newer "$work/start" -readable \
  -size -512M 2>/dev/null)
if [ ${#changed[@]} -gt 0 ]; then
  found=$("${scan[@]}" "$plain" "${changed[@]}" 2>"$work/scan.err")
  rc=$?
  [ $rc -ne 1 ] || fail "plain video bytes in files changed during playback: $found"
  [ $rc -eq 0 ] || fail "plain-scan failed (status $rc)"
fi
cat "$work/scan.err" 2>/dev/null
echo "no_plain_data: ${#changed[@]} files changed in /tmp and the run's folders during playback; none holds a 64-byte run of the plain video"
echo "no_plain_data: ok"
