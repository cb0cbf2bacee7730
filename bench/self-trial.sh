#!/bin/sh
# A new updater that cannot start, with the trial's usual minute: for each way of failing
# (a crash at start, exit 3, a library missing from updater-lib/, a hang), how long until
# the previous updater runs again, and how many starts it takes; then twenty good
# self-updates on a busy machine and how many were put back. The test programs of a build
# tree run the cases; the target is at most 70 s and one start, and no good build put back.
#
#   bench/self-trial.sh     (BUILD=build folder, build-test by default)
set -eu
BUILD=${BUILD:-build-test}
TEST=$BUILD/tests/cli/SelfUpdateTrialTest
[ -x "$TEST" ] || { echo "build $TEST first" >&2; exit 1; }
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
SELF_TRIAL_TEST_SECONDS=60 "$TEST" --gtest_filter='Builds/BrokenNewUpdaterTest.*:GoodNewUpdaterTest.*' |
    grep -E '^(new updater|healthy self-updates)|FAILED|PASSED'
