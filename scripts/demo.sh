#!/usr/bin/env bash
# The main job: three simulated servers, a host list and monitor state file written the way
# the calling application writes them, and the program's window started by the caller
# stand-in `kylma-caller launch`, which prints every record the program sends it as a JSON
# line and passes commands typed on standard input on to the program (show, hide, reload,
# title TEXT, exit, status).
#
#   scripts/demo.sh                    # the window; Ctrl-C (or "exit") closes it
#   scripts/demo.sh --headless         # no window: kylmgr-monitor prints every event as JSON
#   DEMO_SECONDS=10 scripts/demo.sh    # closes by itself after 10 seconds
#   DEMO_DEBUG=1 scripts/demo.sh       # the program's debug lines on standard error
#   DEMO_BUILD_DIR=build-demo          # build folder (default build-demo)
#   scripts/demo.sh --site             # two desks of one site: a private PostgreSQL server on
#                                      # loopback holds the shared log store, two windows
#
# Without a display (no $DISPLAY) the window runs on a private Xvfb server and a screenshot
# of it is written every few seconds to the path printed at the start.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

HEADLESS=0
SITE=0
for arg in "$@"; do
  case "$arg" in
    --headless) HEADLESS=1 ;;
    --site) SITE=1 ;;
    -h|--help) sed -n '2,19p' "$0"; exit 0 ;;
    *) echo "demo: unknown option $arg" >&2; exit 2 ;;
  esac
done

if [ "$SITE" = 1 ] && [ "$HEADLESS" = 1 ]; then echo "demo: --site shows two windows; it has no --headless form" >&2; exit 2; fi
scripts/install-deps.sh
BUILD=${DEMO_BUILD_DIR:-build-demo}
if [ "$HEADLESS" = 1 ]; then
  cmake -S . -B "$BUILD" -G Ninja -DKYL_BUILD_TESTS=OFF -DKYL_BUILD_BENCH=OFF -DKYL_BUILD_FUZZ=OFF >/dev/null
  cmake --build "$BUILD" --target kylweb-sim kylma-caller kylmgr-monitor
else
  cmake -S . -B "$BUILD" -G Ninja -DKYL_BUILD_TESTS=OFF -DKYL_BUILD_BENCH=OFF -DKYL_BUILD_FUZZ=OFF >/dev/null
  cmake --build "$BUILD" --target kylweb-sim kylma-caller KylMgrAssistant kylstyle1 kyllanguagefile
fi

SIM="$ROOT/$BUILD/tools/kylweb-sim/kylweb-sim"
CALLER="$ROOT/$BUILD/tools/caller/kylma-caller"
MONITOR="$ROOT/$BUILD/tools/monitor/kylmgr-monitor"
PROGRAM="$ROOT/$BUILD/app/kylmgrassistant"

WORK=$(mktemp -d -t kylma-demo.XXXXXX)
SIM_PID=""
XVFB_PID=""
SHOT_PID=""
SITE_PG=""
DESK_B_PID=""
cleanup() {
  trap - EXIT INT TERM
  if [ -n "$DESK_B_PID" ]; then
    kill "$DESK_B_PID" 2>/dev/null || true
    wait "$DESK_B_PID" 2>/dev/null || true
  fi
  if [ -n "$SITE_PG" ]; then
    scripts/site-postgres.sh stop "$SITE_PG" || true
    rm -rf "$SITE_PG"
  fi
  for pid in $SHOT_PID $XVFB_PID; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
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
setsid "$SIM" --servers 3 --seed 42 --control-port 0 --video-port 0 >"$WORK/sim.out" 2>"$WORK/sim.err" &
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
if [ "${DEMO_DEBUG:-0}" != 1 ]; then export KYLMA_DEBUG=0; fi
status=0
if [ "$HEADLESS" = 1 ]; then
  "$CALLER" write-hostlist --data "$DATA" --in "$WORK/hosts.json"
  "$CALLER" write-monitor --data "$DATA" --instance Demo --name "Demo desk" --hosts-from "$WORK/hosts.json"
  echo "demo: kylmgr-monitor --data $DATA --instance Demo (Ctrl-C to stop)" >&2
  if [ -n "${DEMO_SECONDS:-}" ]; then
    timeout -s INT "$DEMO_SECONDS" "$MONITOR" --data "$DATA" --instance Demo || status=$?
    [ "$status" -eq 124 ] && status=0
  else
    "$MONITOR" --data "$DATA" --instance Demo || status=$?
  fi
else
  if [ -z "${DISPLAY:-}" ]; then
    # No desktop: a private X server, and a screenshot of it every few seconds.
    exec 5>"$WORK/display"
    Xvfb -displayfd 5 -screen 0 1280x900x24 -nolisten tcp 2>"$WORK/xvfb.err" &
    XVFB_PID=$!
    exec 5>&-
    for _ in $(seq 1 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
    [ -s "$WORK/display" ] || { cat "$WORK/xvfb.err" >&2; echo "demo: Xvfb did not start" >&2; exit 1; }
    export DISPLAY=":$(head -n1 "$WORK/display")"
    SHOTS=${DEMO_SHOTS:-$ROOT/$BUILD/demo-screenshots}
    mkdir -p "$SHOTS"
    echo "demo: no desktop; the window runs on Xvfb $DISPLAY, screenshot every 3 s: $SHOTS/window.png" >&2
    ( while sleep 3; do
        import -display "$DISPLAY" -window root "$SHOTS/window.png.tmp.png" 2>/dev/null &&
          mv -f "$SHOTS/window.png.tmp.png" "$SHOTS/window.png"
      done ) &
    SHOT_PID=$!
  fi
  # The program's own copy-data endpoints and runtime folder stay inside the demo's folder.
  mkdir -m 700 "$WORK/ipc"
  export KYLMA_IPC_DIR="$WORK/ipc"
  export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$WORK/ipc}"
  LAUNCH=("$CALLER" launch --data "$DATA" --instance Demo --name "Demo desk" --hosts "$WORK/hosts.json" --pos 20,20,1260,880
          --program "$PROGRAM")
  if [ "$SITE" = 1 ]; then
    # Two desks, each with its own data folder (its own local store), on one shared store.
    SITE_PG=$(mktemp -d -t kylma-site-pg.XXXXXX)
    scripts/site-postgres.sh start "$SITE_PG" >"$WORK/site-pg.txt"
    PG_PORT=$(sed -n 's/^port //p' "$WORK/site-pg.txt")
    PG_PASSWORD=$(sed -n 's/^password //p' "$WORK/site-pg.txt")
    DATA_B="$WORK/data-b/"
    mkdir -p "$DATA_B"
    for d in "$DATA" "$DATA_B"; do
      ( umask 077
        printf '[LogServer]\nEngine=postgresql\nAddress=127.0.0.1\nPort=%s\nDatabase=kylremotelog\nAccount=kylsite\nPassword=%s\n' \
          "$PG_PORT" "$PG_PASSWORD" >"$d/KylMgrAssistant.ini" )
    done
    echo "demo: shared log store: PostgreSQL on 127.0.0.1:$PG_PORT (folder $SITE_PG); desk A above, desk B below" >&2
    LAUNCH=("$CALLER" launch --data "$DATA" --instance DeskA --name "Desk A" --hosts "$WORK/hosts.json"
            --pos 0,0,1280,450 --program "$PROGRAM")
    # Desk B takes no typed commands (its standard input ends at once); it closes with desk A.
    "$CALLER" launch --data "$DATA_B" --instance DeskB --name "Desk B" --hosts "$WORK/hosts.json" \
      --pos 0,450,1280,900 --program "$PROGRAM" </dev/null >"$WORK/desk-b.out" 2>"$WORK/desk-b.err" &
    DESK_B_PID=$!
  fi
  echo "demo: kylma-caller launch (type show, hide, reload, title TEXT, status or exit; Ctrl-C closes)" >&2
  if [ -n "${DEMO_SECONDS:-}" ]; then
    { sleep "$DEMO_SECONDS"; echo exit; } | "${LAUNCH[@]}" || status=$?
  else
    "${LAUNCH[@]}" || status=$?
  fi
fi
# Counters of server 0: the log-out sent when the program or the monitor stopped.
PORT=$(sed -n 's/^control port //p' "$WORK/sim.out")
if command -v curl >/dev/null && [ -n "$PORT" ]; then
  echo "demo: server 0 counters: $(curl -s "http://127.0.0.1:$PORT/servers/0/counters")" >&2
fi
exit "$status"
