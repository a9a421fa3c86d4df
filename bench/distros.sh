#!/usr/bin/env bash
# bench/play.sh on this Debian 12 machine with its classic SDL 1.2, then inside the Debian 13 root
# (whose SDL 1.2 is sdl12-compat over SDL 2, and whose FFmpeg is 7.1) with that root's build, and
# the key figures of both side by side in one table. The two runs' whole output comes first.
# Usage: bench/distros.sh [tex]   (tex: figures 5-6 only, as play.sh's argument)
#   Build both first: make build; scripts/distro-test.sh trixie build (with the deps step once,
#   which installs Xvfb and time there). Needs an idle machine: about 25 minutes per system with
#   the default 3 runs (QUENLOW_BENCH_RUNS), 4-5 with tex; the root's clips are made once by the
#   root's mkfixtures and kept in its build folder.
# Table rows (where the run has them): A/V p95 is the largest of the runs' and late the sum of
# their late drops; CPU ratios are play.sh's (medians of the runs).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
only=${1:-}
out=$(mktemp -d "${TMPDIR:-/tmp}/quenlow-distros-XXXXXX")
trap 'rm -rf "$out"' EXIT

echo "=== Debian 12, classic SDL 1.2 (host) ==="
QUENLOW_BENCH_SDL=system bash "$ROOT/bench/play.sh" $only 2>&1 | tee "$out/host.txt"
echo "=== Debian 13 root, sdl12-compat ==="
QUENLOW_BENCH_ARGS=$only bash "$ROOT/scripts/distro-test.sh" trixie bench 2>&1 | tee "$out/root.txt"

# figures FILE: "row<TAB>value" lines of one run's output.
figures() {
  awk '
    function field(s, k) { return match(s, " " k "=[-0-9.]+") ? substr(s, RSTART + length(k) + 2, RLENGTH - length(k) - 2) : "?" }
    function sync(tag, s) {
      p = field(s, "avdiff_p95_ms") + 0; if (!(tag in p95) || p > p95[tag]) p95[tag] = p
      late[tag] += field(s, "late_drops")
    }
    # printed before the CPU figure that follows the runs
    function av(tag) { if (tag in p95) printf "%s: A/V p95 (worst run), late drops\t%.2f ms, %d late\n", tag, p95[tag], late[tag] }
    # (regular expressions as strings: mawk gives a function a /literal/ as its match of $0)
    function cut(s, re) { sub(re, "", s); return s }
    # the figure after the " = " that ends the ratio (before any "; ..." or ", shown ...")
    function ratio(s) { s = cut(cut(s, ";.*"), ", shown.*"); return match(s, "= [0-9.]+$") ? substr(s, RSTART + 2) : "?" }
    function seek(s) { return field(s, "median") " / " field(s, "p95") " ms (" field(s, "within_one_frame") "/" field(s, "n") " exact)" }
    /^SDL 1\.2: /                { print "SDL 1.2 library\t" cut($0, ".*/") }
    /^load before: /             { print "load average before\t" substr($0, 14) }
    /^load after: /              { print "load average after\t" substr($0, 13) }
    /^\[light\] 1\. sync: /      { sync("light", $0) }
    /^\[noise\] 1\. sync: /      { sync("noise", $0) }
    /^\[tex1080\] 5\. sync: /    { sync("tex1080 headless", $0) }
    /^\[light\] 2\. cpu: /       { av("light"); print "light: CPU play / paced decode\t" ratio($0) }
    /^\[noise\] 2\. cpu: /       { av("noise"); print "noise: CPU play / paced decode\t" ratio($0) }
    /^\[light\] 3\. crypt: /     { print "light: CPU container / plain\t" ratio($0) }
    /^\[gop250\] 4\. seek plain: /     { print "exact seeks plain median / p95\t" seek($0) }
    /^\[gop250\] 4\. seek container: / { print "exact seeks container median / p95\t" seek($0) }
    /^\[tex1080\] 5\. cpu: /     { av("tex1080 headless"); print "tex1080 headless: CPU play / paced decode\t" ratio($0) }
    /^\[tex1080\] 5\. video side/ { print "tex1080 video side per picture\t" cut(cut($0, " per picture.*"), ".*, ") }
    /^\[tex1080\] 5\. window: stats/ {
      print "tex1080 window: shown / dropped / late\t" field($0, "shown") " / " field($0, "early_drops") " / " field($0, "late_drops")
      print "tex1080 window: A/V p95\t" field($0, "avdiff_p95_ms") " ms"
    }
    /^\[tex1080\] 5\. window cpu: / { print "tex1080 window: CPU play / paced decode\t" ratio($0) }
    /^\[tex1080\] 6\. seek: /    { print "tex1080 exact seeks median / p95\t" seek($0) }
    /^\[tex720\] 6\. seek: /     { print "tex720 exact seeks median / p95\t" seek($0) }
  ' "$1"
}
figures "$out/host.txt" >"$out/host.tsv"
figures "$out/root.txt" >"$out/root.tsv"
echo
echo "=== Side by side ==="
awk -F'\t' '
  FNR == NR { if (!($1 in a)) { rows[++n] = $1 } a[$1] = $2; next }
  { if (!($1 in a) && !($1 in b)) rows[++n] = $1; b[$1] = $2 }
  END {
    printf "%-50s  %-36s  %s\n", "", "Debian 12, classic SDL", "Debian 13, sdl12-compat"
    for (i = 1; i <= n; i++) {
      r = rows[i]
      printf "%-50s  %-36s  %s\n", r, (r in a ? a[r] : "-"), (r in b ? b[r] : "-")
    }
  }' "$out/host.tsv" "$out/root.tsv"
