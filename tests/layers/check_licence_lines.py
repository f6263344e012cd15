#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Every source file of the tree names its licence in an SPDX line near its top.

usage: check_licence_lines.py SOURCE_ROOT

Prints each file without one and exits 1 when there is any."""
import os, sys

LINE = "SPDX-License-Identifier: GPL-3.0-or-later"
SOURCES = (".cpp", ".h", ".c", ".java", ".py", ".sh", ".cmake", ".cpp.in", ".inc.in")
SKIPPED = {".git", "debian"}


def main(root):
    missing, seen = [], 0
    for folder, subfolders, files in os.walk(root):
        # Build trees (build/, build-asan/, a package build's obj-*/: any folder CMake configured)
        # and the packaging's data files are no sources.
        subfolders[:] = [d for d in subfolders
                         if d not in SKIPPED and not d.startswith("build") and not (folder == root and d.startswith("."))
                         and not os.path.exists(os.path.join(folder, d, "CMakeCache.txt"))]
        for name in files:
            if not (name.endswith(SOURCES) or name == "CMakeLists.txt"):
                continue
            path = os.path.join(folder, name)
            seen += 1
            with open(path, encoding="utf-8", errors="replace") as f:
                head = f.read(600)
            if LINE not in head:
                missing.append(os.path.relpath(path, root))
    for path in missing:
        print("no licence line:", path)
    print(f"{seen} source files, {len(missing)} without a licence line")
    return 1 if missing or seen == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
