#!/usr/bin/env python3
"""Draws the house from its includes: one node per folder (a floor, a floor's ui/ room, each
abi/ interface, each module and each tool), one arrow per folder that includes another, and
fails when two folders include each other by any path (a circle) or a floor below the window
floors includes a ui/ room, a module or a tool.

    scripts/house.py            # the arrows, bottom floor first, and the check
    scripts/house.py --dot      # the same as Graphviz: scripts/house.py --dot | dot -Tpng > house.png

Tests, benchmarks and fuzz targets are left out: they stand outside the house and may include
anything they test.
"""
import os
import re
import sys
from collections import defaultdict

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUTSIDE = {"tests", "bench", "fuzz", "scripts", "packaging", "assets", "cmake", "build"}
GROUPED = {"abi", "modules", "tools"}  # one node per subfolder
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def node_of(path):
    parts = path.split("/")
    if len(parts) < 2:
        return None
    top = parts[0]
    if top in OUTSIDE or top.startswith("build") or top.startswith("."):
        return None
    if top in GROUPED and len(parts) >= 3:
        return top + "/" + parts[1]
    if len(parts) >= 3 and parts[1] == "ui":
        return top + "/ui"
    return top


def edges():
    out = defaultdict(set)
    for dirpath, dirnames, filenames in os.walk(ROOT):
        rel = os.path.relpath(dirpath, ROOT)
        first = rel.split("/")[0]
        if rel == ".":
            continue
        if first in OUTSIDE or first.startswith("build") or first.startswith("."):
            dirnames[:] = []
            continue
        for name in filenames:
            if not name.endswith((".h", ".cpp", ".c")):
                continue
            src = os.path.join(rel, name)
            here = node_of(src)
            if here is None:
                continue
            with open(os.path.join(ROOT, src), encoding="utf-8", errors="replace") as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    there = node_of(m.group(1))
                    if there and there != here and os.path.exists(os.path.join(ROOT, m.group(1))):
                        out[here].add(there)
    return out


def circles(graph):
    """Strongly connected components of more than one folder (Tarjan)."""
    index, low, stack, on, found = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in graph.get(v, ()):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            if len(comp) > 1:
                found.append(sorted(comp))

    sys.setrecursionlimit(10000)
    for v in list(graph):
        if v not in index:
            visit(v)
    return found


def depth(graph):
    """Each folder's floor: one above the highest folder it includes."""
    memo = {}

    def d(v, seen=()):
        if v in memo:
            return memo[v]
        if v in seen:
            return 0
        memo[v] = 1 + max((d(w, seen + (v,)) for w in graph.get(v, ())), default=-1)
        return memo[v]

    nodes = set(graph) | {w for ws in graph.values() for w in ws}
    return {v: d(v) for v in nodes}


def main():
    graph = edges()
    loops = circles(graph)
    floors = depth(graph)
    if "--dot" in sys.argv:
        print("digraph house {\n  rankdir=BT;\n  node [shape=box, fontname=\"DejaVu Sans\"];")
        for v in sorted(floors):
            print(f'  "{v}";')
        for v in sorted(graph):
            for w in sorted(graph[v]):
                print(f'  "{v}" -> "{w}";')
        print("}")
    else:
        by_floor = defaultdict(list)
        for v, f in floors.items():
            by_floor[f].append(v)
        for f in sorted(by_floor):
            print(f"floor {f}: " + ", ".join(sorted(by_floor[f])))
        print()
        for v in sorted(graph, key=lambda v: (floors[v], v)):
            print(f"{v} -> " + ", ".join(sorted(graph[v], key=lambda w: (floors[w], w))))
    failures = []
    for loop in loops:
        failures.append("folders that include each other: " + ", ".join(loop))
    window = ("uikit", "devicetree/ui", "remotelog/ui", "liveview/ui", "playback/ui", "app/ui")
    for v, ws in graph.items():
        if v.startswith(("modules/", "tools/")) or v in window or v == "app":
            continue
        for w in ws:
            if w in window or w.startswith(("modules/", "tools/")):
                failures.append(f"{v} includes {w}, a window room, module or tool above it")
    for f in failures:
        print("house: " + f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
