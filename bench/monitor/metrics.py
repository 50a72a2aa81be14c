#!/usr/bin/env python3
"""What a metrics scrape of kylmgr-monitor costs at N servers, and what it does to the sessions.

Starts kylweb-sim with N servers at the busy-site rates of scale.py, runs
kylmgr-monitor --metrics 127.0.0.1:0 on them and waits for every host's device list. Then two
phases of equal length under load: without scrapes, and with one scrape every --every seconds
(far more often than a Prometheus server's usual 15 s, so an effect would show). For each phase:
the monitor's CPU (utime+stime), the scrape server thread's own CPU, and the log latency (a log line's recv_ms minus the simulator's
creation time of that log), median and p99. For the scrapes: wall time from the request to the
last byte of the answer, size and sample lines; the last scrape goes through promtool when it
is installed.
"""
import argparse, os, statistics, subprocess, sys, tempfile, threading, time, urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scale  # noqa: E402


def scrape(port):
    t0 = time.monotonic()
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics", timeout=30) as r:
        body = r.read()
    return time.monotonic() - t0, body.decode()


def latencies(mon, control, index_of, mark, t0_ms, t1_ms):
    logs = [e for e in mon.snapshot(mark) if e.get("event") == "log" and t0_ms <= e["recv_ms"] <= t1_ms]
    by_key = {}
    for e in logs:
        by_key.setdefault((index_of[e["host_guid"]], e["category"]), []).append(e)
    out = []
    for (server, cat), items in by_key.items():
        ids = [e["log_id"] for e in items]
        created = scale.http(control, f"/servers/{server}/created?category={cat}&from={min(ids)}&to={max(ids)}")
        for e in items:
            c = created["created_ms"][e["log_id"] - created["from"]]
            if c >= 0:
                out.append(e["recv_ms"] - c)
    return len(logs), out


def thread_cpu(pid, name):
    """CPU seconds of the process's thread of this name (utime+stime); 0 when there is none."""
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                if f.read().strip() != name:
                    continue
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / scale.TICK
        except OSError:
            continue
    return 0.0


def phase(mon, sim, control, index_of, seconds, every, port):
    mark = mon.count()
    scrapes = []
    stop = threading.Event()

    def scraper():
        while not stop.wait(every):
            scrapes.append(scrape(port))

    t = threading.Thread(target=scraper, daemon=True) if every else None
    t0 = time.time() * 1000
    server0 = thread_cpu(mon.proc.pid, "KylMetrics_Http")
    if t:
        t.start()
    cpu, sim_cpu = scale.cpu_percent([mon.proc.pid, sim.pid], seconds)
    t1 = time.time() * 1000
    stop.set()
    if t:
        t.join()
    server_cpu = thread_cpu(mon.proc.pid, "KylMetrics_Http") - server0
    time.sleep(2)
    n, lat = latencies(mon, control, index_of, mark, t0, t1)
    return {"cpu": cpu, "sim_cpu": sim_cpu, "logs_per_s": n / ((t1 - t0) / 1000.0),
            "lat_median": statistics.median(lat) if lat else float("nan"),
            "lat_p99": scale.percentile(lat, 99) if lat else float("nan"), "scrapes": scrapes,
            "server_cpu": server_cpu,
            "loadavg": os.getloadavg()[0]}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--servers", type=int, default=1000)
    ap.add_argument("--seconds", type=int, default=20)
    ap.add_argument("--every", type=float, default=1.0)
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    os.environ["KYLMA_DEBUG"] = "0"
    with tempfile.TemporaryDirectory(prefix="kylma-metrics.") as work:
        sim, ports, control = scale.start_sim(build, a.servers, work)
        try:
            data = os.path.join(work, "data") + "/"
            os.makedirs(data)
            guids = scale.write_files(build, data, ports, "Bench")
            index_of = {g: i for i, g in enumerate(guids)}
            err = open(os.path.join(work, "monitor.err"), "w")
            mon = scale.Monitor([os.path.join(build, "tools/monitor/kylmgr-monitor"), "--data", data, "--instance",
                                 "Bench", "--metrics", "127.0.0.1:0"], err)
            t0 = time.monotonic()
            port, seen = None, set()
            while (port is None or len(seen) < a.servers) and time.monotonic() - t0 < 300:
                events = mon.snapshot()
                port = next((e["port"] for e in events if e.get("event") == "metrics"), None)
                seen = {e["host_guid"] for e in events if e.get("event") == "devices" and e.get("full")}
                time.sleep(0.2)
            print(f"{len(seen)}/{a.servers} hosts up after {time.monotonic() - t0:.1f} s; metrics on port {port}",
                  flush=True)
            time.sleep(5)
            quiet = phase(mon, sim, control, index_of, a.seconds, 0, port)
            scraped = phase(mon, sim, control, index_of, a.seconds, a.every, port)
            times = [s for s, _ in scraped["scrapes"]]
            last = scraped["scrapes"][-1][1]
            lines = sum(1 for l in last.splitlines() if l and not l.startswith("#"))
            lint = "promtool not installed"
            if subprocess.run(["sh", "-c", "command -v promtool"], stdout=subprocess.DEVNULL).returncode == 0:
                p = subprocess.run(["promtool", "check", "metrics"], input=last, text=True, capture_output=True)
                lint = "promtool: passes" if p.returncode == 0 else "promtool: " + (p.stdout + p.stderr).strip()[:300]
            print(f"scrapes: {len(times)}, wall time median {statistics.median(times) * 1000:.1f} ms, "
                  f"p99 {scale.percentile(times, 99) * 1000:.1f} ms, max {max(times) * 1000:.1f} ms; "
                  f"{len(last) / 1024:.0f} KiB, {lines} samples; {lint}", flush=True)
            print(f"server thread CPU: {scraped['server_cpu'] * 1000 / max(1, len(times)):.1f} ms per scrape "
                  f"({scraped['server_cpu']:.2f} s for {len(times)} scrapes, clock ticks of {1000 / scale.TICK:.0f} ms)",
                  flush=True)
            print("| Phase | Monitor CPU | Simulator CPU | Logs/s | Latency median | Latency p99 | Load avg |")
            print("|---|---|---|---|---|---|---|")
            for name, r in (("no scrapes", quiet), (f"a scrape every {a.every:g} s", scraped)):
                print(f"| {name} | {r['cpu']:.1f} % | {r['sim_cpu']:.1f} % | {r['logs_per_s']:.0f} | "
                      f"{r['lat_median']:.0f} ms | {r['lat_p99']:.0f} ms | {r['loadavg']:.1f} |", flush=True)
            scale.stop_monitor(mon)
        finally:
            sim.kill()
            sim.wait()


if __name__ == "__main__":
    main()
