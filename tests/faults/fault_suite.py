#!/usr/bin/env python3
"""Faults around tomewright-cli, with stand-in tools beside a copy of it: each case has an
expected outcome, prints its time and peak memory, and checks that nothing is left in scratch
or in the output folder that the outcome does not explain.

usage: fault_suite.py CLI_COPY_WITH_STANDINS WORK_FOLDER"""
import os, signal, subprocess, sys, time

from suite_support import Suite, finish

CLI, WORK = sys.argv[1], sys.argv[2]
# Each case runs a batch of one small book with tools that answer at once (or hang until
# killed): it is over in seconds unless something waits where it should not.
CASE_SECONDS = 30


def start(args, env, out):
    return subprocess.Popen([CLI] + args, env=env, stdin=subprocess.DEVNULL,
                            stdout=open(out, "w"), stderr=subprocess.STDOUT)


def group_alive(group):
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                stat = open(f"/proc/{entry}/stat").read()
            except OSError:
                continue
            fields = stat[stat.rfind(")") + 2:].split()
            if int(fields[2]) == group and fields[0] not in "ZX":
                return True
    return False


def with_book(root):
    with open(os.path.join(root, "books/a.mobi"), "w") as f:
        f.write("book a\n")


suite = Suite(WORK)


def case(name, fn):
    suite.case(name, fn, CASE_SECONDS, setup=with_book)


def kill_batch(root, env):
    """kill -9 of the batch while a tool runs: the tool goes too; the next batch tidies."""
    pid_file = os.path.join(root, "group")
    env = dict(env, TW_HANG_TOOL="wkhtmltopdf", TW_PID_FILE=pid_file)
    proc = start(["-o", root + "/out", root + "/books/a.mobi"], env, root + "/run1.log")
    for _ in range(500):
        if os.path.exists(pid_file):
            break
        time.sleep(0.02)
    group = int(open(pid_file).read())
    proc.send_signal(signal.SIGKILL)
    _, peak = finish(proc)
    problems = []
    deadline = time.monotonic() + 3
    while group_alive(group) and time.monotonic() < deadline:
        time.sleep(0.05)
    if group_alive(group):
        problems.append("the tool outlived the batch")
    env.pop("TW_HANG_TOOL")
    code, peak2 = finish(start(["-o", root + "/out", root + "/books/a.mobi"], env, root + "/run2.log"))
    if code != 0 or os.listdir(root + "/out") != ["a.epub"]:
        problems.append(f"second batch: exit {code}, out {os.listdir(root + '/out')}")
    return problems, max(peak, peak2)


def kill_tool(tool):
    def run(root, env):
        """kill -9 of one tool: the book fails with a reason, nothing is left."""
        pid_file = os.path.join(root, "group")
        env = dict(env, TW_HANG_TOOL=tool, TW_PID_FILE=pid_file)
        proc = start(["-o", root + "/out", root + "/books/a.mobi"], env, root + "/run.log")
        for _ in range(500):
            if os.path.exists(pid_file):
                break
            time.sleep(0.02)
        os.killpg(int(open(pid_file).read()), signal.SIGKILL)
        code, peak = finish(proc)
        log = open(root + "/run.log").read()
        problems = []
        if code != 1 or "a.mobi: Failed" not in log:
            problems.append(f"exit {code}: {log!r}")
        if os.listdir(root + "/out"):
            problems.append(f"output folder: {os.listdir(root + '/out')}")
        return problems, peak
    return run


def two_batches_keep(root, env):
    """Two batches with --existing keep on one output name: one writes it, the other keeps it."""
    env = dict(env, TW_TOOL_DELAY="0.5")
    procs = [start(["--existing=keep", "-o", root + "/out", root + "/books/a.mobi"], env, root + f"/run{i}.log")
             for i in range(2)]
    results = [finish(p) for p in procs]
    logs = [open(root + f"/run{i}.log").read() for i in range(2)]
    finished = sum("1 finished" in log for log in logs)
    kept = sum("1 kept" in log for log in logs)
    problems = []
    if (finished, kept) != (1, 1):
        problems.append(f"finished {finished}, kept {kept}: {logs!r}")
    if os.listdir(root + "/out") != ["a.epub"]:
        problems.append(f"output folder: {os.listdir(root + '/out')}")
    return problems, max(peak for _, peak in results)


def tmpfs_folder(options, expected):
    def run(root, env):
        """An output folder on a small tmpfs that cannot take the EPUB."""
        folder = root + "/mnt"
        os.makedirs(folder)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", folder],
                          stderr=subprocess.DEVNULL).returncode != 0:
            print("skip: mount is not permitted here")
            return [], 0
        try:
            if "size" in options:  # fill it
                subprocess.run(["dd", "if=/dev/zero", f"of={folder}/fill", "bs=4k"], stderr=subprocess.DEVNULL)
            before = sorted(os.listdir(folder))
            code, peak = finish(start(["-o", folder, root + "/books/a.mobi"], env, root + "/run.log"))
            log = open(root + "/run.log").read()
            problems = []
            if code != 2 or expected not in log or "Running" in log:
                problems.append(f"exit {code}: {log!r}")
            if sorted(os.listdir(folder)) != before:
                problems.append(f"output folder: {os.listdir(folder)}")
            return problems, peak
        finally:
            subprocess.run(["umount", folder])
    return run


case("kill -9 of the batch", kill_batch)
for tool in ("mobi2html", "wkhtmltopdf", "Pdf2Epub"):
    case(f"kill -9 of {tool}", kill_tool(tool))
case("two batches, one output name, --existing keep", two_batches_keep)
case("read-only output folder", tmpfs_folder("ro,size=1m", "Read-only file system"))
case("full output folder", tmpfs_folder("size=64k", "No space left on device"))
sys.exit(suite.exit_code())
