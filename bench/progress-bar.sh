#!/bin/sh
# Repaint cost of the skinned progress bar, as repaints per 60 Hz frame (an optimised build).
set -eu
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-bench}
[ -f "$BUILD/CMakeCache.txt" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" --target progress-bar-bench >/dev/null
QT_QPA_PLATFORM=offscreen "$BUILD/bench/progress-bar-bench"
