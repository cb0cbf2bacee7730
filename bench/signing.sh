#!/bin/sh
# What signed releases cost a player: a fresh install of the install benchmark's game
# (about 300 MB), published signed, by updater-cli trusting no key (it reads the list as
# any other) against updater-cli trusting the key (it verifies the list's signature and
# each file's SHA-256 before committing it), alternating. Prints the ratios of the medians
# of processor time and of wall time.
#
#   bench/signing.sh          (BUILD=build folder, DATA=folder for the generated files, RUNS=5)
set -eu
. "$(dirname "$0")/engine-common.sh"
cmake --build "$BUILD" --target packwright >/dev/null
PACKWRIGHT=$(pwd)/$BUILD/Tools/packwright/packwright

release many 300
SIGNING=$DATA/signing
WORK=$SIGNING/work
# The trusting updater keeps its rollback floor in the state folder: this one, not the user's.
XDG_STATE_HOME=$SIGNING/state
export XDG_STATE_HOME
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
# The two installs alternate, so that load from elsewhere on the machine falls on both.
/usr/bin/python3 - "$SIGNING" "$URL" "${RUNS:-5}" <<'PY'
import os, shutil, statistics, subprocess, sys, time
signing, url, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
work = os.path.join(signing, "work")
programs = {"no key": "updater-cli-plain", "trusted key": "updater-cli-trusting"}
wall = {name: [] for name in programs}
cpu = {name: [] for name in programs}
for _ in range(runs):
    for name, program in programs.items():
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        shutil.copy(os.path.join(signing, program), os.path.join(work, "updater-cli"))
        start = time.monotonic()
        child = subprocess.Popen(["./updater-cli", "--server", url, "--game", "game"], cwd=work, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        wall[name].append(time.monotonic() - start)
        cpu[name].append(usage.ru_utime + usage.ru_stime)
        if status != 0:
            sys.exit(f"{name}: updater-cli failed ({status})")
for label, values in (("wall", wall), ("cpu", cpu)):
    for name in programs:
        print(f"{label} {name}: " + " ".join(f"{v:.2f}" for v in values[name]) + " s")
# Processor time is what the checks add; wall time on a shared machine mostly shows the load.
for label, values in (("processor time", cpu), ("wall time", wall)):
    k, n = statistics.median(values["trusted key"]), statistics.median(values["no key"])
    print(f"{label}: trusting the key took {k / n:.3f}x that of no key (medians of {runs}: {k:.2f} s against {n:.2f} s)")
PY
diff -r "$GAME" "$SIGNING/work" | grep -v '^Only in .*work: \(updater-cli\|data.dat\|.updater.lock\)$' && { echo "the trusting install differs" >&2; exit 1; }
echo "the trusting install checked"
