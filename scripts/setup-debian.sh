#!/bin/sh
# setup-debian.sh - install what building and testing ZantBug needs on
# Debian 12, skipping what is there already. Uses sudo when not root.
set -e

packages="cmake make g++ clang lld llvm pkg-config
    libx11-dev libxfixes-dev libpng-dev libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth openbox x11-utils
    valgrind libclang-rt-14-dev
    gcc-multilib g++-multilib libc6-dev-i386 libx11-dev:i386 libxfixes-dev:i386
    libpng16-16 libpng16-16:i386"
# The i386 build (run-exe and the layer it binds the Windows program to)
# needs Debian's i386 libraries. libpng16-16 is listed for both
# architectures so that apt installs them at the same version.

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
echo "Installing:$missing"
dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
