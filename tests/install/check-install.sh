#!/usr/bin/env bash
# check-install.sh <cmake> <build dir> <desktop-file-validate> <appstreamcli>
# Installs the build into a temporary prefix and checks that the launcher and the metainfo
# validate, that they name what was installed, that every icon size is there at its size, and
# that the installed program starts.
set -euo pipefail
cmake=$1 build=$2 desktop_validate=$3 appstream=$4

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

app_id=za.kelvane.Numbrel
exe=$prefix/bin/Numbrel
desktop=$prefix/share/applications/$app_id.desktop
metainfo=$prefix/share/metainfo/$app_id.metainfo.xml
icons=$prefix/share/icons/hicolor

# The program's title comes from the executable's name, so the name itself is checked.
[ -x "$exe" ] || fail "no executable at bin/Numbrel"

if [ -f "$desktop" ]; then
    # Hints and warnings count too: the launcher is kept free of all of them.
    if ! out=$("$desktop_validate" "$desktop" 2>&1) || [ -n "$out" ]; then
        fail "desktop-file-validate: $out"
    fi
    key() { sed -n "s/^$1=//p" "$desktop"; }
    [ "$(key Exec)" = Numbrel ] || fail "launcher runs '$(key Exec)', not Numbrel"
    [ "$(key Icon)" = numbrel ] || fail "launcher shows icon '$(key Icon)', not numbrel"
    [ "$(key Name)" = "Kelvane Numbrel" ] || fail "launcher is named '$(key Name)'"
    [ "$(key Terminal)" = false ] || fail "launcher does not say Terminal=false"
else
    fail "no launcher at share/applications/$app_id.desktop"
fi

if [ -f "$metainfo" ]; then
    out=$("$appstream" validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
    grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
        fail "metainfo does not launch $app_id.desktop"
    grep -q "<binary>Numbrel</binary>" "$metainfo" || fail "metainfo does not provide Numbrel"
else
    fail "no metainfo at share/metainfo/$app_id.metainfo.xml"
fi

# A PNG holds its width and height as big-endian 32-bit numbers at bytes 16 to 23.
png_size() {
    od -An -tu1 -j16 -N8 "$1" |
        awk '{ printf "%dx%d", $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }'
}
for size in 32 48 64 128 256; do
    icon=$icons/${size}x$size/apps/numbrel.png
    if [ -f "$icon" ]; then
        [ "$(png_size "$icon")" = "${size}x$size" ] ||
            fail "$icon is $(png_size "$icon"), not ${size}x$size"
    else
        fail "no icon at ${size}x$size/apps/numbrel.png"
    fi
done
grep -q "<svg" "$icons/scalable/apps/numbrel.svg" 2>/dev/null ||
    fail "no SVG icon at scalable/apps/numbrel.svg"

# Still running when the timeout ends it (124) means it found its libraries and plugins.
if [ -x "$exe" ]; then
    rc=0
    QT_QPA_PLATFORM=offscreen timeout 3 "$exe" >/dev/null 2>&1 || rc=$?
    [ "$rc" -eq 124 ] || fail "the installed program ended with $rc instead of running"
fi

[ "$failures" -eq 0 ] || exit 1
echo "install layout checked in $prefix"
