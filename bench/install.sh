#!/bin/sh
# Fresh install speed: updater-cli installing a release of about 300 MB (four files over
# 10 MiB, about 3 000 small ones, made from the system's libraries) from the reference
# endpoint on 127.0.0.1, timed whole (its sync before data.dat included), side by side with
#   - curl in one process fetching every object (reusing its connection where the server
#     lets it), then bunzip2;
#   - aria2c -j<N> fetching, then lbzip2 -d -n<N> decoding;
#   - the decode limit: lbzip2 -d -n<N> over the same objects already on disk;
# where N is the number of processors. Prints the ratios and the requests each client made.
#
#   bench/install.sh          (BUILD=build folder, DATA=folder for the generated files,
#                              RUNS=runs of each, 3 by default)
set -eu
. "$(dirname "$0")/engine-common.sh"

release many 300
OUT=$DATA/install
WORK=$OUT/work
mkdir -p "$OUT"
start_server "$RELEASE" "$OUT/server.log"
URL=http://127.0.0.1:$PORT/
N=$CORES

# Every object's path with "/" (the generated names need no percent-encoding).
sed -n 's/.*path="\([^"]*\)".*/\1/p' "$RELEASE/files.xml" | tr '\\' '/' >"$OUT/objects.txt"
awk -v url="$URL" '{ printf "url = \"%s%s.bz2\"\noutput = \"%s.bz2\"\n", url, $0, $0 }' "$OUT/objects.txt" >"$OUT/curl.cfg"
awk -v url="$URL" '{ printf "%s%s.bz2\n  out=%s.bz2\n", url, $0, $0 }' "$OUT/objects.txt" >"$OUT/aria2.txt"

CURL_RUN="cd '$WORK/curl' && curl -s --fail --create-dirs -K '$OUT/curl.cfg' && find . -name '*.bz2' -print0 | xargs -0 bunzip2"
ARIA2_RUN="cd '$WORK/aria2' && aria2c -q -j $N -i '$OUT/aria2.txt' -d . && find . -name '*.bz2' -print0 | xargs -0 lbzip2 -d -n $N"
LIMIT_RUN="find '$RELEASE' -name '*.bz2' -print0 | xargs -0 lbzip2 -d -n $N -k -c >/dev/null"
CLI_RUN="cd '$WORK/cli' && ./updater-cli --server $URL --game game >/dev/null"

# fresh FOLDER: an empty install folder; what earlier runs wrote is flushed first, so that
# no run pays for another's writes in its own sync.
fresh() {
    echo "rm -rf '$WORK/$1' && mkdir -p '$WORK/$1' && sync"
}

echo "Release: $(find "$GAME" -type f | wc -l) files, $(megabytes "$GAME") MB ($(megabytes "$RELEASE") MB compressed); $CORES processors, N = $N"
find "$RELEASE" -type f -exec cat {} + >/dev/null
hyperfine --runs "${RUNS:-3}" --export-json "$OUT/result.json" \
    --prepare "$(fresh cli) && cp '$CLI' '$WORK/cli/updater-cli'" -n updater-cli "$CLI_RUN" \
    --prepare "$(fresh curl)" -n "curl + bunzip2" "$CURL_RUN" \
    --prepare "$(fresh aria2)" -n "aria2c + lbzip2" "$ARIA2_RUN" \
    --prepare "sync" -n "decode limit" "$LIMIT_RUN"
for peer in curl aria2; do
    diff -r "$GAME" "$WORK/$peer" >/dev/null || { echo "the $peer result differs from the release" >&2; exit 1; }
done

# One more install by updater-cli, counting its requests and checking what it installed.
rm -rf "$WORK/cli" && mkdir -p "$WORK/cli" && cp "$CLI" "$WORK/cli/updater-cli"
: >"$OUT/server.log"
sh -c "$CLI_RUN"
CLI_REQUESTS=$(requests_since "$OUT/server.log")
if diff -r "$GAME" "$WORK/cli" | grep -v '^Only in .*cli: \(updater-cli\|data.dat\|.updater.lock\)$'; then
    echo "updater-cli result differs" >&2
    exit 1
fi

/usr/bin/python3 - "$OUT/result.json" "$CLI_REQUESTS" "$(wc -l <"$OUT/objects.txt")" <<'PY'
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
cli = r["updater-cli"]
for peer in ("curl + bunzip2", "aria2c + lbzip2", "decode limit"):
    print(f"updater-cli / {peer}: {cli / r[peer]:.2f}x")
print("(targets: at most 1.2x the decode limit, under 1.0x aria2c + lbzip2; medians)")
print(f"requests: updater-cli {sys.argv[2]}, curl and aria2c one per object ({sys.argv[3]})")
PY
