#!/usr/bin/env bash
# Installs, from Debian's packages, what the machine lacks. Runs as root on Debian 12; does
# nothing when all is there.
#   install-deps.sh          what building and running the program needs (scripts/run.sh)
#   install-deps.sh --package  that and what making the Debian package needs
#                              (scripts/package-debian.sh)
#   install-deps.sh --windows  that and what the Windows build, its installer and its tests
#                              under Wine need (scripts/build-windows.sh, package-windows.sh)
#   install-deps.sh --tests  all of the above and what the tests, benchmarks, sanitizer and fuzz
#                            builds and the package check need (scripts/test.sh)
#   install-deps.sh --art    what remaking the pictures from their SVGs needs
#                            (resources/tools/render-art.sh)
set -euo pipefail

# Building and running the program: one compiler, the build tools, Qt, and the fonts the
# layout is measured with.
build_packages=(
    g++ cmake ninja-build pkg-config
    # the linker the build uses where it is there (GNU ld otherwise)
    lld
    qt6-base-dev qt6-base-dev-tools libgl-dev qt6-qpa-plugins
    fonts-liberation2 fonts-dejavu-core
    # the print server's client library: Print hands jobs to a print server queue itself
    libcups2-dev
)

# Making the packages: their time is the last commit's (git), and the Debian package's library
# dependencies are read from the executable's links (dpkg-shlibdeps).
package_packages=(git dpkg-dev)

# The tests and everything around them. Add a test's packages here, with a comment saying what
# needs them.
test_packages=(
    # benchmarks
    libbenchmark-dev
    # PDF read-back of the printed listing
    poppler-utils
    # fuzz targets: clang with libFuzzer and its sanitizer runtime
    clang libclang-rt-14-dev
    # launcher and metainfo validation; the Debian package's check
    appstream desktop-file-utils lintian man-db
    # the packages built a second time with the clock moved on (faketime), to show that no
    # time but the last commit's reaches them
    faketime
    # screen-reader view through a private X server, session bus and accessibility bus
    xvfb xdotool dbus-daemon at-spi2-core python3-pyatspi
    # the printing tests' private print server and its administration programs
    cups-daemon cups-client
    # a private X server with a window manager that draws frames, and the tools that read what
    # the window system holds
    openbox x11-utils
    # the saving tests' own ext4 file system, for inode flags and trusted attributes
    e2fsprogs
    # the saving tests' access lists (setfacl, getfacl) on a file, its folder and its copy
    acl
)

# The Windows build, made here, and its tests, run here under Wine. Qt for Windows is not
# packaged: scripts/windows-qt.sh builds it from Debian's qt6-base source package, with the
# machine's Qt (above) as its moc, rcc and uic.
windows_packages=(
    # the MinGW-w64 compilers, the posix threads flavour (std::thread)
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
    # the tests run as Windows programs (64-bit only)
    wine wine64
    # unpacking a given Qt, and fetching and unpacking Qt's source package
    xz-utils dpkg-dev
    # the installer (cpack -G NSIS), and the zip made again without its builder's ids
    nsis zip
    # a job printed under Wine reaches the tests' print server as PostScript, which the test
    # turns into PDF (ps2pdf) to read its text back
    ghostscript
)

# Remaking the pictures: the SVG renderer and the Python of the tools (the DejaVu Sans of their
# texts is above).
art_packages=(librsvg2-bin python3)

packages=("${build_packages[@]}")
case "${1:-}" in
    "") ;;
    --package) packages+=("${package_packages[@]}") ;;
    --windows) packages+=("${package_packages[@]}" "${windows_packages[@]}") ;;
    --tests) packages+=("${package_packages[@]}" "${windows_packages[@]}" "${test_packages[@]}") ;;
    --art) packages+=("${art_packages[@]}") ;;
    *) echo "usage: $0 [--package | --windows | --tests | --art]" >&2; exit 2 ;;
esac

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
