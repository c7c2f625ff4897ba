#!/usr/bin/env bash
# Installs everything the build, the program and the tests need on Debian 12,
# down to the small tools the test scripts call (a minimal system lacks even
# ps, mount and awk). Idempotent: packages already present are left alone.
set -euo pipefail
PACKAGES=(
  build-essential cmake ninja-build pkg-config git clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev libspng-dev libicu-dev nlohmann-json3-dev
  libgtest-dev
  libegl-dev
  xvfb xauth openbox xdotool wmctrl x11-utils imagemagick iproute2 procps mount mawk libglib2.0-bin
  dbus dbus-x11 python3 python3-dbus python3-dbusmock python3-gi gir1.2-gtk-3.0 gir1.2-webkit2-4.1 gir1.2-soup-3.0
  bubblewrap xdg-dbus-proxy ca-certificates
  clang libclang-rt-14-dev
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node runs the differential tests; a machine that already has it keeps it.
command -v node >/dev/null && command -v npm >/dev/null || missing+=(nodejs npm)
if ((${#missing[@]})); then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
