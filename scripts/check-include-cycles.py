#!/usr/bin/env python3
"""Fails when the #include lines of the sources form a cycle.

A unit is a header with its source file (Foo.h + Foo.cpp); unit A depends on
unit B when either file of A includes B's header. Folders depend on each
other through their units. Any cycle between units or between folders is
printed and the exit status is 1.
"""
import os
import re
import subprocess
import sys

FOLDERS = ("app", "cli", "diagnostics", "engine", "files", "platform", "rename", "settings")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def sources(root):
    listed = subprocess.run(["git", "-C", root, "ls-files", "--cached", "--others",
                             "--exclude-standard", "--", *FOLDERS],
                            capture_output=True, text=True, check=True).stdout.split()
    return [f for f in listed if f.endswith((".h", ".cpp")) and os.path.exists(os.path.join(root, f))]


def unit(path):
    return os.path.splitext(path)[0]


def cycles(graph):
    """The strongly connected components with more than one node (Tarjan)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    files = sources(root)
    headers = {f for f in files if f.endswith(".h")}
    units, folders = {}, {}
    for f in files:
        with open(os.path.join(root, f), encoding="utf-8") as text:
            for name in INCLUDE.findall(text.read()):
                if name not in headers:
                    continue
                a, b = unit(f), unit(name)
                if a != b:
                    units.setdefault(a, set()).add(b)
                fa, fb = os.path.dirname(f), os.path.dirname(name)
                if fa != fb:
                    folders.setdefault(fa, set()).add(fb)
    failed = False
    for kind, graph in (("units", units), ("folders", folders)):
        for component in cycles(graph):
            failed = True
            print(f"include cycle between {kind}: " + " <-> ".join(component))
    if not failed:
        print(f"no include cycles ({len(units)} units, {len(folders)} folders)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
