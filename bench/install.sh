#!/bin/sh
# Fresh install speed: updater-cli installing a release of about 300 MB (three files over
# 10 MiB, 3 000 small ones) from the reference endpoint, against fetching every object with
# curl and decoding it with bunzip2, one after another. Prints the ratio and the number of
# requests each made.
#
#   bench/install.sh          (BUILD=build folder, DATA=folder for the generated files)
set -eu
. "$(dirname "$0")/engine-common.sh"

GAME=$DATA/install/game
RELEASE=$DATA/install/release
WORK=$DATA/install/work
if [ ! -f "$RELEASE/files.xml" ]; then
    echo "Generating and publishing the release in $RELEASE ..."
    rm -rf "$DATA/install"
    make_install_game "$GAME"
    "$PUBLISH" "$GAME" "$RELEASE" >/dev/null
fi
start_server "$RELEASE" "$DATA/install/server.log"

# The pipeline: one GET and one bunzip2 per object, in the manifest's order.
cat >"$DATA/install/pipeline.sh" <<PIPE
#!/bin/sh
set -eu
cd "$WORK/pipeline"
sed -n 's/.*path="\\([^"]*\\)".*/\\1/p' "$RELEASE/files.xml" | tr '\\\\' '/' | while read -r p; do
    mkdir -p "\$(dirname "\$p")"
    curl -sf "${URL}\$p.bz2" | bunzip2 >"\$p"
done
PIPE
chmod +x "$DATA/install/pipeline.sh"

echo "Release: $(find "$GAME" -type f | wc -l) files, $(megabytes "$GAME") MB ($(megabytes "$RELEASE") MB compressed); $(nproc) processors"
hyperfine --runs 3 --export-json "$DATA/install/result.json" \
    --prepare "rm -rf '$WORK' && mkdir -p '$WORK/cli' '$WORK/pipeline' && cp '$CLI' '$WORK/cli/updater-cli'" \
    -n updater-cli "cd '$WORK/cli' && ./updater-cli --server $URL --game game >/dev/null" \
    -n "curl + bunzip2" "$DATA/install/pipeline.sh"
diff -r "$GAME" "$WORK/pipeline" >/dev/null && echo "pipeline result checked"

# One more install of each, counting the requests the server saw.
rm -rf "$WORK" && mkdir -p "$WORK/cli" "$WORK/pipeline" && cp "$CLI" "$WORK/cli/updater-cli"
: >"$DATA/install/server.log"
(cd "$WORK/cli" && ./updater-cli --server "$URL" --game game >/dev/null)
CLI_REQUESTS=$(requests_since "$DATA/install/server.log")
diff -r "$GAME" "$WORK/cli" | grep -v '^Only in .*cli: \(updater-cli\|data.dat\)$' && { echo "updater-cli result differs" >&2; exit 1; }
: >"$DATA/install/server.log"
"$DATA/install/pipeline.sh"
PIPE_REQUESTS=$(requests_since "$DATA/install/server.log")

/usr/bin/python3 - "$DATA/install/result.json" "$CLI_REQUESTS" "$PIPE_REQUESTS" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"updater-cli took {r['updater-cli'] / r['curl + bunzip2']:.2f}x the time of curl + bunzip2 "
      f"(target: at most 1.1x); requests: updater-cli {sys.argv[2]}, curl + bunzip2 {sys.argv[3]}")
PY
