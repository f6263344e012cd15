# SPDX-License-Identifier: GPL-3.0-or-later
"""What every case of the fault suites shares: a fresh folder with its own scratch
(XDG_DATA_HOME), a program run whose time and peak memory are measured (wait4 of the
program: the largest of it and every process it waited for), and the checks made after
each case: nothing left in scratch, no process of the case left running (every process it
starts carries the case's mark in its environment, which /proc shows), no case over its
time limit plus 5 s or over its memory limit (256 MB unless the case asks for more)."""
import os, shutil, signal, subprocess, tempfile, time

MEMORY_LIMIT_MB = 256
TIME_GRACE_SECONDS = 5
# The variable that marks the processes of a case, and how long they may take to go.
CASE_MARK = "TW_FAULT_CASE"
PROCESS_GRACE_SECONDS = 2


def marked_processes(mark):
    """The processes whose environment carries CASE_MARK=mark."""
    needle = f"{CASE_MARK}={mark}".encode() + b"\0"
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                environ = f.read()
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        if needle in environ and stat[stat.rfind(")") + 2] not in "ZX":
            found.append(int(entry))
    return found


def processes_left(mark):
    """The processes of a case still running PROCESS_GRACE_SECONDS after it; they are killed."""
    deadline = time.monotonic() + PROCESS_GRACE_SECONDS
    while True:
        left = marked_processes(mark)
        if not left or time.monotonic() > deadline:
            break
        time.sleep(0.05)
    for pid in left:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    return left


class Suite:
    def __init__(self, work):
        self.work = work
        self.failures = []

    def case(self, name, fn, time_limit, setup=None, memory_limit=MEMORY_LIMIT_MB):
        """Runs fn(root, env) -> (problems, peak MB) in a fresh folder and prints one line."""
        root = tempfile.mkdtemp(prefix="fault.", dir=self.work)
        for sub in ("books", "out", "data"):
            os.makedirs(os.path.join(root, sub))
        if setup:
            setup(root)
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(root, "data"), **{CASE_MARK: root})
        begin = time.monotonic()
        try:
            problems, peak = fn(root, env)
        except Exception as error:  # a broken case is a failed case
            problems, peak = [f"exception {error!r}"], 0
        seconds = time.monotonic() - begin
        running = processes_left(root)
        if running:
            problems.append(f"processes left running: {running}")
        scratch = os.path.join(root, "data/Tomewright")
        left = os.listdir(scratch) if os.path.isdir(scratch) else []
        if left:
            problems.append(f"scratch not empty: {left}")
        if seconds > time_limit + TIME_GRACE_SECONDS:
            problems.append(f"over its time limit of {time_limit} s")
        if peak > memory_limit:
            problems.append(f"over {memory_limit} MB")
        print(f"{'ok  ' if not problems else 'FAIL'} {name}: {seconds:.1f} s, peak {peak} MB"
              + ("" if not problems else " -- " + "; ".join(problems)), flush=True)
        if problems:
            self.failures.append(name)
        shutil.rmtree(root, ignore_errors=True)

    def exit_code(self):
        return 1 if self.failures else 0


def start(argv, env, log):
    """The program in a process group of its own, its output (both streams) into `log`."""
    with open(log, "w") as out:
        return subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.STDOUT, start_new_session=True)


def finish(proc, timeout=None):
    """Waits for the program (killing its group after `timeout` s): exit code, peak MB."""
    deadline = None if timeout is None else time.monotonic() + timeout
    while True:
        pid, status, usage = os.wait4(proc.pid, 0 if deadline is None else os.WNOHANG)
        if pid:
            break
        if time.monotonic() > deadline:
            os.killpg(proc.pid, signal.SIGKILL)
            deadline = None
        else:
            time.sleep(0.05)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return proc.returncode, usage.ru_maxrss // 1024


def run(argv, env, log, timeout=None):
    return finish(start(argv, env, log), timeout)
