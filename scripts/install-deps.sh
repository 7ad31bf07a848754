#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build, the program and its tests need and
# the machine lacks. Runs as root on Debian 12; does nothing when all is there.
set -euo pipefail

packages=(
    # build
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev qt6-qpa-plugins
    # fonts the layout is measured with
    fonts-liberation2 fonts-dejavu-core
    # tests and benchmarks: PDF read-back, fuzzing and sanitizers with clang, desktop files
    poppler-utils libbenchmark-dev clang libclang-rt-14-dev
    appstream desktop-file-utils
    # tests only: a private X server with a window manager that draws frames, and the tools
    # that read what the window system holds
    xvfb openbox x11-utils
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
