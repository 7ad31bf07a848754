#!/usr/bin/env bash
# Runs a test program (the command that follows) again as an ordinary user, uid and gid 65534,
# with a home and temporary folder of its own, when the suite runs as root. When it runs as an
# ordinary user already, that run was this one: the test is skipped (exit status 77).
set -euo pipefail
if [ "$(id -u)" != 0 ]; then
    echo "The suite runs as an ordinary user already"
    exit 77
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
chown 65534:65534 "$home"
env -u XDG_RUNTIME_DIR -u XDG_CACHE_HOME HOME="$home" TMPDIR="$home" \
    setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
