#!/usr/bin/env bash
# Encrypt/decrypt throughput of quenlow-crypt against `openssl enc -aes-256-ecb -nopad` (same
# key) and `cp`, on one random file; medians of alternating rounds, ratios and peak memory.
# Format 2 (--format 2: Argon2id, XChaCha20-Poly1305 chunks) beside format 1 and
# `openssl enc -chacha20`; then the time of one format 2 password check, offline guesses per
# second per core against either format, and the time from start to the opened file for
# quenlow-play with a format 1 and a format 2 container.
# Two runs: in a memory file system (/dev/shm, when it has room), which keeps the disk's
# write-back out of the figures, and on the disk that holds the build folder, where the way
# files are created and closed shows. BENCH_DIR names one folder to run in instead.
# Usage: bench/crypt.sh [SIZE_MIB] [ROUNDS]   (defaults 1024 and 3; build first with make build)
set -euo pipefail
SIZE_MIB=${1:-1024}
ROUNDS=${2:-3}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=${QUENLOW_CRYPT:-$ROOT/build/bin/quenlow-crypt}
[ -x "$BIN" ] || { echo "build first: make build" >&2; exit 2; }
BIN=$(cd "$(dirname "$BIN")" && pwd)/$(basename "$BIN")
BUILD_DIR=$(cd "$(dirname "$BIN")/.." && pwd)
need_kib=$((SIZE_MIB * 1024 * 7))  # six copies of the file, and some room
room_kib() { df -Pk "$1" | awk 'NR==2 {print $4}'; }

dirs=()
if [ -n "${BENCH_DIR:-}" ]; then
  dirs=("$BENCH_DIR")
else
  if [ -d /dev/shm ] && [ "$(room_kib /dev/shm)" -gt "$need_kib" ]; then dirs+=(/dev/shm); fi
  if [ "$(room_kib "$BUILD_DIR")" -gt "$need_kib" ]; then
    dirs+=("$BUILD_DIR")
  else
    echo "no room for the disk run in $BUILD_DIR" >&2
  fi
fi

WORK=
trap '[ -z "$WORK" ] || rm -rf "$WORK"' EXIT

bench_in() {
WORK=$(mktemp -d "$1/quenlow-bench-XXXXXX")
cd "$WORK"
echo "== $(df -PT "$WORK" | awk 'NR==2 {print $2}') ($1)"

KEYTEXT=BENCHKEY
# The container key: the key text's UTF-16LE bytes over 32 zero bytes.
KEYHEX=$(printf '%s' "$KEYTEXT" | iconv -f ASCII -t UTF-16LE | od -An -tx1 | tr -d ' \n')
KEYHEX=$(printf '%-64s' "$KEYHEX" | tr ' ' 0)

echo "file: ${SIZE_MIB} MiB random, ${ROUNDS} rounds each, in $WORK"
head -c $((SIZE_MIB * 1024 * 1024)) /dev/urandom > src.bin
"$BIN" encrypt -p "$KEYTEXT" -o src.quenl src.bin >/dev/null
head -c $((SIZE_MIB * 1024 * 1024)) src.quenl > body.bin   # the body alone, for openssl

now() { date +%s.%N; }
timed() {  # timed VAR CMD... : appends the seconds taken to the array VAR, CPU seconds to VAR_cpu
  local t0 t1 cpu
  sync
  t0=$(now)
  /usr/bin/time -o cpu.txt -f '%U %S' "${@:2}" >/dev/null
  cpu=$(tail -1 cpu.txt | awk '{print $1 + $2}')
  t1=$(now)
  eval "$1+=($(echo "$t1 - $t0" | bc))"
  eval "${1}_cpu+=(${cpu:-0})"
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

# The format 2 throughput runs use the cheapest password hash (1 pass, 8 KiB), so that they time
# the body; one hash with the default parameters is timed on its own below.
F2FAST=(--format 2 --kdf-passes 1 --kdf-memory 1)
"$BIN" encrypt "${F2FAST[@]}" -p "$KEYTEXT" -o src2.quenl src.bin >/dev/null
q_enc=() q_dec=() o_enc=() o_dec=() c_cp=() q2_enc=() q2_dec=() c20_enc=()
q_enc_cpu=() q_dec_cpu=() o_enc_cpu=() o_dec_cpu=() c_cp_cpu=() q2_enc_cpu=() q2_dec_cpu=() c20_enc_cpu=()
for r in $(seq 1 "$ROUNDS"); do
  rm -f out.*
  timed q_enc "$BIN" encrypt -p "$KEYTEXT" -o out.quenl src.bin
  timed o_enc openssl enc -aes-256-ecb -nopad -K "$KEYHEX" -in src.bin -out out.ossl
  timed c_cp cp src.bin out.cp
  timed q2_enc "$BIN" encrypt "${F2FAST[@]}" -p "$KEYTEXT" -o out2.quenl src.bin
  timed c20_enc openssl enc -chacha20 -K "$KEYHEX" -iv 00000000000000000000000000000000 -in src.bin -out out.c20
  rm -f out.* out2.*
  timed q2_dec "$BIN" decrypt -p "$KEYTEXT" -o out2.plain src2.quenl
  cmp -s out2.plain src.bin || { echo "format 2 decryption mismatch" >&2; exit 1; }
  rm -f out2.*
  timed q_dec "$BIN" decrypt -p "$KEYTEXT" -o out.plain src.quenl
  timed o_dec openssl enc -d -aes-256-ecb -nopad -K "$KEYHEX" -in body.bin -out out.ossl
  echo "round $r done"
done
cmp -s out.plain src.bin || { echo "decryption mismatch" >&2; exit 1; }
"$BIN" encrypt -p "$KEYTEXT" -o check.quenl src.bin >/dev/null
openssl enc -aes-256-ecb -nopad -K "$KEYHEX" -in src.bin -out check.ossl
cmp -s <(head -c $((SIZE_MIB * 1024 * 1024)) check.quenl) check.ossl || { echo "body differs from openssl" >&2; exit 1; }
rm -f check.*

peak() {  # peak resident KiB of a command
  /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'
}
rm -f out.*
pe=$(peak "$BIN" encrypt -p "$KEYTEXT" -o out.quenl src.bin)
pd=$(peak "$BIN" decrypt -p "$KEYTEXT" -o out.plain src.quenl)

m_qe=$(median "${q_enc[@]}"); m_qd=$(median "${q_dec[@]}")
m_oe=$(median "${o_enc[@]}"); m_od=$(median "${o_dec[@]}"); m_cp=$(median "${c_cp[@]}")
ratio() { echo "scale=3; $1 / $2" | bc; }
mibs() { echo "scale=0; $SIZE_MIB / $1" | bc; }
printf '%-28s %8s s  %6s MiB/s\n' "quenlow-crypt encrypt" "$m_qe" "$(mibs "$m_qe")"
printf '%-28s %8s s  %6s MiB/s\n' "openssl enc (encrypt)" "$m_oe" "$(mibs "$m_oe")"
printf '%-28s %8s s  %6s MiB/s\n' "quenlow-crypt decrypt" "$m_qd" "$(mibs "$m_qd")"
printf '%-28s %8s s  %6s MiB/s\n' "openssl enc -d (decrypt)" "$m_od" "$(mibs "$m_od")"
printf '%-28s %8s s  %6s MiB/s\n' "cp" "$m_cp" "$(mibs "$m_cp")"
echo "encrypt / openssl: $(ratio "$m_qe" "$m_oe")   (target <= 1.0)"
echo "decrypt / openssl: $(ratio "$m_qd" "$m_od")   (target <= 1.0)"
echo "encrypt / cp:      $(ratio "$m_qe" "$m_cp")   (target <= 1.5)"
echo "decrypt / cp:      $(ratio "$m_qd" "$m_cp")   (target <= 1.5)"
echo "peak memory: encrypt ${pe} KiB, decrypt ${pd} KiB   (target < 16384 KiB)"
m_q2e=$(median "${q2_enc[@]}"); m_q2d=$(median "${q2_dec[@]}"); m_c20=$(median "${c20_enc[@]}")
printf '%-28s %8s s  %6s MiB/s\n' "format 2 encrypt" "$m_q2e" "$(mibs "$m_q2e")"
printf '%-28s %8s s  %6s MiB/s\n' "format 2 decrypt" "$m_q2d" "$(mibs "$m_q2d")"
printf '%-28s %8s s  %6s MiB/s\n' "openssl enc -chacha20" "$m_c20" "$(mibs "$m_c20")"
echo "format 2 / format 1 throughput: encrypt $(ratio "$m_qe" "$m_q2e"), decrypt $(ratio "$m_qd" "$m_q2d")   (target >= 0.8)"
# On a shared machine wall time is mostly waiting for a core; CPU time (user + system, all
# threads) tells the work.
c_qe=$(median "${q_enc_cpu[@]}"); c_qd=$(median "${q_dec_cpu[@]}"); c_q2e=$(median "${q2_enc_cpu[@]}"); c_q2d=$(median "${q2_dec_cpu[@]}")
echo "CPU seconds: format 1 encrypt $c_qe decrypt $c_qd, format 2 encrypt $c_q2e decrypt $c_q2d; format 1 / format 2: encrypt $(ratio "$c_qe" "$c_q2e"), decrypt $(ratio "$c_qd" "$c_q2d")"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "format 2 encrypt / openssl chacha20 time: $(ratio "$m_q2e" "$m_c20")   (format 2 also authenticates)"
cd /
rm -rf "$WORK"
WORK=
}

for d in "${dirs[@]}"; do bench_in "$d"; done

# The password: one check (Argon2id with the parameters new containers get; process start
# included), offline guesses per second per core, and open-to-opened with quenlow-play.
WORK=$(mktemp -d)
cd "$WORK"
head -c 4000000 /dev/urandom > small.bin
"$BIN" encrypt -p BENCHKEY -o one.quenl small.bin >/dev/null
"$BIN" encrypt --format 2 -p BENCHKEY -o two.quenl small.bin >/dev/null
now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
checks=() starts=() checks_cpu=()
for r in 1 2 3 4 5; do
  t0=$(now)
  /usr/bin/time -o cpu.txt -f '%U %S' "$BIN" verify -p WRONGKEY two.quenl >/dev/null 2>&1 || true
  c=$(tail -1 cpu.txt | awk '{print $1 + $2}')
  t1=$(now)
  checks+=("$(echo "$t1 - $t0" | bc)")
  checks_cpu+=("$c")
  t0=$(now); "$BIN" info two.quenl >/dev/null; t1=$(now)
  starts+=("$(echo "$t1 - $t0" | bc)")
done
check=$(median "${checks[@]}"); start=$(median "${starts[@]}")
hash=$(echo "scale=3; $check - $start" | bc)
echo "== password (load average $(cut -d' ' -f1-3 /proc/loadavg))"
echo "one format 2 password check (wrong password): ${check} s with process start, ${hash} s without, $(median "${checks_cpu[@]}") s of CPU   (target 0.3-1.0 s)"
md5ops=$(openssl speed -seconds 2 -bytes 64 md5 2>&1 | awk '/Doing md5/ {s = $NF; sub("s", "", s); if (s > 0) printf "%d", $(NF-3) / s}')
echo "offline guesses per second per core: format 1 ${md5ops:-?} (one MD5 of the key text, openssl speed), format 2 $(echo "scale=2; 1 / $hash" | bc) (one Argon2id)"
PLAY=$(dirname "$BIN")/quenlow-play
if [ -x "$PLAY" ]; then
  "$(dirname "$BIN")/mkfixtures" --clip clip.mkv --size 640x360 --seconds 3 >/dev/null
  "$BIN" encrypt -p BENCHKEY -o clip1.quenl clip.mkv >/dev/null
  "$BIN" encrypt --format 2 -p BENCHKEY -o clip2.quenl clip.mkv >/dev/null
  # The same with the cheapest hash: its difference to format 1 is what format 2 adds besides
  # the hash (target 0.05 s), without the hash's own spread on a busy machine.
  "$BIN" encrypt --format 2 --kdf-passes 1 --kdf-memory 1 -p BENCHKEY -o clip2fast.quenl clip.mkv >/dev/null
  opened() {  # seconds from start to quenlow-play's "open" line
    local t0 line
    t0=$(now)
    while IFS= read -r line; do
      case $line in open*) echo "$(now) - $t0" | bc; break ;; esac
    done < <(SDL_AUDIODRIVER=dummy timeout 30 "$PLAY" --headless -p BENCHKEY "$1" 2>/dev/null)
  }
  o1=() o2=() o3=()
  for r in 1 2 3 4 5 6 7; do
    o1+=("$(opened clip1.quenl)"); o2+=("$(opened clip2.quenl)"); o3+=("$(opened clip2fast.quenl)")
  done
  m1=$(median "${o1[@]}"); m2=$(median "${o2[@]}"); m3=$(median "${o3[@]}")
  echo "start to opened (quenlow-play): format 1 ${m1} s, format 2 ${m2} s; difference $(echo "$m2 - $m1" | bc) s   (target <= hash + 0.05 s)"
  echo "start to opened, format 2 with the cheapest hash: ${m3} s; format 2 besides the hash: $(echo "$m3 - $m1" | bc) s   (target <= 0.05 s)"
  echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
fi
cd /
rm -rf "$WORK"
WORK=
