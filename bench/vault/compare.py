#!/usr/bin/env python3
"""Times two commands side by side, alternating their runs so that a change of machine load hits both
alike. Prints median and fastest wall time, median CPU time (user + system of the whole child tree)
and the ratio first / second of each.
Usage: compare.py RUNS NAME_A "COMMAND A" NAME_B "COMMAND B"
"""
import resource
import statistics
import subprocess
import sys
import time


def timed(command):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def main():
    runs = int(sys.argv[1])
    names, commands = sys.argv[2::2], sys.argv[3::2]
    for command in commands:  # warm-up: caches, page tables, binaries
        timed(command)
    results = {name: [] for name in names}
    for _ in range(runs):
        for name, command in zip(names, commands):
            results[name].append(timed(command))
    rows = []
    for name in names:
        walls = [w for w, _ in results[name]]
        cpus = [c for _, c in results[name]]
        rows.append((name, statistics.median(walls), min(walls), statistics.median(cpus)))
    print(f"| {'command':<14} | median wall s | fastest wall s | median CPU s |")
    print("|---|---|---|---|")
    for name, median, fastest, cpu in rows:
        print(f"| {name:<14} | {median:.3f} | {fastest:.3f} | {cpu:.3f} |")
    (_, ma, fa, ca), (_, mb, fb, cb) = rows
    print(f"| ratio          | {ma / mb:.2f} | {fa / fb:.2f} | {ca / cb:.2f} |")


main()
