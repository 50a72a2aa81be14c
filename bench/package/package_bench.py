#!/usr/bin/env python3
"""The Debian package as a site meets it: its size, the time `apt-get install ./<deb>` takes
(every dependency already present), and the first start of the installed program, from
spawning the installed `kylma-caller launch` to the program's ready record, on a real X server
(Xvfb) with three simulated servers in its host list. Each round installs, starts the program
twice (first and second start) and purges the package again. Needs root (it installs into
this machine's /usr) and a machine where nothing else has the package installed.

    bench/package/package_bench.py BUILD_DIR [ROUNDS]

BUILD_DIR holds kylmgrassistant_*.deb (cmake --build BUILD_DIR --target package) and
kylweb-sim. Prints one line per round and the medians.
"""
import glob
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run_timed(argv):
    start = time.monotonic()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    return time.monotonic() - start


def start_to_ready(work, hosts, env):
    """Seconds from spawning the installed caller to the program's APP_READY record."""
    data = tempfile.mkdtemp(dir=work) + "/"
    start = time.monotonic()
    caller = subprocess.Popen(
        ["/usr/bin/kylma-caller", "launch", "--data", data, "--instance", "Desk1", "--hosts", hosts,
         "--log", data + "program.log"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
    ready = None
    deadline = start + 60
    while time.monotonic() < deadline:
        line = caller.stdout.readline()
        if not line:
            break
        event = json.loads(line)
        if event.get("event") == "record" and event.get("name") == "APP_READY":
            ready = time.monotonic() - start
            break
    caller.stdin.write("exit\n")
    caller.stdin.flush()
    try:
        caller.wait(timeout=20)
    except subprocess.TimeoutExpired:
        caller.kill()
        caller.wait()
    if ready is None:
        raise RuntimeError("no ready record; see " + data + "program.log")
    return ready


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    debs = sorted(glob.glob(f"{build}/kylmgrassistant_*.deb"), key=os.path.getmtime)
    if not debs:
        sys.exit(f"no kylmgrassistant_*.deb in {build}")
    deb = debs[-1]
    if subprocess.run(["dpkg-query", "-W", "kylmgrassistant"], capture_output=True).returncode == 0:
        sys.exit("kylmgrassistant is installed already: remove it first")
    installed_kib = subprocess.run(["dpkg-deb", "-f", deb, "Installed-Size"], capture_output=True,
                                   text=True, check=True).stdout.strip()
    print(f"package {os.path.basename(deb)}: {os.path.getsize(deb) / 1024:.0f} KiB, "
          f"installed {installed_kib} KiB")

    work = tempfile.mkdtemp(prefix="kylma-pkgbench.")
    sim = subprocess.Popen([f"{build}/tools/kylweb-sim/kylweb-sim", "--servers", "3", "--seed", "42",
                            "--control-port", "0", "--video-port", "0"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    xvfb = None
    try:
        ports = []
        for line in sim.stdout:
            if line.startswith("server "):
                ports.append(int(line.split()[3]))
            if line.startswith("ready"):
                break
        hosts = work + "/hosts.json"
        with open(hosts, "w") as f:
            json.dump({"HostList": [
                {"HostGUID": f"6FA459EA-EE8A-3CA4-894E-DB77E160357{i}", "HostName": f"Site {i}",
                 "Address": "127.0.0.1", "LoginID": "admin", "LoginPW": "admin", "wVideoPort": 5611,
                 "wDataPort": 0, "wVLogPort": 5552, "wWebPort": p} for i, p in enumerate(ports)]}, f)
        rfd, wfd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(wfd), "-screen", "0", "1280x1024x24",
                                 "-nolisten", "tcp"], pass_fds=[wfd], stderr=subprocess.DEVNULL)
        os.close(wfd)
        display = os.read(rfd, 64).decode().strip()
        os.close(rfd)
        ipc = tempfile.mkdtemp(dir=work)
        os.chmod(ipc, 0o700)
        env = dict(os.environ, DISPLAY=":" + display, KYLMA_DEBUG="0", KYLMA_IPC_DIR=ipc,
                   XDG_RUNTIME_DIR=ipc, HOME=work, XDG_DATA_HOME=work + "/share")
        env.pop("QT_QPA_PLATFORM", None)
        results = []
        for r in range(rounds):
            install = run_timed(["apt-get", "-o", "DPkg::Lock::Timeout=300", "install", "-y", "-q", deb])
            first = start_to_ready(work, hosts, env)
            second = start_to_ready(work, hosts, env)
            purge = run_timed(["apt-get", "-o", "DPkg::Lock::Timeout=300", "purge", "-y", "-q",
                               "kylmgrassistant"])
            results.append((install, first, second, purge))
            print(f"round {r + 1}: install {install:.2f} s, first start to ready {first * 1000:.0f} ms, "
                  f"second {second * 1000:.0f} ms, purge {purge:.2f} s")
        med = [statistics.median(col) for col in zip(*results)]
        print(f"median of {rounds}: install {med[0]:.2f} s, first start to ready {med[1] * 1000:.0f} ms, "
              f"second {med[2] * 1000:.0f} ms, purge {med[3]:.2f} s")
    finally:
        if subprocess.run(["dpkg-query", "-W", "kylmgrassistant"], capture_output=True).returncode == 0:
            subprocess.run(["apt-get", "purge", "-y", "-q", "kylmgrassistant"], stdout=subprocess.DEVNULL)
        for p in (xvfb, sim):
            if p:
                p.terminate()
                p.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
