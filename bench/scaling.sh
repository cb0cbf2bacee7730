#!/bin/sh
# Install time against release size: updater-cli installing releases of 100 MB, 300 MB
# and 1 GB of the same shape (bench/install.sh's: a few files over 10 MiB, the rest small)
# from the reference endpoint. Prints a table with the time per MB, so that any growth
# worse than linear shows.
#
#   bench/scaling.sh          (BUILD=build folder, DATA=folder for the generated files,
#                              RUNS=runs of each size, 2 by default)
set -eu
. "$(dirname "$0")/engine-common.sh"

OUT=$DATA/scaling
WORK=$OUT/work
mkdir -p "$OUT"
echo "$CORES processors"
printf '%-10s %8s %12s %12s\n' "release" "files" "time (s)" "ms per MB"
for size in 100 300 1000; do
    release many "$size"
    start_server "$RELEASE" "$OUT/server.log"
    find "$RELEASE" -type f -exec cat {} + >/dev/null
    hyperfine --runs "${RUNS:-2}" --style none --export-json "$OUT/result-$size.json" \
        --prepare "rm -rf '$WORK' && mkdir -p '$WORK' && cp '$CLI' '$WORK/updater-cli' && sync" \
        -n "$size MB" "cd '$WORK' && ./updater-cli --server http://127.0.0.1:$PORT/ --game game >/dev/null" >/dev/null
    stop_server
    /usr/bin/python3 - "$OUT/result-$size.json" "$size" "$(find "$GAME" -type f | wc -l)" "$(du -sb "$GAME" | cut -f1)" <<'PY'
import json, sys
t = json.load(open(sys.argv[1]))["results"][0]["median"]
print(f"{sys.argv[2] + ' MB':<10} {sys.argv[3]:>8} {t:>12.2f} {t * 1e9 / float(sys.argv[4]):>12.1f}")
PY
done
echo "(median of ${RUNS:-2} runs each; ms per MB of installed files)"
