# Shared by the engine's benchmark scripts (sourced, not run): builds the programs and
# serves a release folder with the reference endpoint on a free 127.0.0.1 port.

cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-bench-engine}
DATA=${DATA:-/tmp/updater-bench}
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DUPDATER_GUI=OFF -DUPDATER_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" --target updater-cli publish >/dev/null
CLI=$(pwd)/$BUILD/updater-cli
PUBLISH=$(pwd)/$BUILD/Tools/publish/publish
mkdir -p "$DATA"
. scripts/lib/reference-server.sh

# start_server RELEASE_DIR LOG: sets PORT, URL and SERVER_PID; the server is stopped on
# exit. php -S closes every connection after one request, so the log's "Accepted" lines
# count the requests (see requests_since); the log starts empty once the server answers.
start_server() {
    trap stop_server EXIT
    : >"$2"
    start_reference_server "$1" "$2"
    : >"$2"
}

stop_server() {
    stop_reference_server
    trap - EXIT
}

# Prints a file's size as MB.
megabytes() {
    du -sm "$1" | cut -f1
}

# requests_since LOG: the requests logged since the log was last emptied (": >LOG").
requests_since() {
    grep -c ' Accepted$' "$1" || true
}

# make_install_game GAME: the game of the install benchmarks, about 300 MB: three files over
# 10 MiB and 3 000 small ones.
make_install_game() {
    mkdir -p "$1/maps"
    for i in 1 2 3; do
        head -c 12000000 /dev/urandom | base64 -w 76 >"$1/maps/big$i.pak"
    done
    i=0
    while [ $i -lt 3000 ]; do
        mkdir -p "$1/data/d$((i / 100))"
        seq $((i * 7919)) $((i * 7919 + 2000 + (i * 37) % 14000)) >"$1/data/d$((i / 100))/f$i.txt"
        i=$((i + 1))
    done
    printf '#!/bin/sh\necho game\n' >"$1/game"
}
