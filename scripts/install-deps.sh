#!/bin/sh
# Installs the Debian packages the build, the tests, the demo and the benchmarks need.
# Only what is missing is installed; `apt-get update` runs once, and only when something is missing.
set -eu

PACKAGES="
build-essential cmake ninja-build pkg-config
libcurl4-openssl-dev libbz2-dev libssl-dev libpugixml-dev
googletest libgtest-dev
php-cli php8.2-bz2
qt6-base-dev libgl-dev libxcb1-dev libxcb-xfixes0-dev
fonts-dejavu-core python3-fonttools
bzip2 curl
xvfb xauth picom openbox x11-utils xdotool imagemagick dbus
hyperfine time
"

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
$SUDO apt-get update
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
