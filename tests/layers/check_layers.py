#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The README's layer table against the build: every library and program lives in a folder of
the table, links only the tree's libraries of rows above its own (or of its own folder), and its
sources include only headers of those folders.

usage: check_layers.py README.md SOURCE_ROOT LAYERS.txt

LAYERS.txt is written by cmake/TomewrightLayers.cmake: "<folder> <target> <linked target>..."
per line. Prints one line per problem and exits 1 when there is any.
"""
import os, re, sys


def table_rows(readme):
    """The folders of each row of the table under "## Layout", top row first."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    section = text.split("\n## Layout\n", 1)
    if len(section) != 2:
        return []
    rows = []
    for line in section[1].splitlines():
        if line.startswith("## "):
            break
        if not line.startswith("| `"):
            continue
        first = line.split("|")[1]
        rows.append([name.rstrip("/") for name in re.findall(r"`([^`]+)`", first)])
    return rows


def main(readme, root, layers):
    rows = table_rows(readme)
    problems = []
    if not rows:
        problems.append(f"no layer table under '## Layout' in {readme}")
    row_of = {folder: i for i, row in enumerate(rows) for folder in row}

    def group(folder):
        """The table's folder for a folder of the tree: tools/mobi2html is in tools."""
        top = folder.split("/")[0]
        return folder if folder in row_of else top

    folder_of = {}
    links = []
    with open(layers, encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            if len(fields) < 2:
                continue
            folder, target, linked = fields[0], fields[1], fields[2:]
            folder_of[target] = folder
            links.append((folder, target, linked))
    if not links:
        problems.append(f"no targets in {layers}")

    code_folders = set()
    for folder, target, linked in links:
        g = group(folder)
        if g not in row_of:
            problems.append(f"{target} ({folder}/) is in no row of the table")
            continue
        code_folders.add(folder)
        for dep in linked:
            d = group(folder_of.get(dep, "?"))
            if d == g:
                continue
            if d not in row_of:
                problems.append(f"{target} links {dep}, which is in no row of the table")
            elif row_of[d] >= row_of[g]:
                problems.append(f"{target} ({g}/) links {dep} ({d}/), which the table does not put above it")

    # The folder of an included header, as the table names it (tools/pagerecord/X.h is in
    # tools/pagerecord, tools/mobi2html/X.h in tools).
    include = re.compile(r'^\s*#\s*include\s+"([^"]+)/[^"/]+"')
    for folder in sorted(code_folders):
        g = group(folder)
        for name in sorted(os.listdir(os.path.join(root, folder))):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = include.match(line)
                    if not m:
                        continue
                    included = group(m.group(1))
                    if included not in row_of or included == g:
                        continue
                    if row_of[included] >= row_of[g]:
                        problems.append(f"{path}:{number} includes {included}/, which the table does not put above {g}/")

    for p in problems:
        print(p)
    print(f"{len(rows)} rows, {len(links)} targets, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
