#!/bin/sh
# Installs the Debian packages the build, the tests, the demo, the benchmarks and the bundle
# check need.
# Only what is missing is installed; `apt-get update` runs once, and only when something is missing.
#   scripts/install-deps.sh          the build, the tests, the demo and the benchmarks
#   scripts/install-deps.sh --fuzz   also clang and libFuzzer, for -DUPDATER_FUZZ=ON
# dunst, a notification daemon that registers a D-Bus service, is there as on a player's or
# a developer's desktop: the tests' private buses must not start it.
set -eu

PACKAGES="
build-essential cmake ninja-build pkg-config
libcurl4-openssl-dev libbz2-dev libssl-dev libpugixml-dev libzstd-dev
googletest libgtest-dev
php-cli php8.2-bz2 php8.2-xml
nginx php8.2-fpm wrk
qt6-base-dev libgl-dev libxcb1-dev libxcb-xfixes0-dev libdbus-1-dev
fonts-dejavu-core python3-fonttools
bzip2 curl
xvfb xauth picom openbox x11-utils xdotool imagemagick dbus
at-spi2-core python3-pyatspi python3-dbusmock
dunst
hyperfine time aria2 lbzip2 rsync
debootstrap
awscli
"
if [ "${1:-}" = "--fuzz" ]; then
    PACKAGES="$PACKAGES clang libclang-rt-dev"
fi

# The storage tests' S3-compatible server is no Debian package: it comes with the machine
# image's Python (pip's moto[server]). Say what is missing; those tests skip without it.
if ! command -v moto_server >/dev/null 2>&1; then
    echo "install-deps: moto_server is missing: the object-storage tests (PublishStorageTest, the" >&2
    echo "  storage end-to-end tests) skip without it. Install it with: python3 -m pip install 'moto[server]>=5'" >&2
fi

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    echo "install-deps: everything is installed"
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
echo "install-deps: installing$missing"
# Debian starts a service as soon as its package is installed (nginx, PHP-FPM). The tests
# and scripts start their own instances on free ports, so installing must leave nothing
# running: a policy-rc.d that exits 101 forbids every start while apt-get runs. An existing
# policy (a container's) is left as it is.
POLICY=/usr/sbin/policy-rc.d
if [ ! -e "$POLICY" ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$POLICY" >/dev/null
    $SUDO chmod 755 "$POLICY"
    trap '$SUDO rm -f "$POLICY"' EXIT
fi
$SUDO apt-get update
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
