#!/usr/bin/env bash
# Demo of the monitoring core without a window: three simulated servers, a host list and
# monitor state file written the way the calling application writes them, and
# kylmgr-monitor printing every event as a JSON line until Ctrl-C.
#
#   scripts/demo.sh                    # runs until Ctrl-C
#   DEMO_SECONDS=10 scripts/demo.sh    # stops by itself after 10 seconds
#   DEMO_DEBUG=1 scripts/demo.sh       # also show the debug lines on standard error
#   DEMO_BUILD_DIR=build-demo          # build folder (default build-demo)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

scripts/install-deps.sh
BUILD=${DEMO_BUILD_DIR:-build-demo}
cmake -S . -B "$BUILD" -G Ninja -DKYL_BUILD_GUI=OFF -DKYL_BUILD_TESTS=OFF \
  -DKYL_BUILD_BENCH=OFF -DKYL_BUILD_FUZZ=OFF >/dev/null
cmake --build "$BUILD" --target kylweb-sim kylma-caller kylmgr-monitor

SIM="$ROOT/$BUILD/tools/kylweb-sim/kylweb-sim"
CALLER="$ROOT/$BUILD/tools/caller/kylma-caller"
MONITOR="$ROOT/$BUILD/tools/monitor/kylmgr-monitor"

WORK=$(mktemp -d -t kylma-demo.XXXXXX)
SIM_PID=""
cleanup() {
  trap - EXIT INT TERM
  if [ -n "$SIM_PID" ] && kill -0 "$SIM_PID" 2>/dev/null; then
    kill "$SIM_PID" 2>/dev/null || true
    wait "$SIM_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The simulator gets a session of its own so Ctrl-C reaches only the monitor, which then
# logs out of every server before the simulator is stopped here.
setsid "$SIM" --servers 3 --seed 42 --control-port 0 >"$WORK/sim.out" 2>"$WORK/sim.err" &
SIM_PID=$!
for _ in $(seq 1 100); do
  grep -q '^ready' "$WORK/sim.out" 2>/dev/null && break
  kill -0 "$SIM_PID" 2>/dev/null || { cat "$WORK/sim.err" >&2; echo "demo: simulator failed" >&2; exit 1; }
  sleep 0.1
done
grep -q '^ready' "$WORK/sim.out" || { echo "demo: simulator not ready" >&2; exit 1; }
echo "demo: simulator: $(grep -E '^(server|control)' "$WORK/sim.out" | tr '\n' ';')" >&2

# One host per simulated server, with fixed GUIDs.
DATA="$WORK/data/"
mkdir -p "$DATA"
{
  echo '{"HostList": ['
  sep=""
  while read -r _ index _ port; do
    printf '%s{"HostGUID": "6FA459EA-EE8A-3CA4-894E-DB77E160355%d", "HostName": "Site %d",' "$sep" "$index" "$index"
    printf ' "Address": "127.0.0.1", "LoginID": "admin", "LoginPW": "admin",'
    printf ' "wVideoPort": 5611, "wDataPort": 0, "wVLogPort": 5552, "wWebPort": %d}\n' "$port"
    sep=","
  done < <(grep '^server ' "$WORK/sim.out")
  echo ']}'
} >"$WORK/hosts.json"
"$CALLER" write-hostlist --data "$DATA" --in "$WORK/hosts.json"
"$CALLER" write-monitor --data "$DATA" --instance Demo --name "Demo desk" --hosts-from "$WORK/hosts.json"

if [ "${DEMO_DEBUG:-0}" != 1 ]; then export KYLMA_DEBUG=0; fi
echo "demo: kylmgr-monitor --data $DATA --instance Demo (Ctrl-C to stop)" >&2
status=0
if [ -n "${DEMO_SECONDS:-}" ]; then
  timeout -s INT "$DEMO_SECONDS" "$MONITOR" --data "$DATA" --instance Demo || status=$?
  [ "$status" -eq 124 ] && status=0
else
  "$MONITOR" --data "$DATA" --instance Demo || status=$?
fi
# Counters of server 0: the log-out the monitor sent when it stopped.
PORT=$(sed -n 's/^control port //p' "$WORK/sim.out")
if command -v curl >/dev/null && [ -n "$PORT" ]; then
  echo "demo: server 0 counters: $(curl -s "http://127.0.0.1:$PORT/servers/0/counters")" >&2
fi
exit "$status"
