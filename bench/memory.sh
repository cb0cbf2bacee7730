#!/bin/sh
# Peak memory of updater-cli installing one file of 100 MB and one of 1 GB from the
# reference endpoint: the peak stays under 48 MB and does not grow with the file's size.
#
#   bench/memory.sh          (BUILD=build folder, DATA=folder for the generated files)
set -eu
. "$(dirname "$0")/engine-common.sh"

# release NAME LAST: a release whose one file holds the numbers 1 to LAST, one a line.
release() {
    if [ ! -f "$DATA/memory/$1/release/files.xml" ]; then
        echo "Generating and publishing the $1 release ..."
        rm -rf "$DATA/memory/$1"
        mkdir -p "$DATA/memory/$1/game"
        seq 1 "$2" >"$DATA/memory/$1/game/world.pak"
        "$PUBLISH" "$DATA/memory/$1/game" "$DATA/memory/$1/release" >/dev/null
    fi
}
release 100MB 13000000
release 1GB 110000000

# peak NAME: installs the release into a fresh folder; prints the peak resident size in KiB.
peak() {
    start_server "$DATA/memory/$1/release" "$DATA/memory/$1/server.log"
    rm -rf "$DATA/memory/$1/install"
    mkdir -p "$DATA/memory/$1/install"
    cp "$CLI" "$DATA/memory/$1/install/updater-cli"
    (cd "$DATA/memory/$1/install" &&
        /usr/bin/time -v ./updater-cli --server "http://127.0.0.1:$PORT/" --game world.pak >/dev/null 2>"$DATA/memory/$1/time.txt")
    cmp -s "$DATA/memory/$1/game/world.pak" "$DATA/memory/$1/install/world.pak" || { echo "$1: installed file differs" >&2; exit 1; }
    stop_server
    sed -n 's/.*Maximum resident set size (kbytes): //p' "$DATA/memory/$1/time.txt"
}
SMALL=$(peak 100MB)
LARGE=$(peak 1GB)
echo "file of $(megabytes "$DATA/memory/100MB/game/world.pak") MB: peak $((SMALL / 1024)) MB"
echo "file of $(megabytes "$DATA/memory/1GB/game/world.pak") MB: peak $((LARGE / 1024)) MB"
/usr/bin/python3 -c "import sys; s, l = int(sys.argv[1]), int(sys.argv[2]); print(f'peak with 1 GB / peak with 100 MB: {l / s:.2f}x (target: under 48 MB, not growing)')" "$SMALL" "$LARGE"
