#!/usr/bin/env python3
"""Idle cost per held exchange: kylmgr-monitor against a bare libcurl loop, one run.

Starts kylweb-sim with N idle servers (no logs, no status changes: every held poll is
answered at the end of its 10 s hold, so N servers give N * 2 / 10 exchanges a second),
then, in turns against that same simulator:
  - the monitor watching all N servers: CPU from utime+stime in /proc/<pid>/stat over the
    window, exchanges from the simulator's request counters over the same window;
  - kyl-idlecost-curlloop in its two modes (a thread per poll with blocking
    curl_easy_perform, and one curl multi loop), each logging in to every server itself and
    making the same two held polls per server.
Prints CPU per exchange (microseconds) for each and the monitor's ratio to each loop.
"""
import argparse, json, os, signal, subprocess, sys, tempfile, threading, time, urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import simproc  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
HELD = ("GET_UPDATED_DEVICE_STATUS", "GET_LOGS")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def threads_of(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("Threads:"):
                return int(line.split()[1])
    return 0


def http(port, path):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=30) as r:
        return json.loads(r.read())


def held_requests(control, servers):
    total = 0
    for i in range(servers):
        c = http(control, f"/servers/{i}/counters")
        by = c.get("requests", {})
        total += sum(int(by.get(a, 0)) for a in HELD)
    return total


def start_sim(build, servers, workdir):
    return simproc.start_sim(build, ["--servers", str(servers), "--seed", "3", "--control-port", "0",
                                     "--rate", "all=0", "--status-rate", "0"], servers, workdir, 60)


def write_files(build, data, ports):
    hosts = [{"HostGUID": "7A1C0E55-0B1D-4E2F-8A3B-%012X" % i, "HostName": f"Site {i}", "Address": "127.0.0.1",
              "LoginID": "admin", "LoginPW": "admin", "wVideoPort": 5611, "wDataPort": 0, "wVLogPort": 5552,
              "wWebPort": port} for i, port in enumerate(ports)]
    path = os.path.join(data, "hosts.json")
    with open(path, "w") as f:
        json.dump({"HostList": hosts}, f)
    caller = os.path.join(build, "tools/caller/kylma-caller")
    subprocess.run([caller, "write-hostlist", "--data", data, "--in", path, "--quiet"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([caller, "write-monitor", "--data", data, "--instance", "Idle", "--hosts-from", path], check=True,
                   stdout=subprocess.DEVNULL)


def measure_monitor(build, workdir, ports, control, warmup, seconds):
    data = os.path.join(workdir, "data") + "/"
    os.makedirs(data, exist_ok=True)
    write_files(build, data, ports)
    err = open(os.path.join(workdir, "monitor.err"), "w")
    env = dict(os.environ, KYLMA_DEBUG="0")
    mon = subprocess.Popen([os.path.join(build, "tools/monitor/kylmgr-monitor"), "--data", data, "--instance", "Idle"],
                           stdout=subprocess.PIPE, stderr=err, text=True, env=env)
    lists = set()
    done = threading.Event()

    def read():
        for line in mon.stdout:
            try:
                ev = json.loads(line)
            except ValueError:
                continue
            if ev.get("event") == "devices" and ev.get("full"):
                lists.add(ev["host_guid"])
                if len(lists) == len(ports):
                    done.set()
    threading.Thread(target=read, daemon=True).start()
    if not done.wait(120):
        mon.kill()
        raise RuntimeError(f"only {len(lists)} of {len(ports)} hosts delivered their devices")
    time.sleep(warmup)
    r0, c0, t0 = held_requests(control, len(ports)), cpu_seconds(mon.pid), time.monotonic()
    time.sleep(seconds)
    c1, t1 = cpu_seconds(mon.pid), time.monotonic()
    r1 = held_requests(control, len(ports))
    threads = threads_of(mon.pid)
    mon.send_signal(signal.SIGINT)
    mon.wait(timeout=60)
    return {"what": "kylmgr-monitor", "exchanges": r1 - r0, "cpu_s": c1 - c0, "seconds": t1 - t0, "threads": threads}


def measure_loop(build, ports, mode, warmup, seconds):
    out = subprocess.run([os.path.join(build, "bench/idlecost/kyl-idlecost-curlloop"), "--ports", ",".join(map(str, ports)),
                          "--mode", mode, "--warmup", str(warmup), "--seconds", str(seconds)],
                         check=True, stdout=subprocess.PIPE, text=True, timeout=warmup + seconds + 120).stdout
    r = json.loads(out.strip().splitlines()[-1])
    # The loop ends with its polls still held on the simulator; let them run out.
    time.sleep(11)
    return {"what": f"libcurl loop ({mode})", "exchanges": r["exchanges"], "cpu_s": r["cpu_s"], "seconds": r["seconds"],
            "threads": r["polls"] + 1 if mode == "threads" else 2}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--servers", type=int, default=200)
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--warmup", type=float, default=15)
    ap.add_argument("--rounds", type=int, default=1)
    args = ap.parse_args()
    workdir = tempfile.mkdtemp(prefix="kyl-idlecost-")
    sim, ports, control = start_sim(args.build, args.servers, workdir)
    rows = []
    try:
        for _ in range(args.rounds):
            rows.append(measure_monitor(args.build, workdir, ports, control, args.warmup, args.seconds))
            time.sleep(11)  # the monitor's last polls end with their hold
            rows.append(measure_loop(args.build, ports, "threads", args.warmup, args.seconds))
            rows.append(measure_loop(args.build, ports, "multi", args.warmup, args.seconds))
    finally:
        sim.send_signal(signal.SIGTERM)
        sim.wait(timeout=30)
    print(f"{args.servers} idle servers, {args.seconds:.0f} s windows after {args.warmup:.0f} s warm-up, load average "
          f"{os.getloadavg()[0]:.1f} at the end")
    print("| Client | Exchanges/s | CPU (% of one core) | CPU per exchange | Threads |")
    print("|---|---|---|---|---|")
    for r in rows:
        rate = r["exchanges"] / r["seconds"]
        r["us"] = 1e6 * r["cpu_s"] / max(1, r["exchanges"])
        print(f"| {r['what']} | {rate:.1f} | {100 * r['cpu_s'] / r['seconds']:.2f} % | {r['us']:.0f} µs | {r['threads']} |")
    for i in range(0, len(rows), 3):
        mon, thr, mul = rows[i:i + 3]
        print(f"round {i // 3 + 1}: monitor / thread loop = {mon['us'] / max(thr['us'], 1e-9):.2f}x, "
              f"monitor / multi loop = {mon['us'] / max(mul['us'], 1e-9):.2f}x")


if __name__ == "__main__":
    sys.exit(main())
