#!/bin/sh
# The main job, end to end on this machine: a sample game is published into a release,
# served by the reference endpoint on 127.0.0.1, and installed, repaired and soft-checked
# by updater-cli configured with packwright. Everything lives under demo/ (made afresh).
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh

BUILD=${BUILD:-build-demo}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUPDATER_SANITIZE=OFF -DUPDATER_TESTS=OFF
cmake --build "$BUILD" -j "$(nproc)" --target updater-cli updater packwright publish

DEMO=$PWD/demo
rm -rf "$DEMO"
mkdir -p "$DEMO/game/data/maps" "$DEMO/game/data/textures" "$DEMO/game/optional/music" "$DEMO/install"

echo "== A sample game in demo/game"
printf '#!/bin/sh\necho "The game runs."\n' > "$DEMO/game/game"
chmod +x "$DEMO/game/game"
for level in 1 2 3; do
    seq 1 20000 | sed "s/^/level $level tile /" > "$DEMO/game/data/maps/level$level.map"
done
# Larger than 10 MiB even compressed: fetched by a request of its own.
head -c 12582912 /dev/urandom > "$DEMO/game/data/textures/world.pak"
printf 'volume=7\n' > "$DEMO/game/config.ini"
head -c 300000 /dev/urandom > "$DEMO/game/optional/music/theme.ogg"

echo "== Publishing demo/game into demo/release"
"$BUILD/Tools/publish/publish" "$DEMO/game" "$DEMO/release" --other 'optional/*' --once config.ini \
    --news scripts/demo-news

. scripts/lib/reference-server.sh
trap stop_reference_server EXIT INT TERM
start_reference_server "$DEMO/release" "$DEMO/server.log"
echo "== Serving demo/release at $URL"

echo "== Configuring demo/install/updater-cli with packwright"
cp "$BUILD/updater-cli" "$DEMO/install/"
"$BUILD/Tools/packwright/packwright" "$DEMO/install/updater-cli" --server "$URL" --game game --shortcut "Demo Game"
"$BUILD/Tools/packwright/packwright" "$DEMO/install/updater-cli" --show

cd "$DEMO/install"
run() {
    echo "== updater-cli $*"
    status=0
    ./updater-cli "$@" || status=$?
    echo "   exit code $status"
    [ $status -eq 0 ] || exit $status
}
run
printf 'damaged' > data/maps/level2.map
rm data/textures/world.pak
run --full
run --soft
run

echo "== The installation"
find . -type f | sort
./game

echo "== The window: a fresh installation in demo/window, updated by the updater itself"
case $BUILD in /*) BUILT=$BUILD ;; *) BUILT=$DEMO/../$BUILD ;; esac
mkdir -p "$DEMO/window"
cp "$BUILT/updater" "$DEMO/window/"
"$BUILT/Tools/packwright/packwright" "$DEMO/window/updater" --server "$URL" --game game --shortcut "Demo Game"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "   started; press Start to run the game, or close the window to end the demo"
    cd "$DEMO/window"
    ./updater
else
    echo "   no display here. On a desktop, run this script there; or see it on a virtual"
    echo "   X server with a compositing manager: scripts/screenshot.sh (writes docs/screenshot.png)"
fi
