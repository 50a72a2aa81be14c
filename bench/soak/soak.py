#!/usr/bin/env python3
"""Soak run: kylmgr-monitor against N simulated servers with the busy-site mix while a
seeded fault timeline cycles every fault across the servers.

Records
  - logs: every log the simulator created after the monitor first polled, delivered exactly
    once (created = the simulator's identifiers per server and category; delivered = the
    monitor's `log` lines). Alarms repeated by `resend_last` are delivered again by design
    (the duplicate rules keep alarms) and are counted apart;
  - per fault, the worst time from the fault to the first `conn` line showing the host not
    up (not_answering, connection_failed, login_refused), and how often a fault that must
    not be reported (`slow` within the hold, `resend_last`) was;
  - resident memory, threads and open descriptors of the monitor at every sample.
With --window the program itself runs under Xvfb instead of the monitor (started by
kylma-caller launch; delivery read from its log list's store, the window thread's longest
slice from KYLMA_SLICE_PROBE), with --both the two run against one simulator.
With --check it exits 1 when a log was lost or duplicated, a silent, cut or down server was
shown up longer than --detect-bound-ms, or a slow server was reported.
"""
import argparse, json, os, signal, subprocess, sys, tempfile, threading, time, urllib.parse, urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import simproc  # noqa: E402

RATES = {"access": 1.0, "alarm": 0.1, "event": 0.3, "lpr": 0.2, "system": 0.05, "iobox": 0.1}
STATUS_RATE = 0.2
CATEGORIES = list(RATES)
FAULTS = ["down", "silent", "stall_body", "resend_last", "malformed", "slow", "cut_path", "silent_all"]
# Faults that must be shown (the host not up), and those that must not.
SHOWN = {"down", "silent", "stall_body", "malformed", "cut_path", "silent_all"}
QUIET = {"slow", "resend_last"}
NOT_UP = {"not_answering", "connection_failed", "login_refused"}
# A stalled body shows only the hold plus grace after the headers of the next held poll, and
# that poll may be sent a whole hold into the fault (the one before it answered in full).
STALL_EXTRA_MS = 10000


LATE_S = 40


def log_lag(text, now):
    """Seconds from a log's 14-digit local time to now; None when the text is not such a time."""
    if len(text) != 14 or not text.isdigit():
        return None
    t = time.mktime((int(text[:4]), int(text[4:6]), int(text[6:8]), int(text[8:10]), int(text[10:12]),
                     int(text[12:]), 0, 0, -1))
    return now - t


def served_by(control, missing):
    """For each missing (server, guid, category, id): the client GUIDs the simulator served it to.
    Served and never delivered is a reply that did not arrive; never served, a poll that
    never asked for it."""
    out, cache = {}, {}
    for i, _g, c, n in missing[:2000]:
        if (i, c) not in cache:
            cache[(i, c)] = {cl: set(http(control, f"/servers/{i}/served?client={urllib.parse.quote(cl)}&category={c}")["ids"])
                             for cl in http(control, f"/servers/{i}/clients")}
        out[(i, c, n)] = [cl for cl, ids in cache[(i, c)].items() if n in ids]
    return out


def heap_text(smp):
    """The allocator's figures of a sample, when the client reported them."""
    hp = smp.get("heap")
    return f" (heap {hp[0] / 1048576:.1f} MB, allocator {hp[1] / 1048576:.1f} MB)" if hp else ""


def slice_text(sl, minute):
    """A minute's longest window-thread slice, with what the thread ran within it when known."""
    if not sl or not sl["minute_longest_ms"]:
        return "0 ms"
    text = f"{sl['minute_longest_ms'][minute]} ms"
    ran, queued = sl.get("minute_longest_ran_ms"), sl.get("minute_longest_queued_ms")
    return text + (f", ran {ran[minute]} ms, waited for a processor {queued[minute]} ms" if ran and queued else "")


def http(port, path, body=None):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=data, method="GET" if body is None else "POST")
    with urllib.request.urlopen(req, timeout=60) as r:
        return json.loads(r.read())


def proc_sample(pid):
    rss = threads = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
            elif line.startswith("Threads:"):
                threads = int(line.split()[1])
    return {"rss_kb": rss, "threads": threads, "fds": len(os.listdir(f"/proc/{pid}/fd"))}


def start_sim(build, servers, workdir, seed):
    path = simproc.write_scenario(workdir, {
        "servers": servers, "seed": seed, "control_port": 0, "snapshot": {"width": 640, "height": 360},
        "server": {"log_rates": RATES, "status_changes_per_second": STATUS_RATE}})
    return simproc.start_sim(build, ["--scenario", path], servers, workdir, 60)


def write_files(build, data, ports):
    hosts = [{"HostGUID": "50A4C0DE-0000-4000-8000-%012X" % i, "HostName": f"Site {i}", "Address": "127.0.0.1",
              "LoginID": "admin", "LoginPW": "admin", "wVideoPort": 5611, "wDataPort": 0, "wVLogPort": 5552,
              "wWebPort": port} for i, port in enumerate(ports)]
    path = os.path.join(data, "hosts.json")
    with open(path, "w") as f:
        json.dump({"HostList": hosts}, f)
    caller = os.path.join(build, "tools/caller/kylma-caller")
    subprocess.run([caller, "write-hostlist", "--data", data, "--in", path, "--quiet"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([caller, "write-monitor", "--data", data, "--instance", "Soak", "--hosts-from", path], check=True,
                   stdout=subprocess.DEVNULL)
    return [h["HostGUID"] for h in hosts]


class Monitor:
    def __init__(self, args, stderr, extra_env=()):
        env = dict(os.environ, KYLMA_DEBUG="0")
        env.update(kv.split("=", 1) for kv in extra_env)
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=stderr, text=True, env=env)
        self.lock = threading.Lock()
        self.logs = {}    # (guid, category) -> {log_id: count}
        self.conn = {}    # guid -> [(recv_ms, state)]
        self.full = set()
        self.polled = set()
        self.torn = 0
        # Lag from a log's own time (whole seconds, server clock = this clock) to its line here:
        # the late logs of a backlog are told from lost ones by this and by the drain below.
        self.lag_max = {}   # category -> worst lag in s
        self.late = {}      # category -> logs delivered more than LATE_S after their time
        self.late_list = []  # (host GUID, created s, delivered s) of each of them
        self.last_log_at = 0.0
        # From a log's line to the line of its image (a photo for an access log, a plate for a
        # plate log), in s: images follow their rows, so this is how long a row waits for its picture.
        self.awaiting_image = {}  # (kind, guid, log_id) -> time of the log's line
        self.image_lags = {"photo": [], "plate": []}
        self.memory = None  # the last memory line: what the allocator holds
        threading.Thread(target=self._read, daemon=True).start()

    @property
    def pid(self):
        return self.proc.pid

    def ready(self, control, servers):
        return len(self.full)

    def refresh(self):
        pass

    def slice_ms(self):
        return None

    def heap(self):
        """(allocated, allocator resident) bytes of the last memory line, or None."""
        with self.lock:
            m = self.memory
        return (m["allocated"], m["resident"]) if m else None

    def stop(self):
        self.proc.send_signal(signal.SIGINT)
        try:
            self.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.proc.kill()

    def _read(self):
        for line in self.proc.stdout:
            try:
                ev = json.loads(line)
            except ValueError:
                with self.lock:
                    self.torn += 1
                continue
            kind, guid = ev.get("event"), ev.get("host_guid")
            with self.lock:
                if kind == "log":
                    ids = self.logs.setdefault((guid, ev["category"]), {})
                    ids[ev["log_id"]] = ids.get(ev["log_id"], 0) + 1
                    now = time.time()
                    self.last_log_at = now
                    image = IMAGE_OF.get(ev["category"])
                    if image:
                        self.awaiting_image[(image, guid, ev["log_id"])] = now
                    lag = log_lag(ev.get("time", ""), now) if ev["category"] != "alarm" else None
                    if lag is not None:
                        c = ev["category"]
                        self.lag_max[c] = max(self.lag_max.get(c, 0.0), lag)
                        if lag > LATE_S:
                            self.late[c] = self.late.get(c, 0) + 1
                            self.late_list.append((guid, now - lag, now))
                elif kind in self.image_lags:
                    at = self.awaiting_image.pop((kind, guid, ev.get("log_id")), None)
                    if at is not None:
                        self.image_lags[kind].append(time.time() - at)
                elif kind == "conn":
                    self.conn.setdefault(guid, []).append((ev["recv_ms"], ev["state"]))
                elif kind == "devices" and ev.get("full"):
                    self.full.add(guid)
                elif kind == "memory":
                    self.memory = ev


# The image a log of a category brings, as the monitor names its line.
IMAGE_OF = {"access": "photo", "lpr": "plate"}


# The log list's categories in its store (system logs are not sent to the list).
LIST_CATEGORY = {0: "access", 1: "alarm", 2: "event", 3: "lpr", 5: "iobox"}


class Window:
    """The real program under Xvfb, started by kylma-caller launch as the end-to-end tests do.
    What it delivered is read from the log list's store (RemoteLog.db in the data folder: one
    row per host, category and identifier, so a repeat is merged there, not counted); the
    window thread's longest slice from the probe file KYLMA_SLICE_PROBE names."""

    def __init__(self, build, app, workdir, data, hosts_json, guids, debug=False, extra_env=()):
        self.workdir, self.data = workdir, data
        self.lock = threading.Lock()
        self.logs, self.conn, self.full = {}, {}, set()
        self.torn = 0
        self.lag_max, self.late, self.late_list = {}, {}, []
        self.last_log_at = 0.0
        self.last_row = 0
        self.guid_of = {g.upper(): g for g in guids}
        self.slice_path = os.path.join(workdir, "slice.json")
        self.xvfb, display = start_xvfb()
        ipc = os.path.join(workdir, "ipc")
        os.makedirs(ipc, mode=0o700)
        env = dict(os.environ, DISPLAY=display, KYLMA_IPC_DIR=ipc, XDG_RUNTIME_DIR=ipc, KYLMA_DEBUG="1" if debug else "0",
                   KYLMA_SLICE_PROBE=self.slice_path)
        env.pop("QT_QPA_PLATFORM", None)
        # The caller starts the program with its own environment, so these reach the program.
        env.update(kv.split("=", 1) for kv in extra_env)
        caller = os.path.join(build, "tools/caller/kylma-caller")
        self.caller = subprocess.Popen([caller, "launch", "--data", data, "--instance", "Soak", "--name", "Soak",
                                        "--hosts", hosts_json, "--program", app,
                                        "--log", os.path.join(workdir, "program.log")],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                       text=True, env=env)
        self.program = None
        ready = threading.Event()

        def read():
            for line in self.caller.stdout:
                try:
                    ev = json.loads(line)
                except ValueError:
                    continue
                if ev.get("event") == "started":
                    self.program = int(ev["pid"])
                elif ev.get("event") == "record" and ev.get("name") == "APP_READY":
                    ready.set()
        threading.Thread(target=read, daemon=True).start()
        if not ready.wait(120) or not self.program:
            self.stop()
            raise RuntimeError("the program did not report ready; see " + os.path.join(workdir, "program.log"))

    @property
    def pid(self):
        return self.program

    def ready(self, control, servers):
        n = 0
        for i in range(servers):
            req = http(control, f"/servers/{i}/counters")["requests"]
            if req.get("GET_ALL_DEVICES", 0) >= 1 and req.get("GET_LOGS", 0) >= 1:
                n += 1
        return n

    def refresh(self):
        import sqlite3
        db = os.path.join(self.data, "RemoteLog.db")
        if not os.path.exists(db):
            return
        con = sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=30)
        try:
            rows = con.execute("SELECT id, host, category, log_id, received_ms, time FROM logs WHERE id > ? "
                               "ORDER BY id", (self.last_row,)).fetchall()
        finally:
            con.close()
        with self.lock:
            for rowid, host, cat, log_id, received_ms, text in rows:
                self.last_row = max(self.last_row, rowid)
                c = LIST_CATEGORY.get(cat)
                guid = self.guid_of.get(str(host).strip("{}").upper())
                if c is None or guid is None:
                    continue
                ids = self.logs.setdefault((guid, c), {})
                ids[log_id] = ids.get(log_id, 0) + 1
                at = (received_ms or 0) / 1000.0
                self.last_log_at = max(self.last_log_at, at)
                lag = log_lag(text or "", at) if c != "alarm" else None
                if lag is not None:
                    self.lag_max[c] = max(self.lag_max.get(c, 0.0), lag)
                    if lag > LATE_S:
                        self.late[c] = self.late.get(c, 0) + 1
                        self.late_list.append((guid, at - lag, at))

    def slice_ms(self):
        try:
            with open(self.slice_path) as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def heap(self):
        sl = self.slice_ms()
        if not sl or "allocated_bytes" not in sl:
            return None
        return (sl["allocated_bytes"], sl["allocator_resident_bytes"])

    def stop(self):
        try:
            self.caller.stdin.write("exit\n")
            self.caller.stdin.flush()
            self.caller.wait(timeout=60)
        except (OSError, subprocess.TimeoutExpired):
            if self.program:
                try:
                    os.kill(self.program, signal.SIGKILL)
                except OSError:
                    pass
            self.caller.kill()
        self.xvfb.terminate()
        self.xvfb.wait()


def start_xvfb():
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            break
        number += chunk
    os.close(r)
    if not number.strip():
        xvfb.kill()
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + number.decode().strip()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--servers", type=int, default=200)
    ap.add_argument("--minutes", type=float, default=60)
    ap.add_argument("--sample-seconds", type=float, default=60)
    ap.add_argument("--period-ms", type=int, default=20000)
    ap.add_argument("--fault-ms", type=int, default=30000)
    ap.add_argument("--servers-per-step", type=int, default=0, help="default: 2 %% of the servers, at least 1")
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--drain-seconds", type=float, default=40)
    ap.add_argument("--detect-bound-ms", type=int, default=17000)
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--window", action="store_true",
                    help="run the program's window under Xvfb (kylma-caller launch) instead of the monitor")
    ap.add_argument("--both", action="store_true",
                    help="the monitor and the window at once against the one simulator, each checked apart")
    ap.add_argument("--monitor-env", action="append", default=[], metavar="NAME=VALUE",
                    help="an environment variable for the monitor only (e.g. MALLOC_ARENA_MAX=2)")
    ap.add_argument("--program-env", action="append", default=[], metavar="NAME=VALUE",
                    help="an environment variable for the window's program (and the caller that starts it)")
    ap.add_argument("--program-debug", action="store_true", help="the program's debug lines into program.log")
    ap.add_argument("--app", default="", help="the program (default BUILD/app/kylmgrassistant)")
    args = ap.parse_args()
    per_step = args.servers_per_step or max(1, args.servers // 50)

    workdir = tempfile.mkdtemp(prefix="kyl-soak-")
    sim, ports, control = start_sim(args.build, args.servers, workdir, args.seed)
    data = os.path.join(workdir, "data") + "/"
    os.makedirs(data)
    guids = write_files(args.build, data, ports)
    http(control, "/events", {"paused": True})
    clients = []
    try:
        if args.window or args.both:
            clients.append(Window(args.build, args.app or os.path.join(args.build, "app/kylmgrassistant"), workdir,
                                  data, os.path.join(data, "hosts.json"), guids, args.program_debug,
                                  args.program_env))
        if not args.window:
            err = open(os.path.join(workdir, "monitor.err"), "w")
            clients.append(Monitor([os.path.join(args.build, "tools/monitor/kylmgr-monitor"), "--data", data,
                                    "--instance", "Soak", "--memory-every", "15"], err, args.monitor_env))
    except Exception:
        for c in clients:
            c.stop()
        sim.kill()
        raise
    for mon in clients:
        mon.name = "window" if isinstance(mon, Window) else "monitor"
        # The window sends no system logs to its list, so they are not counted there.
        mon.checked = [c for c in CATEGORIES if not (isinstance(mon, Window) and c == "system")]
        mon.samples, mon.slices = [], []
    try:
        deadline = time.time() + 300
        for mon in clients:
            while time.time() < deadline and mon.ready(control, args.servers) < args.servers:
                time.sleep(0.5 if isinstance(mon, Monitor) else 3)
            if mon.ready(control, args.servers) < args.servers:
                with mon.lock:
                    missing = [(g, mon.conn.get(g, [])[-3:]) for g in guids if g not in mon.full]
                raise RuntimeError(f"{mon.name}: only {mon.ready(control, args.servers)} of {args.servers} hosts "
                                   f"delivered their devices; missing, with their last states: {missing[:5]}")
        time.sleep(2)  # every log poll has been made once
        # Logs from here on must all arrive: the identifiers each server holds now are the base.
        base = {}
        for i in range(args.servers):
            last = http(control, f"/servers/{i}/counters")["last_log_id"]
            for c in CATEGORIES:
                base[(i, c)] = int(last[c])
        duration_ms = int(args.minutes * 60000)
        steps = http(control, "/timeline", {"cycle": {"seed": args.seed, "duration_ms": duration_ms,
                                                      "period_ms": args.period_ms, "fault_ms": args.fault_ms,
                                                      "servers_per_step": per_step, "faults": FAULTS}})["steps"]
        http(control, "/events", {"paused": False})
        start = time.monotonic()
        for mon in clients:
            mon.samples.append((0.0, proc_sample(mon.pid)))
        n_samples = 1
        while time.monotonic() - start < args.minutes * 60:
            next_at = start + n_samples * args.sample_seconds
            time.sleep(max(0.0, min(next_at, start + args.minutes * 60) - time.monotonic()))
            n_samples += 1
            m = (time.monotonic() - start) / 60.0
            for mon in clients:
                smp = proc_sample(mon.pid)
                smp["heap"] = mon.heap()
                mon.samples.append((m, smp))
                mon.refresh()
                sl = mon.slice_ms()
                if sl is not None:
                    mon.slices.append((m, sl))
                with mon.lock:
                    worst = max(mon.lag_max.values(), default=0.0)
                    late = sum(mon.late.values())
                print(f"{mon.name} minute {m:.1f}: RSS {smp['rss_kb'] / 1024:.1f} MB{heap_text(smp)}, threads {smp['threads']}, "
                      f"files {smp['fds']}, worst log lag {worst:.0f} s, late logs {late}, "
                      f"load {os.getloadavg()[0]:.1f}"
                      + (f", window thread longest slice {sl['longest_ms']} ms (this minute "
                         f"{slice_text(sl, -1)})" if sl else ""),
                      flush=True)
        # Healthy again, no new logs: what was created must now arrive.
        http(control, "/timeline/stop", {})
        for i in range(args.servers):
            http(control, f"/servers/{i}/faults", {"clear": True})
        cleared_ms = int(time.time() * 1000)
        http(control, "/events", {"paused": True})
        episodes = http(control, "/timeline")["episodes"]
        created = {}
        for i in range(args.servers):
            last = http(control, f"/servers/{i}/counters")["last_log_id"]
            for c in CATEGORIES:
                created[(i, c)] = int(last[c])

        def missing_of(mon):
            with mon.lock:
                return [(i, g, c, n) for i, g in enumerate(guids) for c in mon.checked
                        for n in range(base[(i, c)] + 1, created[(i, c)] + 1)
                        if n not in mon.logs.get((g, c), {})]
        # Wait until every created log is in or the drain time is over: what arrives in this
        # time was late, what never does is lost.
        drain_start = time.time()
        for mon in clients:
            while True:
                mon.refresh()
                mon.missing = len(missing_of(mon))
                if mon.missing == 0 or time.time() - drain_start >= args.drain_seconds:
                    break
                time.sleep(2)
            mon.drained_s = time.time() - drain_start
        for mon in clients:
            mon.refresh()
            with mon.lock:
                mon.last_log_s = max(0.0, mon.last_log_at - cleared_ms / 1000.0)
            mon.served_lost = served_by(control, missing_of(mon))
            with mon.lock:
                mon.result_logs = {k: dict(v) for k, v in mon.logs.items()}
                mon.result_conn = {k: list(v) for k, v in mon.conn.items()}
    finally:
        for mon in clients:
            mon.stop()
        sim.send_signal(signal.SIGTERM)
        try:
            sim.wait(timeout=30)
        except subprocess.TimeoutExpired:
            sim.kill()

    print(f"{args.servers} servers, busy-site mix, {args.minutes:g} min, timeline seed {args.seed}: "
          f"{len(steps)} steps, {per_step} server(s) every {args.period_ms / 1000:g} s for {args.fault_ms / 1000:g} s, "
          f"load average {os.getloadavg()[0]:.1f} at the end; clients: {', '.join(m.name for m in clients)}")
    failures = []
    for mon in clients:
        failures += report(mon, args, guids, base, created, episodes, cleared_ms)
    if failures:
        print("\n" + "\n".join("FAIL " + f for f in failures))
    return 1 if args.check and failures else 0


def report(mon, args, guids, base, created, episodes, cleared_ms):
    """Prints one client's tables; returns its failures."""
    failures = []
    logs, conn, torn, samples, slices = mon.result_logs, mon.result_conn, mon.torn, mon.samples, mon.slices
    window = isinstance(mon, Window)
    print(f"\n## {mon.name}\n")
    # Logs.
    total_created = delivered = duplicated = lost = alarm_repeats = 0
    lost_detail = []
    for i, guid in enumerate(guids):
        for c in mon.checked:
            ids = logs.get((guid, c), {})
            for log_id in range(base[(i, c)] + 1, created[(i, c)] + 1):
                total_created += 1
                n = ids.get(log_id, 0)
                if n == 0:
                    lost += 1
                    if len(lost_detail) < 20:
                        seen = max(ids) if ids else None
                        lost_detail.append(f"server {i} {c} log {log_id} (created up to {created[(i, c)]}, "
                                           f"delivered up to {seen})")
                    continue
                delivered += 1
                if n > 1:
                    if c == "alarm":
                        alarm_repeats += n - 1
                    else:
                        duplicated += n - 1
    # Detection: from a fault's start to the first line showing its host not up.
    def state_at(guid, t):
        s = "logged_in"
        for recv, state in conn.get(guid, []):
            if recv > t:
                break
            s = state
        return s

    per_fault = {f: {"episodes": 0, "worst_ms": 0, "missed": 0, "short": 0, "reported": 0} for f in FAULTS}
    for e in episodes:
        guid, f, on, off = guids[e["server"]], e["fault"], e["on_ms"], e["off_ms"] or cleared_ms
        row = per_fault[f]
        row["episodes"] += 1
        first = next((recv for recv, state in conn.get(guid, []) if recv >= on and state in NOT_UP), None)
        if f in QUIET:
            if state_at(guid, on) in NOT_UP:
                continue  # still coming back from an earlier fault
            if first is not None and first <= off:
                row["reported"] += 1
            continue
        if state_at(guid, on) in NOT_UP:
            continue  # still shown down from before: nothing to detect
        if first is None or first > off + 1000:
            # Shown up for the whole fault: a miss unless the fault was shorter than the time
            # the client may take to see it.
            if off - on >= args.detect_bound_ms + (STALL_EXTRA_MS if f == "stall_body" else 0):
                row["missed"] += 1
            else:
                row["short"] += 1
            row["worst_ms"] = max(row["worst_ms"], off - on)
            continue
        row["worst_ms"] = max(row["worst_ms"], first - on)

    rss0 = next((s for m, s in samples if m >= 5), samples[min(1, len(samples) - 1)][1])
    print("| Logs created | Delivered | Duplicated | Lost | Alarm repeats (resend_last, by design) | Torn lines |")
    print("|---|---|---|---|---|---|")
    print(f"| {total_created} | {delivered} | {duplicated} | {lost} | {alarm_repeats} | {torn} |")
    print()
    if window:
        print("Window: system logs are not sent to the log list and not counted; the list's store keeps one row "
              "per host, category and identifier, so a repeat there is merged and \"Duplicated\" cannot show; "
              "detection times are the monitor run's (the tree's states are not recorded here).")
    else:
        print("| Fault | Episodes | Worst time shown up | Not shown (fault outlasted the bound) | Over before shown (shorter than the bound) | Reported (must not be) |")
        print("|---|---|---|---|---|---|")
    for f in FAULTS if not window else []:
        r = per_fault[f]
        worst = "—" if f in QUIET else f"{r['worst_ms'] / 1000:.1f} s"
        dash = "—"
        print(f"| {f} | {r['episodes']} | {worst} | {dash if f in QUIET else r['missed']} | "
              f"{dash if f in QUIET else r['short']} | {r['reported'] if f in QUIET else dash} |")
    print()
    print(f"Drain after the faults were cleared: {mon.missing} log(s) still missing after {mon.drained_s:.0f} s; "
          f"last log line {mon.last_log_s:.0f} s after the clear")
    with mon.lock:
        print("Worst lag from a log's time to its line (alarms left out: their time is their start), "
              "and logs later than " + str(LATE_S) + " s: " +
              ", ".join(f"{c} {mon.lag_max.get(c, 0):.0f} s / {mon.late.get(c, 0)}" for c in mon.checked if c != "alarm"))
        for kind, lags in getattr(mon, "image_lags", {}).items():
            if lags:
                lags = sorted(lags)
                print(f"From a log's line to its {kind}: {len(lags)} images, median {lags[len(lags) // 2]:.2f} s, "
                      f"95th percentile {lags[int(len(lags) * 0.95)]:.2f} s, worst {lags[-1]:.1f} s")
    # A late log is the backlog of a fault when its server was in one as it was created: how
    # long after that fault ended did it arrive? Late logs created outside any fault were
    # late from the client (or the machine) alone.
    idx = {g: i for i, g in enumerate(guids)}
    spans = {}
    for e in episodes:
        spans.setdefault(e["server"], []).append((e["on_ms"] / 1000.0, (e["off_ms"] or cleared_ms) / 1000.0,
                                                  e["fault"]))
    worst_after, worst_fault, unexplained, worst_unexplained = 0.0, "", 0, 0.0
    for guid, created_s, at in mon.late_list:
        # The log's time has whole seconds: it was created within the second after it.
        mine = spans.get(idx.get(guid), [])
        if any(on - 1 <= created_s <= off for on, off, _ in mine):
            # Measured from the end of the last fault that began before it arrived: faults of
            # one server may follow each other back to back.
            off, f = max((off, f) for on, off, f in mine if on <= at)
            if at - off > worst_after:
                worst_after, worst_fault = at - off, f
        else:
            unexplained += 1
            worst_unexplained = max(worst_unexplained, at - created_s)
    if mon.late_list:
        print(f"Of the {len(mon.late_list)} logs later than {LATE_S} s: the backlog of a fault arrived at worst "
              f"{worst_after:.0f} s after its server's last fault ({worst_fault}) ended; {unexplained} were created outside any fault "
              f"(worst lag {worst_unexplained:.0f} s)")
    print()
    slice_at = dict((round(m, 1), sl) for m, sl in slices)
    print("| Minute | RSS | Heap allocated (allocator resident) | Threads | Open files |"
          + (" Window thread, longest slice that minute |" if window else ""))
    print("|---|---|---|---|---|" + ("---|" if window else ""))
    for minute, s in samples:
        sl = slice_at.get(round(minute, 1))
        col = ""
        if window:
            col = f" {slice_text(sl, -1)} |" if sl and sl["minute_longest_ms"] else " — |"
        hp = s.get("heap")
        heap_col = f"{hp[0] / 1048576:.1f} MB ({hp[1] / 1048576:.1f} MB)" if hp else "—"
        print(f"| {minute:.1f} | {s['rss_kb'] / 1024:.1f} MB | {heap_col} | {s['threads']} | {s['fds']} |" + col)
    if window and slices:
        sl = slices[-1][1]
        print(f"\nWindow thread: longest slice of the run {sl['longest_ms']} ms (gap between "
              f"{sl['period_ms']} ms ticks, {sl['ticks']} ticks); by minute: {sl['minute_longest_ms']}"
              + (f"; of which the thread ran {sl['minute_longest_ran_ms']} and waited for a processor "
                 f"{sl['minute_longest_queued_ms']}" if sl.get("minute_longest_ran_ms") else ""))
    last = samples[-1][1]
    growth = 100.0 * (last["rss_kb"] - rss0["rss_kb"]) / max(1, rss0["rss_kb"])
    print(f"\nRSS growth from the reference sample to the end: {growth:+.1f} %")
    if rss0.get("heap") and last.get("heap"):
        h0, h1 = rss0["heap"][0], last["heap"][0]
        print(f"Heap allocated (what the program holds, the allocator's pages left out) from the reference "
              f"sample to the end: {100.0 * (h1 - h0) / max(1, h0):+.1f} %")

    if lost_detail:
        print("\nLost (first 20): " + "; ".join(lost_detail))
    if mon.served_lost:
        by = {}
        for (i, c, n), clients in mon.served_lost.items():
            key = (c, "served to " + ("a client GUID in a reply never received" if clients else "no client GUID"))
            by[key] = by.get(key, 0) + 1
        print("Lost, by category and whether the simulator served them: " +
              "; ".join(f"{c} {how}: {k}" for (c, how), k in sorted(by.items())))
    if lost or duplicated or torn:
        failures.append(f"logs: {lost} lost, {duplicated} duplicated, {torn} torn lines")
    for f in SHOWN if not window else []:
        r = per_fault[f]
        if r["missed"]:
            failures.append(f"{f}: {r['missed']} episode(s) never shown")
        if f in {"silent", "cut_path", "silent_all", "down"} and r["worst_ms"] > args.detect_bound_ms:
            failures.append(f"{f}: shown up for {r['worst_ms']} ms")
    if per_fault["slow"]["reported"]:
        failures.append(f"slow: reported {per_fault['slow']['reported']} time(s)")
    return [f"{mon.name}: {f}" for f in failures]

if __name__ == "__main__":
    sys.exit(main())
