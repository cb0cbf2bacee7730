#!/bin/sh
# Verification throughput: updater-cli's full check of an installation of about 1.25 GB
# (2 197 files of 20 to 600 kB, then three of 180 to 200 MB, which sort last as in a
# publisher's list) whose list gives every entry's MD5 and SHA-256, as publish writes it,
# against md5sum over the same files, in one process and as N parallel processes (N = the
# processors). Page cache warm; prints the throughput ratios.
#
#   bench/verification.sh          (BUILD=build folder, DATA=folder for the generated files)
set -eu
. "$(dirname "$0")/engine-common.sh"

INSTALL=$DATA/verify/install
RELEASE=$DATA/verify/release
SHAPE="2197 files of 20-600 kB, 3 of 180-200 MB"
if [ "$(cat "$DATA/verify/shape" 2>/dev/null)" != "$SHAPE" ]; then
    echo "Generating the installation in $INSTALL ..."
    rm -rf "$DATA/verify"
    mkdir -p "$INSTALL/maps" "$RELEASE"
    for i in 1 2 3; do
        head -c $((170000000 + i * 10000000)) /dev/urandom >"$INSTALL/maps/big$i.pak"
    done
    i=0
    while [ $i -lt 2197 ]; do
        mkdir -p "$INSTALL/data/d$((i / 100))"
        head -c $((20000 + (i * 4099) % 580001)) /dev/urandom >"$INSTALL/data/d$((i / 100))/f$i.dat"
        i=$((i + 1))
    done
    echo "$SHAPE" >"$DATA/verify/shape"
fi
# The updater acts in its own folder, so it runs from inside the installation; what it keeps
# there is no game file, neither for the list nor for the peers.
GAME_FILES="! -path ./updater-cli ! -path ./data.dat ! -path ./.updater.lock"
if [ ! -f "$RELEASE/files.xml" ] || ! grep -q 'sha256="' "$RELEASE/files.xml"; then
    # Only the manifest is needed for a check: every file's digests, no objects. The sizes
    # are the objects' a publisher would list: random bytes do not pack, so the files'.
    (
        cd "$INSTALL"
        find . -type f $GAME_FILES | sed 's|^\./||' | LC_ALL=C sort >"$RELEASE/paths.txt"
        echo '<?xml version="1.0" encoding="UTF-8"?>'
        echo '<files>'
        echo '  <release timestamp="41D0000000000000" />'
        xargs md5sum <"$RELEASE/paths.txt" >"$RELEASE/md5.txt"
        xargs sha256sum <"$RELEASE/paths.txt" | cut -d ' ' -f1 >"$RELEASE/sha256.txt"
        xargs stat -c %s <"$RELEASE/paths.txt" >"$RELEASE/sizes.txt"
        paste -d ' ' "$RELEASE/md5.txt" "$RELEASE/sha256.txt" "$RELEASE/sizes.txt" |
            awk '{ p = $2; gsub("/", "\\", p); printf "  <critical path=\"%s\" hash=\"%s\" size=\"%s\" sha256=\"%s\" />\n", p, $1, $4, $3 }'
        echo '</files>'
    ) >"$RELEASE/files.xml.new"
    mv "$RELEASE/files.xml.new" "$RELEASE/files.xml"
fi
rm -f "$INSTALL/../updater-cli" "$INSTALL/updater-cli"
cp "$CLI" "$INSTALL/updater-cli"
start_server "$RELEASE" "$DATA/verify/server.log"

cd "$INSTALL"
FILES=$(find . -type f $GAME_FILES | wc -l)
echo "Installation: $FILES files, $(megabytes .) MB; $CORES processors"
hyperfine --warmup 1 --runs 5 --export-json "$DATA/verify/result.json" \
    -n updater-cli "./updater-cli --server http://127.0.0.1:$PORT/ --game game --full >/dev/null" \
    -n md5sum "find . -type f $GAME_FILES -print0 | xargs -0 md5sum >/dev/null" \
    -n "xargs -P$CORES md5sum" "find . -type f $GAME_FILES -print0 | xargs -0 -P$CORES -n 64 md5sum >/dev/null"
/usr/bin/python3 - "$DATA/verify/result.json" "$CORES" <<'PY'
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
cli, parallel = r["updater-cli"], f"xargs -P{sys.argv[2]} md5sum"
print(f"throughput of updater-cli: {r['md5sum'] / cli:.2f}x single md5sum, "
      f"{r[parallel] / cli:.2f}x {parallel} (target: at least 3.5x single md5sum with sha256 listed; medians)")
PY
