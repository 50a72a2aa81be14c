#!/usr/bin/env python3
"""Close of the program's window with every server hung.

    bench/close/close.py BUILD_DIR [SERVER_COUNTS (default "200 500 1000")] [--offscreen] [--shot DIR]

For each count: start one kylweb-sim with N quiet servers, write the host list with the
caller stand-in, start the program with `kylma-caller launch` on a private Xvfb (or the
offscreen platform), wait until every server holds both long polls of its session, suspend
the simulator (SIGSTOP, so every log-out hangs), send the caller's "exit" command and time
  - the closing record (APP_EXIT) reaching the caller,
  - the program's end,
then resume the simulator and count the log-outs it received. One run per count.
--shot DIR saves a screenshot of the display 1 s after the "exit" (closing-<N>.png): the
window thread drew the closing notice while the servers were being logged out.
"""
import json
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import simproc  # noqa: E402


def http(port, path):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=60) as r:
        return json.loads(r.read())


def start_sim(build, servers, work):
    path = simproc.write_scenario(work, {
        "servers": servers, "seed": 9, "control_port": 0,
        "server": {"log_rates": {"access": 0, "alarm": 0, "event": 0, "lpr": 0, "system": 0, "iobox": 0},
                   "status_changes_per_second": 0}})
    return simproc.start_sim(build, ["--scenario", path], servers, work, 120)


def start_xvfb(env):
    rfd, wfd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(wfd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(wfd,), stderr=subprocess.DEVNULL)
    os.close(wfd)
    display = os.read(rfd, 64).decode().strip()
    os.close(rfd)
    env["DISPLAY"] = ":" + display
    end = time.monotonic() + 10
    while subprocess.run(["xdpyinfo"], env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL).returncode != 0 and time.monotonic() < end:
        time.sleep(0.05)
    return xvfb


class Caller:
    """kylma-caller launch, its JSON events read on a thread."""

    def __init__(self, args, env):
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True, bufsize=1, env=env)
        self.events = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            try:
                ev = json.loads(line)
            except ValueError:
                continue
            with self.cond:
                self.events.append((time.monotonic(), ev))
                self.cond.notify_all()

    def wait(self, pred, timeout, start=0):
        end = time.monotonic() + timeout
        with self.cond:
            while True:
                for t, ev in self.events[start:]:
                    if pred(ev):
                        return t, ev
                left = end - time.monotonic()
                if left <= 0:
                    return None, None
                self.cond.wait(left)

    def command(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()


def all_polling(control, servers):
    for i in range(servers):
        req = http(control, f"/servers/{i}/counters")["requests"]
        if req.get("GET_UPDATED_DEVICE_STATUS", 0) < 1 or req.get("GET_LOGS", 0) < 1:
            return False
    return True


def threads_of(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("Threads:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def run(build, servers, offscreen, work, shot=None):
    env = dict(os.environ, KYLMA_DEBUG="1")
    runtime = os.path.join(work, f"rt{servers}")
    os.mkdir(runtime, 0o700)
    env.update(XDG_RUNTIME_DIR=runtime, KYLMA_IPC_DIR=runtime)
    procs = []
    sim, ports, control = start_sim(build, servers, work)
    procs.append(sim)
    try:
        if offscreen:
            env["QT_QPA_PLATFORM"] = "offscreen"
        else:
            env.pop("QT_QPA_PLATFORM", None)
            procs.append(start_xvfb(env))
        hosts = [{"HostGUID": "6FA459EA-EE8A-3CA4-894E-%012X" % i, "HostName": f"Site {i}", "Address": "127.0.0.1",
                  "LoginID": "admin", "LoginPW": "admin", "wWebPort": port} for i, port in enumerate(ports)]
        hosts_json = os.path.join(work, f"hosts{servers}.json")
        with open(hosts_json, "w") as f:
            json.dump({"HostList": hosts}, f)
        data = os.path.join(work, f"data{servers}") + "/"
        log = os.path.join(work, f"program{servers}.log")
        caller = Caller([os.path.join(build, "tools/caller/kylma-caller"), "launch", "--data", data, "--instance",
                         "Bench", "--name", "Bench", "--hosts", hosts_json, "--log", log], env)
        procs.append(caller.proc)
        t, started = caller.wait(lambda e: e.get("event") == "started", 30)
        if not started:
            raise RuntimeError("the caller did not start the program")
        pid = started["pid"]
        t, ready = caller.wait(lambda e: e.get("event") == "record" and e.get("name") == "APP_READY", 300)
        if not ready:
            raise RuntimeError("the program never became ready")
        t_up = time.monotonic()
        while not all_polling(control, servers):
            if time.monotonic() - t_up > 600:
                raise RuntimeError("not every server is polled")
            time.sleep(2)
        time.sleep(3)
        threads = threads_of(pid)

        mark = len(caller.events)
        os.kill(sim.pid, signal.SIGSTOP)
        try:
            t0 = time.monotonic()
            caller.command("exit")
            if shot and not offscreen:
                time.sleep(1)
                subprocess.run(["import", "-window", "root", os.path.join(shot, f"closing-{servers}.png")], env=env,
                               stderr=subprocess.DEVNULL, check=False)
            t_rec, _ = caller.wait(lambda e: e.get("event") == "record" and e.get("name") == "APP_EXIT", 120, mark)
            t_end, exited = caller.wait(lambda e: e.get("event") == "exited", 120, mark)
        finally:
            os.kill(sim.pid, signal.SIGCONT)
        time.sleep(3)  # the simulator reads the log-outs waiting in its sockets
        logouts = sum(http(control, f"/servers/{i}/counters")["logouts"] for i in range(servers))
        return {"servers": servers, "threads": threads,
                "closing_record_ms": None if t_rec is None else (t_rec - t0) * 1000,
                "exit_ms": None if t_end is None else (t_end - t0) * 1000,
                "status": None if exited is None else exited.get("status", exited),
                "logouts": logouts, "loadavg": os.getloadavg()[0]}
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(20)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()


def main():
    argv = sys.argv[1:]
    shot = None
    if "--shot" in argv:
        i = argv.index("--shot")
        shot = os.path.abspath(argv[i + 1])
        del argv[i:i + 2]
    args = [a for a in argv if not a.startswith("--")]
    offscreen = "--offscreen" in argv
    build = os.path.abspath(args[0] if args else "build")
    counts = [int(c) for c in (args[1].split() if len(args) > 1 else ["200", "500", "1000"])]
    # Every session holds several connections on both sides and ten threads in the program.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 65536), hard))
    work = tempfile.mkdtemp(prefix="kylma-close.")
    try:
        print("| Servers | Program threads | Exit to closing record | Exit to program end | Exit status | Log-outs | Load avg |")
        print("|---|---|---|---|---|---|---|", flush=True)
        for n in counts:
            r = run(build, n, offscreen, work, shot)
            print(json.dumps(r), file=sys.stderr, flush=True)
            rec = "none" if r["closing_record_ms"] is None else f"{r['closing_record_ms']:.0f} ms"
            end = "none" if r["exit_ms"] is None else f"{r['exit_ms']:.0f} ms"
            print(f"| {n} | {r['threads']} | {rec} | {end} | {r['status']} | {r['logouts']}/{n} | {r['loadavg']:.1f} |",
                  flush=True)
    finally:
        if os.environ.get("KYL_KEEP"):
            print(f"kept {work}", file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
