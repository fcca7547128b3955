#!/usr/bin/env bash
# Installs everything the project builds and tests with, on Debian, as root.
# Safe to run again: it installs only what is missing.
set -euo pipefail

say() { printf '[setup] %s\n' "$*"; }

need_cmd=()
have() { command -v "$1" >/dev/null 2>&1; }
pkg_installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

packages=(cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev
          g++-mingw-w64-i686 binutils-mingw-w64-i686
          wine wine32:i386 xvfb xdotool imagemagick x11-utils
          clang libclang-rt-14-dev locales
          libcli11-dev nlohmann-json3-dev libtomlplusplus-dev zlib1g-dev osslsigncode
          openssl python3 python3-jsonschema libz-mingw-w64-dev)

if [ "$(id -u)" != 0 ]; then
  say "not root: skipping package installation (the build may fail if tools are missing)"
  exit 0
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  say "adding the i386 architecture (for 32-bit Wine)"
  dpkg --add-architecture i386
  NEED_UPDATE=1
fi

missing=()
for p in "${packages[@]}"; do
  pkg_installed "$p" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  say "all packages present"
  exit 0
fi

say "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/tmp/qorv-apt.log 2>&1 || {
  say "apt-get failed; last lines of /tmp/qorv-apt.log:"; tail -20 /tmp/qorv-apt.log; exit 1; }
say "packages installed"
