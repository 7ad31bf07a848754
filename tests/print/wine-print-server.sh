#!/usr/bin/env bash
# wine-print-server.sh EMULATOR... TEST_EXE
# Starts a print server of the test's own on a socket, with a raw queue that keeps what it is
# sent and one that refuses every job; runs the Windows test under the emulator with Wine's printer driver pointed at that
# server, on a private X server (Xvfb) where the system's print dialog can show; then reads
# back what reached the queue: exactly one job (a cancelled print leaves none), completed,
# whose text is the listing the test printed. The servers end with the script.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: wine-print-server.sh EMULATOR... TEST_EXE" >&2; exit 2; }
queue=numbrel-pdf

# A socket's path has room for about a hundred bytes.
root=$(mktemp -d /tmp/numbrel-wcups-XXXXXX)
socket=$root/cups.sock
mkdir -p "$root"/{conf,spool/tmp,cache,state,log}
daemon=
display=
prefix=
finish() {
    [ -z "$prefix" ] || WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    for process in $daemon $display; do
        kill "$process" 2>/dev/null || true
        wait "$process" 2>/dev/null || true
    done
    rm -rf "$root"
}
trap finish EXIT

cat >"$root/conf/cupsd.conf" <<CONF
Listen $socket
LogLevel warn
WebInterface No
Browsing No
DefaultAuthType None
PreserveJobFiles Yes
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cat >"$root/conf/cups-files.conf" <<CONF
ServerRoot $root/conf
RequestRoot $root/spool
TempDir $root/spool/tmp
CacheDir $root/cache
StateDir $root/state
ErrorLog $root/log/error_log
AccessLog $root/log/access_log
PageLog $root/log/page_log
Printcap $root/state/printcap
CONF

export CUPS_SERVER=$socket
cupsd -f -c "$root/conf/cupsd.conf" -s "$root/conf/cups-files.conf" &
daemon=$!
for _ in $(seq 100); do
    lpstat -r >/dev/null 2>&1 && break
    kill -0 "$daemon" 2>/dev/null || { echo "cupsd ended at its start" >&2; exit 1; }
    sleep 0.1
done
lpstat -r >/dev/null || { echo "cupsd does not answer on $socket" >&2; cat "$root/log/error_log" >&2; exit 1; }
# A raw queue: the document is kept as the driver sent it.
lpadmin -p "$queue" -E -v file:///dev/null -m raw
# And one that refuses every job.
lpadmin -p numbrel-refuses -E -v file:///dev/null -m raw
cupsreject -r "closed for the test" numbrel-refuses

# Wine passes variables to the program with WINE taken off their names. Qt's own Windows
# platform, not the offscreen one the other tests use: its fonts are the system's, which the
# printer driver prints as text; the offscreen platform's would reach the job as outlines.
# The X server writes its display's number to the pipe once it takes clients.
exec {numbers}<> <(:)
Xvfb -displayfd "$numbers" -screen 0 1024x768x24 -nolisten tcp >"$root/log/xvfb" 2>&1 &
display=$!
read -r -t 30 -u "$numbers" number || { echo "Xvfb did not start" >&2; cat "$root/log/xvfb" >&2; exit 1; }
export DISPLAY=":$number"
# Wine draws windows only where the first program of its prefix found a display, and the other
# Windows tests share the run's prefix without one: this test gets a copy of it, with a Wine
# server of its own.
# The other tests go on using the run's prefix while it is copied: their temporary folders,
# made and removed meanwhile, are left out, and a file that changes or goes as it is read does
# not stop the copy (tar's status 1).
prefix=$root/wine-prefix
mkdir "$prefix"
{ tar -C "${WINEPREFIX:?no Wine prefix for the test}" --exclude='./drive_c/users/*/Temp/*' \
    --warning=no-file-changed --warning=no-file-removed -cf - . || [ $? -eq 1 ]; } |
    tar -C "$prefix" -xf - || { echo "the Wine prefix could not be copied" >&2; exit 1; }
export WINEPREFIX=$prefix

export WINEQT_QPA_PLATFORM=windows
status=0
NUMBREL_TEST_PRINTER=$queue WINENUMBREL_TEST_PRINTER=$queue \
    NUMBREL_TEST_REFUSING_PRINTER=numbrel-refuses WINENUMBREL_TEST_REFUSING_PRINTER=numbrel-refuses \
    "$@" 2>&1 | tee "$root/test.log" ||
    status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ]; then
    echo "the test under Wine failed ($status); the print server's log:" >&2
    cat "$root/log/error_log" >&2 || true
    exit "$status"
fi

# The jobs the server still works on end soon: it only copies them to nowhere.
for _ in $(seq 100); do
    [ -z "$(lpstat -o "$queue" 2>/dev/null)" ] && break
    sleep 0.1
done
# The listing's job, and the cancelled one where the test was told it could not be taken back.
expected=1
grep -q "the cancelled print reached the spooler, as reported" "$root/test.log" && expected=2
completed=$(lpstat -W completed -o "$queue" | awk '{print $1}' | sort -t- -k3n)
if [ "$(echo "$completed" | grep -c .)" -ne "$expected" ] ||
    [ "$(lpstat -W all -o "$queue" | wc -l)" -ne "$expected" ]; then
    echo "expected $expected completed jobs in $queue, found:" >&2
    lpstat -W all -o "$queue" >&2
    exit 1
fi
first=$(echo "$completed" | head -n1)
id=${first##*-}
document=$(printf '%s/spool/d%05d-001' "$root" "$id")
[ -s "$document" ] || { echo "job $id kept no document" >&2; exit 1; }

# The driver sends PostScript; its text is read from the PDF made of it.
ps2pdf "$document" "$root/job.pdf"
pdftotext -layout "$root/job.pdf" - | sed -e 's/[[:space:]]\+/ /g' -e 's/^ //' -e 's/ $//' -e '/^$/d' \
    >"$root/job.txt"
cat >"$root/expected.txt" <<'TEXT'
Selected Numbers:
1,2,3,4,5,6,7,8,9,
Combinations...
1,2,3,4,5,6, 1,2,3,4,5,7, 1,2,3,4,5,8, 1,2,3,4,5,9, 1,2,3,4,5,10, 1,2,3,4,5,11, 1,2,3,4,5,12,
1,2,3,4,5,13, 1,2,3,4,5,14,
TEXT
if ! diff -u "$root/expected.txt" "$root/job.txt"; then
    echo "the printed job's text is not the listing" >&2
    exit 1
fi
echo "the job reached $queue whole: $(wc -c <"$document") bytes, the listing's text"
