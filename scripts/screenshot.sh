#!/bin/sh
# Takes docs/screenshot.png: the updater's window after it has installed a small sample
# game, with the demo's news page (scripts/demo-news) in its NEWS frame, on a virtual X
# server (Xvfb) with a compositing manager, over a desktop picture, so that the skin's soft
# edges and shadow show.
#
#   scripts/screenshot.sh          (BUILD=build folder)
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh >/dev/null

BUILD=${BUILD:-build-demo}
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUPDATER_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" --target updater packwright publish >/dev/null

WORK=$(mktemp -d /tmp/updater-screenshot.XXXXXX)
PIDS=""
cleanup() {
    for pid in $PIDS; do kill "$pid" 2>/dev/null || true; done
    # The reference server's workers go with its process group.
    if command -v stop_reference_server >/dev/null; then stop_reference_server; fi
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM
start() { # runs a program in the background and remembers it for the clean-up
    "$@" >>"$WORK/background.log" 2>&1 &
    PIDS="$! $PIDS"
}

mkdir -p "$WORK/game/data" "$WORK/install" "$WORK/home/Desktop"
printf '#!/bin/sh\necho "The game runs."\n' >"$WORK/game/game"
seq 1 200000 >"$WORK/game/data/level1.map"
"$BUILD/Tools/publish/publish" "$WORK/game" "$WORK/release" --news scripts/demo-news >/dev/null

. scripts/lib/reference-server.sh
start_reference_server "$WORK/release" "$WORK/background.log"

cp "$BUILD/updater" "$WORK/install/"
"$BUILD/Tools/packwright/packwright" "$WORK/install/updater" --server "$URL" --game game \
    --shortcut Tervala >/dev/null

# A display number nobody uses.
. scripts/lib/virtual-display.sh
start_virtual_display 1280x800 "$WORK/background.log" || exit 1
PIDS="$XVFB_PID $PIDS"
if command -v picom >/dev/null; then
    start picom --backend xrender
else
    start xcompmgr -c
fi

# Compositing managers draw no root-window colour: the desktop is a window of its own,
# full screen, below the updater.
convert -size 1280x800 gradient:'#5b87a8-#1d2b3a' \
    -fill '#ffffff18' -draw 'circle 1040,160 1040,380' -draw 'circle 180,700 180,860' \
    "$WORK/desktop.png"
start display -geometry 1280x800+0+0 -borderwidth 0 -title desktop "$WORK/desktop.png"
until xdotool search --name '^desktop$' >/dev/null 2>&1; do sleep 0.1; done

cd "$WORK/install"
HOME=$WORK/home start ./updater
cd - >/dev/null
# The start-up run records the release's time stamp when it has installed everything.
tries=0
until [ -f "$WORK/install/data.dat" ]; do
    tries=$((tries + 1))
    [ $tries -lt 600 ] || { echo "the updater did not finish; see $WORK/background.log" >&2; exit 1; }
    sleep 0.1
done
sleep 1.5

mkdir -p docs
import -window root -crop 1140x640+70+80 +repage docs/screenshot.png
echo "wrote docs/screenshot.png"
