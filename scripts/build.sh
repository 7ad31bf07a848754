#!/usr/bin/env bash
# Configures and builds into build/ (or $1) with the options that follow.
#   NUMBREL_BUILD_TARGET  build only this target (default: everything the tree configures)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)" ${NUMBREL_BUILD_TARGET:+--target "$NUMBREL_BUILD_TARGET"}
