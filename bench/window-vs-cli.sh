#!/bin/sh
# The window's start-up run against updater-cli: both install the engine benchmark's
# release of about 300 MB (bench/install.sh's) into an empty folder from the
# reference endpoint. The window's progress hand-overs must not slow the download: its
# time should stay within 1.15 times updater-cli's. Prints the ratio.
#
#   bench/window-vs-cli.sh        (BUILD=build folder, DATA=folder for the generated files,
#                                  RUNS=runs of each, 5 by default)
set -eu
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-bench-window}
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DUPDATER_GUI=ON -DUPDATER_TESTS=OFF >/dev/null
fi
. bench/engine-common.sh
cmake --build "$BUILD" --target updater packwright >/dev/null
UPDATER=$(pwd)/$BUILD/updater
PACKWRIGHT=$(pwd)/$BUILD/Tools/packwright/packwright

release many 300
OUT=$DATA/window
mkdir -p "$OUT"
start_server "$RELEASE" "$OUT/server.log"

# The window keeps running after its start-up run: the run is over when it has recorded
# the release's time stamp in data.dat, and the window is then closed.
cat >"$OUT/window-run.sh" <<RUN
#!/bin/sh
set -eu
cd "$OUT/work/window"
HOME="$OUT/work" ./updater -platform offscreen >/dev/null 2>&1 &
pid=\$!
i=0
until [ -f data.dat ]; do
    i=\$((i + 1))
    [ \$i -lt 12000 ] || { kill \$pid; echo "the window did not finish" >&2; exit 1; }
    kill -0 \$pid 2>/dev/null || { echo "the window ended early" >&2; exit 1; }
    sleep 0.05
done
kill \$pid
wait \$pid 2>/dev/null || true
RUN
chmod +x "$OUT/window-run.sh"

PREPARE="rm -rf '$OUT/work' && mkdir -p '$OUT/work/window' '$OUT/work/cli' \
&& cp '$UPDATER' '$OUT/work/window/updater' && cp '$CLI' '$OUT/work/cli/updater-cli' \
&& '$PACKWRIGHT' '$OUT/work/window/updater' --server $URL --game game --skip-shortcut >/dev/null"

echo "Release: $(megabytes "$RELEASE") MB compressed; $(nproc) processors"
hyperfine --runs "${RUNS:-5}" --export-json "$OUT/result.json" --prepare "$PREPARE" \
    -n updater-cli "cd '$OUT/work/cli' && ./updater-cli --server $URL --game game >/dev/null" \
    -n window "$OUT/window-run.sh"

/usr/bin/python3 - "$OUT/result.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"the window's start-up run took {r['window'] / r['updater-cli']:.2f}x the time of updater-cli "
      f"(target: at most 1.15x)")
PY
