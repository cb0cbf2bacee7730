# Shared by the engine's benchmark scripts (sourced, not run): builds the programs, makes
# the releases and serves one with the reference endpoint on a free 127.0.0.1 port.

cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-bench-engine}
DATA=${DATA:-/tmp/updater-bench}
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DUPDATER_GUI=OFF -DUPDATER_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" --target updater-cli publish >/dev/null
CLI=$(pwd)/$BUILD/updater-cli
PUBLISH=$(pwd)/$BUILD/Tools/publish/publish
BENCH=$(pwd)/bench
CORES=$(nproc)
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

# release KIND SIZE_MB: makes (once) a game folder of that shape with bench/make-game.py
# and publishes it; sets GAME and RELEASE to their folders.
release() {
    GAME=$DATA/releases/$1-$2/game
    RELEASE=$DATA/releases/$1-$2/release
    if [ ! -f "$RELEASE/files.xml" ]; then
        echo "Making and publishing the release $1-$2 ..." >&2
        rm -rf "$DATA/releases/$1-$2"
        /usr/bin/python3 "$BENCH/make-game.py" "$1" "$2" "$GAME"
        "$PUBLISH" "$GAME" "$RELEASE" >/dev/null
    fi
}

# Prints a folder's or file's size as MB.
megabytes() {
    du -sm "$1" | cut -f1
}

# requests_since LOG: the requests logged since the log was last emptied (": >LOG").
requests_since() {
    grep -c ' Accepted$' "$1" || true
}

# updater_has_jobs: whether this updater-cli takes --jobs (concurrent transfers).
updater_has_jobs() {
    "$CLI" --help 2>&1 | grep -q -- '--jobs'
}

# start_bench_bucket: starts moto_server on a free 127.0.0.1 port with the bucket "bench"
# (its log in $OUT/moto.log, its pid added to PIDS, which the caller stops); sets ENDPOINT and
# the credentials publish --to and awscli read.
start_bench_bucket() {
    MOTO_PORT=$(free_port)
    moto_server -H 127.0.0.1 -p "$MOTO_PORT" >"$OUT/moto.log" 2>&1 &
    PIDS="$PIDS $!"
    ENDPOINT=http://127.0.0.1:$MOTO_PORT
    tries=0
    until curl -s -o /dev/null "$ENDPOINT/" || [ $tries -ge 100 ]; do sleep 0.1; tries=$((tries + 1)); done
    export AWS_ACCESS_KEY_ID=bench AWS_SECRET_ACCESS_KEY=bench-secret AWS_REGION=us-east-1
    unset AWS_ENDPOINT_URL || true
    curl -s -X PUT "$ENDPOINT/bench" >/dev/null
}
