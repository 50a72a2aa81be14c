#!/bin/sh
# Starts kylweb-sim with many servers and drives it with kylweb-simload.
#   bench/kylweb-sim/run.sh BUILD_DIR [SERVERS] [RATE_PER_CATEGORY] [SECONDS]
set -eu
build=${1:?build folder}
servers=${2:-200}
rate=${3:-5}
seconds=${4:-30}
out=$(mktemp)
"$build/tools/kylweb-sim/kylweb-sim" --servers "$servers" --seed 1 --control-port 0 \
    --rate all="$rate" --status-rate 0.5 >"$out" &
sim=$!
trap 'kill $sim 2>/dev/null; rm -f "$out"' EXIT
until grep -q ready "$out"; do sleep 0.2; done
ctl=$(awk '/^control port/ {print $3}' "$out")
echo "== load: $servers servers, $rate logs/s per category per server"
"$build/bench/kylweb-sim/kylweb-simload" --control-port "$ctl" --pid "$sim" --seconds "$seconds"
echo "== idle: same servers, no events, every poll held"
curl -s -X POST "http://127.0.0.1:$ctl/events" -d '{"paused":true}' >/dev/null
"$build/bench/kylweb-sim/kylweb-simload" --control-port "$ctl" --pid "$sim" --seconds "$seconds"
