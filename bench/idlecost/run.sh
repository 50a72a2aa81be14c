#!/usr/bin/env bash
# Idle cost per held exchange, kylmgr-monitor against a bare libcurl loop (idlecost.py).
#   bench/idlecost/run.sh BUILD_DIR [SERVERS (default 200)] [SECONDS (default 60)] [ROUNDS (default 1)]
# BUILD_DIR must hold kylweb-sim, kylma-caller, kylmgr-monitor and kyl-idlecost-curlloop.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?build folder}
ulimit -n 16384 2>/dev/null || ulimit -n "$(ulimit -Hn)"
exec python3 "$here/idlecost.py" --build "$build" --servers "${2:-200}" --seconds "${3:-60}" --rounds "${4:-1}"
