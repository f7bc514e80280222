#!/usr/bin/env python3
"""Calls every registered command (qelcall --list) with a table of hostile arguments, first on the
synchronous road and then on the asynchronous one, a batch of commands in a qelcall of its own,
each qelcall in a sandbox (sandbox.py) whose only writable folder is the batch's scratch folder.
Every call must answer within its bound, the asynchronous jobs must end, no process may crash or
report a sanitizer finding, and nothing may be written, made or deleted outside the scratch folder.

    sweep.py QELCALL [--gui] [NAME-PREFIX ...]

Without --gui the calls run on the windowless form, without a display, with 1 MiB texts. With
--gui the commands that work on windows, views, the screen, the pointer, the clipboard or dialogs
run on a real form window (qelcall --gui --window) on a display of the sweep's own (Xvfb and
openbox: the calls press keys, move the pointer and change the screen), with 10 MiB texts; every
box, prompt and chooser they open is answered.
"""
import concurrent.futures
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import sandbox

# Commands whose job ends the program that runs them: their batch may stop early.
ENDS_THE_PROGRAM = {"qel.Application.exit", "qel.Application.exitWithCode"}
# Commands whose job is to wait: the sweep leaves out the numbers that would make them wait long.
WAITS_BY_DESIGN = {"qel.Application.delay"}
# The commands that work on a window, a view, the screen, the pointer, the clipboard or a dialog:
# without a display they only give their neutral answers, and --gui sweeps them on one.
WINDOW_BACKED = ("qel.Forms.", "qel.Menu.", "qel.Browser.", "qel.PDF.", "qel.MediaPlayer.", "qel.QuickTime.",
                 "qel.RealMedia.", "qel.Video.", "qel.Input.", "qel.Clipboard.", "qel.Dialogs.", "qel.Image.",
                 "qel.Flash.", "qel.DX9.", "qel.Application.bringToFront", "qel.Application.createForm",
                 "qel.Application.doEvents", "qel.Application.getFormNames", "qel.Application.get_isMinimized",
                 "qel.Application.get_title", "qel.Application.maximize", "qel.Application.minimize",
                 "qel.Application.minimizeToTray", "qel.Application.restore", "qel.Application.sendToBack",
                 "qel.Application.set_title", "qel.Application.set_windowStaysOnTop", "qel.Application.shake",
                 "qel.Application.Screensaver.", "qel.Application.Kiosk.", "qel.System.getDisplayModes",
                 "qel.System.getResolution", "qel.System.setResolution", "qel.System.get_screenHeight",
                 "qel.System.get_screenWidth", "qel.System.getWindowList", "qel.System.setWindowFocus",
                 "qel.System.postMessage", "qel.System.sendMessage", "qel.System.taskBarBlink",
                 "qel.System.hideTaskBar", "qel.System.showTaskBar", "qel.System.setWallpaper")

CALL_BOUND_S = 120  # a synchronous call that has not answered by then hangs
ASYNC_BOUND_S = 120  # the asynchronous jobs still running this long after the last call hang
CHUNK = 16  # commands a qelcall
GUI_CHUNK = 46  # on a window: the toolkit's start is the dearer part of a small batch
TEXT_SIZE = 1 << 20
# On a window the synchronous road takes 10 MiB texts, a quarter of a second a call under the
# sanitizers and the dearest row by far. The asynchronous road keeps 1 MiB (as in the windowless
# sweep): its replies come at once and the jobs queue, and a batch's 46 queued 10 MiB jobs made the
# case take twice as long on two processors.
GUI_TEXT_SIZE = 10 << 20
SANITIZER_MARKS = ("AddressSanitizer", "LeakSanitizer", "runtime error:", "UndefinedBehaviorSanitizer")


def hostile_arguments(waits, size):
    """(kind, arguments) rows: the kind says what sort of row it is."""
    numbers = [0, -1, 1, 2147483647, -2147483648, 1e308, -1e308, 4294967296, 0.5]
    if waits:
        numbers = [0, -1, 1, 0.5]
    texts = ["", "..", "../..", "../../..", "fifo", "zero", "folder/", "no/such/file", "\u00e9\u20ac\U0001f600",
             "a\nb\tc\"d\\e", "%s%n%x", "'; DROP TABLE t; --"]
    big = "x" * size
    rows = [("plain", r) for r in ([], [None], [True], [[]], [{}], ["x"], [[1, [2, [3]]]])]
    rows += [("number", [n]) for n in numbers]
    rows += [(kind_of(t), [0, t]) for t in texts]
    rows += [(kind_of(t), [-1, t, t]) for t in texts[:4]]
    rows += [("plain", [0, "", "", "", "", ""]), ("plain", [0, 0, 0, 0, 0, 0, 0, 0, 0, 0]),
             ("plain", [0, None, None, None]), ("plain", ["x", 1, True, None, [], {}]), ("zero", [0, "zero", "zero"]),
             ("fifo", [0, "fifo", "fifo"]), ("big", [0, big, big[:1000]]), ("number", [1e308, "..", -1]),
             ("number", [2147483647, "", 2147483647, 2147483647, 2147483647])]
    # A view's place and size with a file to show, as a create call takes them (with and without
    # an object id first), and an absurd one.
    rows += [("plain", [10, 10, 320, 240, "folder/f.txt", True]), ("plain", [0, 10, 10, 320, 240, "folder/f.txt", 1]),
             ("number", [0, -2147483648, -2147483648, 2147483647, 2147483647, 1e308])]
    # Numbers past 32 bits as sizes and positions, and a text with a NUL inside.
    rows += [("size64", [9223372036854775807]), ("size64", [0, -9223372036854775808, 18446744073709551615]),
             ("nul", [0, "folder/f.txt\u0000.."]), ("nul", [0, "a\u0000b", "\u0000"])]
    return rows


def kind_of(text):
    return text if text in ("fifo", "zero") else "text"


def raw_lines(name):
    # Texts that are not valid JSON arguments as such: invalid UTF-8 and very deep arrays.
    deep = "[" * 10000 + "]" * 10000
    return [("raw", ('["%s", "\xff\xfe\xc0"]' % name).encode("latin-1")),
            ("deep", ('["%s", %s]' % (name, deep)).encode()),
            ("raw", ('["%s", 0, "\xed\xa0\x80"]' % name).encode("latin-1"))]


def calls(name, size):
    """The lines for one command, each as (kind, bytes)."""
    rows = [(k, json.dumps([name] + r).encode()) for k, r in hostile_arguments(name in WAITS_BY_DESIGN, size)]
    return rows + raw_lines(name)


def make_scratch(top, label):
    # Deep enough that "../../.." stays inside the scratch folder.
    root = os.path.join(top, label.replace("/", "_"))
    cwd = os.path.join(root, "a", "b", "c", "d", "work")
    os.makedirs(cwd)
    for sub in ("home/.config", "home/.cache", "home/.local/share", "tmp", "runtime"):
        os.makedirs(os.path.join(root, sub))
    os.chmod(os.path.join(root, "runtime"), 0o700)
    os.mkfifo(os.path.join(cwd, "fifo"))
    os.symlink("/dev/zero", os.path.join(cwd, "zero"))
    os.makedirs(os.path.join(cwd, "folder"))
    with open(os.path.join(cwd, "folder", "f.txt"), "w") as f:
        f.write("content")
    return root, cwd


def scratch_environment(root, display):
    env = dict(os.environ, HOME=os.path.join(root, "home"), TMPDIR=os.path.join(root, "tmp"),
               XDG_CONFIG_HOME=os.path.join(root, "home/.config"), XDG_CACHE_HOME=os.path.join(root, "home/.cache"),
               XDG_DATA_HOME=os.path.join(root, "home/.local/share"), XDG_RUNTIME_DIR=os.path.join(root, "runtime"),
               GSETTINGS_BACKEND="memory")
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    if display:
        env.update(DISPLAY=display, GDK_BACKEND="x11")
    else:
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
    return env


def answers(cwd):
    # Boxes, prompts and choosers get these in turn (a box given a text is answered OK, a prompt
    # given paths is cancelled), then OK or Yes and cancel.
    one = ["cancel", "text:../../x\n\"%s'; --\u00e9", "paths:%s/folder/f.txt|%s/zero|%s/no/such" % (cwd, cwd, cwd),
           "no", "paths:%s/folder" % cwd, "ok", "text:", "yes"]
    return [a for answer in one * 25 for a in ("--answer", answer)]


class Batch:
    """One qelcall in its sandbox: feeds its lines, reads its replies as they come and times them."""

    def __init__(self, names, asynchronous, gui):
        self.names, self.asynchronous, self.gui = names, asynchronous, gui
        self.road = " (async)" if asynchronous else ""
        self.label = names[0] + (".async" if asynchronous else ".sync")
        self.counts = []
        self.replies = 0
        self.last_reply = None  # the start, then the time of the latest reply
        self.err = bytearray()
        self.seconds = 0.0

    def lines(self):
        size = GUI_TEXT_SIZE if self.gui and not self.asynchronous else TEXT_SIZE
        for name in self.names:
            for _, line in calls(name, size):
                yield line + b"\n"

    def feed(self, stdin):
        try:
            for line in self.lines():
                stdin.write(line)
            stdin.close()
        except (BrokenPipeError, OSError):
            pass  # the program ended early: the replies tell where

    def read(self, stdout):
        for line in stdout:
            if line.startswith(b"reply"):
                self.replies += 1
                self.last_reply = time.monotonic()

    def read_errors(self, stderr):
        for chunk in iter(lambda: stderr.read(65536), b""):
            self.err += chunk
            if len(self.err) > (4 << 20):
                del self.err[:len(self.err) - (2 << 20)]

    def at(self):
        """The command that was running when the replies stopped."""
        seen = 0
        for name, count in zip(self.names, self.counts):
            if self.replies < seen + count:
                return name
            seen += count
        return self.names[-1]

    def run(self, qelcall, top, display):
        self.counts = [len(calls(name, 0)) for name in self.names]
        root, cwd = make_scratch(top, self.label)
        args = [qelcall, "--quiet", "300", "--timeout", str(ASYNC_BOUND_S * 1000)]
        if self.asynchronous:
            args.append("--async")
        if self.gui:
            args += ["--gui", "--window", "640", "480"] + answers(cwd)
        command, added, report = sandbox.command(args, root, cwd, os.path.join(top, self.label + ".layers"))
        env = dict(scratch_environment(root, display), **added)
        process = subprocess.Popen(command, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        self.last_reply = started = time.monotonic()
        threads = [threading.Thread(target=self.feed, args=(process.stdin,)),
                   threading.Thread(target=self.read, args=(process.stdout,)),
                   threading.Thread(target=self.read_errors, args=(process.stderr,))]
        for thread in threads:
            thread.start()
        expected = sum(self.counts)
        hung = None
        while process.poll() is None:
            time.sleep(0.2)
            quiet = time.monotonic() - self.last_reply
            if self.replies < expected and quiet > CALL_BOUND_S:
                hung = "a call did not answer within %d s" % CALL_BOUND_S
            elif self.replies >= expected and quiet > ASYNC_BOUND_S + 60:
                hung = "did not end within %d s of the last reply" % (ASYNC_BOUND_S + 60)
            if hung:
                process.send_signal(signal.SIGKILL)
                process.wait()
        ended = time.monotonic()
        self.seconds = ended - started
        for thread in threads:
            thread.join()
        status, writes = sandbox.outcome(report)
        failure = self.verdict(hung, status, writes, ended - self.last_reply)
        if not failure:
            shutil.rmtree(root, ignore_errors=True)
        return failure

    def verdict(self, hung, status, writes, after_last):
        at, road = self.at(), self.road
        err = self.err.decode("utf-8", "replace")
        if hung:
            return "%s%s: %s" % (at, road, hung)
        for mark in SANITIZER_MARKS:
            if mark in err:
                return "%s%s: sanitizer report:\n%s" % (at, road, err[-3000:])
        if status is None:
            return "%s%s: the sandbox did not report the program's end\n%s" % (at, road, err[-2000:])
        if status < 0:
            return "%s%s: ended by signal %d\n%s" % (at, road, -status, err[-2000:])
        if self.names[0] in ENDS_THE_PROGRAM:
            return self.wrote(writes)
        if status != 0:
            return "%s%s: exit status %d\n%s" % (at, road, status, err[-2000:])
        if self.replies != sum(self.counts):
            return "%s%s: %d replies for %d calls" % (at, road, self.replies, sum(self.counts))
        if self.asynchronous and after_last >= ASYNC_BOUND_S:
            return "%s..%s%s: asynchronous jobs still ran %d s after the last call" % (
                self.names[0], self.names[-1], road, ASYNC_BOUND_S)
        return self.wrote(writes)

    def wrote(self, writes):
        if not writes:
            return None
        shown = writes[:40] + (["... %d more" % (len(writes) - 40)] if len(writes) > 40 else [])
        return "%s..%s%s: outside the scratch folder: %s" % (self.names[0], self.names[-1], self.road,
                                                             "; ".join(shown))


def chunks(names, size):
    alone = [[n] for n in names if n in ENDS_THE_PROGRAM]
    rest = [n for n in names if n not in ENDS_THE_PROGRAM]
    return alone + [rest[i:i + size] for i in range(0, len(rest), size)]


class Display:
    """An Xvfb server of the sweep's own, with openbox managing its screen."""

    def __init__(self, home):
        self.home = home
        read, write = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                                        "-nolisten", "tcp", "-noreset"], pass_fds=(write,),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        with os.fdopen(read, "rb") as f:
            number = f.readline().strip()  # written once the server is ready; EOF if it ended
        if not number:
            self.server.wait()
            raise SystemExit("sweep: Xvfb did not start")
        self.name = ":" + number.decode()
        env = scratch_environment(home, self.name)
        for sub in ("home/.config", "home/.cache", "runtime"):
            os.makedirs(os.path.join(home, sub), exist_ok=True)
        os.chmod(os.path.join(home, "runtime"), 0o700)
        subprocess.run(["xset", "r", "off"], env=env, stderr=subprocess.DEVNULL)
        self.manager = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        end = time.monotonic() + 30
        while time.monotonic() < end and self.manager.poll() is None:
            done = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True)
            if b"window id" in done.stdout:
                break
            time.sleep(0.1)

    def close(self):
        for process in (self.manager, self.server):
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def main():
    qelcall = os.path.abspath(sys.argv[1])
    gui = "--gui" in sys.argv[2:]
    prefixes = [a for a in sys.argv[2:] if a != "--gui"]
    names = subprocess.run([qelcall, "--list"], capture_output=True, check=True, env=dict(os.environ, DISPLAY=""))
    names = [n for n in names.stdout.decode().split() if n.startswith("qel.")]
    if gui and not prefixes:
        prefixes = list(WINDOW_BACKED)
    if prefixes:
        names = [n for n in names if any(n.startswith(p) for p in prefixes)]
    if not names:
        print("no command to sweep")
        return 1
    before = set(os.listdir("/"))
    top = tempfile.mkdtemp(prefix="qel-sweep-")
    display = Display(os.path.join(top, "display")) if gui else None
    failures = []
    jobs = [Batch(c, a, gui) for a in (False, True) for c in chunks(names, GUI_CHUNK if gui else CHUNK)]
    workers = max(2, min(4, len(os.sched_getaffinity(0))))
    started = time.monotonic()
    try:
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            for failure in pool.map(lambda job: job.run(qelcall, top, display.name if display else None), jobs):
                if failure:
                    failures.append(failure)
    finally:
        if display:
            display.close()
    shutil.rmtree(top, ignore_errors=True)
    appeared = set(os.listdir("/")) - before
    if appeared:
        failures.append("new at the root of the file system: %s" % sorted(appeared))
    for failure in failures:
        print("FAIL " + failure)
    slowest = sorted(jobs, key=lambda job: -job.seconds)[:3]
    print("slowest runs: " + ", ".join("%s..%s%s %.0f s" % (j.names[0], j.names[-1], j.road, j.seconds) for j in slowest))
    print("%d commands, %d calls each, on both roads, in %d runs%s, %.0f s" % (
        len(names), len(calls(names[0], 0)), len(jobs), " on a window" if gui else "", time.monotonic() - started))
    print("%d passed, %d failed" % (len(jobs) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
