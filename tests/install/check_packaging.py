#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The Debian package's sources agree with the build and with the program.

usage: check_packaging.py SOURCE_DIR PROJECT_VERSION HOMEPAGE CLI

Checks that debian/changelog's upstream version is the project's version and its Homepage
the project's, that the manual page of tomewright-cli names every option its --help lists,
and, where dpkg-checkbuilddeps is there, that this machine (set up by
scripts/install-deps.sh) has every Build-Depends."""
import os, re, shutil, subprocess, sys

source, version, homepage, cli = sys.argv[1:5]
problems = []

changelog = open(os.path.join(source, "debian/changelog"), encoding="utf-8").readline()
match = re.match(r"tomewright \(([^)]+)\)", changelog)
upstream = re.sub(r"-[^-]*$", "", match.group(1)) if match else None
if upstream != version:
    problems.append(f"debian/changelog's version {match.group(1) if match else changelog!r} is not {version}-N")

control = open(os.path.join(source, "debian/control"), encoding="utf-8").read()
if f"\nHomepage: {homepage}\n" not in control:
    problems.append(f"debian/control's Homepage is not {homepage}")

help_text = subprocess.run([cli, "--help"], capture_output=True, text=True).stdout
options = sorted(set(re.findall(r"--[a-z][a-z0-9-]*", help_text)))
if not options:
    problems.append(f"{cli} --help lists no option")
page = open(os.path.join(source, "docs/man/tomewright-cli.1.in"), encoding="utf-8").read().replace("\\-", "-")
page_options = set(re.findall(r"--[a-z][a-z0-9-]*", re.sub(r"\\f[BIRP]", "", page)))
for option in options:
    if option not in page_options:
        problems.append(f"the manual page of tomewright-cli does not name {option}")

if shutil.which("dpkg-checkbuilddeps"):
    result = subprocess.run(["dpkg-checkbuilddeps"], cwd=source, capture_output=True, text=True)
    if result.returncode != 0:
        problems.append("Build-Depends missing here: " + result.stderr.strip())

for problem in problems:
    print("FAIL:", problem)
print("ok" if not problems else f"{len(problems)} problems")
sys.exit(1 if problems else 0)
