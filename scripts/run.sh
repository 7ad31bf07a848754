#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
if [ -x build/app/numbrel ]; then
    exec build/app/numbrel
else
    echo "Built. The window comes with the main-window work; the engine and its tests are ready."
fi
