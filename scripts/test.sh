#!/bin/sh
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs every test, and checks the portable bundle on clean
# Debian 12 and 13 roots (scripts/check-bundle.sh).
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
BUILD=${BUILD:-build-test}

# The bundle check's clean roots are mostly downloading: they are made (or found in their
# cache) while the tests build and run.
ROOTS_LOG=$(mktemp /tmp/check-bundle-roots.XXXXXX)
scripts/check-bundle.sh --roots >"$ROOTS_LOG" 2>&1 &
ROOTS=$!
trap 'wait $ROOTS 2>/dev/null || true; rm -f "$ROOTS_LOG"' EXIT INT TERM

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DUPDATER_SANITIZE=ON
cmake --build "$BUILD" -j "$(nproc)"
(
    export QT_QPA_PLATFORM=offscreen
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)" --timeout 600
)

wait "$ROOTS" || { cat "$ROOTS_LOG" >&2; exit 1; }
scripts/check-bundle.sh
