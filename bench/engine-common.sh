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
ROUTER=$(pwd)/Server/router.php
BENCH=$(pwd)/bench
CORES=$(nproc)
mkdir -p "$DATA"

# The server answers this many requests at once, enough for the most transfers a client makes.
SERVER_WORKERS=8

free_port() {
    /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# start_server RELEASE_DIR LOG: sets PORT and SERVER_PID; the server is stopped on exit.
# php -S closes every connection after one request, so the log's "Accepted" lines count
# the requests (see requests_since). With workers it forks: it runs in a process group of
# its own, which stop_server ends as a whole.
start_server() {
    PORT=$(free_port)
    : >"$2"
    PHP_CLI_SERVER_WORKERS=$SERVER_WORKERS setsid php -S "127.0.0.1:$PORT" -t "$1" "$ROUTER" >>"$2" 2>&1 &
    SERVER_PID=$!
    trap stop_server EXIT
    i=0
    until curl -s -o /dev/null "http://127.0.0.1:$PORT/files.xml"; do
        i=$((i + 1))
        [ $i -lt 200 ] || { echo "php -S did not start" >&2; exit 1; }
        sleep 0.05
    done
    : >"$2"
}

stop_server() {
    kill -TERM "-$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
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
