#!/bin/sh
# test.sh - build everything (the Linux program, the Windows executable,
# the tests) and run every test.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup-debian.sh ./scripts/test.sh
cmake --workflow --preset native
