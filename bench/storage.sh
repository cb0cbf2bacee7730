#!/bin/sh
# Object storage: a release shaped like bench/install.sh's (about 3 000 files, 300 MB, mostly
# small), published with bundles, and
#   1. a fresh install by updater-cli of that release laid out as in the storage (packs,
#      bundles and files.xml, nothing else) and served by static nginx, side by side with
#      lbzip2 -d -n2 decoding the release's bzip2 objects; with the bytes and requests the
#      updater fetched, against the bzip2 objects' bytes and one request per 4 MiB;
#   2. publish --to of that release into moto_server, side by side with aws s3 cp
#      --recursive of the same objects into it (both bounded by that server);
#   3. a second publish --to of the same release: the object bytes it uploads.
# Prints the ratios.
#
#   bench/storage.sh     (BUILD=build folder, DATA=folder for the generated files,
#                         SIZE=release size in MB, 300 by default, RUNS=runs of the install, 3)
set -eu
. "$(dirname "$0")/engine-common.sh"

for program in moto_server aws nginx lbzip2 hyperfine; do
    command -v "$program" >/dev/null 2>&1 || [ -x "/usr/sbin/$program" ] || {
        echo "$0: $program is missing (scripts/install-deps.sh says how to get it)" >&2
        exit 1
    }
done
SIZE=${SIZE:-300}
release many "$SIZE"
OUT=$DATA/storage
rm -rf "$OUT"
mkdir -p "$OUT/work"
# The release as this publish writes it (bundles included), and as the storage holds it.
"$PUBLISH" "$GAME" "$OUT/release" --timestamp 41D0000000000001 >/dev/null
STORED=$OUT/stored
mkdir -p "$STORED/packs" "$STORED/bundles"
cp "$OUT/release/files.xml" "$STORED/"
cp -l "$OUT/release/bundles/"* "$STORED/bundles/"
# The packs of entries without a bundle (the large files).
/usr/bin/python3 - "$OUT/release/files.xml" >"$OUT/unbundled.txt" <<'PY'
import sys, xml.etree.ElementTree as ET
for e in ET.parse(sys.argv[1]).getroot():
    if e.get("pack") and not e.get("bundle"):
        print(e.get("pack"))
PY
while read -r pack; do cp -l "$OUT/release/packs/$pack" "$STORED/packs/"; done <"$OUT/unbundled.txt"

PIDS=""
cleanup() {
    for pid in $PIDS; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in $PIDS; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT INT TERM

# 1. The install from static nginx.
SERVE_NGINX_STATIC=1 scripts/serve-nginx.sh "$STORED" >"$OUT/nginx.out" 2>"$OUT/nginx.err" &
PIDS="$PIDS $!"
tries=0
until [ -s "$OUT/nginx.out" ] || [ $tries -ge 100 ]; do sleep 0.1; tries=$((tries + 1)); done
URL=$(head -n 1 "$OUT/nginx.out")
LOGS=$(sed -n 's/.*logs in \(.*\)$/\1/p' "$OUT/nginx.err")
N=2
CLI_RUN="cd '$OUT/work/cli' && ./updater-cli --server $URL --game game >/dev/null"
LIMIT_RUN="find '$OUT/release' -name '*.bz2' -print0 | xargs -0 lbzip2 -d -n $N -k -c >/dev/null"
find "$OUT/release" -type f -exec cat {} + >/dev/null
echo "Release: $(find "$GAME" -type f | wc -l) files, $(megabytes "$GAME") MB; $(ls "$STORED/bundles" | wc -l) bundles, $(wc -l <"$OUT/unbundled.txt") packs of their own; $CORES processors"
hyperfine --runs "${RUNS:-3}" --export-json "$OUT/install.json" \
    --prepare "rm -rf '$OUT/work/cli' && mkdir -p '$OUT/work/cli' && cp '$CLI' '$OUT/work/cli/updater-cli' && sync" \
    -n updater-cli "$CLI_RUN" \
    --prepare "sync" -n "lbzip2 -d -n$N" "$LIMIT_RUN"
rm -rf "$OUT/work/cli" && mkdir -p "$OUT/work/cli" && cp "$CLI" "$OUT/work/cli/updater-cli"
: >"$LOGS/access.log"
sh -c "$CLI_RUN"
if diff -r "$GAME" "$OUT/work/cli" | grep -v '^Only in .*cli: \(updater-cli\|data.dat\|.updater.lock\)$'; then
    echo "updater-cli result differs" >&2
    exit 1
fi
REQUESTS=$(wc -l <"$LOGS/access.log")
FETCHED=$(awk '{ sum += $10 } END { print sum }' "$LOGS/access.log")
OBJECTS=$(find "$OUT/release" -name '*.bz2' -printf '%s\n' | awk '{ sum += $1 } END { print sum }')
RELEASE_BYTES=$(find "$GAME" -type f -printf '%s\n' | awk '{ sum += $1 } END { print sum }')

# 2. and 3. publish --to against aws s3 cp --recursive, into moto_server.
start_bench_bucket
now() { date +%s.%N; }
t0=$(now)
"$PUBLISH" "$GAME" "$OUT/release" --timestamp 41D0000000000002 --to s3://bench/publish --endpoint "$ENDPOINT" >"$OUT/publish1.txt"
t1=$(now)
aws --endpoint-url "$ENDPOINT" s3 cp --recursive --only-show-errors "$STORED" s3://bench/awscli
t2=$(now)
"$PUBLISH" "$GAME" "$OUT/release" --timestamp 41D0000000000003 --to s3://bench/publish --endpoint "$ENDPOINT" >"$OUT/publish2.txt"
SECOND=$(sed -n 's/^publish: uploaded \([0-9]*\) objects (\([0-9.]*\) MB).*/\1 objects, \2 MB/p' "$OUT/publish2.txt")

/usr/bin/python3 - "$OUT/install.json" "$REQUESTS" "$FETCHED" "$OBJECTS" "$RELEASE_BYTES" "$t0" "$t1" "$t2" "$SECOND" "$N" <<'PY'
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
requests, fetched, objects, release = (int(v) for v in sys.argv[2:6])
t0, t1, t2 = (float(v) for v in sys.argv[6:9])
n = sys.argv[10]
cli = r["updater-cli"]
print(f"install: updater-cli {cli:.2f} s / lbzip2 -d -n{n} {r['lbzip2 -d -n' + n]:.2f} s: {cli / r['lbzip2 -d -n' + n]:.2f}x (target at most 0.35x)")
print(f"bytes fetched / bzip2 objects: {fetched / objects:.3f}x (target at most 1.05x)")
print(f"requests: {requests} for {release / 2**20:.0f} MiB: {requests / (release / 2**22):.2f} per 4 MiB (target at most 1)")
print(f"publish --to {t1 - t0:.1f} s / aws s3 cp --recursive {t2 - t1:.1f} s: {(t1 - t0) / (t2 - t1):.2f}x (target at most 1.0x)")
print(f"second publish --to of the same release uploaded {sys.argv[9]} (the list and files.xml aside; target 0 MB)")
PY
