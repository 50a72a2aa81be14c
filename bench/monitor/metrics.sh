#!/usr/bin/env bash
# What a metrics scrape of kylmgr-monitor costs at N servers; the measuring is done by metrics.py.
#   bench/monitor/metrics.sh BUILD_DIR [SERVERS (default 1000)] [SECONDS per phase (default 20)] [SCRAPE_EVERY_S (default 1)]
# BUILD_DIR must hold kylweb-sim, kylma-caller and kylmgr-monitor.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?build folder}
servers=${2:-1000}
seconds=${3:-20}
every=${4:-1}
# Ten threads and several connections per session: 1,000 servers need about 10,000 threads and
# 14,000 descriptors across monitor and simulator.
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"
exec python3 "$here/metrics.py" --build "$build" --servers "$servers" --seconds "$seconds" --every "$every"
