#!/bin/sh
# Makes the portable archives a studio ships, under dist/:
#   tervala-updater-<version>-linux-x86_64.tar.gz          updater, updater-cli
#   tervala-updater-studio-<version>-linux-x86_64.tar.gz   packwright, pngpack, publish, Server/
# each with the shared libraries its programs need beside them in updater-lib/ (see
# cmake/Bundle.cmake for which libraries are left to the player's system), and prints
# their sizes and the libraries the updater needs.
#
#   scripts/bundle.sh          (BUNDLE_BUILD=build folder, VERSION=version in the names)
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh >/dev/null

BUILD=${BUNDLE_BUILD:-build-bundle}
VERSION=${VERSION:-$(git describe --tags --always --dirty 2>/dev/null || echo 0)}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DUPDATER_BUNDLE=ON -DUPDATER_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target updater updater-cli packwright pngpack publish

STAGE=$(mktemp -d /tmp/updater-bundle.XXXXXX)
trap 'rm -rf "$STAGE"' EXIT INT TERM
mkdir -p dist

megabytes() { awk -v bytes="$1" 'BEGIN { printf "%.1f MB", bytes / 1000000 }'; }

pack() { # component archive-name
    cmake --install "$BUILD" --prefix "$STAGE/$2" --component "$1" >"$STAGE/$1.log"
    tar -C "$STAGE" --owner=0 --group=0 --numeric-owner --sort=name -cf - "$2" | gzip -9n >"dist/$2.tar.gz"
    echo "dist/$2.tar.gz: $(megabytes "$(stat -c %s "dist/$2.tar.gz")") packed," \
        "$(megabytes "$(du -sb "$STAGE/$2" | cut -f1)") unpacked"
}

PLAYER=tervala-updater-$VERSION-linux-x86_64
pack player "$PLAYER"
pack studio "tervala-updater-studio-$VERSION-linux-x86_64"

# A release that needs a library under a new name must ship it before the updater that
# needs it (see the README): this is the list to compare between releases.
echo "The updater needs (updater-lib/ of $PLAYER):"
(cd "$STAGE/$PLAYER/updater-lib" && find . -type f | sed 's|^\./|    |' | sort)
