#!/usr/bin/env python3
"""Prints the ratios of our measurements to the references measured beside them in one run.

Reads the --benchmark_format=json files of the benchmark programs (and the file of the Windows
host benchmark, which has the same shape) and prints one row per comparison. A ratio is our
time divided by the reference's: below 1 means faster; the goal is the largest ratio allowed.
Times are CPU times per iteration (the median of the repetitions, when repeated), which a busy
machine disturbs less than wall-clock times; the host benchmark spans several processes and
reports its wall-clock time in both fields, and so does the start-up benchmark, which also gives
each program's peak memory (the counter peak_memory, in bytes) for the rows that compare memory.
"""

import json
import sys

# (what, ours, reference, goal or None[, what is compared: "time" unless "peak_memory"])
ROWS = [
    ("JSON document tree vs RapidJSON", "BM_QuenorParse", "BM_RapidJsonParse", 1.0),
    ("JSON document tree vs RapidJSON, UTF-8 validated", "BM_QuenorParse",
     "BM_RapidJsonParseValidated", 1.0),
    ("JSON document tree vs simdjson DOM", "BM_QuenorParse", "BM_SimdjsonParse", None),
] + [
    (f"protobuf {op} {name} vs libprotobuf", f"{op}_ours/{i}", f"{op}_libprotobuf/{i}", 1.0)
    for op in ("decode", "encode")
    for i, name in enumerate(("scan status (10k detections)", "diagnostics (4 MiB bytes)",
                              "activity (100k entries)"))
] + [
    ("diff command (2 x 1M items: load, compare, reports) vs simdjson parse of both files",
     "BM_LoadDiffAndReports", "BM_SimdjsonParseBoth", 3.0),
    ("diff loading alone (2 x 1M items read into snapshots) vs simdjson parse of both files",
     "BM_LoadBoth", "BM_SimdjsonParseBoth", None),
    ("diff in memory (2 x 1M items) vs simdjson parse of both files", "BM_DiffSnapshots",
     "BM_SimdjsonParseBoth", None),
    ("query output to items (24 MiB of process records) vs simdjson DOM parse of it",
     "BM_ItemsFromOutput", "BM_SimdjsonDomOutput", 4.0),
    ("query output to a document tree, then items vs simdjson DOM parse of it",
     "BM_TreeThenItems", "BM_SimdjsonDomOutput", None),
    ("simdjson DOM parse, then the same items built from it and sorted vs simdjson DOM parse of it",
     "BM_SimdjsonDomThenItems", "BM_SimdjsonDomOutput", None),
    ("quenor_nmhost request through the stand-in service vs bare pipe round trip (Wine)",
     "BM_HostRequest", "BM_PipeRoundTrip", 1.2),
    ("quenor_nmhost request vs pipe round trip + stdin/stdout echo round trip (Wine)",
     "BM_HostRequest", "BM_PipeAndStdioRoundTrips", None),
    ("quenor_nmhost request vs pipe round trip with the check of the pipe's server (Wine)",
     "BM_HostRequest", "BM_CheckedPipeRoundTrip", None),
    ("quenor_nmhost start-up on an empty standard input vs the least program of the project, wall time (Wine)",
     "BM_HostStartup", "BM_FloorStartup", 1.5),
    ("quenor_nmhost start-up on an empty standard input vs the least program of the project, peak memory (Wine)",
     "BM_HostStartup", "BM_FloorStartup", 1.5, "peak_memory"),
]

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def load(paths):
    """{measure: {benchmark: value}}: "time" in nanoseconds, and the counters that runs carry."""
    values = {"time": {}, "peak_memory": {}}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        if not text.strip():
            continue  # a program whose benchmarks the filter left out writes nothing
        data = json.loads(text)
        medians = {}
        for b in data.get("benchmarks", []):
            if b.get("error_occurred"):
                continue
            measured = {"time": b["cpu_time"] * UNIT_NS[b.get("time_unit", "ns")]}
            if "peak_memory" in b:
                measured["peak_memory"] = b["peak_memory"]
            if b.get("run_type", "iteration") == "iteration":
                target = values
                name = b.get("run_name", b["name"])
            elif b.get("aggregate_name") == "median":
                target = medians
                name = b["run_name"]
            else:
                continue
            for measure, value in measured.items():
                target.setdefault(measure, {})[name] = value
        # Repeated runs count by their median.
        for measure, by_name in medians.items():
            values[measure].update(by_name)
    return values


def show(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def show_bytes(n):
    for unit, scale in (("GiB", 1 << 30), ("MiB", 1 << 20), ("KiB", 1 << 10)):
        if n >= scale:
            return f"{n / scale:.3g} {unit}"
    return f"{n:.3g} B"


SHOW = {"time": show, "peak_memory": show_bytes}


def main(paths):
    values = load(paths)
    header = ("comparison", "ours", "reference", "ratio", "goal", "")
    rows = []
    for what, ours, ref, goal, *measure in ROWS:
        measure = measure[0] if measure else "time"
        times, show_value = values[measure], SHOW[measure]
        if ours not in times or ref not in times:
            rows.append((what, "-", "-", "not measured", "" if goal is None else f"<= {goal:g}", ""))
            continue
        ratio = times[ours] / times[ref]
        verdict = "" if goal is None else ("met" if ratio <= goal else "MISSED")
        rows.append((what, show_value(times[ours]), show_value(times[ref]), f"{ratio:.2f}",
                     "" if goal is None else f"<= {goal:g}", verdict))
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    for r in [header] + rows:
        print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
