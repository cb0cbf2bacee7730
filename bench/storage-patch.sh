#!/bin/sh
# Object storage and a large file's change: bench/patch.sh's two releases (a game of one
# 1 GiB pack and 2 000 small files; the next release changes 210 kB, bench/make-patch-trees.py),
# each published with publish --to into moto_server, and
#   1. what the second publish uploads: the objects and the list, against the large file's
#      new pack (which a release uploaded before large files' chunks lay in shared chunk
#      objects) and against the target of 2 MB;
#   2. a fresh install of release 1 by updater-cli from the bucket's objects (served by static
#      nginx, as in bench/storage.sh): requests per 4 MiB of release and bytes against the
#      bzip2 objects';
#   3. the update from release 1 to 2 from the same objects: bytes fetched.
# Prints the ratios.
#
#   bench/storage-patch.sh     (BUILD=build folder, DATA=folder for the generated files)
set -eu
. "$(dirname "$0")/engine-common.sh"
PATH=$PATH:/usr/sbin
for program in moto_server aws nginx; do
    command -v "$program" >/dev/null 2>&1 || {
        echo "$0: $program is missing (scripts/install-deps.sh says how to get it)" >&2
        exit 1
    }
done

OUT=$DATA/storage-patch
V1=$OUT/v1
V2=$OUT/v2
SHAPE="pack 1 GiB + 2000 small; 210 kB change; seed 20"
if [ "$(cat "$OUT/shape" 2>/dev/null)" != "$SHAPE" ]; then
    echo "Making the two releases in $OUT ..." >&2
    rm -rf "$OUT"
    mkdir -p "$OUT"
    /usr/bin/python3 "$BENCH/make-patch-trees.py" "$V1" "$V2"
    echo "$SHAPE" >"$OUT/shape"
fi
REL=$OUT/release
rm -rf "$REL" "$OUT/stored" "$OUT/install" "$OUT/nginx.out" "$OUT/nginx.err"

PIDS=""
cleanup() {
    for pid in $PIDS; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in $PIDS; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT INT TERM

start_bench_bucket

echo "Publishing release 1 to the bucket ..." >&2
"$PUBLISH" "$V1" "$REL" --timestamp 41D0000000000001 --to s3://bench/game --endpoint "$ENDPOINT" >"$OUT/publish1.txt"
# The bucket's objects after release 1, served by static nginx as a CDN would.
stored() {
    rm -rf "$OUT/stored"
    aws --endpoint-url "$ENDPOINT" s3 ls --recursive s3://bench/game/ | awk '{ print $4 }' | sed 's|^game/||' >"$OUT/keys.txt"
    while read -r key; do
        # lists/<sha256>.xml is files.xml's copy, which clients do not fetch; files.xml comes last.
        [ -e "$REL/$key" ] && [ "$key" != files.xml ] || continue
        mkdir -p "$OUT/stored/$(dirname "$key")"
        ln "$REL/$key" "$OUT/stored/$key" 2>/dev/null || cp "$REL/$key" "$OUT/stored/$key"
    done <"$OUT/keys.txt"
    cp "$REL/files.xml" "$OUT/stored/files.xml"
}
stored
LARGE_OBJECT=$(stat -c %s "$REL/data/pack.dat.bz2")
echo "Publishing release 2 to the bucket ..." >&2
"$PUBLISH" "$V2" "$REL" --timestamp 41D0000000000002 --to s3://bench/game --endpoint "$ENDPOINT" >"$OUT/publish2.txt"
UPLOADED=$(sed -n 's/^publish: uploaded \([0-9]*\) objects (\([0-9.]*\) MB).*/\1 \2/p' "$OUT/publish2.txt")
LIST_BYTES=$(stat -c %s "$REL/files.xml")
NEW_PACK=$(/usr/bin/python3 - "$REL/files.xml" <<'PY'
import sys, xml.etree.ElementTree as ET
for e in ET.parse(sys.argv[1]).getroot():
    if e.get("path") == "data\\pack.dat":
        print(e.get("packsize"))
PY
)

# 2. The fresh install of release 1, from the bucket's objects.
mkdir -p "$OUT/serve"
rm -rf "$OUT/serve/site" && mv "$OUT/stored" "$OUT/serve/site"
SERVE_NGINX_STATIC=1 scripts/serve-nginx.sh "$OUT/serve/site" >"$OUT/nginx.out" 2>"$OUT/nginx.err" &
PIDS="$PIDS $!"
tries=0
until [ -s "$OUT/nginx.out" ] || [ $tries -ge 100 ]; do sleep 0.1; tries=$((tries + 1)); done
URL=$(head -n 1 "$OUT/nginx.out")
LOGS=$(sed -n 's/.*logs in \(.*\)$/\1/p' "$OUT/nginx.err")
mkdir -p "$OUT/install"
cp "$CLI" "$OUT/install/updater-cli"
: >"$LOGS/access.log"
start=$(date +%s.%N)
(cd "$OUT/install" && ./updater-cli --server "$URL" --game game >/dev/null)
FRESH_T=$(echo "$(date +%s.%N) $start" | awk '{ printf "%.1f", $1 - $2 }')
FRESH_REQUESTS=$(grep -vc ' /files.xml ' "$LOGS/access.log" || true)
FRESH_BYTES=$(awk '$7 != "/files.xml" { sum += $10 } END { print sum + 0 }' "$LOGS/access.log")
RELEASE1=$(find "$V1" -type f -printf '%s\n' | awk '{ sum += $1 } END { print sum }')
if diff -r "$V1" "$OUT/install" | grep -v '^Only in .*install: \(updater-cli\|data.dat\|.updater.lock\)$'; then
    echo "updater-cli's install differs from release 1" >&2
    exit 1
fi

# 3. The update to release 2, from the bucket's objects after the second publish.
stored
rm -rf "$OUT/serve/site.new" && mv "$OUT/stored" "$OUT/serve/site.new"
rm -rf "$OUT/serve/site.old" && mv "$OUT/serve/site" "$OUT/serve/site.old" && mv "$OUT/serve/site.new" "$OUT/serve/site"
: >"$LOGS/access.log"
start=$(date +%s.%N)
(cd "$OUT/install" && ./updater-cli --server "$URL" --game game >/dev/null)
UPDATE_T=$(echo "$(date +%s.%N) $start" | awk '{ printf "%.1f", $1 - $2 }')
UPDATE_BYTES=$(awk '$7 != "/files.xml" { sum += $10 } END { print sum + 0 }' "$LOGS/access.log")
UPDATE_REQUESTS=$(grep -vc ' /files.xml ' "$LOGS/access.log" || true)
if diff -r "$V2" "$OUT/install" | grep -v '^Only in .*install: \(updater-cli\|data.dat\|.updater.lock\)$'; then
    echo "updater-cli's update differs from release 2" >&2
    exit 1
fi

/usr/bin/python3 - "$UPLOADED" "$LIST_BYTES" "$NEW_PACK" "$FRESH_REQUESTS" "$FRESH_BYTES" "$RELEASE1" "$FRESH_T" \
    "$UPDATE_BYTES" "$UPDATE_REQUESTS" "$UPDATE_T" "$LARGE_OBJECT" <<'PY'
import sys
objects, mb = sys.argv[1].split()
upload = float(mb) * 1e6 + 2 * int(sys.argv[2])  # the list twice: lists/<sha256>.xml and files.xml
new_pack = int(sys.argv[3])
requests, fetched, release = int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
print(f"second publish --to: {objects} objects, {float(mb):.2f} MB, with the list twice {upload / 1e6:.2f} MB "
      f"(target at most 2 MB); the large file's new pack {new_pack / 1e6:.0f} MB: {upload / new_pack:.4f}x")
print(f"fresh install from the bucket's objects: {requests} requests for {release / 2**20:.0f} MiB: "
      f"{requests / (release / 2**22):.2f} per 4 MiB (target at most 1), {fetched / 1e6:.0f} MB in {sys.argv[7]} s")
print(f"update from the bucket's objects: {int(sys.argv[8]) / 1e6:.2f} MB in {sys.argv[9]} requests, {sys.argv[10]} s "
      f"(the large file's bzip2 object: {int(sys.argv[11]) / 1e6:.0f} MB)")
PY
