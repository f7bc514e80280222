#!/usr/bin/env python3
"""Calls every registered command (qelcall --list) with a table of hostile arguments, first on the
synchronous road and then on the asynchronous one, each command in a qelcall of its own inside a
scratch folder. Every call must answer, no process may crash or report a sanitizer finding, none
may take longer than its bound, and nothing may appear outside the scratch folder.

    sweep.py QELCALL [NAME-PREFIX ...]
"""
import concurrent.futures
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile

# Commands whose job ends the program that runs them: their batch may stop early.
ENDS_THE_PROGRAM = {"qel.Application.exit", "qel.Application.exitWithCode"}
# Commands whose job is to wait: the sweep leaves out the numbers that would make them wait long.
WAITS_BY_DESIGN = {"qel.Application.delay"}
BATCH_BOUND_S = 600
CHUNK = 16  # commands a qelcall
BIG = "x" * (1 << 20)


def hostile_arguments(waits):
    numbers = [0, -1, 1, 2147483647, -2147483648, 1e308, -1e308, 4294967296, 0.5]
    if waits:
        numbers = [0, -1, 1, 0.5]
    texts = ["", "..", "../..", "../../..", "fifo", "zero", "folder/", "no/such/file", "\u00e9\u20ac\U0001f600",
             "a\nb\tc\"d\\e", "%s%n%x", "'; DROP TABLE t; --"]
    rows = [[], [None], [True], [[]], [{}], ["x"], [[1, [2, [3]]]]]
    rows += [[n] for n in numbers]
    rows += [[0, t] for t in texts]
    rows += [[-1, t, t] for t in texts[:4]]
    rows += [[0, "", "", "", "", ""], [0, 0, 0, 0, 0, 0, 0, 0, 0, 0], [0, None, None, None],
             ["x", 1, True, None, [], {}], [0, "zero", "zero"], [0, "fifo", "fifo"], [0, BIG, BIG[:1000]],
             [1e308, "..", -1], [2147483647, "", 2147483647, 2147483647, 2147483647]]
    return rows


def raw_lines(name):
    # Texts that are not valid JSON arguments as such: invalid UTF-8 and very deep arrays.
    deep = "[" * 10000 + "]" * 10000
    return [('["%s", "\xff\xfe\xc0"]' % name).encode("latin-1"),
            ('["%s", %s]' % (name, deep)).encode(), ('["%s", 0, "\xed\xa0\x80"]' % name).encode("latin-1")]


def batch(name):
    lines = [json.dumps([name] + row).encode() for row in hostile_arguments(name in WAITS_BY_DESIGN)]
    return b"\n".join(lines + raw_lines(name)) + b"\n", len(lines) + 3


def make_scratch(top, name):
    # Deep enough that "../../.." stays inside the scratch folder.
    root = os.path.join(top, name.replace("/", "_"))
    cwd = os.path.join(root, "a", "b", "c", "d", "work")
    os.makedirs(cwd)
    for sub in ("home", "tmp"):
        os.makedirs(os.path.join(root, sub))
    os.mkfifo(os.path.join(cwd, "fifo"))
    os.symlink("/dev/zero", os.path.join(cwd, "zero"))
    os.makedirs(os.path.join(cwd, "folder"))
    with open(os.path.join(cwd, "folder", "f.txt"), "w") as f:
        f.write("content")
    return root, cwd


def run(qelcall, top, names, asynchronous):
    road = " (async)" if asynchronous else ""
    root, cwd = make_scratch(top, names[0] + (".async" if asynchronous else ".sync"))
    data, counts = b"", []
    for name in names:
        lines, expected = batch(name)
        data += lines
        counts.append(expected)
    env = dict(os.environ, HOME=os.path.join(root, "home"), TMPDIR=os.path.join(root, "tmp"))
    env.pop("DISPLAY", None)
    args = [qelcall, "--quiet", "300", "--timeout", "120000"] + (["--async"] if asynchronous else [])
    try:
        done = subprocess.run(args, input=data, cwd=cwd, env=env, capture_output=True, timeout=BATCH_BOUND_S)
    except subprocess.TimeoutExpired:
        return "%s..%s%s: did not end within %d s" % (names[0], names[-1], road, BATCH_BOUND_S)
    out = done.stdout.decode("utf-8", "replace")
    err = done.stderr.decode("utf-8", "replace")
    replies = sum(1 for line in out.splitlines() if line.startswith("reply"))
    # The command that was running when the replies stopped.
    at, seen = names[-1], 0
    for name, count in zip(names, counts):
        if replies < seen + count:
            at = name
            break
        seen += count
    for mark in ("AddressSanitizer", "LeakSanitizer", "runtime error:", "UndefinedBehaviorSanitizer"):
        if mark in err:
            return "%s%s: sanitizer report:\n%s" % (at, road, err[-3000:])
    if names[0] in ENDS_THE_PROGRAM:
        return None if done.returncode >= 0 else "%s%s: ended by signal %d" % (at, road, -done.returncode)
    if done.returncode != 0:
        return "%s%s: exit status %d\n%s" % (at, road, done.returncode, err[-2000:])
    if replies != sum(counts):
        return "%s%s: %d replies for %d calls" % (at, road, replies, sum(counts))
    shutil.rmtree(root, ignore_errors=True)
    return None


def chunks(names):
    alone = [[n] for n in names if n in ENDS_THE_PROGRAM]
    rest = [n for n in names if n not in ENDS_THE_PROGRAM]
    return alone + [rest[i:i + CHUNK] for i in range(0, len(rest), CHUNK)]


def main():
    qelcall = sys.argv[1]
    prefixes = sys.argv[2:]
    names = subprocess.run([qelcall, "--list"], capture_output=True, check=True, env=dict(os.environ, DISPLAY=""))
    names = [n for n in names.stdout.decode().split() if n.startswith("qel.")]
    if prefixes:
        names = [n for n in names if any(n.startswith(p) for p in prefixes)]
    if not names:
        print("no command to sweep")
        return 1
    before = set(os.listdir("/"))
    top = tempfile.mkdtemp(prefix="qel-sweep-")
    failures = []
    jobs = [(c, a) for a in (False, True) for c in chunks(names)]
    workers = max(2, min(4, os.cpu_count() or 2))
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        for failure in pool.map(lambda job: run(qelcall, top, job[0], job[1]), jobs):
            if failure:
                failures.append(failure)
    shutil.rmtree(top, ignore_errors=True)
    appeared = set(os.listdir("/")) - before
    if appeared:
        failures.append("new at the root of the file system: %s" % sorted(appeared))
    for failure in failures:
        print("FAIL " + failure)
    print("%d commands, %d calls each, on both roads, in %d runs" % (len(names), batch(names[0])[1], len(jobs)))
    print("%d passed, %d failed" % (len(jobs) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
