#!/usr/bin/env bash
# CPU time per thread of a command, read from /proc/PID/task/*/stat while it runs (every
# 0.2 s; a thread's figure is the last one read, so a thread that ends between two readings
# loses at most 0.2 s of its time).
#   bench/thread_cpu.sh OUTFILE CMD...
# runs CMD with its output in OUTFILE and prints, on stdout:
#   threads NAME n=K first=S others=S1+S2+...   one line per thread name, seconds; "first" is
#                                               the thread of that name started first, "others"
#                                               those started later (threads a library starts
#                                               take the name of the thread that started them:
#                                               the decoder's frame threads are "qn-read"
#                                               others, a filter graph's slice threads
#                                               "qn-video" others)
#   process cpu=S threads=S                     user+system seconds of the process (with the
#                                               threads gone before the last reading) and the
#                                               sum of the threads' last readings
set -uo pipefail
out=$1
shift
snap=$(mktemp "${TMPDIR:-/tmp}/thread-cpu-XXXXXX")
timef=$(mktemp "${TMPDIR:-/tmp}/thread-cpu-time-XXXXXX")
trap 'rm -f "$snap" "$timef"' EXIT
/usr/bin/time -f "%U %S" -o "$timef" "$@" >"$out" 2>/dev/null &
tpid=$!
# The command is the child of time.
pid=""
for _ in $(seq 50); do
  pid=$(pgrep -P "$tpid" | head -1)
  [ -n "$pid" ] && break
  sleep 0.02
done
while [ -n "$pid" ] && [ -d "/proc/$pid/task" ]; do
  cat /proc/"$pid"/task/*/stat >>"$snap" 2>/dev/null
  sleep 0.2
done
wait "$tpid"
clk=$(getconf CLK_TCK)
# stat: "tid (comm) state ppid ..." with utime and stime the 14th and 15th fields; the name
# may hold spaces, so the fields are counted after the closing parenthesis.
awk -v clk="$clk" '
  {
    tid = $1 + 0
    lp = index($0, "("); rp = 0
    for (i = length($0); i > 0; i--) if (substr($0, i, 1) == ")") { rp = i; break }
    name = substr($0, lp + 1, rp - lp - 1)
    split(substr($0, rp + 2), f, " ")
    t = (f[12] + f[13]) / clk
    if (!(tid in cpu) || t > cpu[tid]) cpu[tid] = t
    names[tid] = name
  }
  END {
    n = 0
    for (tid in cpu) tids[++n] = tid + 0
    # by thread id: the order in which the threads were started
    for (i = 2; i <= n; i++) { v = tids[i]; j = i - 1; while (j > 0 && tids[j] > v) { tids[j + 1] = tids[j]; j-- } tids[j + 1] = v }
    sum = 0
    for (i = 1; i <= n; i++) {
      tid = tids[i]; name = names[tid]; sum += cpu[tid]
      if (!(name in count)) { order[++m] = name; first[name] = cpu[tid]; others[name] = "" }
      else others[name] = others[name] (others[name] == "" ? "" : "+") sprintf("%.2f", cpu[tid])
      count[name]++
    }
    for (k = 1; k <= m; k++) {
      name = order[k]
      printf "threads %s n=%d first=%.2f others=%s\n", name, count[name], first[name], (others[name] == "" ? "-" : others[name])
    }
    printf "threads_sum %.2f\n", sum
  }' "$snap"
awk '{printf "process cpu=%.2f\n", $1 + $2}' "$timef"
