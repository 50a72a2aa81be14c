#!/bin/sh
# Starts kylweb-sim with many servers and drives it with kylweb-simload.
#   bench/kylweb-sim/run.sh BUILD_DIR [SERVERS] [RATE_PER_CATEGORY|busy] [SECONDS]
# "busy" is the busy-site mix: the simulator's default rates per category (access 1, alarm
# 0.2, event 0.5, LPR 0.5, system 0.1, IO box 0.3 logs/s per server) with the image
# downloads the program makes (the photo of each access log, the first snapshot of each
# LPR log).
set -eu
build=${1:?build folder}
servers=${2:-200}
rate=${3:-5}
seconds=${4:-30}
if [ "$rate" = busy ]; then
    rates="" images=1 what="busy-site mix with images"
else
    rates="--rate all=$rate" images=0 what="$rate logs/s per category per server"
fi
out=$(mktemp)
# shellcheck disable=SC2086 # $rates is empty or one switch with its value
"$build/tools/kylweb-sim/kylweb-sim" --servers "$servers" --seed 1 --control-port 0 \
    $rates --status-rate 0.5 >"$out" &
sim=$!
trap 'kill $sim 2>/dev/null; rm -f "$out"' EXIT
until grep -q ready "$out"; do sleep 0.2; done
ctl=$(awk '/^control port/ {print $3}' "$out")
echo "== load: $servers servers, $what"
"$build/bench/kylweb-sim/kylweb-simload" --control-port "$ctl" --pid "$sim" --seconds "$seconds" --images "$images"
echo "== idle: same servers, no events, every poll held"
curl -s -X POST "http://127.0.0.1:$ctl/events" -d '{"paused":true}' >/dev/null
"$build/bench/kylweb-sim/kylweb-simload" --control-port "$ctl" --pid "$sim" --seconds "$seconds"
