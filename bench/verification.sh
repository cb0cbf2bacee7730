#!/bin/sh
# Verification throughput: updater-cli's full check of an installation of about 1.5 GB
# (2 000 files; the three of 150 MB sort last, as in a publisher's list) against md5sum over
# the same files, in one process and as N parallel processes (N = the processors). Page
# cache warm; prints the throughput ratios.
#
#   bench/verification.sh          (BUILD=build folder, DATA=folder for the generated files)
set -eu
. "$(dirname "$0")/engine-common.sh"

INSTALL=$DATA/verify/install
RELEASE=$DATA/verify/release
if [ ! -f "$INSTALL/maps/big3.pak" ]; then
    echo "Generating the installation in $INSTALL ..."
    rm -rf "$DATA/verify"
    mkdir -p "$INSTALL/maps" "$RELEASE"
    for i in 1 2 3; do
        head -c 157286400 /dev/urandom >"$INSTALL/maps/big$i.pak"
    done
    i=0
    while [ $i -lt 1997 ]; do
        mkdir -p "$INSTALL/data/d$((i / 100))"
        head -c $((256 * 1024 + (i * 4099) % (512 * 1024))) /dev/urandom >"$INSTALL/data/d$((i / 100))/f$i.dat"
        i=$((i + 1))
    done
fi
if [ ! -f "$RELEASE/files.xml" ] || grep -q 'size="1"' "$RELEASE/files.xml"; then
    # Only the manifest is needed for a check: every file's digest, no objects. The sizes
    # are the objects' a publisher would list: random bytes do not pack, so the files'.
    (
        cd "$INSTALL"
        echo '<?xml version="1.0" encoding="UTF-8"?>'
        echo '<files>'
        echo '  <release timestamp="41D0000000000000" />'
        find . -type f -printf '%P %s\n' | LC_ALL=C sort >"$RELEASE/sizes.txt"
        find . -type f | sed 's|^\./||' | LC_ALL=C sort | xargs md5sum | paste -d ' ' - "$RELEASE/sizes.txt" |
            awk '{ p = $2; gsub("/", "\\", p); printf "  <critical path=\"%s\" hash=\"%s\" size=\"%s\" />\n", p, $1, $4 }'
        echo '</files>'
    ) >"$RELEASE/files.xml"
fi
cp "$CLI" "$INSTALL/../updater-cli"
start_server "$RELEASE" "$DATA/verify/server.log"

cd "$INSTALL"
FILES=$(find . -type f | wc -l)
echo "Installation: $FILES files, $(megabytes .) MB; $CORES processors"
hyperfine --warmup 1 --runs 5 --export-json "$DATA/verify/result.json" \
    -n updater-cli "../updater-cli --server http://127.0.0.1:$PORT/ --game game --full >/dev/null" \
    -n md5sum "find . -type f -print0 | xargs -0 md5sum >/dev/null" \
    -n "xargs -P$CORES md5sum" "find . -type f -print0 | xargs -0 -P$CORES -n 64 md5sum >/dev/null"
/usr/bin/python3 - "$DATA/verify/result.json" "$CORES" <<'PY'
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
cli, parallel = r["updater-cli"], f"xargs -P{sys.argv[2]} md5sum"
print(f"throughput of updater-cli: {r['md5sum'] / cli:.2f}x single md5sum, "
      f"{r[parallel] / cli:.2f}x {parallel} (target: at least 1.9x single md5sum; medians)")
PY
