#!/bin/sh
# What signed releases cost a player: a fresh install of the install benchmark's game
# (about 300 MB), published signed, by updater-cli trusting no key (it reads the list as
# any other) against updater-cli trusting the key (it verifies the list's signature and
# each file's SHA-256 before committing it). Prints the ratio.
#
#   bench/signing.sh          (BUILD=build folder, DATA=folder for the generated files)
set -eu
. "$(dirname "$0")/engine-common.sh"
cmake --build "$BUILD" --target packwright >/dev/null
PACKWRIGHT=$(pwd)/$BUILD/Tools/packwright/packwright

GAME=$DATA/install/game
SIGNING=$DATA/signing
WORK=$SIGNING/work
if [ ! -f "$GAME/game" ]; then
    echo "Generating the game in $GAME ..."
    rm -rf "$DATA/install"
    make_install_game "$GAME"
fi
if [ ! -f "$SIGNING/release/files.xml" ]; then
    echo "Publishing it signed in $SIGNING/release ..."
    rm -rf "$SIGNING"
    "$PUBLISH" --keygen "$SIGNING/keys" >/dev/null
    "$PUBLISH" "$GAME" "$SIGNING/release" --sign "$SIGNING/keys/release-key.pem" --expires 3650 >/dev/null
fi
cp "$CLI" "$SIGNING/updater-cli-plain"
cp "$CLI" "$SIGNING/updater-cli-trusting"
"$PACKWRIGHT" "$SIGNING/updater-cli-trusting" --trust "$SIGNING/keys/release-key.pub"
start_server "$SIGNING/release" "$SIGNING/server.log"
URL=http://127.0.0.1:$PORT/

echo "Release: $(find "$GAME" -type f | wc -l) files, $(megabytes "$GAME") MB; $(nproc) processors"
hyperfine --runs 5 --export-json "$SIGNING/result.json" \
    --prepare "rm -rf '$WORK' && mkdir -p '$WORK/plain' '$WORK/trusting' && cp '$SIGNING/updater-cli-plain' '$WORK/plain/updater-cli' && cp '$SIGNING/updater-cli-trusting' '$WORK/trusting/updater-cli'" \
    -n "no key" "cd '$WORK/plain' && ./updater-cli --server $URL --game game >/dev/null" \
    -n "trusted key" "cd '$WORK/trusting' && ./updater-cli --server $URL --game game >/dev/null"
diff -r "$GAME" "$WORK/trusting" | grep -v '^Only in .*trusting: \(updater-cli\|data.dat\)$' && { echo "the trusting install differs" >&2; exit 1; }

/usr/bin/python3 - "$SIGNING/result.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
k, n = r["trusted key"], r["no key"]
print(f"trusting the key took {k['mean'] / n['mean']:.3f}x the time of no key "
      f"({k['mean']:.2f} s ± {k['stddev']:.2f} against {n['mean']:.2f} s ± {n['stddev']:.2f})")
PY
