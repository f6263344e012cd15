#!/usr/bin/env python3
"""Faults around tomewright-cli, with stand-in tools beside a copy of it: each case has an
expected outcome, prints its time and peak memory (wait4 of the batch: the largest of it
and every process it waited for), and checks that nothing is left in scratch or in the
output folder that the outcome does not explain.

usage: fault_suite.py CLI_COPY_WITH_STANDINS WORK_FOLDER"""
import os, signal, subprocess, sys, tempfile, time, shutil

CLI, WORK = sys.argv[1], sys.argv[2]
failures = []


def start(args, env, out):
    return subprocess.Popen([CLI] + args, env=env, stdin=subprocess.DEVNULL,
                            stdout=open(out, "w"), stderr=subprocess.STDOUT)


def finish(proc):
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return proc.returncode, usage.ru_maxrss // 1024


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


def case(name, fn):
    root = tempfile.mkdtemp(prefix="fault.", dir=WORK)
    for sub in ("books", "out", "data"):
        os.makedirs(os.path.join(root, sub))
    with open(os.path.join(root, "books/a.mobi"), "w") as f:
        f.write("book a\n")
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(root, "data"))
    begin = time.monotonic()
    try:
        problems, peak = fn(root, env)
    except Exception as error:  # a broken case is a failed case
        problems, peak = [f"exception {error!r}"], 0
    seconds = time.monotonic() - begin
    scratch = os.path.join(root, "data/Tomewright")
    left = os.listdir(scratch) if os.path.isdir(scratch) else []
    if left:
        problems.append(f"scratch not empty: {left}")
    print(f"{'ok  ' if not problems else 'FAIL'} {name}: {seconds:.1f} s, peak {peak} MB"
          + ("" if not problems else " -- " + "; ".join(problems)), flush=True)
    if problems:
        failures.append(name)
    shutil.rmtree(root, ignore_errors=True)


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
sys.exit(1 if failures else 0)
