#!/usr/bin/env bash
# check-install.sh <cmake> <build dir> <source dir> <version> <desktop-file-validate>
#                   <appstreamcli> <man>
# Installs the build into a temporary prefix and checks that the launcher and the metainfo
# validate, that they name what was installed, that every icon size is there at its size, that
# the manual page renders cleanly, that the release notes and change log cover this version,
# and that the installed program starts.
set -euo pipefail
cmake=$1 build=$2 source=$3 version=$4 desktop_validate=$5 appstream=$6 man=$7

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# A PNG holds its width and height as big-endian 32-bit numbers at bytes 16 to 23.
png_size() {
    od -An -tu1 -j16 -N8 "$1" |
        awk '{ printf "%dx%d", $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }'
}

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

app_id=za.kelvane.Numbrel
exe=$prefix/bin/Numbrel
desktop=$prefix/share/applications/$app_id.desktop
metainfo=$prefix/share/metainfo/$app_id.metainfo.xml
icons=$prefix/share/icons/hicolor
manpage=$prefix/share/man/man1/Numbrel.1.gz
changelog=$prefix/share/doc/kelvane-numbrel/changelog.gz

# The program's title comes from the executable's name, so the name itself is checked.
[ -x "$exe" ] || fail "no executable at bin/Numbrel"

if [ -f "$desktop" ]; then
    # Hints and warnings count too: the launcher is kept free of all of them.
    if ! out=$("$desktop_validate" "$desktop" 2>&1) || [ -n "$out" ]; then
        fail "desktop-file-validate: $out"
    fi
    key() { sed -n "s/^$1=//p" "$desktop"; }
    [ "$(key Exec)" = Numbrel ] || fail "launcher runs '$(key Exec)', not Numbrel"
    [ "$(key Icon)" = $app_id ] || fail "launcher shows icon '$(key Icon)', not $app_id"
    [ "$(key Name)" = "Kelvane Numbrel" ] || fail "launcher is named '$(key Name)'"
    [ "$(key Terminal)" = false ] || fail "launcher does not say Terminal=false"
    [ "$(key StartupNotify)" = true ] || fail "launcher does not say StartupNotify=true"
else
    fail "no launcher at share/applications/$app_id.desktop"
fi

if [ -f "$metainfo" ]; then
    out=$("$appstream" validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
    grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
        fail "metainfo does not launch $app_id.desktop"
    grep -q "<binary>Numbrel</binary>" "$metainfo" || fail "metainfo does not provide Numbrel"
    grep -q "<icon type=\"stock\">$app_id</icon>" "$metainfo" || fail "metainfo's icon is not $app_id"
    grep -q '<url type="bugtracker">https://' "$metainfo" || fail "metainfo has no bug tracker"
    # The newest release comes first, is this version, and has its notes.
    newest=$(grep -m1 -A1 "<release " "$metainfo")
    grep -qF "<release version=\"$version\"" <<<"$newest" ||
        fail "metainfo's newest release is not $version: $newest"
    grep -q "<description>" <<<"$newest" || fail "metainfo has no release notes for $version"
    # The screenshot the metainfo announces is the one kept in docs/, at its size.
    shot=$(grep -m1 "<image type=\"source\"" "$metainfo")
    size=$(png_size "$source/docs/screenshot.png")
    [[ $shot == *"width=\"${size%x*}\" height=\"${size#*x}\""*"/screenshot.png</image>"* ]] ||
        fail "metainfo's screenshot '$shot' is not docs/screenshot.png at $size"
else
    fail "no metainfo at share/metainfo/$app_id.metainfo.xml"
fi

for size in 32 48 64 128 256; do
    icon=$icons/${size}x$size/apps/$app_id.png
    if [ -f "$icon" ]; then
        [ "$(png_size "$icon")" = "${size}x$size" ] ||
            fail "$icon is $(png_size "$icon"), not ${size}x$size"
    else
        fail "no icon at ${size}x$size/apps/$app_id.png"
    fi
done
grep -q "<svg" "$icons/scalable/apps/$app_id.svg" 2>/dev/null ||
    fail "no SVG icon at scalable/apps/$app_id.svg"

# The manual page renders without a formatter warning and names the program.
if [ -f "$manpage" ]; then
    if ! out=$(LC_ALL=C.UTF-8 MANWIDTH=80 "$man" --warnings -l "$manpage" 2>&1 >/dev/null) ||
        [ -n "$out" ]; then
        fail "man --warnings -l: $out"
    fi
    page=$(LC_ALL=C.UTF-8 MANWIDTH=80 "$man" -l "$manpage" 2>&1) || fail "man -l: $page"
    grep -q "^ *Numbrel - list every six-number combination" <<<"$page" ||
        fail "the manual page has no NAME line for Numbrel"
else
    fail "no manual page at share/man/man1/Numbrel.1.gz"
fi

# The upstream change log's newest entry is this version.
if [ -f "$changelog" ]; then
    [[ $(zcat "$changelog" | grep -m1 "^## ") == "## $version "* ]] ||
        fail "the change log's newest entry is not $version"
else
    fail "no change log at share/doc/kelvane-numbrel/changelog.gz"
fi

# Still running when the timeout ends it (124) means it found its libraries and plugins.
if [ -x "$exe" ]; then
    rc=0
    QT_QPA_PLATFORM=offscreen timeout 3 "$exe" >/dev/null 2>&1 || rc=$?
    [ "$rc" -eq 124 ] || fail "the installed program ended with $rc instead of running"
fi

[ "$failures" -eq 0 ] || exit 1
echo "install layout checked in $prefix"
