#!/usr/bin/env bash
# Plays, decrypts and inspects (info, name) every case hostile-gen makes, each in a scratch
# folder of its own, and counts how the runs end. A run must end by itself (a hang is a
# failure), with status 0 or with an error status and a message (stderr; info: its report),
# never by a signal, and must leave its folder as it found it (decrypt: plus its one output
# file, and none when it fails).
#
#   run_hostile.sh BIN_DIR FIXTURE_DIR WORK_DIR [PER_FAMILY [SEED]]
#
# Environment: HOSTILE_PLAY_TIMEOUT, HOSTILE_CRYPT_TIMEOUT (seconds, default 20 and 30).
# Exit status 0 when every run ended well, 1 otherwise (the failing cases stay in WORK_DIR).
set -uo pipefail
bin=${1:?BIN_DIR}
fixtures=${2:?FIXTURE_DIR}
work=${3:?WORK_DIR}
per_family=${4:-1}
seed=${5:-1}
play_timeout=${HOSTILE_PLAY_TIMEOUT:-20}
crypt_timeout=${HOSTILE_CRYPT_TIMEOUT:-30}

rm -rf "$work"
mkdir -p "$work/cases" "$work/failed"
"$bin/hostile-gen" "$fixtures" "$work/cases" --seed "$seed" --per-family "$per_family" || exit 1

runs=0 normal=0 clear=0 crashes=0 hangs=0 stray=0 unclear=0
failures=()

# Lists a folder (names, sizes, checksums), so a new, grown or rewritten file shows.
snapshot() {
  (cd "$1" && find . -mindepth 1 -printf '%p\t%y\t%s\n' | sort &&
    find . -type f -exec md5sum {} + | sort -k2)
}

# classify CASE WHAT RC ERRFILE: counts one run.
classify() {
  local case=$1 what=$2 rc=$3 err=$4
  runs=$((runs + 1))
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    hangs=$((hangs + 1)); failures+=("$case $what: hang (no end within the time limit)")
  elif [ "$rc" -gt 128 ]; then
    crashes=$((crashes + 1)); failures+=("$case $what: killed by signal $((rc - 128))")
  elif [ "$rc" -eq 0 ]; then
    normal=$((normal + 1))
  elif [ -s "$err" ]; then
    clear=$((clear + 1))
  else
    unclear=$((unclear + 1)); failures+=("$case $what: status $rc without a message")
  fi
}

# check_listing CASE WHAT BEFORE AFTER: the folder must not have changed.
check_listing() {
  if ! diff -q "$3" "$4" >/dev/null; then
    stray=$((stray + 1))
    failures+=("$1 $2: wrote outside its output file: $(diff "$3" "$4" | grep '^[<>]' | head -3 | tr '\n' ' ')")
  fi
}

index=0
while IFS=$'\t' read -r name family password; do
  index=$((index + 1))
  scratch="$work/run/$name"
  mkdir -p "$scratch/home"
  cp "$work/cases/$name" "$scratch/$name"
  input="$scratch/$name"
  export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/config" XDG_DATA_HOME="$scratch/home/data"

  play=("$bin/quenlow-play" --headless)
  [ "$password" != "-" ] && play+=(-p "$password")
  if [ $((index % 3)) -eq 0 ]; then play+=(--seek 2 --until 2.6); else play+=(--until 0.6); fi
  snapshot "$scratch" >"$work/before"
  (cd "$scratch" && timeout -k 5 "$play_timeout" "${play[@]}" "$input" >"$work/out" 2>"$work/err")
  rc=$?
  classify "$name" play "$rc" "$work/err"
  snapshot "$scratch" >"$work/after"
  check_listing "$name" play "$work/before" "$work/after"
  if [ "$rc" -ne 0 ] && [ ! -s "$work/err" ] || [ "$rc" -gt 123 ]; then
    cp "$work/cases/$name" "$work/failed/"; echo "  ${play[*]} $name" >>"$work/failed/commands"
  fi

  # Decrypt, also plain files (refused); the output goes to a named file in the same folder.
  out="$scratch/out.bin"
  snapshot "$scratch" >"$work/before"
  (cd "$scratch" && timeout -k 5 "$crypt_timeout" "$bin/quenlow-crypt" decrypt -p "${password/#-/HOSTILE1}" \
    -o "$out" "$input" >"$work/out" 2>"$work/err")
  rc=$?
  classify "$name" decrypt "$rc" "$work/err"
  snapshot "$scratch" | grep -v -e '^\./out\.bin' -e ' \./out\.bin$' >"$work/after"
  check_listing "$name" decrypt "$work/before" "$work/after"
  if [ "$rc" -ne 0 ] && [ -e "$out" ]; then
    # A refused or damaged container leaves no output behind.
    stray=$((stray + 1)); failures+=("$name decrypt: failed (status $rc) but left $out")
  fi
  if [ "$rc" -gt 123 ]; then cp "$work/cases/$name" "$work/failed/"; fi
  rm -f "$out"

  # What the trailer says, and the stored name it decrypts.
  for what in info name; do
    args=("$what" "$input")
    [ "$what" = name ] && args=(name -p "${password/#-/HOSTILE1}" "$input")
    snapshot "$scratch" >"$work/before"
    (cd "$scratch" && timeout -k 5 "$crypt_timeout" "$bin/quenlow-crypt" "${args[@]}" >"$work/out" 2>"$work/err")
    rc=$?
    # info reports on stdout ("container: no" and status 1 for a file that is not one).
    if [ "$what" = info ]; then classify "$name" "$what" "$rc" "$work/out"; else classify "$name" "$what" "$rc" "$work/err"; fi
    snapshot "$scratch" >"$work/after"
    check_listing "$name" "$what" "$work/before" "$work/after"
    if [ "$rc" -gt 123 ]; then cp "$work/cases/$name" "$work/failed/"; fi
  done
  rm -rf "$scratch"
done <"$work/cases/cases.tsv"

printf 'hostile: runs=%d normal=%d clear_errors=%d crashes=%d hangs=%d stray_writes=%d unclear=%d\n' \
  "$runs" "$normal" "$clear" "$crashes" "$hangs" "$stray" "$unclear"
for f in "${failures[@]}"; do echo "FAIL $f"; done
[ ${#failures[@]} -eq 0 ]
