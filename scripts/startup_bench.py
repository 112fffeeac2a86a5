#!/usr/bin/env python3
"""Start-up cost of Windows programs under Wine: wall time and peak memory of whole runs.

usage: startup_bench.py RUNS NAME=PROGRAM.exe [NAME=PROGRAM.exe ...]

Runs each program RUNS times on an empty standard input, the programs taking turns so that a
change in the machine's load falls on all of them alike, after one warm-up run each. A run is
timed from its start until it has ended, and its peak memory is the largest resident set of the
process. Prints the medians in the layout of Google Benchmark's JSON output (wall time in both
time fields, the peak in bytes as the counter peak_memory), which bench_table.py reads beside the
other programs' files. Expects the Wine environment of scripts/bench: its prefix, its quiet
settings and a persistent wineserver.
"""

import json
import os
import statistics
import subprocess
import sys
import time


def high_water_mark(pid):
    """The largest resident set of the process so far, in bytes, or None once it has ended."""
    try:
        with open("/proc/%d/status" % pid, encoding="ascii") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return None


def run_once(program):
    """Wall time in ns and peak memory in bytes of one run of program.

    The peak is read from the process while it runs: its resource usage after the end does not
    show what the Windows program used under Wine. The mark only grows, so the last reading before
    the end is the peak up to that moment; readings are a fraction of a millisecond apart.
    """
    start = time.monotonic()
    child = subprocess.Popen(["wine", program], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    peak = 0
    while True:
        mark = high_water_mark(child.pid)
        if mark is not None:
            peak = max(peak, mark)
        pid, status = os.waitpid(child.pid, os.WNOHANG)
        if pid:
            break
        time.sleep(0.0002)
    wall = time.monotonic() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit("startup_bench.py: %s ended with status %d" % (program, child.returncode))
    return wall * 1e9, peak


def main(args):
    if len(args) < 2 or not args[0].isdigit() or not all("=" in a for a in args[1:]):
        sys.exit(__doc__.strip().splitlines()[2])
    runs = int(args[0])
    programs = [a.split("=", 1) for a in args[1:]]
    for _, program in programs:
        run_once(program)
    walls = {name: [] for name, _ in programs}
    peaks = {name: [] for name, _ in programs}
    for _ in range(runs):
        for name, program in programs:
            wall, peak = run_once(program)
            walls[name].append(wall)
            peaks[name].append(peak)
    benchmarks = []
    for name, _ in programs:
        wall = statistics.median(walls[name])
        benchmarks.append({"name": name, "run_name": name, "run_type": "iteration", "iterations": runs,
                           "real_time": wall, "cpu_time": wall, "time_unit": "ns",
                           "peak_memory": statistics.median(peaks[name])})
    json.dump({"benchmarks": benchmarks}, sys.stdout, indent=2)
    print()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
