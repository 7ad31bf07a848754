#!/usr/bin/env bash
# Configures and builds into build/ (or $1) with the options that follow. The configure's
# progress is shown only when it fails (its warnings and errors always are).
#   NUMBREL_BUILD_TARGET  build only this target (default: everything the tree configures)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$log"; then
    echo "== Configuring $dir failed; what it said before:" >&2
    cat "$log" >&2
    exit 1
fi
cmake --build "$dir" -j"$(nproc)" ${NUMBREL_BUILD_TARGET:+--target "$NUMBREL_BUILD_TARGET"}
