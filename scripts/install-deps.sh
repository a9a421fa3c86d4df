#!/usr/bin/env bash
# Installs every Debian package Quenlow needs to build, test and run, on Debian 12, 13 and
# unstable. Idempotent: does nothing when everything is already there.
#
# Where the releases name a package differently, an entry lists the choices as "a|b|c": the first
# one the archive offers (apt-cache policy shows a candidate) is taken.
#   libclang-rt-dev     clang's sanitizer runtime (the metapackage follows the default clang;
#                       libclang-rt-14-dev on an older 12 where it is missing)
#   ccache              speeds up the builds of the distribution passes when present
#   libsdl1.2-compat    Debian 12's optional sdl12-compat library, for the test pass against it
#                       (on 13 and later libsdl1.2debian is sdl12-compat itself)
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git
  googletest libgtest-dev libgmock-dev
  libssl-dev openssl libsodium-dev python3-nacl python3-argon2
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev
  libavcodec-dev libavformat-dev libavutil-dev libavfilter-dev libavdevice-dev
  libswscale-dev libswresample-dev
  libsdl1.2-dev
  libass-dev fontconfig
  xvfb xauth x11-utils fonts-wqy-microhei
  weston xwayland qt6-wayland lintian
  shared-mime-info desktop-file-utils
  time procps bc binutils strace python3 file fakeroot dpkg-dev
  libqt6dbus6 dbus dbus-bin libx11-6 libxss1 python3-dbus python3-gi xdotool
  clang "libclang-rt-dev|libclang-rt-14-dev"
)
OPTIONAL=(
  libsdl1.2-compat
  ccache
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
offered() {
  local c
  c=$(apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: //p')
  [ -n "$c" ] && [ "$c" != "(none)" ]
}

# The name of an entry on this system: an installed choice, else the first offered one ("" when
# none is offered).
resolve() {
  local choice
  IFS='|' read -ra choices <<<"$1"
  for choice in "${choices[@]}"; do
    if installed "$choice"; then echo "$choice"; return; fi
  done
  for choice in "${choices[@]}"; do
    if offered "$choice"; then echo "$choice"; return; fi
  done
  echo ""
}

all_present() {
  local p choice ok
  for p in "${PACKAGES[@]}"; do
    ok=""
    IFS='|' read -ra choices <<<"$p"
    for choice in "${choices[@]}"; do installed "$choice" && ok=1; done
    [ -n "$ok" ] || return 1
  done
  for p in "${OPTIONAL[@]}"; do
    if ! installed "$p" && offered "$p"; then return 1; fi
  done
  return 0
}

if all_present; then
  exit 0
fi

$SUDO apt-get update -qq
missing=()
for p in "${PACKAGES[@]}"; do
  name=$(resolve "$p")
  if [ -z "$name" ]; then
    echo "install-deps: none of $p is offered by this system's archive" >&2
    exit 1
  fi
  installed "$name" || missing+=("$name")
done
for p in "${OPTIONAL[@]}"; do
  if ! installed "$p" && offered "$p"; then missing+=("$p"); fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
