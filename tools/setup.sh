#!/usr/bin/env bash
# Installs everything ZEL Desktop needs to build, run and test on Debian 12,
# then the interface's npm packages. Safe to run again: it only adds what is missing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  clang-14 lld-14 clang-tidy-14 libclang-rt-14-dev
  libboost1.81-dev libcurl4-openssl-dev nlohmann-json3-dev libsqlite3-dev
  libspdlog-dev libfmt-dev libssl-dev libsodium-dev zlib1g-dev libbrotli-dev
  libarchive-dev libpugixml-dev libpoppler-cpp-dev libicu-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev libpulse-dev libnotify-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth xdotool x11-utils openbox xcompmgr dbus dbus-x11 gnome-keyring chromium fonts-dejavu-core
  pulseaudio pulseaudio-utils espeak-ng sox minisign
  wbrazilian wamerican wbritish
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# A machine that already has Node.js from elsewhere keeps it.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs/}"); missing=("${missing[@]/npm/}")
fi
want=()
for p in "${missing[@]}"; do [ -n "$p" ] && want+=("$p"); done
if [ ${#want[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${want[@]}"
fi

# Interface packages, exactly as locked.
if [ ! -d "$here/web/node_modules" ] || [ "$here/web/package-lock.json" -nt "$here/web/node_modules/.package-lock.json" ]; then
  (cd "$here/web" && npm ci --no-audit --no-fund --loglevel=error)
fi
