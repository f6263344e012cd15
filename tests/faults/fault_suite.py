#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Faults around tomewright-cli, with stand-in tools beside a copy of it, and around the
window's single-instance channel: each case has an expected outcome, prints its time and
peak memory, and checks that nothing is left in scratch, in the output folder or among the
running processes that the outcome does not explain.

usage: fault_suite.py CLI_COPY_WITH_STANDINS WORK_FOLDER [WINDOW_PROGRAM]"""
import json, os, select, shutil, signal, socket, struct, subprocess, sys, time

from suite_support import Suite, finish

HERE = os.path.dirname(os.path.abspath(__file__))
CLI, WORK = sys.argv[1], sys.argv[2]
WINDOW = sys.argv[3] if len(sys.argv) > 3 else None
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


def book_failed(root, code, line):
    """The batch's one book failed with `line` in run.log, and nothing reached the output."""
    log = open(root + "/run.log").read()
    problems = [] if code == 1 and line in log else [f"exit {code}: {log!r}"]
    if os.listdir(root + "/out"):
        problems.append(f"output folder: {os.listdir(root + '/out')}")
    return problems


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
        return book_failed(root, code, "a.mobi: Failed"), peak
    return run


def two_batches_keep(root, env):
    """Two batches with --existing keep on one output name: one writes it, the other keeps it."""
    env = dict(env, TW_TOOL_DELAY="0.5")
    procs = [start(["--existing=keep", "-o", root + "/out", root + "/books/a.mobi"], env, root + f"/run{i}.log")
             for i in range(2)]
    results = [finish(p) for p in procs]
    logs = [open(root + f"/run{i}.log").read() for i in range(2)]
    finished = sum("1 converted" in log for log in logs)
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
            # Refused before the first book: no book's line.
            if code != 2 or expected not in log or "a.mobi:" in log:
                problems.append(f"exit {code}: {log!r}")
            if sorted(os.listdir(folder)) != before:
                problems.append(f"output folder: {os.listdir(folder)}")
            return problems, peak
        finally:
            subprocess.run(["umount", folder])
    return run


def full_scratch(root, env):
    """The scratch folder on a small tmpfs that cannot take the book: the book fails with the
    system's reason for the short write, and the next book of the batch is tried all the same."""
    folder = root + "/data"
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", folder],
                      stderr=subprocess.DEVNULL).returncode != 0:
        print("skip: mount is not permitted here")
        return [], 0
    try:
        with open(root + "/books/a.mobi", "wb") as f:
            f.write(os.urandom(1 << 20))  # four times what the scratch folder can take
        code, peak = finish(start(["-o", root + "/out", root + "/books/a.mobi"], env, root + "/run.log"))
        problems = book_failed(root, code, "a.mobi: Failed: the book could not be copied: No space left on device")
        return problems, peak
    finally:
        subprocess.run(["umount", folder])


def large_epub(kind, limit):
    def run(root, env):
        """The stand-in Pdf2Epub writes a large EPUB: the check reads it within its limits and
        says where it stopped; its time is printed."""
        env = dict(env, TW_EPUB_WRITER=os.path.join(HERE, "large_epub.py"), TW_EPUB_WRITER_ARGS=kind)
        code, peak = finish(start(["--json", "-o", root + "/out", root + "/books/a.mobi"], env, root + "/run.log"))
        log = open(root + "/run.log").read()
        events = [json.loads(line) for line in log.splitlines() if line.startswith("{")]
        ended = [e for e in events if e.get("event") == "book" and e.get("status") != "running"]
        book = ended[0] if ended else {}
        check = book.get("check") or {}
        print(f"     the check: {check.get('check_milliseconds')} ms", flush=True)
        problems = []
        if code != 0 or book.get("status") != "finished" or limit not in (book.get("warning") or ""):
            problems.append(f"exit {code}: {log[-600:]!r}")
        if check.get("check_milliseconds", 10000) >= 10000:
            problems.append("the check took 10 s or more")
        return problems, peak
    return run


def not_an_epub(root, env):
    """The stand-in Pdf2Epub writes a file that is no EPUB: the book fails, the old EPUB stays."""
    with open(root + "/out/a.epub", "w") as f:
        f.write("old")
    env = dict(env, TW_PLAIN_EPUB="1")
    code, peak = finish(start(["--existing=replace", "-o", root + "/out", root + "/books/a.mobi"], env,
                              root + "/run.log"))
    log = open(root + "/run.log").read()
    problems = [] if code == 1 and "a.mobi: Failed: Pdf2Epub wrote no readable EPUB" in log else [f"exit {code}: {log!r}"]
    if os.listdir(root + "/out") != ["a.epub"] or open(root + "/out/a.epub").read() != "old":
        problems.append(f"output folder: {os.listdir(root + '/out')}")
    return problems, peak


def wait_for_file(path, seconds=10):
    deadline = time.monotonic() + seconds
    while not os.path.exists(path) and time.monotonic() < deadline:
        time.sleep(0.02)
    return os.path.exists(path)


def running(pid):
    try:
        stat = open(f"/proc/{pid}/stat").read()
    except OSError:
        return False
    return stat[stat.rfind(")") + 2] not in "ZX"


def escaping_tool(how):
    def run(root, env):
        """A tool that starts a child in a session of its own (setsid): the child goes with
        the tool's run, whether the book ends, the batch is stopped or killed."""
        escaped = os.path.join(root, "escaped")
        env = dict(env, TW_ESCAPE_TOOL="wkhtmltopdf", TW_ESCAPE_PID_FILE=escaped)
        if how != "end":
            env.update(TW_HANG_TOOL="wkhtmltopdf", TW_PID_FILE=os.path.join(root, "group"))
        proc = start(["-o", root + "/out", root + "/books/a.mobi"], env, root + "/run.log")
        problems = []
        if how != "end":
            if not wait_for_file(env["TW_PID_FILE"]):
                problems.append("the tool never started")
            proc.send_signal(signal.SIGTERM if how == "stop" else signal.SIGKILL)
        code, peak = finish(proc, timeout=CASE_SECONDS)
        if not wait_for_file(escaped, 0):
            return problems + ["the tool started no child"], peak
        pid = int(open(escaped).read())
        # The guard has ended everything by the time the batch is over; only after kill -9
        # of the batch may it take a moment.
        deadline = time.monotonic() + (3 if how == "kill" else 0)
        while running(pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        if running(pid):
            problems.append(f"the tool's child {pid} outlived the run")
        if how == "kill":  # the next batch tidies what the killed one left
            for name in ("TW_ESCAPE_TOOL", "TW_HANG_TOOL"):
                env.pop(name)
            code, peak2 = finish(start(["-o", root + "/out", root + "/books/a.mobi"], env, root + "/run.log"))
            peak = max(peak, peak2)
        if how != "stop" and (code != 0 or os.listdir(root + "/out") != ["a.epub"]):
            problems.append(f"exit {code}, out {os.listdir(root + '/out')}: {open(root + '/run.log').read()!r}")
        return problems, peak
    return run


def guard_missing(root, env):
    """A copy of the program with its tools but no guard beside it, and none named: the book
    fails with that reason, and nothing is started."""
    program = os.path.join(root, "program")
    shutil.copytree(os.path.dirname(CLI), program, symlinks=True,
                    ignore=shutil.ignore_patterns("tomewright-guard"))
    env = {k: v for k, v in env.items() if k != "TOMEWRIGHT_GUARD"}
    proc = subprocess.Popen([os.path.join(program, os.path.basename(CLI)), "-o", root + "/out",
                             root + "/books/a.mobi"], env=env, stdin=subprocess.DEVNULL,
                            stdout=open(root + "/run.log", "w"), stderr=subprocess.STDOUT)
    code, peak = finish(proc, timeout=CASE_SECONDS)
    return book_failed(root, code, "a.mobi: Failed: the tool guard tomewright-guard is not beside the program"), peak


def shared_memory(root, env):
    """A tool that maps 1.5 GB of shared memory: the memory limit counts it, and the book
    fails with that reason."""
    env = dict(env, TW_SHARED_MB="1536")
    code, peak = finish(start(["-o", root + "/out", root + "/books/a.mobi"], env, root + "/run.log"),
                        timeout=CASE_SECONDS)
    return book_failed(root, code, "a.mobi: Failed: the book needs more memory than a conversion may use"), peak


def memory_of(pid, field):
    """VmRSS or VmHWM of a process in MB."""
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(field + ":"):
            return int(line.split()[1]) // 1024
    return 0


def send_parts(path, count, announced, part, seconds):
    """count connections that each announce a message of `announced` bytes and send `part`
    bytes of it (as far as the window takes them within `seconds`); the open ones."""
    sockets = []
    for _ in range(count):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(path)
        s.setblocking(False)
        sockets.append([s, struct.pack(">I", announced), part])
    chunk = b"x" * (1 << 20)
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        busy = [c for c in sockets if c[2] > 0 or c[1]]
        if not busy:
            break
        _, writable, _ = select.select([], [c[0] for c in busy], [], 0.5)
        for c in busy:
            if c[0] not in writable:
                continue
            try:
                if c[1]:
                    c[1] = c[1][c[0].send(c[1]):]
                else:
                    c[2] -= c[0].send(chunk[:min(c[2], len(chunk))])
            except OSError:  # the window closed it
                c[1], c[2] = b"", 0
    return [c[0] for c in sockets]


def wait_closed_by_peer(sockets, seconds):
    """Waits until the other end has closed each of `sockets` (non-blocking ones), for at most
    `seconds`; the number still open."""
    open_ones = list(sockets)
    deadline = time.monotonic() + seconds
    while open_ones and time.monotonic() < deadline:
        readable, _, _ = select.select(open_ones, [], [], 0.5)
        for s in readable:
            try:
                closed = s.recv(1 << 16) == b""
            except BlockingIOError:
                closed = False
            except OSError:  # reset by the window
                closed = True
            if closed:
                open_ones.remove(s)
    return len(open_ones)


def window_partial_messages(root, env):
    """40 connections to the window's channel that each send part of a 16 MB message, then
    40 that each send all but the last byte of a 1 MB one: the window stays small, drops
    them, and still takes an honest message."""
    runtime = os.path.join(root, "runtime")
    os.makedirs(runtime, mode=0o700)
    env = dict(env, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(root, "config"),
               QT_QPA_PLATFORM="offscreen")
    path = os.path.join(runtime, "tomewright/instance")
    window = subprocess.Popen([WINDOW], env=env, stdin=subprocess.DEVNULL, stdout=open(root + "/window.log", "w"),
                              stderr=subprocess.STDOUT)
    problems, peak = [], 0
    try:
        if not wait_for_file(path, 30):
            return ["the window never listened"], 0
        before = memory_of(window.pid, "VmRSS")
        opened = send_parts(path, 40, 16 << 20, 15 << 20, 20)
        opened += send_parts(path, 40, (1 << 20) - 4, (1 << 20) - 5, 10)
        during = memory_of(window.pid, "VmRSS")
        # The window drops each connection: at once when it holds too much, else when it has
        # been idle for a while (seconds).
        left = wait_closed_by_peer(opened, 60)
        if left:
            problems.append(f"the window kept {left} unfinished connections open")
        for s in opened:
            s.close()
        # What the connections held is given back once they are gone.
        deadline = time.monotonic() + 30
        after = memory_of(window.pid, "VmRSS")
        while after >= 100 and time.monotonic() < deadline:
            time.sleep(0.05)
            after = memory_of(window.pid, "VmRSS")
        peak = memory_of(window.pid, "VmHWM")
        print(f"     window: {before} MB before, {during} MB with the connections open, {after} MB after")
        if after >= 100:
            problems.append(f"the window holds {after} MB after the connections closed")
        honest = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        honest.settimeout(10)
        honest.connect(path)
        book = os.path.join(root, "books/a.mobi").encode("utf-16-be")
        paths = struct.pack(">I", 1) + struct.pack(">I", len(book)) + book
        honest.sendall(struct.pack(">I", len(paths)) + paths)
        try:
            answer = honest.recv(1)
        except OSError:
            answer = b""
        if answer != b"1":
            problems.append(f"an honest message was not taken: {answer!r}")
        honest.close()
    finally:
        window.send_signal(signal.SIGTERM)
        try:
            window.wait(10)
        except subprocess.TimeoutExpired:
            window.kill()
            window.wait()
    return problems, peak


case("kill -9 of the batch", kill_batch)
for tool in ("mobi2html", "wkhtmltopdf", "Pdf2Epub"):
    case(f"kill -9 of {tool}", kill_tool(tool))
case("two batches, one output name, --existing keep", two_batches_keep)
case("read-only output folder", tmpfs_folder("ro,size=1m", "Read-only file system"))
case("full output folder", tmpfs_folder("size=64k", "No space left on device"))
case("full scratch folder", full_scratch)
suite.case("the check of a 63 MB document", large_epub("document 63", "not checked whole: a document is larger"), 10,
           setup=with_book, memory_limit=256)
suite.case("the check of 2 million ids", large_epub("ids 2000000 20", "not checked whole: "),
           10, setup=with_book, memory_limit=256)
case("an output that is no EPUB", not_an_epub)
case("a tool's setsid child, the book ends", escaping_tool("end"))
case("a tool's setsid child, the batch is stopped", escaping_tool("stop"))
case("a tool's setsid child, kill -9 of the batch", escaping_tool("kill"))
case("no guard beside the program", guard_missing)
case("a tool with 1.5 GB of shared memory", shared_memory)
if WINDOW:
    case("partial messages to the window's channel", window_partial_messages)
sys.exit(suite.exit_code())
