#!/usr/bin/env bash
# scripts/windows-qt.sh takes an archive of Qt only with the checksum it pins, takes a finished
# Qt from its cache without fetching anything, and never a half-made one.
#   check-windows-qt.sh SCRIPT
set -euo pipefail
# What the script does of itself is tested: an archive named to the whole run (as for an
# ordinary user's first build) does not reach the cases that name none.
unset NUMBREL_QT_WINDOWS_ARCHIVE
script=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A checkout of its own, with no archive beside it, and an apt-get that stops a build from
# source at its first step, saying so.
mkdir -p "$work/checkout/scripts" "$work/bin"
cp "$script" "$work/checkout/scripts/windows-qt.sh"
printf '#!/bin/sh\necho "apt-get was called" >&2\nexit 97\n' >"$work/bin/apt-get"
chmod +x "$work/bin/apt-get"
cache=$work/cache
qt=$cache/qt-6.4.2-mingw-x86_64
run() {
    PATH="$work/bin:$PATH" NUMBREL_QT_WINDOWS_CACHE=$cache \
        bash "$work/checkout/scripts/windows-qt.sh" "$@"
}

failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

# Any other archive is refused with its checksum named, and nothing is put in the cache.
echo "not Qt" | xz >"$work/other.tar.xz"
if out=$(NUMBREL_QT_WINDOWS_ARCHIVE=$work/other.tar.xz run 2>&1); then
    fail "an archive with another checksum was taken"
fi
grep -q "$(sha256sum "$work/other.tar.xz" | cut -d' ' -f1)" <<<"$out" ||
    fail "the refusal does not name the archive's checksum: $out"
[ ! -e "$qt" ] || fail "the refused archive left a Qt in the cache"

# A Qt in the cache without the record of its origin (an unpacking or a build that did not
# finish) is not taken: the script goes on to build one.
mkdir -p "$qt/lib/cmake/Qt6"
touch "$qt/lib/cmake/Qt6/qt.toolchain.cmake"
if out=$(run 2>&1); then
    fail "a cached Qt without its origin was taken: $out"
fi
grep -q "apt-get was called" <<<"$out" || fail "no build was started: $out"

# With its origin it is taken, and its folder is the last line printed.
echo "archive of a test" >"$qt.origin"
if out=$(run 2>&1); then
    [ "$(tail -n1 <<<"$out")" = "$qt" ] || fail "the cached Qt's folder is not the last line: $out"
    ! grep -q "apt-get was called" <<<"$out" || fail "something was fetched: $out"
else
    fail "the finished cached Qt was not taken: $out"
fi

exit $failed
