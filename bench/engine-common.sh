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
