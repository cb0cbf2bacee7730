#!/bin/sh
# A new updater that cannot start, with the trial's usual minute: for each way of failing
# (a crash at start, exit 3, a library missing from updater-lib/, a hang, and for the window
# a window whose list never comes), how long until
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
# The window's: a new build that exits at once, and one that shows a window and never asks
# for its list (on a virtual X server).
SELF_TRIAL_TEST_SECONDS=60 QT_QPA_PLATFORM=offscreen "$BUILD/tests/window/MainWndX11Test" --gtest_filter='Builds/BrokenNewWindowTest.*' |
    grep -E '^new window|FAILED|PASSED'
