#!/usr/bin/env python3
"""Idle CPU of several kylmgr-monitor variants side by side against one idle simulator.

Every variant watches the same N idle servers at the same time, so each round measures them
under the same machine load; differences between allocator settings or builds show here
where runs one after the other would drown them in the machine's noise.
  side_by_side.py --build BUILD [--servers 200] [--seconds 60] [--rounds 3]
                  --variant NAME=MONITOR[,VAR=VALUE...] [--variant ...]
MONITOR is a kylmgr-monitor executable; VAR=VALUE pairs go into its environment only, e.g.
  --variant glibc=old/tools/monitor/kylmgr-monitor
  --variant purge10s=build/tools/monitor/kylmgr-monitor,MALLOC_CONF=dirty_decay_ms:10000,muzzy_decay_ms:0
"""
import argparse, os, re, signal, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import idlecost  # noqa: E402


def parse_variant(text):
    name, rest = text.split("=", 1)
    # A comma starts the next pair only before an upper-case NAME=, so values keep theirs.
    exe, *pairs = re.split(r",(?=[A-Z_][A-Z0-9_]*=)", rest)
    return name, exe, dict(p.split("=", 1) for p in pairs)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True, help="holds kylweb-sim and kylma-caller")
    ap.add_argument("--servers", type=int, default=200)
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--warmup", type=float, default=40)
    ap.add_argument("--variant", action="append", required=True, type=parse_variant)
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="kyl-idle-side-")
    sim, ports, control = idlecost.start_sim(args.build, args.servers, work)
    procs = []
    try:
        for name, exe, extra in args.variant:
            data = os.path.join(work, name) + "/"
            os.makedirs(data)
            idlecost.write_files(args.build, data, ports)
            env = dict(os.environ, KYLMA_DEBUG="0", **extra)
            procs.append((name, subprocess.Popen([exe, "--data", data, "--instance", "Idle"], env=env,
                                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)))
        time.sleep(args.warmup)
        exchanges = idlecost.held_requests(control, args.servers)
        print(f"{len(procs)} monitors, {args.servers} idle servers, {args.seconds:.0f} s rounds; CPU in % of one core")
        print("| Round | " + " | ".join(n for n, _ in procs) + " |")
        print("|---|" + "---|" * len(procs))
        for r in range(args.rounds):
            c0 = {n: idlecost.cpu_seconds(p.pid) for n, p in procs}
            t0 = time.monotonic()
            time.sleep(args.seconds)
            t = time.monotonic() - t0
            print(f"| {r + 1} | " + " | ".join(f"{100 * (idlecost.cpu_seconds(p.pid) - c0[n]) / t:.2f} %"
                                             for n, p in procs) + " |", flush=True)
        rate = (idlecost.held_requests(control, args.servers) - exchanges) / (args.rounds * args.seconds)
        print(f"held exchanges a second, all monitors together: {rate:.1f}; load average {os.getloadavg()[0]:.1f}")
    finally:
        for _, p in procs:
            p.send_signal(signal.SIGINT)
        for _, p in procs:
            p.wait(timeout=60)
        sim.kill()


if __name__ == "__main__":
    main()
