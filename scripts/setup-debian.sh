#!/bin/sh
# setup-debian.sh - install what building and testing ZantBug needs on
# Debian 12, skipping what is there already. Uses sudo when not root; where
# neither works (no sudo, not a sudoer, no terminal for sudo's password) it
# says so, prints the command for root to run, and fails.
#
# apt-get's and dpkg's output goes to build/setup-debian.log in the
# checkout (a file in /tmp where that cannot be written): the terminal gets
# one line while installing and, if that fails, the log's last lines.
#
#     setup-debian.sh [COMMAND]
#
# COMMAND is what the user ran (./scripts/run.sh when not given), for the
# user who cannot install: "then run COMMAND again".
#
# ZANTBUG_PACKAGES, when set, replaces the list (the tests use it to ask for
# a package that is not installed).
set -e
again=${1:-./scripts/run.sh}

packages=${ZANTBUG_PACKAGES-"cmake make g++ clang lld llvm pkg-config
    libx11-dev libxfixes-dev libxdamage-dev libxres-dev libxcomposite-dev libpng-dev libgtest-dev libgmock-dev
    libbenchmark-dev
    libjpeg62-turbo-dev libopencv-imgproc-dev liblcms2-dev
    xvfb xauth openbox x11-utils picom xcompmgr
    twm icewm i3-wm xfwm4 xfconf dbus-daemon
    valgrind libclang-rt-14-dev groff-base dpkg-dev lintian libxml2-utils perl python3-jsonschema imagemagick
    bash-completion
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

# An i386 library must be at the same version as its amd64 twin: naming the
# amd64 halves too lets apt move them to that version together. Each
# package is named once.
names=$missing
case "$missing" in
*:i386*)
    for p in libc6 libpng16-16 libpng-dev; do
        case "$names " in
        *" $p "*) ;;
        *) names="$names $p" ;;
        esac
    done
    ;;
esac
install="apt-get install -y --no-install-recommends$names"
set -- $missing
if [ $# -eq 1 ]; then count="1 package" are=is; else count="$# packages" are=are; fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    why=""
    if ! command -v sudo >/dev/null 2>&1; then
        why="sudo is not installed"
    elif ! sudo -n true 2>/dev/null && ! { [ -t 0 ] && sudo -v; }; then
        why="sudo cannot be used here (not a sudoer, or no terminal for its password)"
    fi
    if [ -n "$why" ]; then
        prepare=""
        case "$missing" in
        *:i386*) dpkg --print-foreign-architectures 2>/dev/null | grep -qx i386 || prepare="dpkg --add-architecture i386 && " ;;
        esac
        {
            echo "setup-debian.sh: ZantBug needs $count that $are not installed; installing needs root, and $why, so run this as root:"
            echo "    ${prepare}apt-get update && $install"
            echo "then run $again again."
        } >&2
        exit 1
    fi
    sudo="sudo"
fi

log=$(cd "$(dirname "$0")/.." && pwd)/build/setup-debian.log
if ! { mkdir -p "${log%/*}" && : >"$log"; } 2>/dev/null; then
    log=$(mktemp "${TMPDIR:-/tmp}/zantbug-setup-debian-XXXXXX.log")
fi
# step WHAT COMMAND...: run COMMAND with its output in the log, and end with
# the log's last lines if it fails.
step() {
    what=$1
    shift
    echo "+ $*" >>"$log"
    if ! "$@" >>"$log" 2>&1 </dev/null; then
        echo "setup-debian.sh: $what failed; the last lines of $log:" >&2
        tail -n 15 "$log" >&2
        exit 1
    fi
}
echo "setup-debian.sh: installing $count (apt-get's output goes to $log)..."
case "$missing" in
*:i386*) dpkg --print-foreign-architectures | grep -qx i386 || step "adding the i386 architecture" $sudo dpkg --add-architecture i386 ;;
esac
step "apt-get update" $sudo apt-get update
# sudo clears the environment: env sets the front end for apt-get itself.
# Another apt-get or dpkg at work (unattended upgrades on a machine just
# started) is waited for, up to five minutes.
step "apt-get install" $sudo env DEBIAN_FRONTEND=noninteractive $install -o DPkg::Lock::Timeout=300
