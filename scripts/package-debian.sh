#!/usr/bin/env bash
# Builds the program into build-package/ (or $1) and makes of it the Debian package, in
# build-package/packages/. Installs what is missing first (as root; see
# scripts/install-deps.sh --package). The package is the same, byte for byte, wherever and
# whenever the same commit is built (cmake/Reproducible.cmake).
set -euo pipefail
cd "$(dirname "$0")/.."
# The packages' folders and members are readable by all, whatever the builder's umask.
umask 022
dir=$(realpath -m "${1:-build-package}")
bash scripts/install-deps.sh --package
bash scripts/build.sh "$dir" -DBUILD_TESTING=OFF
cpack -G DEB --config "$dir/CPackConfig.cmake" -B "$dir/packages"
ls -l "$dir"/packages/kelvane-numbrel_*.deb
