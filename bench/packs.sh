#!/bin/sh
# Packs against the bzip2 objects, from one run:
#   - publish: the bzip2 objects of a game made of /usr/lib files (SAMPLE_MB, 300 by
#     default), then its packs alone (publish again: the objects are kept), MB/s of each;
#   - the packs' size against the objects' size, and the pack indexes' bytes per GB;
#   - the patch of the issue's scenario on one file of PATCH_MB (1024 by default) made of
#     /usr/lib files: 24 scattered 4 KiB overwrites and a 1 KiB insertion. The new pack is
#     written after the old one, as publish does (only the changed chunks are compressed,
#     at publish's level),
#     and what an updater holding the old file fetches (the index and the chunks it lacks,
#     neighbours merged into one range) is set against `rsync -z` from an rsync daemon on
#     127.0.0.1 moving the same change.
#
#   bench/packs.sh        (BUILD=build folder, DATA=folder for the generated files,
#                          SAMPLE_MB, PATCH_MB; 0 leaves that part out)
set -eu
. "$(dirname "$0")/engine-common.sh"
cmake --build "$BUILD" --target pack-bench >/dev/null
PACK_BENCH=$(pwd)/$BUILD/bench/pack-bench
SAMPLE_MB=${SAMPLE_MB:-300}
PATCH_MB=${PATCH_MB:-1024}
OUT=$DATA/packs
rm -rf "$OUT"
mkdir -p "$OUT"

seconds() { date +%s.%N; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
mb() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1e6 }'; }

# The /usr/lib files of 4 KiB to 8 MiB, in a fixed order, up to the given MB.
usr_lib_files() {
    find /usr/lib -type f -size +4k -size -8M -printf '%s\t%p\n' 2>/dev/null | LC_ALL=C sort -t "$(printf '\t')" -k2 |
        awk -F '\t' -v limit=$(($1 * 1000000)) '{ total += $1; if (total > limit) exit; print $2 }'
}

if [ "$SAMPLE_MB" -gt 0 ]; then
echo "== publish: $SAMPLE_MB MB of /usr/lib files, $CORES processors"
GAME=$OUT/game
usr_lib_files "$SAMPLE_MB" | while read -r file; do
    mkdir -p "$GAME/$(dirname "$file")"
    cp "$file" "$GAME/$file"
done
GAME_BYTES=$(du -sb "$GAME" | cut -f1)
start=$(seconds)
"$PUBLISH" "$GAME" "$OUT/release" --no-packs >/dev/null
bzip2_time=$(awk -v a="$start" -v b="$(seconds)" 'BEGIN { print b - a }')
start=$(seconds)
"$PUBLISH" "$GAME" "$OUT/release" >/dev/null
pack_time=$(awk -v a="$start" -v b="$(seconds)" 'BEGIN { print b - a }')
OBJECT_BYTES=$(find "$OUT/release" -name '*.bz2' -printf '%s\n' | awk '{ s += $1 } END { print s }')
PACK_BYTES=$(du -sb "$OUT/release/packs" | cut -f1)
INDEX_BYTES=$(sed -n 's/.* packindex="\([0-9]*\)".*/\1/p' "$OUT/release/files.xml" | awk '{ s += $1 } END { print s }')
FILES=$(find "$GAME" -type f | wc -l)
echo "  files:         $FILES, $(mb "$GAME_BYTES") MB"
echo "  bzip2 objects: $(mb "$OBJECT_BYTES") MB in ${bzip2_time} s, $(ratio "$(mb "$GAME_BYTES")" "$bzip2_time") MB/s"
echo "  packs:         $(mb "$PACK_BYTES") MB in ${pack_time} s, $(ratio "$(mb "$GAME_BYTES")" "$pack_time") MB/s (chunk, hash, zstd)"
echo "  packs / objects (bytes):          $(ratio "$PACK_BYTES" "$OBJECT_BYTES")"
echo "  pack index bytes per GB of files: $(awk -v i="$INDEX_BYTES" -v g="$GAME_BYTES" 'BEGIN { printf "%.0f", i / g * 1e9 }')"
echo "  packs' time / objects' time:       $(ratio "$pack_time" "$bzip2_time")"
rm -rf "$GAME" "$OUT/release"
fi
[ "$PATCH_MB" -gt 0 ] || exit 0

echo "== patch: one file of $PATCH_MB MB, 24 scattered 4 KiB overwrites and a 1 KiB insertion"
mkdir -p "$OUT/v1" "$OUT/v2" "$OUT/release/packs"
usr_lib_files $((PATCH_MB * 2)) | xargs cat | head -c $((PATCH_MB * 1048576)) >"$OUT/v1/pack.dat"
SIZE=$(stat -c %s "$OUT/v1/pack.dat")
/usr/bin/python3 - "$OUT/v1/pack.dat" "$OUT/v2/pack.dat" <<'PY'
import random, sys
random.seed(20)
data = bytearray(open(sys.argv[1], 'rb').read())
for i in range(24):
    at = random.randrange(len(data) - 4096)
    data[at:at + 4096] = random.randbytes(4096)
at = random.randrange(len(data))
data[at:at] = random.randbytes(1024)
open(sys.argv[2], 'wb').write(data)
PY
SHA1=$(sha256sum "$OUT/v1/pack.dat" | cut -d' ' -f1)
SHA2=$(sha256sum "$OUT/v2/pack.dat" | cut -d' ' -f1)
# Release 1's pack at zstd's fastest level: what an updater fetches is release 2's index
# and the chunks of release 2 that release 1 lacks, which release 2's pack compresses at
# publish's level whatever release 1's level was (the pack sizes are measured above).
set -- $("$PACK_BENCH" write "$OUT/v1/pack.dat" "$OUT/release/packs/$SHA1" 1)
echo "  release 1 pack: $5 chunks (written at level 1 in $1 s)"
# Release 2's pack as publish makes it: the chunks release 1's pack holds are copied.
set -- $("$PACK_BENCH" write "$OUT/v2/pack.dat" "$OUT/release/packs/$SHA2" - "$OUT/release/packs/$SHA1")
echo "  release 2 pack: $6 of $5 chunks compressed, the others copied from release 1's, in $1 s"
set -- $("$PACK_BENCH" plan "$OUT/v1/pack.dat" "$OUT/release/packs/$SHA2")
INDEX=$1
FETCH=$(($1 + $4))
echo "  to fetch: index $(mb "$1") MB + $3 of $2 chunks $(mb "$4") MB in $5 ranges = $(mb "$FETCH") MB"

# rsync -z from a daemon on 127.0.0.1: the same old file updated to the new one.
cat >"$OUT/rsyncd.conf" <<EOF2
use chroot = no
pid file = $OUT/rsyncd.pid
[v2]
path = $OUT/v2
read only = yes
EOF2
. scripts/lib/free-port.sh
RPORT=$(free_port)
rsync --daemon --no-detach --address=127.0.0.1 --port="$RPORT" --config="$OUT/rsyncd.conf" &
RSYNC_PID=$!
trap 'kill $RSYNC_PID 2>/dev/null || true' EXIT
until rsync "rsync://127.0.0.1:$RPORT/" >/dev/null 2>&1; do sleep 0.1; done
start=$(seconds)
rsync -z --stats "rsync://127.0.0.1:$RPORT/v2/pack.dat" "$OUT/v1/pack.dat" >"$OUT/rsync.log"
rsync_time=$(awk -v a="$start" -v b="$(seconds)" 'BEGIN { print b - a }')
kill $RSYNC_PID 2>/dev/null || true
RSYNC=$(awk '/^Total bytes received:/ { gsub(",", "", $4); r = $4 } /^Total bytes sent:/ { gsub(",", "", $4); s = $4 } END { print r + s }' "$OUT/rsync.log")
cmp -s "$OUT/v1/pack.dat" "$OUT/v2/pack.dat" || { echo "packs.sh: rsync did not update the file" >&2; exit 1; }
echo "  rsync -z: $(mb "$RSYNC") MB both ways in ${rsync_time} s"
echo "  pack patch / rsync -z (bytes): $(ratio "$FETCH" "$RSYNC") (target <= 3; without the index $(ratio $((FETCH - INDEX)) "$RSYNC"))"
rm -rf "$OUT"
