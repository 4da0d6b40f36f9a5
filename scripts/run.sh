#!/bin/sh
# run.sh - build ZantBug and the tools the README first shows, and show
# ZantBug: in a real window when there is an X display, otherwise rendered
# headless into a PNG screenshot, which zantbug-verdict then judges (the
# script ends with the verdict's status).
#
# One line per stage; what cmake says goes to build/run.log, whose last
# lines are shown if a stage fails.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup-debian.sh ./scripts/run.sh
mkdir -p build
log="$(pwd)/build/run.log"
: >"$log"

# stage WHAT COMMAND...: say WHAT, run COMMAND with its output in the log.
stage() {
    what=$1
    shift
    echo "run.sh: $what..."
    echo "+ $*" >>"$log"
    if ! "$@" >>"$log" 2>&1 </dev/null; then
        echo "run.sh: $what failed; the last lines of $log:" >&2
        tail -n 15 "$log" >&2
        exit 1
    fi
}
stage "configuring build/native" cmake --preset native
stage "building ZantBug, zantbug-check and zantbug-verdict" \
    cmake --build --preset native --target ZantBug zantbug-check zantbug-verdict

if [ -n "${DISPLAY:-}" ] && [ "${W32_DRIVER:-}" != headless ]; then
    echo "run.sh: ZantBug opens its window on $DISPLAY; close it to end."
    exec ./build/native/ZantBug "$@"
fi

# The screenshot's path as one word of the session script: in double quotes,
# with a backslash before each quote and backslash, so that a checkout
# anywhere (blanks, quotes, ';' in its path) works.
shot="$(pwd)/build/native/zantbug.png"
word=$(printf '%s' "$shot" | sed 's/[\\"]/\\&/g')
W32_DRIVER=headless W32_HEADLESS_SCRIPT="png \"$word\"" ./build/native/ZantBug "$@"
echo "No X display: ZantBug ran headless and its window is in $shot"
echo "zantbug-verdict $shot:"
exec ./build/native/zantbug-verdict "$shot"
