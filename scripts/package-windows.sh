#!/usr/bin/env bash
# Builds the Windows program into build-windows/ (or $1) and makes of it the 64-bit installer
# and the zip of the program folder, in build-windows/packages/. Installs what is missing first
# (as root; see scripts/install-deps.sh --windows).
set -euo pipefail
cd "$(dirname "$0")/.."
# The packages' folders and members are readable by all, whatever the builder's umask.
umask 022
dir=$(realpath -m "${1:-build-windows}")
bash scripts/install-deps.sh --windows
bash scripts/build-windows.sh "$dir" -DBUILD_TESTING=OFF
cpack -G "NSIS;ZIP" --config "$dir/CPackConfig.cmake" -B "$dir/packages"
ls -l "$dir"/packages/KelvaneNumbrel-*-win64.*
