#!/usr/bin/env python3
"""Runs one program in a sandbox in which nothing outside one scratch folder can change, and lists
every file the program wrote, made, renamed or deleted outside it.

Every file system of the machine (those that hold files: not /proc, /sys or the device nodes) is
seen through an overlay whose upper layer is a memory file system of the sandbox's own; the scratch
folder alone is the real one. A write elsewhere is not refused: it lands in an upper layer, where
it is found once the program has ended, and it goes when the sandbox goes. (A read-only view would
refuse it with EROFS and leave no trace to find.) /sys is read-only, /proc and /dev are the
sandbox's own (bubblewrap's), the host's shared memory folder is an overlay too.

    run(argv, scratch, cwd, layers, **subprocess_arguments) -> (CompletedProcess, status, writes)
    command(argv, scratch, cwd, layers) -> (command, variables to add, report); outcome(report)

status is the program's own exit status (negative: the signal that ended it; None when its end
was not seen); writes is a sorted list of "what path" texts. layers is a folder of the caller's
that the sandbox mounts its layers on, in a mount namespace of its own (outside it the folder
stays empty). Needs root or user namespaces.
"""
import json
import os
import stat
import subprocess
import sys

# File systems that hold no files of their own, or that the sandbox makes itself.
PSEUDO = {"proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "mqueue", "debugfs", "tracefs",
          "securityfs", "pstore", "bpf", "fusectl", "configfs", "hugetlbfs", "autofs", "binfmt_misc",
          "efivarfs", "rpc_pipefs", "nsfs"}


def unescape(field):
    # mountinfo writes space, tab, newline and backslash as octal escapes.
    out, i = "", 0
    while i < len(field):
        if field[i] == "\\" and field[i + 1:i + 4].isdigit():
            out += chr(int(field[i + 1:i + 4], 8))
            i += 4
        else:
            out += field[i]
            i += 1
    return out


def within(path, top):
    return path == top or path.startswith(top.rstrip("/") + "/")


def file_systems():
    """The mount points to lay an overlay on, parents first: the topmost mount of each point."""
    points = {}
    with open("/proc/self/mountinfo") as f:
        for line in f:
            fields = line.split()
            dash = fields.index("-")
            point, kind = unescape(fields[4]), fields[dash + 1]
            points[point] = kind  # a later mount on the same point covers the earlier one
    chosen = []
    for point, kind in points.items():
        if kind in PSEUDO or within(point, "/proc") or within(point, "/sys"):
            continue
        if within(point, "/dev") and point != "/dev/shm":
            continue
        chosen.append(point)
    chosen.sort(key=lambda p: (p.count("/") if p != "/" else 0, p))
    if not chosen or chosen[0] != "/":
        raise SystemExit("sandbox: the root file system is not one to lay an overlay on")
    return chosen


def mount(*args):
    subprocess.run(["mount"] + list(args), check=True)


def lay(layers, points, userxattr):
    """Mounts a memory file system on layers and an overlay of each point in it, layers/m<i>."""
    mount("-t", "tmpfs", "-o", "mode=0700", "sandbox-layers", layers)
    for i, point in enumerate(points):
        for part in ("u", "w", "m"):
            os.mkdir(os.path.join(layers, "%s%d" % (part, i)))
        options = "lowerdir=%s,upperdir=%s/u%d,workdir=%s/w%d" % (point, layers, i, layers, i)
        if userxattr:
            options += ",userxattr"
        mount("-t", "overlay", "-o", options, "overlay-sandbox", "%s/m%d" % (layers, i))


def bwrap_arguments(layers, points, scratch, cwd):
    args = ["bwrap", "--die-with-parent", "--unshare-pid", "--bind", layers + "/m0", "/"]
    devices = []
    for i, point in enumerate(points[1:], 1):
        (devices if within(point, "/dev") else args).extend(["--bind", "%s/m%d" % (layers, i), point])
    args += ["--dev", "/dev", "--proc", "/proc", "--ro-bind", "/sys", "/sys"] + devices
    args += ["--bind", scratch, scratch, "--chdir", cwd]
    return args


def whiteout(st):
    return stat.S_ISCHR(st.st_mode) and st.st_rdev == 0


def opaque(path, userxattr):
    name = "user.overlay.opaque" if userxattr else "trusted.overlay.opaque"
    try:
        return os.getxattr(path, name, follow_symlinks=False) == b"y"
    except OSError:
        return False


def writes(layers, points, userxattr):
    """What each upper layer holds: every change to the file system below its point."""
    found = []
    for i, point in enumerate(points):
        upper = "%s/u%d" % (layers, i)
        for folder, subfolders, names in os.walk(upper):
            rel = os.path.relpath(folder, upper)
            below = point if rel == "." else os.path.join(point, rel)
            for name in names:
                path = os.path.join(below, name)
                st = os.lstat(os.path.join(folder, name))
                if whiteout(st):
                    found.append("deleted " + path)
                elif os.path.lexists(path):
                    found.append("changed " + path)
                else:
                    found.append("made " + path)
            for name in subfolders:
                path = os.path.join(below, name)
                if not os.path.lexists(path):
                    found.append("made folder " + path)
                elif opaque(os.path.join(folder, name), userxattr):
                    found.append("replaced folder " + path)
    return sorted(found)


def stage(scratch, cwd, layers, report, argv):
    # Inside a mount namespace of its own, as (mapped) root.
    userxattr = os.environ.pop("QEL_SANDBOX_USERXATTR", "") == "1"
    points = file_systems()
    lay(layers, points, userxattr)
    status_read, status_write = os.pipe()
    inner = [sys.executable, "-S", os.path.abspath(__file__), "--inner", str(status_write), "--"] + argv
    done = subprocess.run(bwrap_arguments(layers, points, scratch, cwd) + inner, pass_fds=(status_write,))
    os.close(status_write)
    with os.fdopen(status_read) as f:
        told = f.read().strip()
    result = {"status": int(told) if told else None, "sandbox": done.returncode,
              "writes": writes(layers, points, userxattr)}
    with open(report, "w") as f:
        json.dump(result, f)
    return 0


def inner(status_fd, argv):
    # The program's own status, which bubblewrap would fold into 128 + signal.
    code = subprocess.call(argv)
    os.write(status_fd, str(code).encode())
    os.close(status_fd)
    return 0


def command(argv, scratch, cwd, layers):
    """The command that runs argv in the sandbox, the variables it adds, and the report it leaves."""
    report = layers.rstrip("/") + ".json"
    os.makedirs(layers, exist_ok=True)
    if os.path.exists(report):
        os.unlink(report)
    prefix, env = ["unshare", "--mount", "--propagation", "private", "--kill-child"], {}
    if os.geteuid() != 0:
        prefix[1:1] = ["--user", "--map-root-user"]
        env["QEL_SANDBOX_USERXATTR"] = "1"
    return prefix + [sys.executable, "-S", os.path.abspath(__file__), scratch, cwd, layers, report, "--"] + argv, env, report


def outcome(report):
    """(status, writes) from a report: status None when the program's end was not seen."""
    try:
        with open(report) as f:
            result = json.load(f)
    except (OSError, ValueError):
        return None, []
    return result["status"], result["writes"]


def run(argv, scratch, cwd, layers, **kwargs):
    args, added, report = command(argv, scratch, cwd, layers)
    env = dict(kwargs.pop("env", None) or os.environ, **added)
    done = subprocess.run(args, env=env, **kwargs)
    return (done,) + outcome(report)


if __name__ == "__main__":
    if sys.argv[1] == "--inner":
        sys.exit(inner(int(sys.argv[2]), sys.argv[4:]))
    sys.exit(stage(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[6:]))
