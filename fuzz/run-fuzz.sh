#!/usr/bin/env bash
# Runs one fuzz target for a bounded time, from its seed corpus, and fails on any finding
# (a crash, a failed property, a sanitizer report, a leak, a hang or runaway memory).
#   run-fuzz.sh <fuzz target> <seed corpus folder> [seconds, default 60] [more libFuzzer flags]
# New inputs go to a scratch corpus, so the seeds in the repository are never changed; an input
# that fails is kept in findings/ beside the target as crash-*, leak-*, timeout-* or oom-*, and
# the fuzzer's whole output, with its execution count, in <target>.log there.
set -euo pipefail
target=$1
seeds=$2
seconds=${3:-60}
shift 3 || shift $#

work=$(mktemp -d "${TMPDIR:-/tmp}/numbrel-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
artifacts="$(dirname "$target")/findings/"
mkdir -p "$artifacts"

log="$artifacts$(basename "$target").log"

set +e
"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts" "$@" "$work" "$seeds" >"$log" 2>&1
status=$?
set -e
if [ "$status" -ne 0 ]; then
    cat "$log"
else
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
fi
exit "$status"
