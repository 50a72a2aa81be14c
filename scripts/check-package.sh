#!/usr/bin/env bash
# Checks a built Debian package the way a site would meet it, without installing it on this
# machine: lintian reports no error; the package is unpacked into a scratch root (dpkg -x);
# the unpacked program answers --help; the unpacked monitor watches three simulated servers
# for MONITOR_SECONDS (default 20) and logs in to each; the unpacked program, started by the
# unpacked kylma-caller on a private Xvfb server, sends its ready record with the modules,
# the live-view child, the language file and the style taken from the scratch root.
#
#   scripts/check-package.sh [BUILD_DIR]     # BUILD_DIR holds the .deb and kylweb-sim
#   KYLWEB_SIM=PATH                          # the simulator from elsewhere
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
DEB=$(ls -t "$BUILD"/kylmgrassistant_*.deb 2>/dev/null | head -n1 || true)
SIM=${KYLWEB_SIM:-$BUILD/tools/kylweb-sim/kylweb-sim}
[ -n "$DEB" ] || { echo "check-package: no kylmgrassistant_*.deb in $BUILD (build the target package)" >&2; exit 1; }
[ -x "$SIM" ] || { echo "check-package: $SIM is missing" >&2; exit 1; }
MONITOR_SECONDS=${MONITOR_SECONDS:-20}

WORK=$(mktemp -d -t kylma-pkg.XXXXXX)
SIM_PID=""
XVFB_PID=""
cleanup() {
  for pid in $XVFB_PID $SIM_PID; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$WORK"
}
trap cleanup EXIT
PASSED=0
fail() {
  echo "check-package: FAIL: $*" >&2
  echo "check-package: $PASSED passed, 1 failed"
  exit 1
}
pass() {
  PASSED=$((PASSED + 1))
  echo "check-package: ok: $*"
}

# lintian: errors fail the check; warnings are printed for the reader.
lintian_status=0
lintian --fail-on error "$DEB" >"$WORK/lintian.txt" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$WORK/lintian.txt" || true
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors"
pass "lintian: no error ($(du -k "$DEB" | cut -f1) KiB, $(basename "$DEB"))"

ROOT="$WORK/root"
dpkg -x "$DEB" "$ROOT"
# The unpacked copy must never reach the build tree, nor need LD_LIBRARY_PATH.
unset LD_LIBRARY_PATH
for f in "$ROOT"/usr/bin/* "$ROOT"/usr/lib/kylmgrassistant/*; do
  if file -b "$f" | grep -q '^ELF'; then
    if file -b "$f" | grep -q 'not stripped'; then fail "$f is not stripped"; fi
    if ldd "$f" | grep -q 'not found'; then fail "$f: $(ldd "$f" | grep 'not found' | head -n1)"; fi
    if ldd "$f" | grep -E '=> .*(libkylhandles|libPrivilegeCheck|libQnSinglePlayerV2)' | grep -qv "^[[:space:]]*[^ ]* => $ROOT/"; then
      fail "$f takes a library of ours from outside the scratch root"
    fi
  fi
done
pass "binaries stripped, our libraries found in the scratch root"

# The system unit as systemd reads it, its programs taken from the scratch root.
if command -v systemd-analyze >/dev/null; then
  sed "s#/usr/bin/#$ROOT/usr/bin/#g" "$ROOT/usr/lib/systemd/system/kylmgr-monitor.service" >"$WORK/kylmgr-monitor.service"
  systemd-analyze verify --man=no "$WORK/kylmgr-monitor.service" || fail "systemd-analyze verify kylmgr-monitor.service"
  pass "systemd-analyze verify kylmgr-monitor.service"
fi

"$ROOT/usr/bin/kylmgrassistant" --help >"$WORK/help.txt" || fail "kylmgrassistant --help failed"
grep -q '/H' "$WORK/help.txt" || fail "kylmgrassistant --help printed no usage"
pass "kylmgrassistant --help"

# Three simulated servers and the files a caller writes for them.
setsid "$SIM" --servers 3 --seed 7 --control-port 0 --video-port 0 >"$WORK/sim.out" 2>"$WORK/sim.err" &
SIM_PID=$!
for _ in $(seq 1 100); do
  grep -q '^ready' "$WORK/sim.out" 2>/dev/null && break
  kill -0 "$SIM_PID" 2>/dev/null || { cat "$WORK/sim.err" >&2; fail "the simulator ended"; }
  sleep 0.1
done
grep -q '^ready' "$WORK/sim.out" || fail "the simulator is not ready"
{
  echo '{"HostList": ['
  sep=""
  while read -r _ index _ port; do
    printf '%s{"HostGUID": "6FA459EA-EE8A-3CA4-894E-DB77E160356%d", "HostName": "Site %d",' "$sep" "$index" "$index"
    printf ' "Address": "127.0.0.1", "LoginID": "admin", "LoginPW": "admin",'
    printf ' "wVideoPort": 5611, "wDataPort": 0, "wVLogPort": 5552, "wWebPort": %d}\n' "$port"
    sep=","
  done < <(grep '^server ' "$WORK/sim.out")
  echo ']}'
} >"$WORK/hosts.json"
CALLER="$ROOT/usr/bin/kylma-caller"
export KYLMA_DEBUG=0
export HOME="$WORK/home"
export XDG_DATA_HOME="$HOME/.local/share"
mkdir -p "$HOME"
mkdir -m 700 "$WORK/ipc"
export KYLMA_IPC_DIR="$WORK/ipc" XDG_RUNTIME_DIR="$WORK/ipc"

# The monitor, as its systemd unit runs it, for MONITOR_SECONDS.
MDATA="$WORK/monitor/"
mkdir -p "$MDATA"
"$CALLER" write-hostlist --data "$MDATA" --in "$WORK/hosts.json" --quiet
"$CALLER" write-monitor --data "$MDATA" --instance Desk1 --hosts-from "$WORK/hosts.json" --quiet
status=0
timeout -s TERM "$MONITOR_SECONDS" "$ROOT/usr/bin/kylmgr-monitor" --data "$MDATA" --instance Desk1 \
  >"$WORK/monitor.out" 2>"$WORK/monitor.err" || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 124 ] || { tail -n 20 "$WORK/monitor.err" >&2; fail "kylmgr-monitor ended with $status"; }
logged_in=$(grep '"event":"conn"' "$WORK/monitor.out" | grep '"state":"logged_in"' | grep -o '"host_guid":"[^"]*"' | sort -u | wc -l)
[ "$logged_in" -eq 3 ] || { tail -n 20 "$WORK/monitor.out" >&2; fail "the monitor logged in to $logged_in of 3 servers"; }
grep -q '"event":"devices"' "$WORK/monitor.out" || fail "the monitor printed no device list"
pass "kylmgr-monitor: $MONITOR_SECONDS s, logged in to 3 servers, $(grep -c '"event":"log"' "$WORK/monitor.out" || true) logs"

# The program under Xvfb, started by the unpacked caller, to its ready record.
exec 5>"$WORK/display"
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 2>"$WORK/xvfb.err" &
XVFB_PID=$!
exec 5>&-
for _ in $(seq 1 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || fail "Xvfb did not start"
DISPLAY=":$(head -n1 "$WORK/display")"
export DISPLAY
unset QT_QPA_PLATFORM
PDATA="$WORK/desk/"
mkfifo "$WORK/caller.in"
"$CALLER" launch --data "$PDATA" --instance Desk1 --hosts "$WORK/hosts.json" --pos 0,0,1200,900 \
  --log "$WORK/program.log" <"$WORK/caller.in" >"$WORK/caller.out" 2>"$WORK/caller.err" &
CALLER_PID=$!
exec 6>"$WORK/caller.in"
ready=0
for _ in $(seq 1 600); do
  if grep '"event":"record"' "$WORK/caller.out" 2>/dev/null | grep -q '"name":"APP_READY"'; then ready=1; break; fi
  kill -0 "$CALLER_PID" 2>/dev/null || break
  sleep 0.1
done
# The live-view children run from the scratch root.
children=0
for exe in /proc/[0-9]*/exe; do
  [ "$(readlink "$exe" 2>/dev/null)" = "$ROOT/usr/lib/kylmgrassistant/lumbox" ] && children=$((children + 1))
done
echo exit >&6
exec 6>&-
status=0
for _ in $(seq 1 150); do kill -0 "$CALLER_PID" 2>/dev/null || break; sleep 0.1; done
kill "$CALLER_PID" 2>/dev/null || true
wait "$CALLER_PID" || status=$?
if [ "$ready" -ne 1 ]; then
  tail -n 20 "$WORK/caller.out" "$WORK/caller.err" "$WORK/program.log" >&2 || true
  fail "the unpacked program sent no ready record"
fi
[ "$children" -ge 1 ] || { tail -n 20 "$WORK/program.log" >&2; fail "no live-view child ran from the scratch root"; }
[ -e "$PDATA/KylMgrAssistant.xml" ] && fail "the caller copied a language file; the installed program reads the shipped one"
grep -q '"event":"exited"' "$WORK/caller.out" || fail "the program did not end after exit"
[ -d "$XDG_DATA_HOME/KylMgrAssistant/Photo/User" ] || fail "no photo folder in the user's data folder"
pass "kylmgrassistant under Xvfb: ready record, $children live-view children from the scratch root, closed (caller status $status)"
echo "check-package: $PASSED passed, 0 failed"
