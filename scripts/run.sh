#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Only the program: the tests, if the tree has them, are left for scripts/test.sh to build.
NUMBREL_BUILD_TARGET=Numbrel bash scripts/build.sh build
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "Built build/app/Numbrel, but there is no display to show its window on (DISPLAY is not set)." >&2
    echo "Run this from a desktop session, or start it as: DISPLAY=:0 build/app/Numbrel" >&2
    exit 1
fi
exec build/app/Numbrel
