# Serves a release folder with the reference endpoint (Server/router.php under php -S) on a
# free port of 127.0.0.1, and waits until it answers. Sourced (not run) from the project's
# root folder by the demo, the screenshot script, the bundle check and the benchmarks:
#
#   . scripts/lib/reference-server.sh
#   start_reference_server RELEASE_DIR LOG   # sets PORT, URL and SERVER_PID
#   ...
#   stop_reference_server                    # from the caller's clean-up

REFERENCE_ROUTER=$PWD/Server/router.php
. "$PWD/scripts/lib/free-port.sh"

start_reference_server() {
    # The port may be taken between drawing and binding it: then php -S ends at once, and
    # another port is drawn. The server counts as ready only while it still runs.
    for _reference_attempt in 1 2 3 4 5; do
        PORT=$(free_port) || break
        URL="http://127.0.0.1:$PORT/"
        # Several workers, so that clients overlapping their requests are answered at once;
        # they share the server's process group of its own, which stop_reference_server
        # ends whole.
        PHP_CLI_SERVER_WORKERS=${REFERENCE_SERVER_WORKERS:-8} setsid php -d post_max_size=16M -S "127.0.0.1:$PORT" -t "$1" "$REFERENCE_ROUTER" >>"$2" 2>&1 &
        SERVER_PID=$!
        _reference_tries=0
        while kill -0 "$SERVER_PID" 2>/dev/null && [ $_reference_tries -lt 200 ]; do
            if curl -s -o /dev/null "${URL}files.xml" && kill -0 "$SERVER_PID" 2>/dev/null; then
                return 0
            fi
            _reference_tries=$((_reference_tries + 1))
            sleep 0.05
        done
        stop_reference_server
    done
    echo "the reference server did not start; see $2" >&2
    exit 1
}

stop_reference_server() {
    [ -n "${SERVER_PID:-}" ] || return 0
    kill -TERM "-$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
    SERVER_PID=
}
