"""Starting kylweb-sim for the benchmark drivers: the process, its ready line, its ports."""
import json
import os
import subprocess
import time


def write_scenario(workdir, scenario):
    path = os.path.join(workdir, "scenario.json")
    with open(path, "w") as f:
        json.dump(scenario, f)
    return path


def start_sim(build, args, servers, workdir, timeout_s):
    """Runs kylweb-sim with ARGS in its own session and waits for its "ready" line.

    Returns (process, the N servers' web ports in order, the control port)."""
    out = open(os.path.join(workdir, "sim.out"), "w+")
    sim = subprocess.Popen([os.path.join(build, "tools/kylweb-sim/kylweb-sim")] + args,
                           stdout=out, stderr=subprocess.DEVNULL, start_new_session=True)
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        out.seek(0)
        text = out.read()
        if "ready" in text:
            ports, control = {}, None
            for line in text.splitlines():
                p = line.split()
                if p[:1] == ["server"]:
                    ports[int(p[1])] = int(p[3])
                elif p[:2] == ["control", "port"]:
                    control = int(p[2])
            return sim, [ports[i] for i in range(servers)], control
        time.sleep(0.1)
    sim.kill()
    raise RuntimeError("simulator did not start")
