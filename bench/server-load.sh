#!/bin/sh
# Load on the deployment of Server/deploy/ (nginx + PHP-FPM, started by
# scripts/serve-nginx.sh): 200 clients fetch the same objects once as batches through
# download.php and once as plain GETs served statically, from the same server, one phase
# after the other. For each: requests/s, MB/s, p50/p99 latency, the server's peak memory
# (PSS of nginx and PHP-FPM together) and its CPU seconds per GB sent (from /proc).
# Bounded: two phases of DURATION seconds each; traffic goes to 127.0.0.1 only.
#
#   bench/server-load.sh     (CONNECTIONS=200 DURATION=20 BATCH_NAMES=64 BUILD=... DATA=...)
set -eu
. "$(dirname "$0")/engine-common.sh"
CONNECTIONS=${CONNECTIONS:-200}
DURATION=${DURATION:-20}
BATCH_NAMES=${BATCH_NAMES:-64}
WORK=$DATA/server-load
command -v wrk >/dev/null || { echo "wrk is missing (scripts/install-deps.sh)" >&2; exit 1; }

# A release of 320 objects of about 100 kB (noise, so an object is as large as its file).
if [ ! -f "$WORK/release/files.xml" ]; then
    echo "Generating and publishing the release ..."
    rm -rf "$WORK"
    mkdir -p "$WORK/game/data"
    i=0
    while [ $i -lt 320 ]; do
        head -c 100000 /dev/urandom >"$WORK/game/data/part$i.bin"
        i=$((i + 1))
    done
    "$PUBLISH" "$WORK/game" "$WORK/release" >/dev/null
fi

# The wrk scripts: the objects' paths as the updater requests them, and batch bodies of
# BATCH_NAMES names each as the updater builds them; each prints its figures when done.
/usr/bin/python3 - "$WORK" "$BATCH_NAMES" <<'EOF'
import bz2, re, sys, urllib.parse
work, per_batch = sys.argv[1], int(sys.argv[2])
paths = re.findall(r'path="([^"]+)"', open(f"{work}/release/files.xml", encoding="utf-8").read())
names = [p + ".bz2" for p in paths]
done = r'''
done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format("figures %d %d %d %d %d %d\n", summary.requests, summary.bytes, summary.duration,
    latency:percentile(50), latency:percentile(99), e.connect + e.read + e.write + e.status + e.timeout))
end
'''
def lua_list(items):
    return "{\n" + "".join('  "%s",\n' % i for i in items) + "}\n"
static = ["/" + urllib.parse.quote(n.replace("\\", "/"), safe="/") for n in names]
with open(f"{work}/static.lua", "w") as f:
    f.write("local paths = " + lua_list(static))
    f.write("local n = 0\nrequest = function()\n  n = n + 1\n  return wrk.format('GET', paths[n % #paths + 1])\nend\n" + done)
bodies = []
for start in range(0, len(names), per_batch):
    batch = ";".join(names[start:start + per_batch])
    bodies.append("files=" + urllib.parse.quote(bz2.compress(batch.encode(), 9), safe=""))
with open(f"{work}/batch.lua", "w") as f:
    f.write("local bodies = " + lua_list(bodies))
    f.write("local headers = {['Content-Type'] = 'application/x-www-form-urlencoded'}\n")
    f.write("local n = 0\nrequest = function()\n  n = n + 1\n  return wrk.format('POST', '/download.php', headers, bodies[n % #bodies + 1])\nend\n" + done)
with open(f"{work}/first-batch.txt", "w") as f:
    f.write(bodies[0] + "\n")
    f.write("\n".join(n.replace("\\", "/") for n in names[:per_batch]) + "\n")
EOF

# Every client of this bench comes from 127.0.0.1: the site's connections per address
# are raised to let them all in.
SERVE_NGINX_CONNECTIONS=$((CONNECTIONS + 16)) scripts/serve-nginx.sh "$WORK/release" >"$WORK/serve.out" 2>"$WORK/serve.err" &
SERVE_PID=$!
stop_serving() {
    kill -TERM "$SERVE_PID" 2>/dev/null || true
    wait "$SERVE_PID" 2>/dev/null || true
}
trap stop_serving EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
tries=0
until grep -q '/$' "$WORK/serve.out"; do
    tries=$((tries + 1))
    kill -0 "$SERVE_PID" 2>/dev/null && [ $tries -lt 600 ] || { cat "$WORK/serve.err" >&2; exit 1; }
    sleep 0.1
done
URL=$(head -n 1 "$WORK/serve.out")

# The first batch answers exactly its objects, back to back.
head -n 1 "$WORK/first-batch.txt" | curl -s --data-binary @- -o "$WORK/answer.bin" "${URL}download.php"
tail -n +2 "$WORK/first-batch.txt" | while read -r name; do cat "$WORK/release/$name"; done >"$WORK/expected.bin"
cmp -s "$WORK/answer.bin" "$WORK/expected.bin" || { echo "the batch answer differs from its objects" >&2; exit 1; }

# The server's processes: the masters of nginx and PHP-FPM (their pid files lie in the
# folder serve-nginx.sh names on stderr) and their workers.
RUN=$(sed -n 's|.*; logs in \(.*\)/logs$|\1|p' "$WORK/serve.err")
server_pids() {
    for master in $(cat "$RUN/nginx.pid" "$RUN/php-fpm.pid"); do
        echo "$master" $(cat "/proc/$master/task/$master/children")
    done
}

# CPU seconds (user + system) of the server's processes so far.
server_cpu() {
    for pid in $(server_pids); do cat "/proc/$pid/stat" 2>/dev/null; done |
        awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); t += $12 + $13 } END { printf "%.2f", t / hz }'
}

# Samples the server's total PSS every 0.2 s until the file STOP exists; prints the peak in MB.
peak_memory() {
    peak=0
    while [ ! -e "$1" ]; do
        now=$(for pid in $(server_pids); do cat "/proc/$pid/smaps_rollup" 2>/dev/null; done | awk '/^Pss:/ { s += $2 } END { print s + 0 }')
        [ "$now" -gt "$peak" ] && peak=$now
        sleep 0.2
    done
    echo $((peak / 1024))
}

# phase NAME SCRIPT: one wrk run; sets the figures of NAME.
phase() {
    rm -f "$WORK/stop"
    peak_memory "$WORK/stop" >"$WORK/$1.memory" &
    sampler=$!
    cpu_before=$(server_cpu)
    wrk -t 2 -c "$CONNECTIONS" -d "${DURATION}s" --timeout 30s --latency -s "$2" "$URL" >"$WORK/$1.wrk"
    cpu_after=$(server_cpu)
    touch "$WORK/stop"
    wait "$sampler"
    set -- "$1" $(sed -n 's/^figures //p' "$WORK/$1.wrk") "$(cat "$WORK/$1.memory")" "$cpu_before" "$cpu_after"
    /usr/bin/python3 - "$@" <<'EOF' >"$WORK/$1.figures"
import sys
name, requests, nbytes, micros, p50, p99, errors, memory, cpu0, cpu1 = sys.argv[1:]
seconds = int(micros) / 1e6
gigabytes = int(nbytes) / 1e9
cpu = float(cpu1) - float(cpu0)
print(f"{name} {int(requests) / seconds:.1f} {int(nbytes) / seconds / 1e6:.1f} {int(p50) / 1000:.1f} "
      f"{int(p99) / 1000:.1f} {memory} {cpu / gigabytes if gigabytes else 0:.2f} {errors}")
EOF
}

echo "Release: $(ls "$WORK/release/data" | wc -l) objects, $(megabytes "$WORK/release") MB; batches of $BATCH_NAMES names;" \
    "$CONNECTIONS connections, ${DURATION} s per phase; server at $URL"
phase static "$WORK/static.lua"
phase batch "$WORK/batch.lua"
stop_serving
trap - EXIT

printf '%-8s %10s %9s %9s %9s %14s %10s %7s\n' "" "req/s" "MB/s" "p50 ms" "p99 ms" "peak mem MB" "CPU s/GB" "errors"
for name in static batch; do
    read -r label rps mbs p50 p99 memory cpu errors <"$WORK/$name.figures"
    printf '%-8s %10s %9s %9s %9s %14s %10s %7s\n' "$label" "$rps" "$mbs" "$p50" "$p99" "$memory" "$cpu" "$errors"
done
/usr/bin/python3 - "$WORK/static.figures" "$WORK/batch.figures" <<'EOF'
import sys
static, batch = (open(p).read().split() for p in sys.argv[1:])
cpu = float(batch[6]) / float(static[6]) if float(static[6]) else 0
print(f"CPU per GB batch/static = {cpu:.2f} (target: at most 3)")
print(f"ratio batch/static = {float(batch[2]) / float(static[2]):.2f}")
EOF
