#!/bin/sh
# Pre-download: a 1 GB update staged before it goes live, served by nginx + PHP-FPM as a
# studio deploys it (scripts/serve-nginx.sh). Measured in one run:
#   - the staging run (the next release's 1 GB fetched while the installed one stays):
#     object bytes and time; this is what an updater without pre-download fetches at
#     go-live, the peer of the next line;
#   - go-live, the next release published as files.xml: object bytes fetched (target 0)
#     and the time of the whole run, switch included (target <= 5 s);
#   - a staging run killed (SIGKILL) in the middle and started again: the staged bytes
#     equal the uninterrupted run's, and the object bytes of both runs together exceed
#     that run's by at most one chunk (256 KiB) per file in flight (8 at once).
#
#   bench/pre-download.sh          (BUILD=build folder, DATA=folder for the generated files)
set -eu
. "$(dirname "$0")/engine-common.sh"
PATH=$PATH:/usr/sbin

OUT=$DATA/pre-download
release many 1000
CURRENT=$GAME
NEXT=$DATA/releases/many-1000/next
if [ ! -f "$NEXT/game" ]; then
    echo "Making the next release (every file changed) ..." >&2
    rm -rf "$NEXT"
    /usr/bin/python3 - "$CURRENT" "$NEXT" <<'PY'
import os, sys
source, target = sys.argv[1:]
for folder, _, names in os.walk(source):
    for name in names:
        path = os.path.join(folder, name)
        out = os.path.join(target, os.path.relpath(path, source))
        os.makedirs(os.path.dirname(out), exist_ok=True)
        with open(path, "rb") as f:
            data = bytearray(f.read())
        if data:
            data[0] ^= 0x5A
        with open(out, "wb") as f:
            f.write(bytes(data) + b"next\n")
PY
fi

now() { date +%s.%N; }
seconds_since() { echo "$(now) $1" | awk '{ printf "%.2f", $1 - $2 }'; }

rm -rf "$OUT"
mkdir -p "$OUT"
REL=$OUT/release
echo "Publishing the current release and the next one (--next) ..." >&2
"$PUBLISH" "$CURRENT" "$REL" --timestamp 41D0000000000010 >/dev/null
"$PUBLISH" "$NEXT" "$REL" --next "$(( $(date +%s) + 86400 ))" --timestamp 41D0000000000020 >/dev/null

NGINX_PID=""
cleanup() {
    [ -z "$NGINX_PID" ] || kill "$NGINX_PID" 2>/dev/null || true
    wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM
scripts/serve-nginx.sh "$REL" >"$OUT/nginx.out" 2>"$OUT/nginx.err" &
NGINX_PID=$!
for _ in $(seq 1 300); do
    [ -s "$OUT/nginx.out" ] && break
    sleep 0.1
done
[ -s "$OUT/nginx.out" ] || { cat "$OUT/nginx.err" >&2; exit 1; }
URL=$(head -n1 "$OUT/nginx.out")
LOG=$(sed -n 's/.*logs in //p' "$OUT/nginx.err")/access.log

# object_bytes: what nginx sent since the log was emptied, lists left out.
object_bytes() {
    awk '$7 !~ /files\.xml$/ { sum += $10 } END { print sum + 0 }' "$LOG"
}
# run FOLDER: one updater-cli run there; prints "SECONDS OBJECT_BYTES".
run() {
    : >"$LOG"
    sync
    start=$(now)
    (cd "$1" && XDG_STATE_HOME=$OUT/state ./updater-cli --server "$URL" --game game >"$OUT/run.out" 2>&1) \
        || { cat "$OUT/run.out" >&2; exit 1; }
    sync
    echo "$(seconds_since "$start") $(object_bytes)"
}
staged_bytes() {
    (cd "$1" && XDG_STATE_HOME=$OUT/state ./updater-cli --server "$URL" --game game --status | sed -n 's/^staged_bytes=//p')
}
same_as() {
    for f in $(cd "$2" && find . -type f); do
        cmp -s "$2/$f" "$1/$f" || { echo "$1/$f differs from $2" >&2; exit 1; }
    done
}

for install in install killed; do
    mkdir -p "$OUT/$install"
    cp "$CLI" "$OUT/$install/updater-cli"
done
echo "Installing the current release, which stages the next one ($(megabytes "$NEXT") MB) ..." >&2
: >"$LOG"
(cd "$OUT/install" && XDG_STATE_HOME=$OUT/state ./updater-cli --server "$URL" --game game --jobs 1 >/dev/null 2>&1) || true
rm -rf "$OUT/install/updater;staging"
set -- $(run "$OUT/install")
STAGE_T=$1 STAGE_B=$2
STAGED=$(staged_bytes "$OUT/install")
same_as "$OUT/install" "$CURRENT"

echo "The same staging, killed in the middle and started again ..." >&2
cp -a "$OUT/install/." "$OUT/killed/"
rm -rf "$OUT/killed/updater;staging"
: >"$LOG"
(cd "$OUT/killed" && XDG_STATE_HOME=$OUT/state exec ./updater-cli --server "$URL" --game game >/dev/null 2>&1) &
KILLED=$!
half=$(echo "$STAGE_T" | awk '{ printf "%.2f", $1 / 2 }')
sleep "$half"
kill -KILL "$KILLED" 2>/dev/null || true
wait "$KILLED" 2>/dev/null || true
FIRST_B=$(object_bytes)
set -- $(run "$OUT/killed")
SECOND_B=$2
STAGED_AGAIN=$(staged_bytes "$OUT/killed")
FILES=$(find "$NEXT" -type f | wc -l)

echo "Go-live: the next release published as files.xml ..." >&2
"$PUBLISH" "$NEXT" "$REL" --timestamp 41D0000000000020 >/dev/null
set -- $(run "$OUT/install")
LIVE_T=$1 LIVE_B=$2
same_as "$OUT/install" "$NEXT"

/usr/bin/python3 - "$STAGE_T" "$STAGE_B" "$STAGED" "$LIVE_T" "$LIVE_B" "$FIRST_B" "$SECOND_B" "$STAGED_AGAIN" "$FILES" <<'PY'
import sys
stage_t, stage_b, staged, live_t, live_b, first_b, second_b, staged_again, files = (float(a) for a in sys.argv[1:])
chunk, jobs = 256 * 1024, 8
extra = first_b + second_b - stage_b
def check(name, ok):
    print(f"  {'ok  ' if ok else 'MISS'} {name}")
print(f"staging run (the fetch an updater without pre-download makes at go-live): {stage_b / 1e6:.1f} MB of objects in {stage_t:.2f} s;"
      f" {staged / 1e6:.1f} MB staged")
print(f"go-live run: {live_b:.0f} object bytes in {live_t:.2f} s (switch included);"
      f" {live_b / stage_b:.3f} of the peer's bytes, {live_t / stage_t:.3f} of its time")
print(f"killed staging and restart: {first_b / 1e6:.1f} + {second_b / 1e6:.1f} MB, {extra / 1e3:.0f} kB beyond one run"
      f" (bound {jobs * chunk / 1e3:.0f} kB: {jobs} files in flight x 256 KiB); staged {staged_again:.0f} bytes vs {staged:.0f}")
check("go-live fetches 0 object bytes", live_b == 0)
check("go-live run <= 5 s", live_t <= 5)
check("a restarted staging stages the same bytes", staged_again == staged)
check("nothing fetched twice beyond one chunk per file in flight", extra <= jobs * chunk)
PY
