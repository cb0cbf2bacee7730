#!/bin/sh
# Whether an updater built before packs existed installs and updates a release that today's
# publish writes (packs, their attributes, deltas, the compressed list): it builds updater-cli at an
# earlier commit (without the window, in Release), publishes two releases of a small game
# with this tree's publish, serves them with the reference endpoint (php -S) and with nginx +
# PHP-FPM, and checks that the old updater installs the first and updates to the second,
# byte for byte. Prints PASS or FAIL for each server; exits 1 on a failure.
#
#   scripts/check-old-updater.sh [COMMIT]     (default 81bae03, the last commit before packs;
#                                              BUILD=this tree's build folder, default build-test;
#                                              PUBLISH_OPTIONS=options of both publishes, e.g.
#                                              --chunk-objects, the layout publish --to uploads)
set -eu
cd "$(dirname "$0")/.."
COMMIT=${1:-81bae03}
BUILD=${BUILD:-build-test}
PUBLISH=$PWD/$BUILD/Tools/publish/publish
[ -x "$PUBLISH" ] || { echo "$0: build publish first (cmake --build $BUILD --target publish)" >&2; exit 1; }
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(cd .. && pwd)}

WORK=$(mktemp -d "${TMPDIR:-/tmp}/old-updater.XXXXXX")
NGINX_PID=""
. scripts/lib/reference-server.sh
cleanup() {
    stop_reference_server
    [ -z "$NGINX_PID" ] || { kill -TERM "$NGINX_PID" 2>/dev/null || true; wait "$NGINX_PID" 2>/dev/null || true; }
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "Building updater-cli at $COMMIT ..." >&2
git archive --format=tar "$COMMIT" | (mkdir -p "$WORK/src" && tar -x -C "$WORK/src")
launcher=""
command -v ccache >/dev/null && launcher=-DCMAKE_CXX_COMPILER_LAUNCHER=ccache
cmake -S "$WORK/src" -B "$WORK/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DUPDATER_GUI=OFF $launcher >/dev/null
cmake --build "$WORK/build" --target updater-cli -j2 >/dev/null
OLD=$WORK/build/updater-cli

# Two releases: small files in batches, a large one on its own (above 10 MiB, so it has a
# pack the new updater would patch), a changed, an added and a removed file between them.
mkdir -p "$WORK/game/data"
printf '#!/bin/sh\necho playing\n' >"$WORK/game/game.sh"
for i in 1 2 3 4 5 6 7 8; do head -c $((i * 7000)) /dev/urandom >"$WORK/game/data/part$i.dat"; done
head -c 12000000 /dev/urandom >"$WORK/game/data/big.bin"
"$PUBLISH" "$WORK/game" "$WORK/release1" --timestamp 41D0000000000000 ${PUBLISH_OPTIONS:-} >/dev/null
cp -a "$WORK/game" "$WORK/game2"
printf 'changed' | dd of="$WORK/game2/data/big.bin" bs=1 seek=5000000 conv=notrunc 2>/dev/null
head -c 9000 /dev/urandom >"$WORK/game2/data/part3.dat"
head -c 4000 /dev/urandom >"$WORK/game2/data/added.dat"
rm "$WORK/game2/data/part8.dat"
# Release 2 is published over release 1, as a studio does: its changed packs get deltas.
cp -a "$WORK/release1" "$WORK/release2"
"$PUBLISH" "$WORK/game2" "$WORK/release2" --timestamp 41D0000000000001 ${PUBLISH_OPTIONS:-} >/dev/null
[ -n "$(ls "$WORK/release1/packs")" ] || { echo "$0: publish wrote no packs" >&2; exit 1; }
if "$PUBLISH" --help | grep -q -- --no-deltas; then
    grep -q ' delta="' "$WORK/release2/files.xml" || { echo "$0: publish wrote no deltas" >&2; exit 1; }
fi

# The files of game (all but part8.dat, which stays where the old release left it) match.
same_files() {
    for f in game.sh data/part1.dat data/part3.dat data/big.bin data/part5.dat $2; do
        cmp -s "$1/$f" "$3/$f" || { echo "differs: $f" >&2; return 1; }
    done
}

status=0
# The served folder holds one release at a time, swapped as a studio uploads the next.
serve() { rm -rf "$WORK/serve" && cp -a "$1" "$WORK/serve"; }

check() { # NAME URL
    name=$1 url=$2
    install=$WORK/install-$name
    mkdir -p "$install"
    cp "$OLD" "$install/updater-cli"
    serve "$WORK/release1"
    if ! (cd "$install" && ./updater-cli --server "$url" --game game.sh --full >"$WORK/$name-1.log" 2>&1) ||
        ! same_files "$install" "" "$WORK/game"; then
        echo "FAIL  $name: the old updater did not install release 1 (see below)"; cat "$WORK/$name-1.log"; status=1; return
    fi
    serve "$WORK/release2"
    if ! (cd "$install" && ./updater-cli --server "$url" --game game.sh >"$WORK/$name-2.log" 2>&1) ||
        ! same_files "$install" data/added.dat "$WORK/game2"; then
        echo "FAIL  $name: the old updater did not update to release 2 (see below)"; cat "$WORK/$name-2.log"; status=1; return
    fi
    echo "PASS  $name: updater-cli of $COMMIT installed release 1 and updated to release 2, both published with packs (and deltas)"
}

serve "$WORK/release1"
start_reference_server "$WORK/serve" "$WORK/php.log"
check php "$URL"
stop_reference_server

serve "$WORK/release1"
scripts/serve-nginx.sh "$WORK/serve" >"$WORK/nginx.url" 2>"$WORK/nginx.log" &
NGINX_PID=$!
tries=0
until [ -s "$WORK/nginx.url" ] || [ $tries -ge 200 ]; do tries=$((tries + 1)); sleep 0.1; done
check nginx "$(head -n 1 "$WORK/nginx.url")"
exit $status
