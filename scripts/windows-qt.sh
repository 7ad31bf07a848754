#!/usr/bin/env bash
# Gives the Qt the Windows build is made against: Qt 6.4.2's base module for Windows x86_64,
# built with Debian's MinGW-w64 g++ (release, shared libraries), and prints its folder (the one
# with lib/cmake/Qt6) as the last line of its output. It takes, in this order:
#   1. an archive of that Qt, only when its SHA-256 is the one below: NUMBREL_QT_WINDOWS_ARCHIVE,
#      or else ../shared/windows/qt-mingw-6.4.2-x86_64.tar.xz beside the checkout where there is
#      one (CI has it);
#   2. the cache, where an earlier run put it: NUMBREL_QT_WINDOWS_CACHE, by default
#      ${XDG_CACHE_HOME:-~/.cache}/kelvane-numbrel;
#   3. a build of Debian's own qt6-base source package, of the version of the machine's Qt (whose
#      moc, rcc and uic the Windows build uses), fetched from the machine's Debian mirror and
#      checked by apt against Debian's signed index; then kept in the cache. About 22 minutes on
#      three cores of a busy machine, and 3 GB of room while it builds.
# Needs what `install-deps.sh --windows` installs; any user may run it.
#   NUMBREL_QT_WINDOWS_JOBS  parallel jobs of the build (default: all cores)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

readonly qt_version=6.4.2
readonly archive_name=qt-mingw-$qt_version-x86_64.tar.xz
readonly archive_sha256=0db60161a9a8108b5253664b8aa3e4d50573ab5e9134f9207116328db393ad62

say() { echo "windows-qt: $*" >&2; }
fail() { say "$*"; exit 1; }

# The Windows Qt's moc, rcc and uic are the machine's, so both must be the same Qt version.
host_version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev-tools 2>/dev/null) ||
    fail "Debian's qt6-base-dev-tools is not installed: run scripts/install-deps.sh --windows"
[[ $host_version == "$qt_version"+* ]] ||
    fail "the machine's Qt is $host_version; the Windows build needs the host Qt to be $qt_version"

cache=$(realpath -m "${NUMBREL_QT_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kelvane-numbrel}")
prefix=$cache/qt-$qt_version-mingw-x86_64
origin=$prefix.origin # what the cached Qt came from
mkdir -p "$cache"
# One run at a time fills the cache.
exec 9>"$cache/.lock"
flock 9

ready() { [ -f "$origin" ] && [ -f "$prefix/lib/cmake/Qt6/qt.toolchain.cmake" ]; }

# Puts the finished Qt in folder $1 into the cache, as coming from $2.
keep() {
    rm -rf "$prefix" "$origin"
    mv "$1" "$prefix"
    echo "$2" >"$origin"
}

from_archive() {
    local archive=$1 sum
    sum=$(sha256sum "$archive" | cut -d' ' -f1)
    [ "$sum" = "$archive_sha256" ] ||
        fail "$archive has SHA-256 $sum, not $archive_sha256: it is not the Qt this script takes"
    if ready && [ "$(cat "$origin")" = "archive $sum" ]; then
        return
    fi
    say "unpacking $archive"
    unpacking=$(mktemp -d "$cache/unpack.XXXXXX")
    trap 'rm -rf "$unpacking"' EXIT
    tar -C "$unpacking" -xJf "$archive"
    keep "$unpacking/qt-mingw" "archive $sum"
}

from_debian_source() {
    local work=$cache/qt-build version=$host_version
    local src=$work/qtbase-src bld=$work/build jobs=${NUMBREL_QT_WINDOWS_JOBS:-$(nproc)}
    for tool in x86_64-w64-mingw32-g++-posix cmake ninja dpkg-source apt-get; do
        command -v "$tool" >/dev/null ||
            fail "$tool is missing: run scripts/install-deps.sh --windows"
    done
    say "building Qt $version for Windows from Debian's source package in $work"
    rm -rf "$work"
    mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/dl"

    # The source comes through apt with a list of its own (the machine's set-up is left as it
    # is), from the machine's Debian mirror, and apt checks it against Debian's signed index.
    local mirror
    mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null |
        grep -v -- -security | head -n1)
    mirror=${mirror:-http://deb.debian.org/debian}
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm main" \
        >"$work/apt/sources.list"
    local apt=(-o Dir::Etc::SourceList="$work/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
        -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache")
    apt-get "${apt[@]}" update >&2
    (cd "$work/dl" && apt-get "${apt[@]}" source --download-only "qt6-base=$version") >&2
    dpkg-source -x "$work"/dl/qt6-base_"${version#*:}".dsc "$src" >&2

    # Two changes make the Windows build of this source work. With OpenGL off, Qt 6.4.2 still
    # has 'dynamicgl' on, and the Windows platform plugin then names QOpenGLStaticContext: that
    # part is guarded by OpenGL too. And Debian's source has no wintab: tablet events are off.
    sed -i 's/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' \
        "$src/src/plugins/platforms/windows/qwindowswindow.cpp"

    # The build's own folders are kept out of the binaries, and the toolchain file Qt records is
    # a copy beside the build, not one in a checkout.
    cp "$root/cmake/mingw-w64-x86_64.cmake" "$work/"
    local map="-ffile-prefix-map=$src=qtbase -ffile-prefix-map=$bld=qtbase-build"
    local stage=$work/install
    cmake -G Ninja -S "$src" -B "$bld" \
        -DCMAKE_TOOLCHAIN_FILE="$work/mingw-w64-x86_64.cmake" -DCMAKE_CROSSCOMPILING_EMULATOR= \
        -DCMAKE_C_FLAGS="$map" -DCMAKE_CXX_FLAGS="$map" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DCMAKE_INSTALL_PREFIX="$stage" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DFEATURE_pkg_config=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF \
        -DFEATURE_xml=OFF -DFEATURE_concurrent=OFF -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF \
        -DFEATURE_tabletevent=OFF -DFEATURE_androiddeployqt=OFF \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_freetype=OFF \
        -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
        -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF >&2
    cmake --build "$bld" --parallel "$jobs" >&2
    cmake --install "$bld" >&2
    keep "$stage" "built from Debian's qt6-base $version"
    rm -rf "$work"
}

archive=${NUMBREL_QT_WINDOWS_ARCHIVE:-}
if [ -z "$archive" ] && [ -f "$root/../shared/windows/$archive_name" ]; then
    archive=$root/../shared/windows/$archive_name
fi
if [ -n "$archive" ]; then
    [ -f "$archive" ] || fail "no archive at $archive"
    from_archive "$(realpath "$archive")"
elif ready; then
    say "taking the cached Qt ($(cat "$origin"))"
else
    from_debian_source
fi
echo "$prefix"
