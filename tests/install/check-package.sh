#!/usr/bin/env bash
# check-package.sh <cpack> <build dir> <version> <lintian>
# Builds the Debian package from the build tree, as the README does, into a scratch folder and
# checks it: lintian finds no error or warning, and no finding at its info and pedantic levels
# either beyond the few below that are not the package's to fix (so a missing manual page or
# change log, an unstripped binary or a missing hardening flag all fail); and the package's
# version is the Debian change log's newest, of this release.
set -euo pipefail
cpack=$1 build=$2 version=$3 lintian=$4

# Findings lintian reports at its info and pedantic levels that the package keeps, and why:
#  hardening-no-fortify-functions: the program is built with _FORTIFY_SOURCE=2, but its only
#      libc calls that have checked variants (read into a buffer sized at run time, realpath
#      allocating its result) give glibc no buffer size to check, so no checked variant is
#      called, and lintian takes that for an unfortified build.
#  spelling-error-in-binary: the hint of the selection box reads "Seperated", as designed.
allowed=hardening-no-fortify-functions,spelling-error-in-binary

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

if [ ! -x "$lintian" ]; then
    echo "FAIL: lintian is not installed (bash scripts/install-deps.sh --tests installs it)" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    echo "FAIL: cpack -G DEB" >&2
    exit 1
}
debs=("$work"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: cpack made no single .deb" >&2; exit 1; }
deb=${debs[0]}
echo "built $(basename "$deb")"

# Every finding at every level is shown; errors and warnings fail, and so does any info or
# pedantic finding not allowed above.
rc=0
"$lintian" --display-info --pedantic --suppress-tags "$allowed" \
    --fail-on error,warning,info,pedantic "$deb" || rc=$?
[ "$rc" -eq 0 ] || fail "lintian found what is listed above"
kept=$("$lintian" --display-info --pedantic --tags "$allowed" "$deb" 2>/dev/null) || true
echo "lintian, the findings the package keeps:"
echo "$kept"
# The designed spelling is the only one kept: any other misspelt word fails.
misspelt=$(grep "spelling-error-in-binary" <<<"$kept" | grep -v "spelling-error-in-binary Seperated ") ||
    true
[ -z "$misspelt" ] || fail "lintian found a misspelt word in the program: $misspelt"

root=$work/root
dpkg-deb -x "$deb" "$root"
doc=$root/usr/share/doc/kelvane-numbrel

# The package's version is the newest Debian change log entry's, of this release.
package_version=$(dpkg-deb -f "$deb" Version)
[[ $package_version == "$version"-* ]] || fail "package version $package_version is not of $version"
if [ -f "$doc/changelog.Debian.gz" ]; then
    entry=$(zcat "$doc/changelog.Debian.gz" | head -n1)
    [[ $entry == "kelvane-numbrel ($package_version) "* ]] ||
        fail "the Debian change log's newest entry '$entry' is not for $package_version"
fi

[ "$failures" -eq 0 ] || exit 1
echo "package checked"
