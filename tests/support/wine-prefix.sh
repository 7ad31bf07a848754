#!/usr/bin/env bash
# The Wine prefix the Windows tests run in, one of its own for each test run:
#   wine-prefix.sh start PREFIX   makes it afresh, with Wine's crash dialog off: a test that
#                                 crashes then ends, and fails, where the dialog would wait for
#                                 ever for someone to close it
#   wine-prefix.sh stop PREFIX    ends whatever still runs in it and removes it
set -euo pipefail
action=${1:?usage: wine-prefix.sh start|stop PREFIX}
prefix=$(realpath -m "${2:?usage: wine-prefix.sh start|stop PREFIX}")
export WINEPREFIX=$prefix WINEDEBUG=-all
# A fresh prefix would offer to download Wine's .NET and HTML engines; the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="

case $action in
start)
    if [ -d "$prefix" ]; then
        wineserver -k 2>/dev/null || true
        rm -rf "$prefix"
    fi
    # Made here, so that it is owned by whoever runs the tests, as Wine insists, whoever owns
    # the folder it is in.
    mkdir -p "$prefix"
    wineboot -i
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
    # The registry reaches its files only when the prefix's server ends.
    wineserver -w
    if ! grep -q '^"ShowCrashDialog"=dword:00000000' "$prefix/user.reg"; then
        echo "wine-prefix: Wine's crash dialog is still on in $prefix" >&2
        exit 1
    fi
    ;;
stop)
    wineserver -k 2>/dev/null || true
    rm -rf "$prefix"
    ;;
*)
    echo "usage: wine-prefix.sh start|stop PREFIX" >&2
    exit 2
    ;;
esac
