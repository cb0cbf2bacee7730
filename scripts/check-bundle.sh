#!/bin/sh
# Proves the portable bundle on clean systems: a minimal Debian 12 and Debian 13 root
# (debootstrap --variant=minbase from the package registry) plus exactly the system set of
# packages a player's desktop is assumed to have. In each root the bundle installs a sample
# release end to end, with updater-cli and with the window on a virtual X server; every
# library the programs load must come from the bundle or from that system set. The release
# is made with publish from the studio archive inside the Debian 13 root. updater-cli also
# installs it over https from a server whose test authority sits only where Fedora keeps
# the system's bundle, and refuses a server that authority did not sign.
#
#   scripts/check-bundle.sh            build the bundle (scripts/bundle.sh) and check it
#   scripts/check-bundle.sh --roots    only make the roots (cached; run ahead by scripts/test.sh)
#
# ROOTS: where the roots are kept between runs (default /var/cache/tervala-check-bundle);
# BUNDLE_BUILD and VERSION are passed on to scripts/bundle.sh.
# Screenshots of the window go to dist/check-bundle-<release>.png. Needs root (debootstrap,
# chroot, mounting /proc).
set -eu
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
    exec sudo ROOTS="${ROOTS:-}" BUNDLE_BUILD="${BUNDLE_BUILD:-}" VERSION="${VERSION:-}" "$0" "$@"
fi

ROOTS=${ROOTS:-/var/cache/tervala-check-bundle}
SUITES="trixie bookworm"

# The system set, as Debian packages: what cmake/Bundle.cmake leaves to the player's system,
# with what they depend on. The GL dispatch libraries come without a driver: the updater
# makes no GL context, so no driver is ever loaded, and Mesa (with LLVM about half of each
# root) would only make the roots slower to build.
BASE_PACKAGES="libc6 libstdc++6 libgcc-s1 libx11-6 libx11-xcb1 libxcb1 libfontconfig1 libfreetype6 zlib1g"
GL_PACKAGES="libglvnd0 libgl1 libglx0 libegl1 libopengl0"
SYSTEM_PACKAGES="$BASE_PACKAGES $GL_PACKAGES"

# A root is never removed while anything is mounted inside it: with a bound /dev that
# would delete the machine's device nodes. Only /proc is ever mounted into a root.
unmount_under() {
    for mount_point in $(awk -v root="$1/" 'index($2, root) == 1 { print $2 }' /proc/self/mounts | sort -r); do
        umount "$mount_point" 2>/dev/null || umount -l "$mount_point"
    done
    if awk -v root="$1/" 'index($2, root) == 1 { found = 1 } END { exit !found }' /proc/self/mounts; then
        echo "check-bundle: something is still mounted under $1" >&2
        exit 1
    fi
}
remove_tree() {
    [ -e "$1" ] || return 0
    unmount_under "$1"
    rm -rf --one-file-system "$1"
}

mirror() { # the Debian mirror apt already uses on this machine
    for sources in /etc/apt/sources.list.d/*.sources; do
        [ -f "$sources" ] && awk '/^URIs:/ && $2 ~ /\/debian\/?$/ { print $2; exit }' "$sources"
    done | head -n 1 | grep . ||
        awk '$1 == "deb" && $2 ~ /\/debian\/?$/ { print $2; exit }' /etc/apt/sources.list
}

make_root() { # suite: made once, kept while the system set is unchanged
    root=$ROOTS/$1
    stamp="minbase $SYSTEM_PACKAGES"
    if [ -f "$root/.check-bundle" ] && [ "$(cat "$root/.check-bundle")" = "$stamp" ]; then
        return 0
    fi
    remove_tree "$root"
    remove_tree "$root.new"
    echo "check-bundle: making the $1 root (debootstrap --variant=minbase)"
    if ! debootstrap --variant=minbase --include="$(echo "$BASE_PACKAGES" | tr ' ' ',')" \
        "$1" "$root.new" "$(mirror)" >"$ROOTS/$1.log" 2>&1 ||
        ! chroot "$root.new" /bin/sh -c "cd /tmp && apt-get download $GL_PACKAGES &&
            dpkg --force-depends -i ./*.deb && rm ./*.deb" >>"$ROOTS/$1.log" 2>&1; then
        tail -n 20 "$ROOTS/$1.log" >&2
        remove_tree "$root.new"
        return 1
    fi
    echo "$stamp" >"$root.new/.check-bundle"
    mv "$root.new" "$root"
}

make_roots() {
    mkdir -p "$ROOTS"
    # Both at once: the time goes into downloading.
    pids=""
    for suite in $SUITES; do
        make_root "$suite" &
        pids="$pids $!"
    done
    status=0
    for pid in $pids; do wait "$pid" || status=1; done
    return $status
}

scripts/install-deps.sh >/dev/null
make_roots
[ "${1:-}" = "--roots" ] && exit 0

VERSION=${VERSION:-$(git describe --tags --always --dirty 2>/dev/null || echo 0)}
export VERSION
scripts/bundle.sh
PLAYER=dist/tervala-updater-$VERSION-linux-x86_64.tar.gz
STUDIO=dist/tervala-updater-studio-$VERSION-linux-x86_64.tar.gz

. scripts/lib/reference-server.sh

WORK=$(mktemp -d /tmp/check-bundle.XXXXXX)
PIDS=""
cleanup() {
    for pid in $PIDS; do kill "$pid" 2>/dev/null || true; done
    stop_reference_server
    for suite in $SUITES; do
        unmount_under "$ROOTS/$suite"
        rm -rf --one-file-system "$ROOTS/$suite/opt/check" "$ROOTS/$suite/etc/pki"
        bundle=$ROOTS/$suite/etc/ssl/certs/ca-certificates.crt
        if [ -e "$bundle.check-bundle" ]; then mv "$bundle.check-bundle" "$bundle"; fi
    done
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM
start() { # runs a program on this machine in the background; ended by the clean-up
    "$@" >>"$WORK/background.log" 2>&1 &
    PIDS="$! $PIDS"
}
fail() {
    echo "check-bundle: $*" >&2
    exit 1
}

# Runs a command inside a root, in the given folder, with a clean environment plus the
# given VAR=value words: in_root ROOT FOLDER [VAR=value...] COMMAND [ARG...]
in_root() {
    in_root_dir=$1
    in_root_folder=$2
    shift 2
    chroot "$in_root_dir" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/home/player LANG=C.UTF-8 \
        /bin/sh -c 'cd "$0" && exec env "$@"' "$in_root_folder" "$@"
}

# The libraries a program loaded, from its LD_DEBUG=libs output (and the window's memory
# map, read from outside the root: its paths start with the root's): the last file tried
# for each search, and every object whose initialisers ran.
loaded_libraries() { # root files...
    root=$1
    shift
    awk -v root="$root" '
        /find library=/ { if (last != "") print last; last = "" }
        /trying file=/ { line = $0; sub(/.*trying file=/, "", line); last = line }
        /calling init: / { line = $0; sub(/.*calling init: /, "", line); print line }
        /^[0-9a-f]+-[0-9a-f]+ / && $6 ~ /\.so/ {
            path = $6
            if (index(path, root "/") == 1) path = substr(path, length(root) + 1)
            print path
        }
        END { if (last != "") print last }' "$@" |
        sort -u | while read -r path; do
            if [ -f "$root$path" ]; then echo "$path"; fi
        done
}

# Fails when a loaded library comes neither from the bundle (updater-lib/ beside the
# program) nor from a package of the system set or what that set depends on.
check_libraries() { # root what files...
    root=$1
    what=$2
    shift 2
    loaded_libraries "$root" "$@" >"$WORK/loaded"
    grep -q . "$WORK/loaded" || fail "$what: no library loads were recorded"
    grep '^/opt/check/[^/]*/updater-lib/' "$WORK/loaded" >"$WORK/bundled" || true
    grep -v '^/opt/check/[^/]*/updater-lib/' "$WORK/loaded" >"$WORK/system" || true
    chroot "$root" apt-cache depends --recurse --installed --no-recommends --no-suggests \
        --no-conflicts --no-breaks --no-replaces --no-enhances $SYSTEM_PACKAGES |
        grep -v '^[ <]' | sort -u >"$WORK/allowed"
    # Each file's owner, under its own name or the one its links resolve to, with and
    # without the /usr prefix (packages name either since /usr was merged). A library is
    # known by its resolved name.
    while read -r path; do
        real=$(chroot "$root" readlink -f "$path")
        for name in "$path" "$real" "/usr${real#/usr}" "${real#/usr}"; do echo "$real $name"; done
    done <"$WORK/system" >"$WORK/names"
    # shellcheck disable=SC2046
    chroot "$root" dpkg-query -S $(cut -d' ' -f2 "$WORK/names" | sort -u) >"$WORK/owners" 2>/dev/null || true
    awk -v what="$what" -v bundled="$(wc -l <"$WORK/bundled")" '
        FILENAME == ARGV[1] { allowed[$1] = 1; next }
        FILENAME == ARGV[2] { i = index($0, ": "); owner[substr($0, i + 2)] = substr($0, 1, i - 1); next }
        {
            seen[$1] = 1
            if (!($2 in owner)) next
            n = split(owner[$2], packages, ", ")
            for (k = 1; k <= n; k++) {
                sub(/:.*/, "", packages[k])
                found[$1] = packages[k]
                if (packages[k] in allowed) good[$1] = 1
            }
        }
        END {
            system_count = 0
            for (lib in seen) {
                if (lib in good) { system_count++; continue }
                printf "check-bundle: %s loaded %s, which is neither bundled nor from the system set (%s)\n",
                    what, lib, (lib in found) ? "package " found[lib] : "no package" > "/dev/stderr"
                bad = 1
            }
            if (bad) exit 1
            printf "    %s: %d libraries from the bundle, %d from the system set:\n       ", what, bundled, system_count
            for (lib in good) { sub(/.*\//, "", lib); printf " %s", lib }
            printf "\n"
        }' "$WORK/allowed" "$WORK/owners" "$WORK/names" || exit 1
}

# The same files as the sample game, byte for byte (the optional ones only when asked:
# the start-up run fetches the critical files).
check_installed() { # folder what [with-optional]
    (cd "$WORK/game" && if [ -n "${3:-}" ]; then find . -type f; else find . -type f ! -path './optional/*'; fi) |
        while read -r file; do
            cmp -s "$WORK/game/$file" "$1/$file" || fail "$2: $file was not installed"
        done
}

# The sample game.
mkdir -p "$WORK/game/data/maps" "$WORK/game/optional"
printf '#!/bin/sh\necho "The game runs."\n' >"$WORK/game/game"
for level in 1 2 3; do seq 1 30000 | sed "s/^/level $level tile /" >"$WORK/game/data/maps/level$level.map"; done
head -c 12582912 /dev/urandom >"$WORK/game/data/world.pak" # a large file: a request of its own
head -c 300000 /dev/urandom >"$WORK/game/optional/theme.ogg"

# https: nginx in front of the reference server, once with a certificate a test authority
# signed and once with one it did not (a self-signed one for the same address).
start_tls_fronts() {
    tls=$WORK/tls
    mkdir -p "$tls/logs"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tervala check-bundle CA" \
        -keyout "$tls/ca.key" -out "$tls/ca.pem" 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1\n' >"$tls/san"
    openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial -days 2 \
        -extfile "$tls/san" -out "$tls/server.pem" 2>/dev/null
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1" \
        -keyout "$tls/rogue.key" -out "$tls/rogue.pem" 2>/dev/null
    HTTPS_PORT=$(free_port) && ROGUE_PORT=$(free_port) || fail "no free port for https"
    cat >"$tls/nginx.conf" <<EOF
worker_processes 1;
pid $tls/nginx.pid;
error_log $tls/logs/error.log;
events { worker_connections 64; }
http {
    access_log off;
    client_body_temp_path $tls/logs; proxy_temp_path $tls/logs; fastcgi_temp_path $tls/logs;
    uwsgi_temp_path $tls/logs; scgi_temp_path $tls/logs;
    server {
        listen 127.0.0.1:$HTTPS_PORT ssl;
        ssl_certificate $tls/server.pem; ssl_certificate_key $tls/server.key;
        location / { proxy_pass $URL; proxy_buffering off; }
    }
    server {
        listen 127.0.0.1:$ROGUE_PORT ssl;
        ssl_certificate $tls/rogue.pem; ssl_certificate_key $tls/rogue.key;
        location / { proxy_pass $URL; proxy_buffering off; }
    }
}
EOF
    start nginx -c "$tls/nginx.conf" -g "daemon off;"
    HTTPS_URL="https://127.0.0.1:$HTTPS_PORT/"
    ROGUE_URL="https://127.0.0.1:$ROGUE_PORT/"
    tries=0
    until curl -s -o /dev/null --cacert "$tls/ca.pem" "${HTTPS_URL}files.xml"; do
        tries=$((tries + 1))
        [ $tries -lt 100 ] || { cat "$tls/logs/error.log" >&2; fail "nginx did not serve https"; }
        sleep 0.1
    done
}

# updater-cli over https in a root whose only authorities are the test's, at a path of
# Fedora's; Debian's bundle, should the root have one, is moved aside meanwhile.
check_https() { # root suite
    root=$1
    debian_bundle=$root/etc/ssl/certs/ca-certificates.crt
    [ ! -e "$debian_bundle" ] || mv "$debian_bundle" "$debian_bundle.check-bundle"
    mkdir -p "$root/etc/pki/tls/certs"
    cp "$WORK/tls/ca.pem" "$root/etc/pki/tls/certs/ca-bundle.crt"
    cp -al "$root/opt/check/player" "$root/opt/check/https"
    in_root "$root" /opt/check studio/packwright https/updater-cli --server "$HTTPS_URL" --game game --skip-shortcut >/dev/null
    in_root "$root" /opt/check/https ./updater-cli >"$WORK/https.log" 2>&1 ||
        { cat "$WORK/https.log" >&2; fail "$2: updater-cli failed over https"; }
    check_installed "$root/opt/check/https" "$2: updater-cli over https"
    in_root "$root" /opt/check studio/packwright https/updater-cli --server "$ROGUE_URL" --game game --skip-shortcut >/dev/null
    if in_root "$root" /opt/check/https ./updater-cli --full >"$WORK/rogue.log" 2>&1; then
        cat "$WORK/rogue.log" >&2
        fail "$2: updater-cli took a server whose certificate the authority did not sign"
    fi
    grep -qi "certificate" "$WORK/rogue.log" || { cat "$WORK/rogue.log" >&2; fail "$2: the refusal names no certificate"; }
    rm -rf "$root/etc/pki"
    [ ! -e "$debian_bundle.check-bundle" ] || mv "$debian_bundle.check-bundle" "$debian_bundle"
    echo "    https: installed with the authority at /etc/pki/tls/certs/ca-bundle.crt; a foreign certificate refused"
}

# The virtual X server and the compositing manager run on this machine; programs in the
# roots reach the server through X's abstract socket.
. scripts/lib/virtual-display.sh
start_virtual_display 1024x700 "$WORK/background.log" || exit 1
PIDS="$XVFB_PID $PIDS"
start picom --backend xrender

check_suite() { # suite [hostile]
    suite=$1
    root=$ROOTS/$suite
    check=$root/opt/check
    echo "== $suite"
    remove_tree "$check"
    mkdir -p "$check/player" "$check/studio" "$root/home/player/Desktop"
    tar -xzf "$PLAYER" -C "$check/player" --strip-components=1
    tar -xzf "$STUDIO" -C "$check/studio" --strip-components=1
    mount -t proc proc "$root/proc"

    if [ ! -d "$WORK/release" ]; then
        cp -r "$WORK/game" "$check/game"
        in_root "$root" /opt/check LD_DEBUG=libs LD_DEBUG_OUTPUT=/opt/check/ld-publish \
            studio/publish game release --other 'optional/*' >/dev/null || fail "$suite: publish failed"
        check_libraries "$root" publish "$check"/ld-publish.*
        cp -r "$check/release" "$WORK/release"
        start_reference_server "$WORK/release" "$WORK/background.log" # sets URL
        start_tls_fronts
    fi

    # updater-cli: an installation from nothing, then the optional files.
    cp -al "$check/player" "$check/cli"
    in_root "$root" /opt/check studio/packwright cli/updater-cli --server "$URL" --game game --skip-shortcut >/dev/null
    in_root "$root" /opt/check/cli LD_DEBUG=libs LD_DEBUG_OUTPUT=/opt/check/ld-cli ./updater-cli >"$WORK/cli.log" 2>&1 ||
        { cat "$WORK/cli.log" >&2; fail "$suite: updater-cli failed"; }
    in_root "$root" /opt/check/cli ./updater-cli --soft >>"$WORK/cli.log" 2>&1 ||
        { cat "$WORK/cli.log" >&2; fail "$suite: updater-cli --soft failed"; }
    check_installed "$check/cli" "$suite: updater-cli" with-optional
    check_libraries "$root" updater-cli "$check"/ld-cli.*
    check_https "$root" "$suite"

    # The window, through its start-up run; the run has ended when data.dat is written.
    cp -al "$check/player" "$check/window"
    in_root "$root" /opt/check studio/packwright window/updater --server "$URL" --game game --shortcut "Tervala" >/dev/null
    session=""
    if [ "${2:-}" = hostile ]; then
        # A desktop session pointing Qt at a foreign plugin folder, platform, theme and
        # style: the updater must ignore them all.
        mkdir -p "$check/foreign/platforms"
        cp /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqoffscreen.so "$check/foreign/platforms/"
        session="QT_PLUGIN_PATH=/opt/check/foreign QT_QPA_PLATFORM=offscreen QT_QPA_PLATFORMTHEME=gtk3 QT_STYLE_OVERRIDE=kvantum"
        echo "    the window runs with $session"
    fi
    # shellcheck disable=SC2086
    (exec chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/home/player LANG=C.UTF-8 DISPLAY="$DISPLAY" \
        LD_DEBUG=libs LD_DEBUG_OUTPUT=/opt/check/ld-window $session \
        /bin/sh -c 'cd /opt/check/window && exec ./updater') >"$WORK/window.log" 2>&1 &
    window=$!
    PIDS="$window $PIDS"
    tries=0
    until [ -f "$check/window/data.dat" ]; do
        tries=$((tries + 1))
        kill -0 "$window" 2>/dev/null || { cat "$WORK/window.log" >&2; fail "$suite: the window ended early"; }
        [ $tries -lt 1200 ] || { cat "$WORK/window.log" >&2; fail "$suite: the window did not finish"; }
        sleep 0.1
    done
    sleep 1.5
    kill -0 "$window" 2>/dev/null || { cat "$WORK/window.log" >&2; fail "$suite: the window ended"; }
    cp "/proc/$window/maps" "$WORK/maps-window"
    import -window root "dist/check-bundle-$suite.png"
    kill "$window"
    wait "$window" 2>/dev/null || true
    check_installed "$check/window" "$suite: the window"
    [ -f "$root/home/player/Desktop/Tervala.desktop" ] || fail "$suite: the window wrote no desktop entry"
    check_libraries "$root" updater "$WORK/maps-window" "$check"/ld-window.*
    echo "    screenshot: dist/check-bundle-$suite.png"

    unmount_under "$root"
    remove_tree "$check"
    rm -rf --one-file-system "$root/home/player"
}

started=$(date +%s)
check_suite trixie
check_suite bookworm hostile
echo "check-bundle: the bundle runs on Debian 13 and Debian 12 ($(($(date +%s) - started)) s)"
