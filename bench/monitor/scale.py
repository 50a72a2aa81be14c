#!/usr/bin/env python3
"""Measures kylmgr-monitor against kylweb-sim at several server counts.

For each count: start the simulator with realistic per-server event rates, write the host
list and monitor state with kylma-caller, start the monitor, wait for every host's device
list, then measure
  - resident memory (VmRSS) and threads of the monitor, idle (events paused) and under load,
  - CPU of the monitor (utime+stime from /proc/<pid>/stat over an interval), idle and load,
  - log latency: the monitor line's recv_ms minus the simulator's creation time of that log
    (CLOCK_REALTIME in both processes), median and 99th percentile,
  - per log category, and per stage of the client (the monitor's --trace stamps: reply
    received, parsed, queued, delivered, line written),
  - the time from SIGINT to the monitor's exit with every server suspended (SIGSTOP on the
    simulator), and the log-outs the simulator saw once it resumed.
A baseline run with a host list that names no host of the instance gives the fixed cost.
"""
import argparse, json, os, signal, statistics, subprocess, sys, tempfile, threading, time, urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import simproc  # noqa: E402

# Logs per second per server: a busy site's door traffic with some alarms, events, LPR and IO.
RATES = {"access": 1.0, "alarm": 0.1, "event": 0.3, "lpr": 0.2, "system": 0.05, "iobox": 0.1}
STATUS_RATE = 0.2
CATEGORIES = list(RATES)
TICK = os.sysconf("SC_CLK_TCK")


def proc_status(pid):
    rss = threads = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])  # kB
            elif line.startswith("Threads:"):
                threads = int(line.split()[1])
    return rss, threads


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime, stime


def cpu_percent(pids, seconds):
    """CPU of each process over the same interval, in percent of one core."""
    c0, t0 = [cpu_seconds(p) for p in pids], time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - t0
    return [100.0 * (cpu_seconds(p) - c) / elapsed for p, c in zip(pids, c0)]


def http(port, path, body=None):
    req = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=None if body is None else json.dumps(body).encode(),
                                 method="GET" if body is None else "POST")
    with urllib.request.urlopen(req, timeout=30) as r:
        return json.loads(r.read())


def percentile(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, max(0, int(round(p / 100.0 * len(s) + 0.5)) - 1))]


class Monitor:
    def __init__(self, args, stderr):
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=stderr, bufsize=1, text=True)
        self.lines = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            try:
                ev = json.loads(line)
            except ValueError:
                ev = {"event": "torn", "text": line}
            with self.lock:
                self.lines.append(ev)

    def snapshot(self, start=0):
        with self.lock:
            return self.lines[start:]

    def count(self):
        with self.lock:
            return len(self.lines)


def write_files(build, data, sim_ports, instance, extra_monitor_guid=None):
    hosts = [{"HostGUID": "6FA459EA-EE8A-3CA4-894E-%012X" % i, "HostName": f"Site {i}", "Address": "127.0.0.1",
              "LoginID": "admin", "LoginPW": "admin", "wVideoPort": 5611, "wDataPort": 0, "wVLogPort": 5552,
              "wWebPort": port} for i, port in enumerate(sim_ports)]
    hosts_json = os.path.join(data, "hosts.json")
    with open(hosts_json, "w") as f:
        json.dump({"HostList": hosts}, f)
    caller = os.path.join(build, "tools/caller/kylma-caller")
    subprocess.run([caller, "write-hostlist", "--data", data, "--in", hosts_json, "--quiet"], check=True, stdout=subprocess.DEVNULL)
    mon = [caller, "write-monitor", "--data", data, "--instance", instance]
    if extra_monitor_guid:
        mon += ["--host", extra_monitor_guid]
    else:
        mon += ["--hosts-from", hosts_json]
    subprocess.run(mon, check=True, stdout=subprocess.DEVNULL)
    return [h["HostGUID"] for h in hosts]


def start_sim(build, servers, workdir):
    path = simproc.write_scenario(workdir, {
        "servers": servers, "seed": 42, "control_port": 0,
        "server": {"log_rates": RATES, "status_changes_per_second": STATUS_RATE}})
    return simproc.start_sim(build, ["--scenario", path], servers, workdir, 30)


def stop_monitor(mon):
    t0 = time.monotonic()
    mon.proc.send_signal(signal.SIGINT)
    mon.proc.wait(timeout=60)
    return (time.monotonic() - t0) * 1000.0


def baseline(build, workdir):
    sim, ports, control = start_sim(build, 1, workdir)
    data = os.path.join(workdir, "base") + "/"
    os.makedirs(data)
    try:
        write_files(build, data, ports, "Bench", extra_monitor_guid="00000000-0000-0000-0000-0000000000AA")
        err = open(os.path.join(workdir, "base.err"), "w")
        mon = Monitor([os.path.join(build, "tools/monitor/kylmgr-monitor"), "--data", data, "--instance", "Bench"], err)
        time.sleep(2)
        rss, threads = proc_status(mon.proc.pid)
        stop_monitor(mon)
        return rss, threads
    finally:
        sim.kill()
        sim.wait()


def run(build, servers, seconds, workdir, base_rss):
    sim, ports, control = start_sim(build, servers, workdir)
    data = os.path.join(workdir, f"data{servers}") + "/"
    os.makedirs(data)
    result = {"servers": servers}
    try:
        guids = write_files(build, data, ports, "Bench")
        index_of = {g: i for i, g in enumerate(guids)}
        err = open(os.path.join(workdir, f"monitor{servers}.err"), "w")
        t0 = time.monotonic()
        mon = Monitor([os.path.join(build, "tools/monitor/kylmgr-monitor"), "--data", data, "--instance", "Bench",
                       "--trace"], err)
        seen = set()
        while len(seen) < servers and time.monotonic() - t0 < 120:
            seen = {e["host_guid"] for e in mon.snapshot() if e.get("event") == "devices" and e.get("full")}
            time.sleep(0.1)
        result["all_devices_s"] = time.monotonic() - t0
        result["hosts_up"] = len(seen)

        # Idle: no events; every session holds its two long polls.
        http(control, "/events", {"paused": True})
        time.sleep(3)
        result["cpu_idle"], result["sim_cpu_idle"] = cpu_percent([mon.proc.pid, sim.pid], min(10, seconds))
        result["rss_idle"], result["threads"] = proc_status(mon.proc.pid)

        # Load.
        http(control, "/events", {"paused": False})
        time.sleep(3)
        mark = mon.count()
        load_t0 = time.time() * 1000
        result["cpu_load"], result["sim_cpu_load"] = cpu_percent([mon.proc.pid, sim.pid], seconds)
        result["loadavg"] = os.getloadavg()[0]
        load_t1 = time.time() * 1000
        result["rss_load"], _ = proc_status(mon.proc.pid)
        http(control, "/events", {"paused": True})
        time.sleep(2)  # let the last logs arrive

        events = mon.snapshot(mark)
        logs = [e for e in events if e.get("event") == "log" and load_t0 <= e["recv_ms"] <= load_t1 + 2000]
        result["logs"] = len(logs)
        result["logs_per_s"] = len(logs) / ((load_t1 - load_t0) / 1000.0)
        result["photos"] = sum(1 for e in events if e.get("event") == "photo")
        result["plates"] = sum(1 for e in events if e.get("event") == "plate")
        result["torn"] = sum(1 for e in mon.snapshot() if e.get("event") == "torn")
        all_logs = [(e["host_guid"], e["category"], e["log_id"]) for e in mon.snapshot() if e.get("event") == "log"]
        result["duplicate_logs"] = len(all_logs) - len(set(all_logs))
        by_key = {}
        for e in logs:
            by_key.setdefault((index_of[e["host_guid"]], e["category"]), []).append(e)
        latencies = []
        per_cat = {}
        stages = {"server": [], "parse": [], "queue": [], "deliver": [], "write": []}
        for (server, cat), items in by_key.items():
            ids = [e["log_id"] for e in items]
            lo, hi = min(ids), max(ids)
            created = http(control, f"/servers/{server}/created?category={cat}&from={lo}&to={hi}")
            base = created["from"]
            for e in items:
                c = created["created_ms"][e["log_id"] - base]
                if c < 0:
                    continue
                latencies.append(e["recv_ms"] - c)
                per_cat.setdefault(cat, []).append(e["recv_ms"] - c)
                t = e.get("trace")
                if t and t["received_us"]:
                    stages["server"].append(t["received_us"] / 1000.0 - c)
                    stages["parse"].append((t["parsed_us"] - t["received_us"]) / 1000.0)
                    stages["queue"].append((t["queued_us"] - t["parsed_us"]) / 1000.0)
                    stages["deliver"].append((t["delivered_us"] - t["queued_us"]) / 1000.0)
                    stages["write"].append((t["line_us"] - t["delivered_us"]) / 1000.0)
        if latencies:
            result["lat_median"] = statistics.median(latencies)
            result["lat_p99"] = percentile(latencies, 99)
            result["lat_max"] = max(latencies)
        result["lat_by_category"] = {cat: (statistics.median(v), percentile(v, 99)) for cat, v in per_cat.items()}
        result["stages"] = {k: (statistics.median(v), percentile(v, 99)) for k, v in stages.items() if v}

        # Exit with every server suspended: the log-outs get no answer.
        os.kill(sim.pid, signal.SIGSTOP)
        try:
            result["exit_ms"] = stop_monitor(mon)
        finally:
            os.kill(sim.pid, signal.SIGCONT)
        time.sleep(1)
        result["exit_code"] = mon.proc.returncode
        stop = [e for e in mon.snapshot() if e.get("event") == "stop"]
        result["stop_ms"] = stop[-1]["stop_ms"] if stop else None
        result["logouts"] = sum(http(control, f"/servers/{i}/counters")["logouts"] for i in range(servers))
        result["rss_per_server_kb"] = (result["rss_load"] - base_rss) / servers
        return result
    finally:
        sim.kill()
        sim.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--seconds", type=int, default=20)
    ap.add_argument("counts", type=int, nargs="+")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    os.environ["KYLMA_DEBUG"] = "0"
    with tempfile.TemporaryDirectory(prefix="kylma-scale.") as work:
        base_rss, base_threads = baseline(build, work)
        print(f"baseline (no hosts): RSS {base_rss / 1024:.1f} MB, {base_threads} threads", flush=True)
        print("| Servers | Hosts up (time) | Threads | RSS idle | RSS load | RSS per server | CPU idle | CPU load | "
              "Logs/s | Latency median | Latency p99 (max) | SIGINT to exit, servers suspended | Log-outs | Simulator CPU idle/load | Load avg |", flush=True)
        print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|", flush=True)
        for n in a.counts:
            r = run(build, n, a.seconds, work, base_rss)
            print(json.dumps(r), file=sys.stderr, flush=True)
            print(f"| {n} | {r['hosts_up']} ({r['all_devices_s']:.1f} s) | {r['threads']} | {r['rss_idle'] / 1024:.1f} MB | "
                  f"{r['rss_load'] / 1024:.1f} MB | {r['rss_per_server_kb']:.0f} kB | {r['cpu_idle']:.1f} % | {r['cpu_load']:.1f} % | "
                  f"{r['logs_per_s']:.0f} | {r.get('lat_median', float('nan')):.0f} ms | {r.get('lat_p99', float('nan')):.0f} ms "
                  f"({r.get('lat_max', float('nan')):.0f}) | {r['exit_ms']:.0f} ms | {r['logouts']}/{n} | "
                  f"{r['sim_cpu_idle']:.1f} % / {r['sim_cpu_load']:.1f} % | {r['loadavg']:.1f} |", flush=True)
            cats = ", ".join(f"{c} {m:.0f}/{p:.0f}" for c, (m, p) in sorted(r["lat_by_category"].items()))
            stages = ", ".join(f"{k} {m:.1f}/{p:.1f}" for k, (m, p) in r["stages"].items())
            print(f"  {n} servers, latency median/p99 ms by category: {cats}", flush=True)
            print(f"  {n} servers, stage median/p99 ms: {stages}", flush=True)


if __name__ == "__main__":
    main()
