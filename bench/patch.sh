#!/bin/sh
# What a patch costs: a game of one 1 GiB pack and 2 000 small files, whose next release
# changes 210 kB (bench/make-patch-trees.py), served by nginx + PHP-FPM as a studio deploys
# it (scripts/serve-nginx.sh). Measured in one run, with the ratios printed:
#   - the update from release 1 to 2 by updater-cli: bytes on the wire (from nginx's log,
#     response headers included; the list counted apart), time (best of UPDATE_RUNS, default
#     3, each from a fresh copy of release 1's installation) and peak memory, against rsync
#     -az from an rsync daemon on 127.0.0.1 moving the same change (best of as many runs);
#   - the fresh install of release 1: from the release as published, against the same
#     release published with --no-packs (bzip2 objects only), and against the bzip2
#     decode limit, lbzip2 -d -n<cores> over those objects already on disk;
#   - publish's time for release 2 after release 1, against the same publish without
#     deltas (--no-deltas), and the deltas' space on the server against the packs';
#   - the update of a client two releases back: release 3 (as much change again, elsewhere)
#     published after release 2, fetched from release 1's installation, its bytes against
#     rsync -az from release 1's files to release 3's.
#
#   bench/patch.sh          (BUILD=build folder, DATA=folder for the generated files)
set -eu
. "$(dirname "$0")/engine-common.sh"
command -v rsync >/dev/null || { echo "bench/patch.sh needs rsync (apt-get install rsync)" >&2; exit 1; }
PATH=$PATH:/usr/sbin

OUT=$DATA/patch
V1=$OUT/v1
V2=$OUT/v2
V3=$OUT/v3
SHAPE="pack 1 GiB + 2000 small; 210 kB change twice; seeds 20, 30"
if [ "$(cat "$OUT/shape" 2>/dev/null)" != "$SHAPE" ]; then
    echo "Making the two releases in $OUT ..." >&2
    rm -rf "$OUT"
    mkdir -p "$OUT"
    /usr/bin/python3 "$BENCH/make-patch-trees.py" "$V1" "$V2" "$V3"
    echo "$SHAPE" >"$OUT/shape"
fi

now() { date +%s.%N; }
seconds_since() { echo "$(now) $1" | awk '{ printf "%.2f", $1 - $2 }'; }

# The release folders, served from one address as a studio would swap them in place.
REL=$OUT/release
REL_BZ=$OUT/release-bzip2
rm -rf "$REL" "$REL_BZ" "$OUT/install" "$OUT/install-bzip2" "$OUT/rsync-dest" "$OUT/lbzip2"
mkdir -p "$REL" "$REL_BZ"

start=$(now)
"$PUBLISH" "$V1" "$REL" >/dev/null
PUBLISH1=$(seconds_since "$start")
if "$PUBLISH" --help 2>&1 | grep -q -- '--no-packs'; then
    "$PUBLISH" --no-packs "$V1" "$REL_BZ" >/dev/null
else
    cp -a "$REL/." "$REL_BZ/"
fi

SERVERS=""
cleanup() {
    for pid in $SERVERS; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

# serve DIR NAME: serves DIR with serve-nginx.sh; sets URL_<NAME> and LOG_<NAME>.
serve() {
    scripts/serve-nginx.sh "$1" >"$OUT/$2.out" 2>"$OUT/$2.err" &
    SERVERS="$SERVERS $!"
    # Until the address is there whole (the line may come in pieces).
    for _ in $(seq 1 300); do
        grep -q '^http://.*/$' "$OUT/$2.out" && break
        sleep 0.1
    done
    grep -q '^http://.*/$' "$OUT/$2.out" || { cat "$OUT/$2.err" >&2; exit 1; }
    eval "URL_$2=\$(head -n1 \"\$OUT/\$2.out\")"
    eval "LOG_$2=\$(sed -n 's/.*logs in //p' \"\$OUT/\$2.err\")/access.log"
}
serve "$REL" packs
serve "$REL_BZ" bzip2

# body_bytes LOG [list|objects]: bytes nginx sent for the requests logged (headers
# included, from the wire log beside it), for the list only or for everything but the list.
body_bytes() {
    awk -v want="$2" '{ list = ($1 ~ /^\/files\.xml/) } (want == "list") == list { sum += $2 } END { print sum + 0 }' \
        "$(dirname "$1")/wire.log"
}

# install FOLDER URL LOG: runs updater-cli from FOLDER against URL; prints "SECONDS BYTES
# LIST PEAK_KB".
install() {
    mkdir -p "$1"
    cp "$CLI" "$1/updater-cli"
    : >"$3"
    : >"$(dirname "$3")/wire.log"
    sync
    start=$(now)
    (cd "$1" && /usr/bin/time -f %M -o "$OUT/peak.kb" ./updater-cli --server "$2" --game game >/dev/null) \
        || { echo "updater-cli failed in $1" >&2; exit 1; }
    sync
    echo "$(seconds_since "$start") $(body_bytes "$3" objects) $(body_bytes "$3" list) $(tail -n1 "$OUT/peak.kb")"
}

echo "Release 1: $(find "$V1" -type f | wc -l) files, $(megabytes "$V1") MB; $CORES processors" >&2
echo "Fresh install of release 1 ..." >&2
set -- $(install "$OUT/install" "$URL_packs" "$LOG_packs")
FRESH_T=$1 FRESH_B=$2
set -- $(install "$OUT/install-bzip2" "$URL_bzip2" "$LOG_bzip2")
FRESH_BZ_T=$1 FRESH_BZ_B=$2
mkdir -p "$OUT/lbzip2"
sync
start=$(now)
find "$REL_BZ" -name '*.bz2' -print0 | xargs -0 lbzip2 -d -n "$CORES" -k -c >/dev/null
LIMIT_T=$(seconds_since "$start")

echo "Publishing release 2 without deltas, then with them ..." >&2
rm -rf "$OUT/release-nodeltas"
cp -a "$REL" "$OUT/release-nodeltas"
PUBLISH2_ND=0
if "$PUBLISH" --help 2>&1 | grep -q -- '--no-deltas'; then
    start=$(now)
    "$PUBLISH" --no-deltas "$V2" "$OUT/release-nodeltas" >/dev/null
    PUBLISH2_ND=$(seconds_since "$start")
fi
rm -rf "$OUT/release-nodeltas"
start=$(now)
"$PUBLISH" "$V2" "$REL" >/dev/null
PUBLISH2=$(seconds_since "$start")
[ "$PUBLISH2_ND" = 0 ] && PUBLISH2_ND=$PUBLISH2

UPDATE_RUNS=${UPDATE_RUNS:-3}
echo "Update to release 2 (best of $UPDATE_RUNS) ..." >&2
rm -rf "$OUT/install-v1"
cp -a "$OUT/install" "$OUT/install-v1"
UPDATE_T=""
for run in $(seq 1 "$UPDATE_RUNS"); do
    rm -rf "$OUT/install"
    cp -a "$OUT/install-v1" "$OUT/install"
    set -- $(install "$OUT/install" "$URL_packs" "$LOG_packs")
    if [ -z "$UPDATE_T" ] || [ "$(echo "$1 $UPDATE_T" | awk '{ print ($1 < $2) }')" = 1 ]; then
        UPDATE_T=$1
    fi
    UPDATE_B=$2 UPDATE_LIST=$3 UPDATE_PEAK=$4
done
# same_tree RELEASE_DIR INSTALL_DIR NAME: fails unless every file of the release is installed.
same_tree() {
    for f in $(cd "$1" && find . -type f); do
        cmp -s "$1/$f" "$2/$f" || { echo "updater-cli left $f different from $3" >&2; exit 1; }
    done
}
same_tree "$V2" "$OUT/install" "release 2"

# The space deltas take beside the packs: the deltas the list names (in delta files or delta
# bundles, each counted once), against its packs.
SPACE=$(/usr/bin/python3 - "$REL" <<'PY'
import os, re, sys
listed = open(os.path.join(sys.argv[1], "files.xml"), encoding="utf-8").read()
def total(name, size):
    found = dict(re.findall(r' %s="([0-9a-f]{64})"[^>]* %s="([0-9]+)"' % (name, size), listed))
    return sum(int(v) for v in found.values())
print(total("delta", "deltasize"), total("pack", "packsize"))
PY
)

echo "Publishing release 3, then the update to it from release 1 ..." >&2
"$PUBLISH" "$V3" "$REL" >/dev/null
rm -rf "$OUT/install"
cp -a "$OUT/install-v1" "$OUT/install"
set -- $(install "$OUT/install" "$URL_packs" "$LOG_packs")
SKIP_B=$2
same_tree "$V3" "$OUT/install" "release 3"
rm -rf "$OUT/install-v1"

echo "rsync -az of the same change ..." >&2
RSYNC_PORT=$(free_port)
cat >"$OUT/rsyncd.conf" <<CONF
pid file = $OUT/rsyncd.pid
use chroot = no
uid = $(id -un)
gid = $(id -gn)
[v2]
path = $V2
read only = yes
[v3]
path = $V3
read only = yes
CONF
rsync --daemon --no-detach --config="$OUT/rsyncd.conf" --address=127.0.0.1 --port="$RSYNC_PORT" &
SERVERS="$SERVERS $!"
sleep 1
RSYNC_T=""
for run in $(seq 1 "$UPDATE_RUNS"); do
    rm -rf "$OUT/rsync-dest"
    cp -a "$V1" "$OUT/rsync-dest"
    sync
    start=$(now)
    rsync -az --stats "rsync://127.0.0.1:$RSYNC_PORT/v2/" "$OUT/rsync-dest/" >"$OUT/rsync.stats"
    sync
    t=$(seconds_since "$start")
    if [ -z "$RSYNC_T" ] || [ "$(echo "$t $RSYNC_T" | awk '{ print ($1 < $2) }')" = 1 ]; then
        RSYNC_T=$t
    fi
done
RSYNC_B=$(sed -n 's/^Total bytes received: \([0-9,]*\).*/\1/p' "$OUT/rsync.stats" | tr -d ,)
rm -rf "$OUT/rsync-dest"
cp -a "$V1" "$OUT/rsync-dest"
rsync -az --stats "rsync://127.0.0.1:$RSYNC_PORT/v3/" "$OUT/rsync-dest/" >"$OUT/rsync.stats"
RSYNC_SKIP_B=$(sed -n 's/^Total bytes received: \([0-9,]*\).*/\1/p' "$OUT/rsync.stats" | tr -d ,)

/usr/bin/python3 - "$UPDATE_B" "$UPDATE_LIST" "$UPDATE_T" "$RSYNC_B" "$RSYNC_T" "$FRESH_B" "$FRESH_T" "$FRESH_BZ_B" \
    "$FRESH_BZ_T" "$LIMIT_T" "$PUBLISH1" "$PUBLISH2" "$PUBLISH2_ND" "$UPDATE_PEAK" "$SKIP_B" "$RSYNC_SKIP_B" $SPACE <<'PY'
import sys
(update_b, update_list, update_t, rsync_b, rsync_t, fresh_b, fresh_t, fresh_bz_b, fresh_bz_t, limit_t, publish1,
 publish2, publish2_nd, peak_kb, skip_b, rsync_skip_b, delta_bytes, pack_bytes) = (float(a) for a in sys.argv[1:])
def check(name, ratio, target):
    print("%-52s %7.3fx  (target <= %gx: %s)" % (name, ratio, target, "met" if ratio <= target else "NOT MET"))
print("update:  updater-cli %.2f MB (+ list %.2f MB) in %.1f s; rsync -az %.2f MB in %.1f s"
      % (update_b / 1e6, update_list / 1e6, update_t, rsync_b / 1e6, rsync_t))
print("fresh:   updater-cli %.1f MB in %.1f s; bzip2 objects only %.1f MB in %.1f s; lbzip2 -d alone %.1f s"
      % (fresh_b / 1e6, fresh_t, fresh_bz_b / 1e6, fresh_bz_t, limit_t))
print("skipped: from release 1 to 3, updater-cli %.2f MB; rsync -az %.2f MB" % (skip_b / 1e6, rsync_skip_b / 1e6))
print("publish: release 1 %.1f s, release 2 after it %.1f s (without deltas %.1f s)" % (publish1, publish2, publish2_nd))
print("memory:  update's peak %.1f MB; deltas %.2f MB beside %.1f MB of packs" % (peak_kb / 1024, delta_bytes / 1e6,
      pack_bytes / 1e6))
check("update bytes (list apart, headers in) / rsync -az", update_b / rsync_b, 0.5)
check("update time (best) / rsync -az (best)", update_t / rsync_t, 1.0)
check("two releases back: update bytes / rsync -az", skip_b / rsync_skip_b, 1.5)
check("update peak memory / 48 MB", peak_kb / 1024 / 48, 1.0)
check("publish of release 2 / the same without deltas", publish2 / publish2_nd, 1.2)
check("deltas' space / packs'", delta_bytes / pack_bytes, 0.02)
check("fresh install bytes / bzip2 objects", fresh_b / fresh_bz_b, 1.1)
check("fresh install time / lbzip2 decode limit", fresh_t / limit_t, 0.5)
PY
