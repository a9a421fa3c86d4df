#!/usr/bin/env bash
# Installs every Debian package Quenlow needs to build, test and run.
# Idempotent: does nothing when everything is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git
  googletest libgtest-dev libgmock-dev
  libssl-dev openssl
  qt6-base-dev qt6-base-dev-tools libqt6network6 libgl-dev qt6-translations-l10n
  libavcodec-dev libavformat-dev libavutil-dev libavfilter-dev libavdevice-dev
  libswscale-dev libswresample-dev libpostproc-dev
  libsdl1.2-dev
  libass-dev fontconfig
  xvfb xauth x11-utils fonts-wqy-microhei
  weston xwayland qt6-wayland lintian
  shared-mime-info desktop-file-utils
  time bc binutils strace python3
  libqt6dbus6 dbus dbus-bin libx11-6 libxss1 python3-dbus python3-gi xdotool
  clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
