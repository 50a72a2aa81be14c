#!/usr/bin/env bash
# Soak run of kylmgr-monitor (or, with --window or --both, the program under Xvfb) against
# kylweb-sim with a seeded fault timeline (soak.py).
#   bench/soak/run.sh BUILD_DIR [SERVERS (default 200)] [MINUTES (default 60)] [more soak.py options]
# BUILD_DIR must hold kylweb-sim, kylma-caller and kylmgr-monitor (and app/kylmgrassistant for
# --window and --both).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?build folder}
servers=${2:-200}
minutes=${3:-60}
shift $(( $# < 3 ? $# : 3 ))
# 200 sessions need about 2,000 threads and 2,800 descriptors across monitor and simulator.
ulimit -n 16384 2>/dev/null || ulimit -n "$(ulimit -Hn)"
exec python3 "$here/soak.py" --build "$build" --servers "$servers" --minutes "$minutes" "$@"
