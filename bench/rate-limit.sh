#!/bin/sh
# The speed limit: updater-cli installing a release of incompressible files from the
# reference endpoint with --limit-rate 1M, 5M and 20M, with one transfer and with --jobs 4.
# Each release holds about SPAN + 2 seconds of its limit's bytes, so a run keeps to its
# limit the whole time; its average rate is what it received over SPAN seconds from 1 s
# after its start (see sample_rate), printed as its ratio to the limit, PASS within ±10 %;
# a run that ends within the window went too fast and fails. The peer
# is an unlimited run of the same release and jobs, measured the same way over 10 s: where
# the machine itself does not reach 1.1 times the limit (bzip2 decoding takes a core per
# transfer), the row says so instead of judging the limit.
#
#   bench/rate-limit.sh     (BUILD=build folder, DATA=folder for the generated files,
#                            LIMITS="1 5 20" in MB/s, SPAN=20 seconds)
set -eu
. "$(dirname "$0")/engine-common.sh"

LIMITS=${LIMITS:-1 5 20}
SPAN=${SPAN:-20}
OUT=$DATA/rate-limit
mkdir -p "$OUT"

# rate_release MB: a release of eight files of random bytes adding up to MB (made once),
# without packs; sets RELEASE.
rate_release() {
    RELEASE=$OUT/release-$1/release
    if [ ! -f "$RELEASE/files.xml" ]; then
        echo "Making and publishing the release of $1 MB ..." >&2
        rm -rf "$OUT/release-$1"
        /usr/bin/python3 - "$OUT/release-$1/game" "$1" <<'PY'
import os, sys
folder, mb = sys.argv[1], int(sys.argv[2])
os.makedirs(f"{folder}/data", exist_ok=True)
with open(f"{folder}/game", "w") as f:
    f.write("game")
for i in range(8):
    with open(f"{folder}/data/part{i}.bin", "wb") as f:
        left = mb * 1000 * 1000 // 8
        while left:
            n = min(left, 1 << 20)
            f.write(os.urandom(n))
            left -= n
PY
        "$PUBLISH" "$OUT/release-$1/game" "$RELEASE" --no-packs >/dev/null
    fi
}

# sample_rate SECONDS ARGS...: a fresh install with updater-cli's ARGS, measured over
# SECONDS from 1 s after its start, then stopped. Its progress lines come each time the
# downloaded share of the objects passes a whole percent: the rate is the percents passed
# within the window, as bytes of the objects, over the time between the first and last of
# them. Sets RATE (MB/s) and EARLY (1 when the run ended within the window).
sample_rate() {
    span=$1
    shift
    rm -rf "$OUT/install"
    mkdir -p "$OUT/install"
    cp "$CLI" "$OUT/install/updater-cli"
    set -- $(cd "$OUT/install" && /usr/bin/python3 - "$span" "$WIRE" ./updater-cli --server "$URL" --game game "$@" <<'PY'
import re, subprocess, sys, time
span, wire, argv = float(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
run = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
start = time.monotonic()
marks, early = [], 1
for line in run.stdout:
    now = time.monotonic() - start
    if now > 1 + span:
        early = 0
        break
    progress = re.match(r"\[(\d+)%\] .* of ", line)
    if progress and now >= 1:
        marks.append((now, int(progress.group(1))))
run.terminate()
run.wait()
rate = (marks[-1][1] - marks[0][1]) / 100 * wire / 1e6 / (marks[-1][0] - marks[0][0]) if len(marks) > 1 else 0
print(f"{rate:.3f} {early}")
PY
)
    RATE=$1
    EARLY=$2
}

echo "$CORES processors; MB = 10^6 bytes; the rate over $SPAN s (the peer's over 10 s)"
printf '%-10s %5s %9s %7s %14s  %s\n' "limit" jobs "MB/s" ratio "unlimited MB/s" verdict
FAILED=0
for limit in $LIMITS; do
    rate_release $((limit * (SPAN + 2)))
    WIRE=$(find "$RELEASE" -name '*.bz2' -printf '%s\n' | awk '{ s += $1 } END { print s }')
    start_server "$RELEASE" "$OUT/server.log"
    find "$RELEASE" -type f -exec cat {} + >/dev/null
    for jobs in 1 4; do
        sample_rate 10 --jobs "$jobs" --limit-rate 0
        peer=$RATE
        sample_rate "$SPAN" --jobs "$jobs" --limit-rate "${limit}M"
        [ "$EARLY" = 0 ] || RATE=-1
        row=$(awk -v r="$RATE" -v p="$peer" -v l="$limit" -v j="$jobs" 'BEGIN {
            if (r < 0) { printf "%-10s %5s %9s %7s %14.2f  %s\n", l " MB/s", j, "-", "-", p, "FAIL (ended within the window)"; exit }
            ratio = r / l
            verdict = (ratio >= 0.9 && ratio <= 1.1) ? "PASS" : (p < 1.1 * l ? "machine below the limit" : "FAIL")
            printf "%-10s %5s %9.2f %7.3f %14.2f  %s\n", l " MB/s", j, r, ratio, p, verdict }')
        echo "$row"
        case $row in *FAIL*) FAILED=1 ;; esac
    done
    stop_server
done
rm -rf "$OUT/install"
exit $FAILED
