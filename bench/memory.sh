#!/bin/sh
# Peak resident memory of updater-cli installing, from the reference endpoint, one file of
# 100 MB and of 1 GB, and releases of many files (as bench/install.sh's) of 100 MB and of
# 1 GB: the peak stays under 48 MB and does not grow with the size. Measured with the
# default number of transfers and, when updater-cli takes --jobs, with --jobs 8.
#
#   bench/memory.sh          (BUILD=build folder, DATA=folder for the generated files)
set -eu
. "$(dirname "$0")/engine-common.sh"

OUT=$DATA/memory
mkdir -p "$OUT"
if updater_has_jobs; then
    JOBS8=yes
else
    JOBS8=
fi

# peak KIND SIZE_MB [FLAGS]: installs the release into a fresh folder; prints the peak
# resident size in KiB.
peak() {
    release "$1" "$2"
    start_server "$RELEASE" "$OUT/server.log"
    rm -rf "$OUT/install"
    mkdir -p "$OUT/install"
    cp "$CLI" "$OUT/install/updater-cli"
    # shellcheck disable=SC2086
    (cd "$OUT/install" &&
        /usr/bin/time -v ./updater-cli --server "http://127.0.0.1:$PORT/" --game game ${3:-} >/dev/null 2>"$OUT/time.txt")
    stop_server
    if diff -r "$GAME" "$OUT/install" | grep -v '^Only in .*install: \(updater-cli\|data.dat\|.updater.lock\)$' >&2; then
        echo "$1-$2: the installed files differ" >&2
        exit 1
    fi
    sed -n 's/.*Maximum resident set size (kbytes): //p' "$OUT/time.txt"
}

# row KIND SIZE_MB LABEL: one line of the table, in MB.
row() {
    default=$(peak "$1" "$2")
    if [ -n "$JOBS8" ]; then
        jobs8="$(( $(peak "$1" "$2" "--jobs 8") / 1024 ))"
    else
        jobs8="-"
    fi
    printf '%-22s %10s %10s\n' "$3" "$((default / 1024))" "$jobs8"
}

echo "$CORES processors; peak resident memory in MB"
printf '%-22s %10s %10s\n' "release" "default" "--jobs 8"
row one 100 "one file of 100 MB"
row one 1000 "one file of 1 GB"
row many 100 "many files, 100 MB"
row many 1000 "many files, 1 GB"
[ -n "$JOBS8" ] || echo "(this updater-cli has no --jobs: the --jobs 8 column is skipped)"
echo "(target: under 48 MB everywhere, and no growth from 100 MB to 1 GB)"
