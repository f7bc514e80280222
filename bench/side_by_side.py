#!/usr/bin/env python3
"""The figures of one benchmark run beside their anchors, as ratios (figure over anchor; below 1
the runtime is the quicker or the smaller).

    bench/side_by_side.py RESULTS_FOLDER

RESULTS_FOLDER holds one Google Benchmark JSON file per program (scripts/bench.sh writes them).
A benchmark that reports a "ratio" counter gives its own figure and anchor; figures measured by
two benchmarks of one program are paired here; memory is absolute."""
import json
import os
import sys

# (program, figure's benchmark, anchor's benchmark, what) of the pairs measured apart.
PAIRS = [
    ("system_execout_bench", "ExecStdOutSync/Zeros200MB", "CatIntoPipe/Zeros200MB", "execStdOut 200 MB of zeros, sync road | cat into a pipe"),
    ("system_execout_bench", "ExecStdOutAsync/Zeros200MB", "CatIntoPipe/Zeros200MB", "execStdOut 200 MB of zeros, async road | cat into a pipe"),
    ("system_execout_bench", "ExecStdOutSync/Lines200MB", "CatIntoPipe/Lines200MB", "execStdOut 200 MB of lines, sync road | cat into a pipe"),
    ("system_execout_bench", "ExecStdOutAsync/Lines200MB", "CatIntoPipe/Lines200MB", "execStdOut 200 MB of lines, async road | cat into a pipe"),
]


def load(folder):
    results = {}
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".json"):
            continue
        try:
            with open(os.path.join(folder, name)) as f:
                data = json.load(f)
        except (OSError, ValueError):
            continue
        runs = {}
        for b in data.get("benchmarks", []):
            if b.get("error_occurred"):
                continue
            runs[b["name"]] = b
        results[name[:-5]] = runs
    return results


def counters(b):
    skip = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads", "iterations",
            "real_time", "cpu_time", "time_unit", "family_index", "per_family_instance_index",
            "aggregate_name", "aggregate_unit", "bytes_per_second", "items_per_second", "label"}
    return {k: v for k, v in b.items() if k not in skip and isinstance(v, (int, float))}


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    results = load(sys.argv[1])
    rows = []
    for program, runs in results.items():
        for name, b in runs.items():
            c = counters(b)
            if "ratio" in c:
                others = ", ".join("%s %.4g" % (k, v) for k, v in c.items() if k != "ratio")
                rows.append(("%s %s" % (program, name), "%.3f" % c["ratio"], others))
            elif "runtime_and_web_PSS_MB" in c:
                rows.append(("%s %s" % (program, name), "-",
                             "runtime and web processes %.1f MB (runtime %.1f MB), a minute later %.1f MB"
                             % (c["runtime_and_web_PSS_MB"], c.get("runtime_PSS_MB", 0),
                                c.get("runtime_and_web_PSS_MB_a_minute_later", 0))))
    for program, figure, anchor, what in PAIRS:
        runs = results.get(program, {})
        if figure in runs and anchor in runs and runs[anchor]["real_time"] > 0:
            f, a = runs[figure], runs[anchor]
            rows.append((what, "%.3f" % (f["real_time"] / a["real_time"]),
                         "%.4g %s beside %.4g %s" % (f["real_time"], f["time_unit"], a["real_time"], a["time_unit"])))
    if not rows:
        print("no figures with anchors in", sys.argv[1])
        return 1
    width = max(len(r[0]) for r in rows)
    print("%-*s  %7s  %s" % (width, "figure", "ratio", "figures"))
    for r in rows:
        print("%-*s  %7s  %s" % (width, r[0], r[1], r[2]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
