#!/bin/sh
# Lists of many small entries: updater-cli's full check of an installation of COUNT files of
# 1 to 10 kB (path, MD5 and size only; every file up to date) against md5sum over the same
# files, in one process and as N parallel processes (N = the processors), and the run's peak
# resident memory. One row per size, so that the growth per entry shows; page cache warm.
#
#   bench/many-files.sh     (BUILD=build folder, DATA=folder for the generated files,
#                            COUNTS="10000 100000 300000", RUNS=runs per command, 3 by default)
set -eu
. "$(dirname "$0")/engine-common.sh"

COUNTS=${COUNTS:-10000 100000 300000}
RUNS=${RUNS:-3}
echo "$CORES processors; times are medians of $RUNS runs"
printf '%-8s %9s %10s %11s %9s %9s %9s %11s %11s\n' entries "list MB" "peak MB" "kB/entry" "check s" "md5sum s" "xargs s" "x md5sum" "x xargs -P"
for count in $COUNTS; do
    DIR=$DATA/many-$count
    if [ ! -f "$DIR/release/files.xml" ]; then
        echo "Generating $count files in $DIR ..." >&2
        rm -rf "$DIR"
        /usr/bin/python3 "$BENCH/make-many.py" "$count" "$DIR"
    fi
    # The updater acts in its own folder: it goes into the installation.
    rm -f "$DIR/updater-cli" "$DIR/install/updater-cli"
    cp "$CLI" "$DIR/install/updater-cli"
    start_server "$DIR/release" "$DIR/server.log"
    (
        cd "$DIR/install"
        find data -type f -print0 | xargs -0 cat >/dev/null
        /usr/bin/time -v ./updater-cli --server "$URL" --game game --full >/dev/null 2>"$DIR/time.txt"
        hyperfine --warmup 1 --runs "$RUNS" --style none --export-json "$DIR/result.json" \
            -n updater-cli "./updater-cli --server $URL --game game --full >/dev/null" \
            -n md5sum "find data -type f -print0 | xargs -0 md5sum >/dev/null" \
            -n xargs "find data -type f -print0 | xargs -0 -P$CORES -n 256 md5sum >/dev/null" >/dev/null
    )
    stop_server
    /usr/bin/python3 - "$DIR" "$count" <<'PY'
import json, os, re, sys
folder, count = sys.argv[1], int(sys.argv[2])
peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", open(f"{folder}/time.txt").read()).group(1))
r = {x["command"]: x["median"] for x in json.load(open(f"{folder}/result.json"))["results"]}
cli = r["updater-cli"]
listed = os.path.getsize(f"{folder}/release/files.xml") / 1e6
print(f"{count:<8} {listed:>9.1f} {peak / 1024:>10.1f} {peak * 1.024 / count:>11.3f} {cli:>9.2f} {r['md5sum']:>9.2f} "
      f"{r['xargs']:>9.2f} {r['md5sum'] / cli:>10.2f}x {r['xargs'] / cli:>10.2f}x")
PY
done
echo "(targets at 100000 entries: peak at most 48 MB, check at least 1.7x single md5sum)"
