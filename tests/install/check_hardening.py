#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks with readelf that each program is built hardened: a position-independent
executable, relocations read-only after start (RELRO) and bound at once (BIND_NOW), the stack
protector, and fortified C library calls (every program makes some call that has a checked
form: formatted output at least).

usage: check_hardening.py PROGRAM..."""
import re, subprocess, sys

# C library calls that _FORTIFY_SOURCE replaces with a checked form (NAME -> __NAME_chk).
FORTIFIABLE = {"memcpy", "memmove", "memset", "strcpy", "strncpy", "strcat", "strncat", "sprintf",
               "snprintf", "vsprintf", "vsnprintf", "printf", "fprintf", "vfprintf", "read", "pread",
               "readlink", "getcwd", "realpath", "fgets", "fread", "poll", "stpcpy", "wcscpy", "mbstowcs"}


def readelf(*args):
    return subprocess.run(["readelf", "-W", *args], capture_output=True, text=True, check=True).stdout


def problems_of(program):
    problems = []
    header = readelf("-h", program)
    if "DYN (Position-Independent Executable" not in header and "DYN (Shared object" not in header:
        problems.append("not a position-independent executable")
    if "GNU_RELRO" not in readelf("-l", program):
        problems.append("no RELRO segment")
    dynamic = readelf("-d", program)
    if not re.search(r"\(FLAGS\)\s+BIND_NOW", dynamic) and not re.search(r"\(FLAGS_1\).*\bNOW\b", dynamic):
        problems.append("no BIND_NOW")
    symbols = set(re.findall(r"\bUND\s+([^\s@]+)", readelf("--dyn-syms", program)))
    if "__stack_chk_fail" not in symbols:
        problems.append("no stack protector")
    checked = {s for s in symbols if s.startswith("__") and s.endswith("_chk")}
    plain = sorted(s for s in symbols if s in FORTIFIABLE)
    if not checked:
        problems.append("no fortified call" + (f", though it calls {', '.join(plain)}" if plain else ""))
    return problems, sorted(checked)


def main():
    failed = False
    for program in sys.argv[1:]:
        problems, checked = problems_of(program)
        if problems:
            failed = True
            print(f"FAIL {program}: {'; '.join(problems)}")
        else:
            print(f"ok   {program}: PIE, RELRO, BIND_NOW, stack protector, fortified: {' '.join(checked) or '(no fortifiable call)'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
