#!/bin/sh
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test; builds the engine, updater-cli and the
# tools once more without Qt and with ThreadSanitizer (which proves that nothing below the
# window needs Qt) and runs the engine's and the platform's tests there; and checks the
# portable bundle on clean Debian 12 and 13 roots (scripts/check-bundle.sh).
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
BUILD=${BUILD:-build-test}
TSAN_BUILD=${TSAN_BUILD:-build-tsan}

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

# Without Qt, under ThreadSanitizer: the build proves that nothing below the window needs
# Qt; the tests that run are where the run's threads are, the engine's (the transfers, the
# check, the run) and the platform's, each end-to-end case on one server. updater-cli's,
# the tools' and the fuzz replays run under AddressSanitizer above: the same threads, in
# the same engine, as the engine's tests start them.
TSAN_TESTS='^(engine|platform)$'
TSAN_SKIP='/Nginx(Fpm|Static)( |$)'
cmake -S . -B "$TSAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DUPDATER_GUI=OFF -DUPDATER_TSAN=ON
cmake --build "$TSAN_BUILD" -j "$(nproc)"
(
    export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
    # GCC 12's ThreadSanitizer cannot map its shadow memory with the address layout that newer
    # kernels randomise most; its programs run with that randomisation off.
    RUN_TSAN=""
    if ! "$TSAN_BUILD/tests/platform/ThreadTest" --gtest_list_tests >/dev/null 2>&1; then RUN_TSAN="setarch $(uname -m) -R"; fi
    $RUN_TSAN ctest --test-dir "$TSAN_BUILD" --output-on-failure -j "$(nproc)" --timeout 600 -L "$TSAN_TESTS" -E "$TSAN_SKIP"
)

wait "$ROOTS" || { cat "$ROOTS_LOG" >&2; exit 1; }
scripts/check-bundle.sh
