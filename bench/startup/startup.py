#!/usr/bin/env python3
"""Start-up time of the program: from spawning kylmgrassistant to its first drawn frame on a
real X server (Xvfb), with N simulated servers in its host list, against the same program
started with the window-free /G /H path (ends after laying out its folders).

    bench/startup/startup.py BUILD_DIR [HOSTS] [RUNS]

Prints one line per run and a summary with medians and their ratio.
"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def wait_lines(stream, needles, timeout):
    """Times at which each needle first appeared, in whatever order they come."""
    seen = {}
    end = time.monotonic() + timeout
    while len(seen) < len(needles) and time.monotonic() < end:
        line = stream.readline()
        if not line:
            break
        for n in needles:
            if n in line and n not in seen:
                seen[n] = time.monotonic()
    return seen


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    hosts = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    program = f"{build}/app/kylmgrassistant"
    sim = f"{build}/tools/kylweb-sim/kylweb-sim"
    caller = f"{build}/tools/caller/kylma-caller"
    work = tempfile.mkdtemp(prefix="kylma-startup.")
    procs = []
    try:
        runtime = os.path.join(work, "rt")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, KYLMA_IPC_DIR=runtime)
        env.pop("QT_QPA_PLATFORM", None)

        simp = subprocess.Popen([sim, "--servers", str(hosts), "--seed", "7"], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        procs.append(simp)
        ports = []
        for line in simp.stdout:
            if line.startswith("server "):
                ports.append(int(line.split()[3]))
            if line.startswith("ready"):
                break
        data = os.path.join(work, "data") + "/"
        os.mkdir(data)
        guids = [f"6FA459EA-EE8A-3CA4-894E-{i:012X}" for i in range(hosts)]
        items = [
            f'{{"HostGUID":"{g}","HostName":"Site {i}","Address":"127.0.0.1","LoginID":"admin",'
            f'"LoginPW":"admin","wWebPort":{p}}}' for i, (g, p) in enumerate(zip(guids, ports))
        ]
        with open(os.path.join(work, "hosts.json"), "w") as f:
            f.write('{"HostList":[' + ",".join(items) + "]}")
        subprocess.run([caller, "write-hostlist", "--quiet", "--data", data, "--in", f"{work}/hosts.json"], check=True)
        subprocess.run([caller, "write-monitor", "--quiet", "--data", data, "--instance", "Bench", "--name", "Bench",
                        "--hosts-from", f"{work}/hosts.json"], check=True)
        shutil.copy(f"{build}/app/KylMgrAssistant/KylMgrAssistant.xml", data)

        rfd, wfd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(wfd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                pass_fds=(wfd,), stderr=subprocess.DEVNULL)
        procs.append(xvfb)
        os.close(wfd)
        display = os.read(rfd, 64).decode().strip()
        os.close(rfd)
        env["DISPLAY"] = ":" + display
        # On a busy machine the server may report its display before it takes connections;
        # a program started then fails inside Qt's start-up, which is no start-up time.
        end = time.monotonic() + 10
        while subprocess.run(["xdpyinfo"], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL).returncode != 0 and time.monotonic() < end:
            time.sleep(0.05)

        window, loaded, baseline, cpu = [], [], [], []
        args = ["/H", "1234", "/D", "Bench", "/F", data]
        for run in range(runs):
            t0 = time.monotonic()
            p = subprocess.Popen([program] + args, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True,
                                 env=dict(env, KYLMA_DEBUG="1"))
            seen = wait_lines(p.stderr, ["First frame drawn", "Host list loaded"], 30)
            drawn, ready = seen.get("First frame drawn"), seen.get("Host list loaded")
            # Processor time of the program so far: on a machine that others load, it shows
            # what the start-up itself costs where wall-clock times mostly show the queue.
            try:
                with open(f"/proc/{p.pid}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                cpu.append((int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK"))
            except (OSError, IndexError, ValueError):
                pass
            p.send_signal(signal.SIGTERM)
            p.stderr.read()
            p.wait(30)
            if drawn is None or ready is None:
                sys.exit(f"run {run}: the window did not come up")
            window.append((drawn - t0) * 1000)
            loaded.append((ready - t0) * 1000)

            t0 = time.monotonic()
            subprocess.run([program, "/G"] + args, env=env, stderr=subprocess.DEVNULL, check=False)
            baseline.append((time.monotonic() - t0) * 1000)
            print(f"run {run}: first frame {window[-1]:.0f} ms, hosts loaded {loaded[-1]:.0f} ms, "
                  f"/G /H {baseline[-1]:.0f} ms")

        w, l, b = statistics.median(window), statistics.median(loaded), statistics.median(baseline)
        print(f"{hosts} hosts, {runs} runs (medians): first frame {w:.0f} ms (min {min(window):.0f}, "
              f"max {max(window):.0f}); hosts loaded {l:.0f} ms; /G /H {b:.0f} ms; "
              f"window / window-free = {w / b:.1f}")
        if cpu:
            print(f"processor time of the program up to its first frame and host list load (median): "
                  f"{statistics.median(cpu):.0f} ms (min {min(cpu):.0f}, max {max(cpu):.0f})")
    finally:
        for p in procs:
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
