#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and `make run` need, when any is missing (make among them: it
# needs nothing but bash, dpkg and apt, so it is the first command on a fresh Debian 12 machine; sudo when not root).
set -euo pipefail
pkgs=(cmake ninja-build make dpkg-dev perl python3 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
      libz-mingw-w64-dev googletest wine64 xvfb xauth fonts-liberation fonts-wqy-microhei imagemagick procps util-linux zip
      openssl)
# 7zz packs the installer's payload; ccache keeps the compiler's results for the next clone of this machine.
pkgs+=(7zip ccache)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "setup: installing ${missing[*]}" >&2
SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q >/dev/null
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
