#!/bin/sh
# run.sh - build ZantBug and show it: in a real window when there is an X
# display, otherwise rendered headless into a PNG screenshot, which
# zantbug-verdict then judges (the script ends with the verdict's status).
set -e
cd "$(dirname "$0")/.."
sh scripts/setup-debian.sh
cmake --preset native >/dev/null
cmake --build --preset native --target ZantBug zantbug-verdict

if [ -n "${DISPLAY:-}" ] && [ "${W32_DRIVER:-}" != headless ]; then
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
