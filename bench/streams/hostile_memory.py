#!/usr/bin/env python3
"""The memory held while a hostile stream plays.

Starts kylweb-sim with recorder video, switches every recorder to each hostile mode in turn
(POST /video/hostile on its control port) and reads the live video and a recording with
hostile_reader, a fresh process per mode and path, for SECONDS each; then runs the end-to-end
test that plays the same modes through the running program (its player) and its live-view
children under Xvfb, which notes their peak resident sizes. Prints one table row per figure.

    bench/streams/hostile_memory.py [BUILD_DIR] [SECONDS]
"""
import json
import os
import subprocess
import sys
import tempfile
import urllib.request

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
SECONDS = sys.argv[2] if len(sys.argv) > 2 else "10"
MODES = ["endless-part", "huge-jpeg", "random-bytes", "none"]


def post(port, path, body):
    req = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=json.dumps(body).encode(),
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=5) as r:
        return r.read()


def get(port, path):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=5) as r:
        return r.read()


def main():
    sim = subprocess.Popen([f"{BUILD}/tools/kylweb-sim/kylweb-sim", "--video-port", "0", "--control-port", "0"],
                           stdout=subprocess.PIPE, text=True)
    ports = {}
    for line in sim.stdout:
        words = line.split()
        if line.startswith("ready"):
            break
        if len(words) >= 3 and words[-2] == "port":
            ports[" ".join(words[:-2])] = int(words[-1])
    try:
        dvr = json.loads(get(ports["control"], "/servers/0/devices"))["dvr"][0]
        live = f"http://127.0.0.1:{ports['video']}/video?channel=0"
        recording = (f"http://127.0.0.1:{ports['recording']}/recording?channel=0"
                     "&start=20250101000000&end=20250101010000")
        print("| Mode | Path | Peak RSS | Most bytes held | Frames | Drops | Last reason |")
        print("|---|---|---|---|---|---|---|")
        for mode in MODES:
            post(ports["control"], "/video/hostile", {"mode": mode})
            for name, url in (("live", live), ("recording", recording)):
                out = subprocess.run([f"{BUILD}/bench/streams/hostile_reader", url, dvr["username"], dvr["password"],
                                      SECONDS], capture_output=True, text=True, check=True,
                                     env=dict(os.environ, KYLMA_DEBUG="0")).stdout
                r = json.loads(out)
                print(f"| {mode} | {name} reader | {r['vm_hwm_kb'] / 1024:.1f} MB | "
                      f"{r['peak_buffered_bytes'] / 1048576:.2f} MiB | {r['frames']} | {r['drops']} | {r['reason']} |")
    finally:
        sim.terminate()
        sim.wait()

    # The running program and its children: the end-to-end test notes their peaks.
    with tempfile.NamedTemporaryFile("r", suffix=".txt") as figures:
        run = tempfile.mkdtemp()
        os.chmod(run, 0o700)
        env = dict(os.environ, KYL_HOSTILE_FIGURES=figures.name, XDG_RUNTIME_DIR=run)
        subprocess.run([f"{BUILD}/tests/endtoend/HostileStreamEndToEnd_test"], env=env, check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for line in figures.read().splitlines():
            words = line.split()
            print(f"| all three in turn | {' '.join(words[:-2])} | {int(words[-1]) / 1024:.1f} MB | | | | |")


if __name__ == "__main__":
    main()
