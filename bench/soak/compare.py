#!/usr/bin/env python3
"""CPU and resident memory of the program's window and of kylmgr-monitor, one after the other
against one simulator at the busy-site rates of "monitor scale".

For each server count: start kylweb-sim, then run the monitor, the window (the program under
a private Xvfb, started by kylma-caller launch) and the monitor again, one at a time, each
on the same host list: wait until every host has delivered its device list and polled its
logs, let it settle for --settle seconds, then measure CPU (utime+stime over --seconds, in
cores) and VmRSS (the mean of one sample a second over the same interval). The monitor runs
before and after the window so a drift of the machine's load shows. With --threads the CPU of
each client is also given by thread name (digits stripped, so the sessions' threads of one
kind add up).
  compare.py --build BUILD [--servers "200 500 1000"] [--seconds 30] [--settle 20] [--threads]
"""
import argparse, os, re, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "monitor"))
import soak  # noqa: E402
import scale  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


def thread_cpu(pid):
    """Seconds of CPU per thread name (digits stripped) of a running process."""
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                text = f.read()
        except OSError:
            continue
        name = re.sub(r"[0-9]+", "#", text[text.index("(") + 1:text.rindex(")")])
        fields = text.rsplit(")", 1)[1].split()
        out[name] = out.get(name, 0.0) + (int(fields[11]) + int(fields[12])) / TICK
    return out


def measure(client, seconds, threads):
    c0, t0 = scale.cpu_seconds(client.pid), time.monotonic()
    th0 = thread_cpu(client.pid) if threads else {}
    # The resident size swings with the allocator's purge once a minute: its mean over the
    # interval, sampled each second, is the figure.
    rss = []
    while time.monotonic() - t0 < seconds:
        time.sleep(min(1.0, max(0.0, seconds - (time.monotonic() - t0))))
        rss.append(scale.proc_status(client.pid)[0])
    elapsed = time.monotonic() - t0
    cores = (scale.cpu_seconds(client.pid) - c0) / elapsed
    rss_kb, nthreads = sum(rss) / len(rss), scale.proc_status(client.pid)[1]
    heap = client.heap()
    by_thread = {}
    if threads:
        th1 = thread_cpu(client.pid)
        by_thread = {n: (th1[n] - th0.get(n, 0.0)) / elapsed for n in th1}
    return cores, rss_kb / 1024.0, nthreads, by_thread, heap


def device_lists(control, servers):
    return [soak.http(control, f"/servers/{i}/counters")["requests"].get("GET_ALL_DEVICES", 0) for i in range(servers)]


def wait_ready(client, control, servers, name, base):
    """The monitor says when a host's device list is in; the window is seen from the simulator:
    every server has answered one more device list than before it started."""
    def ready():
        if isinstance(client, soak.Monitor):
            return client.ready(control, servers)
        return sum(1 for b, n in zip(base, device_lists(control, servers)) if n > b)
    deadline = time.time() + 600
    while time.time() < deadline and ready() < servers:
        time.sleep(1 if isinstance(client, soak.Monitor) else 3)
    n = ready()
    if n < servers:
        raise RuntimeError(f"{name}: only {n} of {servers} hosts delivered their devices")


def run(args, servers):
    workdir = tempfile.mkdtemp(prefix="kyl-compare-")
    sim, ports, control = scale.start_sim(args.build, servers, workdir)
    data = os.path.join(workdir, "data") + "/"
    os.makedirs(data)
    guids = soak.write_files(args.build, data, ports)
    app = args.app or os.path.join(args.build, "app/kylmgrassistant")
    rows = []
    try:
        for name in args.clients.split():
            base = device_lists(control, servers)
            if name == "window":
                client = soak.Window(args.build, app, workdir, data, os.path.join(data, "hosts.json"), guids,
                                     extra_env=args.program_env)
            else:
                err = open(os.path.join(workdir, "monitor.err"), "a")
                client = soak.Monitor([os.path.join(args.build, "tools/monitor/kylmgr-monitor"), "--data", data,
                                       "--instance", "Soak", "--memory-every", "5"], err, args.monitor_env)
            try:
                wait_ready(client, control, servers, name, base)
                time.sleep(args.settle)
                if name == "window" and args.pause_for:
                    # Room for a profiler: the window's pid, then the time it has.
                    print(f"window pid {client.pid}: {args.pause_for:.0f} s before the measurement", flush=True)
                    time.sleep(args.pause_for)
                cores, rss, nthreads, by_thread, heap = measure(client, args.seconds, args.threads)
            finally:
                client.stop()
                if name == "window":
                    # The next client starts on a fresh log store, as the monitor keeps none.
                    for f in os.listdir(data):
                        if f.startswith("RemoteLog"):
                            os.remove(os.path.join(data, f))
            rows.append((name, cores, rss, nthreads, os.getloadavg()[0]))
            print(f"{servers} servers, {name}: {cores:.2f} cores, RSS {rss:.0f} MB, {nthreads} threads, "
                  f"load {os.getloadavg()[0]:.1f}" + soak.heap_text({"heap": heap}), flush=True)
            if by_thread:
                for n, c in sorted(by_thread.items(), key=lambda kv: -kv[1])[:12]:
                    print(f"    {n:24s} {c:.3f} cores", flush=True)
    finally:
        sim.kill()
        sim.wait()
    mon = [r for r in rows if r[0] == "monitor"]
    win = [r for r in rows if r[0] == "window"]
    if not mon or not win:
        return None
    win = win[0]
    mcpu = sum(r[1] for r in mon) / len(mon)
    mrss = sum(r[2] for r in mon) / len(mon)
    return servers, win, mon, win[1] / mcpu, win[2] / mrss


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--servers", default="200 500 1000")
    ap.add_argument("--seconds", type=float, default=30)
    ap.add_argument("--settle", type=float, default=20)
    ap.add_argument("--threads", action="store_true")
    ap.add_argument("--pause-for", type=float, default=0, help="seconds to wait before measuring the window")
    ap.add_argument("--app", default="")
    ap.add_argument("--clients", default="monitor window monitor",
                    help="the clients in turn; a profiling run may name the window alone")
    ap.add_argument("--monitor-env", action="append", default=[], metavar="NAME=VALUE",
                    help="an environment variable for the monitor only")
    ap.add_argument("--program-env", action="append", default=[], metavar="NAME=VALUE",
                    help="an environment variable for the window's program (e.g. MALLOC_CONF=prof:true,...)")
    args = ap.parse_args()
    results = [r for r in (run(args, int(n)) for n in args.servers.split()) if r]
    if not results:
        return
    # The load average at the end of each client's measurement: the machine is shared, and a
    # client's own start-up (10,000 threads at 1,000 servers) counts in it too.
    print("| Servers | Monitor CPU before / after | Window CPU | Ratio | Monitor RSS before / after | Window RSS | Ratio "
          "| Load average |")
    print("|---|---|---|---|---|---|---|---|")
    for servers, win, mon, rcpu, rrss in results:
        mcpu = " / ".join(f"{r[1]:.2f}" for r in mon)
        mrss = " / ".join(f"{r[2]:.0f}" for r in mon)
        load = " / ".join(f"{r[4]:.1f}" for r in [mon[0], win] + mon[1:])
        print(f"| {servers} | {mcpu} cores | {win[1]:.2f} cores | {rcpu:.2f}× "
              f"| {mrss} MB | {win[2]:.0f} MB | {rrss:.2f}× | {load} |")


if __name__ == "__main__":
    main()
