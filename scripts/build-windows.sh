#!/usr/bin/env bash
# Configures and builds the Windows build into build-windows/ (or $1) with the options that
# follow, against the Qt for Windows that scripts/windows-qt.sh gives (see there for where it
# comes from). Run scripts/install-deps.sh --windows first. With -DBUILD_TESTING=ON, `ctest`
# in the tree runs the tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-windows}
shift || true
qt=$(bash scripts/windows-qt.sh | tail -n1)
bash scripts/build.sh "$dir" -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake "$@"
