#!/bin/sh
# Serves a release folder (made by `publish`) the way a studio deploys it: nginx and PHP-FPM
# configured from the files in Server/deploy/, on a free port of 127.0.0.1, as the calling
# user (root included). The first line of output is the base address
# ("http://127.0.0.1:PORT/"); it serves until interrupted (or until its caller ends) and
# stops both servers on exit.
# The configuration lives in a temporary folder; its logs stay there (named on stderr).
#
#   scripts/serve-nginx.sh RELEASE_DIR
#   SERVE_NGINX_PORT=N scripts/serve-nginx.sh RELEASE_DIR   # on port N, or fail
#   SERVE_NGINX_CONNECTIONS=N ...   # N connections per client address instead of the
#                                   # site's 32 (a load test's clients share one address)
#   SERVE_NGINX_STATIC=1 ...        # static files only, as a CDN or object storage serves
#                                   # them: no PHP-FPM, download.php answers 404
set -eu

if [ $# -ne 1 ] || [ ! -d "$1" ]; then
    echo "usage: $0 RELEASE_DIR" >&2
    exit 2
fi
RELEASE=$(cd "$1" && pwd -P)
SERVER_DIR=$(cd "$(dirname "$0")/../Server" && pwd -P)
DEPLOY=$SERVER_DIR/deploy
for program in nginx php-fpm8.2; do
    command -v "$program" >/dev/null 2>&1 || PATH=$PATH:/usr/sbin
    command -v "$program" >/dev/null 2>&1 || { echo "$0: $program is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

RUN=$(mktemp -d "${TMPDIR:-/tmp}/serve-nginx.XXXXXX")
LOGS=$RUN/logs
mkdir -p "$LOGS" "$RUN/temp"
USER_NAME=$(id -un)
GROUP_NAME=$(id -gn)
NGINX_PID=""
FPM_PID=""

stop() {
    for pid in $NGINX_PID $FPM_PID; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    for pid in $NGINX_PID $FPM_PID; do
        wait "$pid" 2>/dev/null || true
    done
    # Keep the logs, drop the rest (sockets, temporary bodies, generated configuration).
    find "$RUN" -mindepth 1 -maxdepth 1 ! -name logs -exec rm -rf {} + 2>/dev/null || true
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# sed replacement text: the characters special to it escaped.
escape() { printf '%s' "$1" | sed 's/[|&\\]/\\&/g'; }

. "$SERVER_DIR/../scripts/lib/free-port.sh"

# The pool as a studio installs it, with this run's socket and user.
sed -e "s|/run/php/updater.sock|$(escape "$RUN/php.sock")|" \
    -e "s|^user = .*|user = $USER_NAME|" -e "s|^group = .*|group = $GROUP_NAME|" \
    -e "s|^listen.owner = .*|listen.owner = $USER_NAME|" -e "s|^listen.group = .*|listen.group = $GROUP_NAME|" \
    "$DEPLOY/php-fpm-pool.conf" > "$RUN/pool.conf"
cat > "$RUN/php-fpm.conf" <<EOF
[global]
pid = $RUN/php-fpm.pid
error_log = $LOGS/php-fpm.log
daemonize = no
include = $RUN/pool.conf
EOF

LIMIT_LINE='limit_conn updater_per_address 32;'
grep -qxF "$LIMIT_LINE" "$DEPLOY/updater-release.conf" || {
    echo "$0: Server/deploy/updater-release.conf no longer matches this script" >&2
    exit 1
}
# The endpoint's cache (the name index it derives for a release published without one) is
# this run's own.
CACHE_LINE='    # fastcgi_param UPDATER_CACHE_DIR /var/cache/updater-endpoint;'
grep -qxF "$CACHE_LINE" "$DEPLOY/updater-release.conf" || {
    echo "$0: Server/deploy/updater-release.conf no longer matches this script" >&2
    exit 1
}
mkdir -m 700 "$RUN/cache"
sed -e "s|^$LIMIT_LINE\$|limit_conn updater_per_address ${SERVE_NGINX_CONNECTIONS:-32};|" \
    -e "s|^    # fastcgi_param UPDATER_CACHE_DIR .*|    fastcgi_param UPDATER_CACHE_DIR $(escape "$RUN/cache");|" \
    "$DEPLOY/updater-release.conf" > "$RUN/updater-release.conf"
if [ "${SERVE_NGINX_STATIC:-0}" = 1 ]; then
    # Without the endpoint's location, download.php is one more script nginx refuses.
    awk '/^location = \/download\.php \{/ { skip = 1 } !skip { print } skip && /^\}/ { skip = 0 }' \
        "$RUN/updater-release.conf" > "$RUN/static.conf"
    grep -q 'fastcgi_pass' "$RUN/static.conf" && { echo "$0: the endpoint's location was not removed" >&2; exit 1; }
    mv "$RUN/static.conf" "$RUN/updater-release.conf"
fi
# Relative includes resolve beside the configuration, as in /etc/nginx.
ln -s /etc/nginx/fastcgi_params "$RUN/fastcgi_params"

write_nginx_conf() {
    # The site as a studio installs it, with plain HTTP on 127.0.0.1 instead of TLS.
    sed -e "s|^\( *\)listen 443 ssl;.*|\1listen 127.0.0.1:$1;|" -e '/listen \[::\]:443 ssl;/d' -e '/^ *ssl_/d' \
        -e "s|server_name [^;]*;.*|server_name 127.0.0.1;|" \
        -e "s|unix:/run/php/updater.sock|unix:$(escape "$RUN/php.sock")|" \
        -e "s|\"/srv/updater/release\"|\"$(escape "$RELEASE")\"|" \
        -e "s|\"/srv/updater/server\"|\"$(escape "$SERVER_DIR")\"|" \
        -e "s|/etc/nginx/snippets/updater-release.conf|$(escape "$RUN/updater-release.conf")|" \
        "$DEPLOY/nginx-site.conf" > "$RUN/site.conf"
    if ! grep -qF "listen 127.0.0.1:$1;" "$RUN/site.conf" || ! grep -qF "unix:$RUN/php.sock;" "$RUN/site.conf" \
        || ! grep -qF "root \"$RELEASE\";" "$RUN/site.conf" \
        || grep -qE '^ *(ssl_|listen (\[::\]:)?443[ ;])|example\.com' "$RUN/site.conf"; then
        echo "$0: Server/deploy/nginx-site.conf no longer matches this script" >&2
        exit 1
    fi
    # A batch keeps up to 257 files open per connection (see updater-release.conf).
    files=$(ulimit -Hn)
    [ "$files" = unlimited ] && files=1048576
    cat > "$RUN/nginx.conf" <<EOF
user $USER_NAME $GROUP_NAME;
daemon off;
worker_processes auto;
worker_rlimit_nofile $files;
pid $RUN/nginx.pid;
error_log $LOGS/error.log;
events { worker_connections 4096; }
http {
    include /etc/nginx/mime.types;
    default_type application/octet-stream;
    access_log $LOGS/access.log;
    # What each answer cost on the wire, headers included (bench/patch.sh counts it).
    log_format wire '\$uri \$bytes_sent';
    access_log $LOGS/wire.log wire;
    client_body_temp_path $RUN/temp/body;
    fastcgi_temp_path $RUN/temp/fastcgi;
    proxy_temp_path $RUN/temp/proxy;
    uwsgi_temp_path $RUN/temp/uwsgi;
    scgi_temp_path $RUN/temp/scgi;
    include $RUN/site.conf;
}
EOF
}

accepts() { curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$1/" 2>/dev/null; }

if [ "$(id -u)" -eq 0 ]; then AS_ROOT=--allow-to-run-as-root; else AS_ROOT=""; fi
if [ "${SERVE_NGINX_STATIC:-0}" != 1 ]; then
    php-fpm8.2 --nodaemonize --fpm-config "$RUN/php-fpm.conf" $AS_ROOT < /dev/null > "$LOGS/php-fpm.out" 2>&1 &
    FPM_PID=$!
fi

# The port may be taken between drawing and binding it (nginx then gives up after a few
# tries and ends), and another server may answer on it meanwhile: a port counts as ours once
# our nginx logged the probe's request. Otherwise another port is drawn.
ours() { accepts "$1" && [ -s "$LOGS/access.log" ] && kill -0 "$NGINX_PID" 2>/dev/null; }
PORT=""
for attempt in 1 2 3 4 5; do
    if [ -n "${SERVE_NGINX_PORT:-}" ]; then
        [ "$attempt" -eq 1 ] || break
        candidate=$SERVE_NGINX_PORT
    else
        candidate=$(free_port) || break
    fi
    write_nginx_conf "$candidate"
    : >"$LOGS/access.log"
    nginx -p "$RUN" -c "$RUN/nginx.conf" -e "$LOGS/error.log" < /dev/null > "$LOGS/nginx.out" 2>&1 &
    NGINX_PID=$!
    tries=0
    while kill -0 "$NGINX_PID" 2>/dev/null && ! ours "$candidate" && [ $tries -lt 200 ]; do
        tries=$((tries + 1))
        sleep 0.05
    done
    if ours "$candidate"; then PORT=$candidate; break; fi
    kill -TERM "$NGINX_PID" 2>/dev/null || true
    wait "$NGINX_PID" 2>/dev/null || true
    NGINX_PID=""
done
if [ -z "$PORT" ]; then
    echo "$0: nginx did not start; see $LOGS" >&2
    exit 1
fi
tries=0
until [ -z "$FPM_PID" ] || [ -S "$RUN/php.sock" ]; do
    tries=$((tries + 1))
    if [ $tries -ge 200 ] || ! kill -0 "$FPM_PID" 2>/dev/null; then
        echo "$0: PHP-FPM did not start; see $LOGS" >&2
        exit 1
    fi
    sleep 0.05
done

echo "http://127.0.0.1:$PORT/"
echo "serve-nginx: serving $RELEASE; logs in $LOGS" >&2
# Serve until interrupted, until either server ends, or until the caller is gone (a test
# program that crashed or was killed: this script is then adopted by another process).
parent() { sed 's/.*) //' "/proc/$$/stat" | cut -d ' ' -f 2; }
CALLER=$(parent)
while kill -0 "$NGINX_PID" 2>/dev/null && { [ -z "$FPM_PID" ] || kill -0 "$FPM_PID" 2>/dev/null; } && [ "$(parent)" = "$CALLER" ]; do
    sleep 1 &
    wait $! || true
done
exit 1
