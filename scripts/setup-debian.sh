#!/bin/sh
# setup-debian.sh - install what building and testing ZantBug needs on
# Debian 12, skipping what is there already. Uses sudo when not root; where
# neither works (no sudo, not a sudoer, no terminal for sudo's password) it
# says so and prints the command for root to run, and fails.
#
# ZANTBUG_PACKAGES, when set, replaces the list (the tests use it to ask for
# a package that is not installed).
set -e

packages=${ZANTBUG_PACKAGES-"cmake make g++ clang lld llvm pkg-config
    libx11-dev libxfixes-dev libxdamage-dev libxres-dev libpng-dev libgtest-dev libgmock-dev libbenchmark-dev
    libjpeg62-turbo-dev libopencv-imgproc-dev
    xvfb xauth openbox x11-utils
    valgrind libclang-rt-14-dev groff-base dpkg-dev lintian
    gcc-multilib g++-multilib libc6-dev-i386 libx11-dev:i386 libxfixes-dev:i386
    libpng16-16 libpng16-16:i386 libpng-dev:i386 zlib1g-dev:i386"}
# The i386 build (run-exe and the layer it binds the Windows program to)
# needs Debian's i386 libraries. libpng16-16 is listed for both
# architectures so that apt installs them at the same version. run-exe is
# linked statically, libpng and zlib included (their i386 -dev packages).

missing=""
for p in $packages; do
    # Debian package names (with an architecture after ':') only: nothing
    # here may become an option of apt-get.
    case "$p" in
    [!a-z0-9]* | *[!a-z0-9.+:-]*) echo "setup-debian.sh: \"$p\" is not a Debian package name." >&2; exit 1 ;;
    esac
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

install="apt-get install -y --no-install-recommends$missing"
# An i386 library must be at the same version as its amd64 twin: naming the
# amd64 halves too lets apt move them to that version together.
case "$missing" in
*:i386*) install="$install libc6 libpng16-16 libpng-dev zlib1g zlib1g-dev" ;;
esac
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    why=""
    if ! command -v sudo >/dev/null 2>&1; then
        why="sudo is not installed"
    elif ! sudo -n true 2>/dev/null && ! { [ -t 0 ] && sudo -v; }; then
        why="sudo cannot be used here (not a sudoer, or no terminal for its password)"
    fi
    if [ -n "$why" ]; then
        echo "setup-debian.sh: ZantBug needs these packages, which are missing:$missing; installing them needs root, and $why, so run this as root:" >&2
        prepare=""
        case "$missing" in
        *:i386*) dpkg --print-foreign-architectures | grep -qx i386 || prepare="dpkg --add-architecture i386 && " ;;
        esac
        echo "    ${prepare}apt-get update && $install" >&2
        exit 1
    fi
    sudo="sudo"
fi
echo "Installing:$missing"
dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo $install -qq
