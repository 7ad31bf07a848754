#!/usr/bin/env bash
# check-reproducible.sh <source dir>
# The packages are the same, byte for byte, whoever makes them, wherever and whenever. The
# commit checked out in the source folder is cloned twice, into folders of different names and
# depths, and each clone makes the Debian package (scripts/package-debian.sh) and the Windows
# installer and zip (scripts/package-windows.sh), the way the README tells a user to check a
# download. The first clone is built by this user (root in CI); the second, at the same time,
# by an ordinary user (uid 65534) in folders it owns, with its own home and Qt for Windows
# cache, another umask, time zone and locale, and its clock 100 days on. Each artifact's
# SHA-256 must be the same. Uncommitted changes are not built: the commit is. The builds are
# made in a folder of their own under TMPDIR, which every user can reach, and left there for a
# look when they differ.
set -euo pipefail
source=$(realpath "$1")
readonly user=65534

work=$(mktemp -d "${TMPDIR:-/tmp}/numbrel-reproducible.XXXXXX")
chmod 755 "$work"
commit=$(git -C "$source" rev-parse HEAD)
first=$work/first/numbrel
second="$work/second builder/a deeper folder/kelvane-numbrel"
for clone in "$first" "$second"; do
    git clone --quiet --no-hardlinks "$source" "$clone"
    git -C "$clone" checkout --quiet --detach "$commit"
done
echo "building $commit twice: in $first and in $second"

# The Qt for Windows this user's builds take (scripts/windows-qt.sh), copied into the other
# user's own cache as if it had been unpacked there.
qt=$(cd "$first" && bash scripts/windows-qt.sh | tail -n1)
home=$work/home
mkdir -p "$home/.cache/kelvane-numbrel"
cp -a "$qt" "$qt.origin" "$home/.cache/kelvane-numbrel/"

# Both packagings of one clone, at once; what they say goes to <clone>/debian.log and
# <clone>/windows.log.
packaging='cd "$1" || exit 1
bash scripts/package-debian.sh >debian.log 2>&1 & debian=$!
bash scripts/package-windows.sh >windows.log 2>&1 & windows=$!
wait $debian; failed=$?
wait $windows || failed=1
exit $failed'
built() {
    wait "$2" && return
    echo "FAIL: the $1 build failed; the end of what it said:" >&2
    tail -n 30 "$3/debian.log" "$3/windows.log" >&2
    return 1
}
as_other=()
if [ "$(id -u)" -eq 0 ]; then
    chown -R "$user:$user" "$work/second builder" "$home"
    as_other=(setpriv --reuid="$user" --regid="$user" --clear-groups)
else
    echo "not root: the second build runs as this user too" >&2
fi

started=$(date +%s)
env -u SOURCE_DATE_EPOCH bash -c "$packaging" first "$first" &
first_job=$!
(
    umask 0027
    exec env -i PATH=/usr/bin:/bin HOME="$home" TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 \
        NO_FAKE_STAT=1 "${as_other[@]}" faketime -f +100d bash -c "$packaging" second "$second"
) &
second_job=$!
failed=0
built first "$first_job" "$first" || failed=1
built second "$second_job" "$second" || failed=1
echo "both built in $(($(date +%s) - started)) s"
if [ "$failed" -ne 0 ]; then
    echo "both builds are kept in $work" >&2
    exit 1
fi

cd "$first"
artifacts=(build-package/packages/*.deb build-windows/packages/*.exe build-windows/packages/*.zip)
[ ${#artifacts[@]} -eq 3 ] && [ -f "${artifacts[0]}" ] && [ -f "${artifacts[1]}" ] &&
    [ -f "${artifacts[2]}" ] || { echo "FAIL: the first build made ${artifacts[*]}" >&2; exit 1; }
for artifact in "${artifacts[@]}"; do
    sum=$(sha256sum "$artifact" | cut -d' ' -f1)
    printf '%s  %s (%s bytes)\n' "$sum" "$(basename "$artifact")" "$(stat -c %s "$artifact")"
    if [ ! -f "$second/$artifact" ]; then
        echo "FAIL: the second build made no $artifact" >&2
        failed=1
    elif [ "$(sha256sum "$second/$artifact" | cut -d' ' -f1)" != "$sum" ]; then
        echo "FAIL: the second $(basename "$artifact") differs:" \
             "$(sha256sum "$second/$artifact" | cut -d' ' -f1) ($(stat -c %s "$second/$artifact") bytes)" >&2
        failed=1
    fi
done
if [ "$failed" -ne 0 ]; then
    echo "both builds are kept in $work" >&2
    exit 1
fi
rm -rf "$work"
echo "the two builds made the same packages"
