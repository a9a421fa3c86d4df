#!/usr/bin/env bash
# run_hostile.sh must count what it is there to catch: stand-in programs crash, hang, fail
# without a message and write beside their input on chosen cases, and the runner must report
# each of them and fail.
set -uo pipefail
runner=${1:?} gen=${2:?} fixtures=${3:?} work=${4:?}
rm -rf "$work"
mkdir -p "$work/bin"
ln -s "$gen" "$work/bin/hostile-gen"
cat >"$work/bin/quenlow-play" <<'PLAY'
#!/usr/bin/env bash
case "${@: -1}" in
  *trunc-len0.quenl) kill -SEGV $$ ;;
  *trunc-len1.quenl) exec sleep 60 ;;
  *trunc-len663.quenl) echo leak >stray.txt; exit 0 ;;
  *trunc-len664.quenl) exit 1 ;;
esac
echo "not a container" >&2
exit 1
PLAY
cat >"$work/bin/quenlow-crypt" <<'CRYPT'
#!/usr/bin/env bash
# decrypt -p P -o OUT IN: on one case, fail and leave the output behind.
case "$6" in
  *trunc-len665.quenl) echo partial >"$5"; echo "damaged" >&2; exit 3 ;;
esac
echo "container: no"
echo "not a container" >&2
exit 1
CRYPT
chmod +x "$work/bin/quenlow-play" "$work/bin/quenlow-crypt"

HOSTILE_PLAY_TIMEOUT=2 HOSTILE_CRYPT_TIMEOUT=2 bash "$runner" "$work/bin" "$fixtures" "$work/run" 0 1 >"$work/log" 2>&1
rc=$?
cat "$work/log"
fail() { echo "harness_test: $*"; exit 1; }
[ "$rc" -ne 0 ] || fail "the runner passed although the programs misbehaved"
grep -q 'crashes=1 hangs=1 stray_writes=2 unclear=1' "$work/log" || fail "wrong counts"
grep -q 'trunc-len0.quenl play: killed by signal 11' "$work/log" || fail "crash not named"
grep -q 'trunc-len1.quenl play: hang' "$work/log" || fail "hang not named"
grep -q 'trunc-len663.quenl play: wrote outside' "$work/log" || fail "stray write not named"
grep -q 'trunc-len665.quenl decrypt: failed (status 3) but left' "$work/log" || fail "left output not named"
echo "harness_test: ok"
