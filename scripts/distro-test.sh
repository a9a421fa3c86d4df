#!/usr/bin/env bash
# Builds Quenlow and runs its whole suite (first pass, GUI tests under Xvfb) inside a Debian root:
#   scripts/distro-test.sh trixie|sid [STEP...]
# STEP is any of root, deps, build, test, package, bench (default: root deps build test).
# bench runs bench/play.sh inside the root with the root's build (build it first), its clips made
# by that build's mkfixtures and kept in the build folder; QUENLOW_BENCH_ARGS (e.g. "tex") and
# QUENLOW_BENCH_RUNS are passed on, and so are the VAR=VALUE words of QUENLOW_BENCH_ENV (e.g.
# "SDL_RENDER_DRIVER=opengl"): the root's programs see none of this shell's environment.
# The root lives in $QUENLOW_ROOTS (default /var/cache/quenlow-roots)/NAME. It is made with
# debootstrap when missing; an existing root is reused, its package lists refreshed when they are
# older than a day. The source tree is bound at /src inside the root and built in /var/tmp/build
# there (never in the host's build directory).
#
# Debian 13 (trixie) is a pass that has to pass. Debian unstable (sid) can be uninstallable for a
# while in the middle of a library transition, and its index as served here can be past its
# Valid-Until date: when that root cannot be made or its packages cannot be installed for such an
# outside reason, apt's message is shown and the pass is reported as SKIPPED (exit 0); a build or
# test failure there fails as anywhere else.
set -euo pipefail

# Each run mounts the source tree at /src inside the root: in a mount namespace of its own, so
# that runs of other trees in the same root at the same time keep their own /src (mounts there
# would stack, the newest one hiding the others), and so that the mounts end with the run.
if [ -z "${QUENLOW_OWN_MOUNTS:-}" ]; then
  if [ "$(id -u)" -eq 0 ]; then
    exec env QUENLOW_OWN_MOUNTS=1 unshare --mount --propagation private bash "$0" "$@"
  else
    exec sudo --preserve-env env QUENLOW_OWN_MOUNTS=1 unshare --mount --propagation private bash "$0" "$@"
  fi
fi

name=${1:?usage: distro-test.sh trixie|sid [root|deps|build|test|package|bench ...]}
shift
steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=(root deps build test)

case "$name" in
  trixie|13) name=trixie label="Debian 13 (trixie)" may_skip="" ;;
  sid|unstable) name=sid label="Debian unstable (sid)" may_skip=1 ;;
  *) echo "distro-test: unknown root '$name' (trixie or sid)" >&2; exit 2 ;;
esac

src=$(cd "$(dirname "$0")/.." && pwd)
roots=${QUENLOW_ROOTS:-/var/cache/quenlow-roots}
root=$roots/$name
mirror=${QUENLOW_MIRROR:-http://deb.debian.org/debian}
jobs=${JOBS:-2}
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

log=$(mktemp)
mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    $SUDO umount -l "${mounted[i]}" 2>/dev/null || true
  done
  rm -f "$log"
}
trap cleanup EXIT

fail() {
  echo "distro-test: $label root $root: $*" >&2
  exit 1
}

# An outside reason keeps the unstable pass from running: say so with apt's own words.
skip_or_fail() {
  local what=$1
  if [ -n "$may_skip" ] && grep -qE \
      'unmet dependencies|held broken packages|Unable to correct problems|is not going to be installed|expired|Valid-Until|Failed to fetch|Temporary failure resolving|Could not resolve|Unable to fetch|Hash Sum mismatch|Some index files failed|debootstrap' \
      "$log"; then
    echo "distro-test: $label: $what failed for a reason outside the project; apt said:" >&2
    grep -E '^(E|W): |unmet|Depends:|Breaks:|Conflicts:|expired|Failed|Couldn.t|debootstrap' "$log" |
      head -n 40 | sed 's/^/  /' >&2
    echo "distro-test: $label pass SKIPPED (not passed)"
    exit 0
  fi
  fail "$what failed (output above)"
}

in_root() {
  $SUDO env -i HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    DEBIAN_FRONTEND=noninteractive JOBS="$jobs" \
    ${CCACHE_DISABLE:+CCACHE_DISABLE="$CCACHE_DISABLE"} CCACHE_BASEDIR=/var/tmp CCACHE_NOHASHDIR=1 \
    chroot "$root" "$@"
}

mount_root() {
  local d
  for d in proc sys dev dev/pts dev/shm; do
    $SUDO mkdir -p "$root/$d"
  done
  $SUDO mount -t proc proc "$root/proc" && mounted+=("$root/proc")
  $SUDO mount --rbind /sys "$root/sys" && $SUDO mount --make-rslave "$root/sys" && mounted+=("$root/sys")
  $SUDO mount --bind /dev "$root/dev" && mounted+=("$root/dev")
  $SUDO mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts" && mounted+=("$root/dev/pts")
  $SUDO mount -t tmpfs -o size=1g tmpfs "$root/dev/shm" && mounted+=("$root/dev/shm")
  $SUDO mkdir -p "$root/src"
  $SUDO mount --bind "$src" "$root/src" && mounted+=("$root/src")
  # Name resolution for apt inside the root.
  $SUDO cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
}

# A root is whole once debootstrap has finished in it (a run stopped in the middle leaves apt
# unpacked in a root that is not): this file says so.
made=.quenlow-root-made
root_is_whole() {
  [ -e "$root/$made" ] && return 0
  # A root made before that file was written: whole when dpkg finds nothing half-installed.
  [ -x "$root/usr/bin/apt-get" ] && [ -z "$(in_root dpkg --audit 2>&1)" ] || return 1
  $SUDO touch "$root/$made"
}
make_root() {
  if ! root_is_whole; then
    echo "distro-test: making the $label root in $root"
    if ! command -v debootstrap >/dev/null; then
      # Wanted on this machine only (not in the roots): install-deps.sh leaves it out.
      $SUDO apt-get install -y -qq --no-install-recommends debootstrap >/dev/null ||
        fail "debootstrap is needed to make the root (apt-get install debootstrap)"
    fi
    $SUDO rm -rf "$root"
    $SUDO mkdir -p "$roots"
    if ! $SUDO debootstrap --variant=minbase "$name" "$root" "$mirror" >"$log" 2>&1; then
      cat "$log" >&2
      echo "debootstrap" >>"$log"
      $SUDO rm -rf "$root"
      skip_or_fail "making the root with debootstrap"
    fi
    $SUDO touch "$root/$made"
  fi
  if [ "$name" = sid ]; then
    # The unstable index served to these machines can be past its Valid-Until date.
    echo 'Acquire::Check-Valid-Until "false";' |
      $SUDO tee "$root/etc/apt/apt.conf.d/99quenlow-valid-until" >/dev/null
  fi
}

refresh_lists() {
  local newest
  newest=$(find "$root/var/lib/apt/lists" -maxdepth 1 -name '*_Packages*' -mmin -1440 -print -quit 2>/dev/null)
  if [ -z "$newest" ]; then
    echo "distro-test: $label package lists are older than a day: apt-get update"
    if ! in_root apt-get update >"$log" 2>&1 || grep -qE '^(E|W): Failed|^E: ' "$log"; then
      cat "$log" >&2
      skip_or_fail "apt-get update"
    fi
  fi
}

install_deps() {
  # install-deps.sh updates the lists itself only when something is missing.
  if ! in_root bash /src/scripts/install-deps.sh 2>&1 | tee "$log"; then
    skip_or_fail "installing the packages (scripts/install-deps.sh)"
  fi
}

# One build folder per source tree on the host: make judges by times, and a folder built from
# another tree bound at /src could hold objects newer than this tree's sources but made from other
# ones.
build_dir=/var/tmp/build-$(printf '%s' "$src" | md5sum | cut -c1-12)
# The roots' builds are there to compile and run every test against that system's libraries:
# without debug information (the everyday build keeps line tables). ccache in the root is shared
# by the trees' folders (paths below /var/tmp are hashed relative to the build folder).
# QUENLOW_ROOT_CMAKE_FLAGS replaces this choice (empty: the everyday build's flags).
root_cmake_flags=${QUENLOW_ROOT_CMAKE_FLAGS-"-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2\ -DNDEBUG -DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2\ -DNDEBUG"}
do_build() {
  local launcher=""
  in_root sh -c 'command -v ccache' >/dev/null 2>&1 && launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
  # shellcheck disable=SC2086  # a list of flags
  eval "set -- $root_cmake_flags"
  in_root cmake -S /src -B "$build_dir" $launcher "$@" >/dev/null ||
    fail "cmake configure failed"
  # shellcheck disable=SC2086  # QUENLOW_TARGETS: a list of targets, to build only those
  in_root cmake --build "$build_dir" -j"$jobs" ${QUENLOW_TARGETS:+--target $QUENLOW_TARGETS} 2>&1 | tee "$log" ||
    fail "build failed"
  [ "${PIPESTATUS[0]}" -eq 0 ] || fail "build failed"
  echo "distro-test: $label build: $(grep -c 'warning:' "$log" || true) compiler warnings"
}

do_test() {
  in_root bash /src/scripts/test.sh "$build_dir" || fail "tests failed (output above)"
}

do_bench() {
  # (No DISPLAY inside: play.sh starts an Xvfb of its own for the window figures.)
  # shellcheck disable=SC2086  # QUENLOW_BENCH_ARGS, QUENLOW_BENCH_ENV: lists of words
  in_root env QUENLOW_BIN="$build_dir/bin" QUENLOW_BENCH_DIR="$build_dir/bench-media" \
    QUENLOW_BENCH_RUNS="${QUENLOW_BENCH_RUNS:-3}" ${QUENLOW_BENCH_ENV:-} \
    bash /src/bench/play.sh ${QUENLOW_BENCH_ARGS:-} || fail "bench failed (output above)"
}

do_package() {
  in_root sh -c "cd $build_dir && cpack -G DEB" || fail "make package failed"
}

# All of it in one function, read whole before it runs (a script edited while it runs stays as
# it was read).
main() {
  local start
  start=$(date +%s)
  if [[ " ${steps[*]} " == *" root "* ]]; then make_root; fi
  root_is_whole || fail "no root here (run the root step)"
  mount_root
  if [[ " ${steps[*]} " == *" root "* ]]; then refresh_lists; fi
  if [[ " ${steps[*]} " == *" deps "* ]]; then install_deps; fi
  if [[ " ${steps[*]} " == *" build "* ]]; then do_build; fi
  if [[ " ${steps[*]} " == *" test "* ]]; then do_test; fi
  if [[ " ${steps[*]} " == *" package "* ]]; then do_package; fi
  if [[ " ${steps[*]} " == *" bench "* ]]; then do_bench; fi
  echo "distro-test: $label: ${steps[*]} passed in $(( $(date +%s) - start )) s"
}
main
exit
