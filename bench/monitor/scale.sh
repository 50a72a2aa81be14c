#!/usr/bin/env bash
# Scale benchmark of kylmgr-monitor against kylweb-sim; the measuring is done by scale.py.
#   bench/monitor/scale.sh BUILD_DIR [SERVER_COUNTS (default "10 50 200")] [LOAD_SECONDS (default 20)]
# BUILD_DIR must hold kylweb-sim, kylma-caller and kylmgr-monitor:
#   ninja -C BUILD_DIR kylweb-sim kylma-caller kylmgr-monitor
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?build folder}
counts=${2:-10 50 200}
seconds=${3:-20}
# Each session runs ten threads and several connections: 200 servers need about 2,000
# threads and 2,800 descriptors across monitor and simulator.
ulimit -n 16384 2>/dev/null || ulimit -n "$(ulimit -Hn)"
exec python3 "$here/scale.py" --build "$build" --seconds "$seconds" $counts
