#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Installs the build into a fresh prefix and uses the installed programs.

usage: check_install.py CMAKE BUILD_DIR MAKE_TEST_BOOK WITH_UI

Checks the layout (programs and the tools' guard in lib/tomewright, tools in its core/,
links in bin/, desktop entry, icons, MIME glob and AppStream data named after the AppStream
id, manual pages), that no program holds a
path of the build tree, validates the desktop entry and the AppStream data, converts a small
book with the installed tomewright-cli started through its link, and starts the installed
window offscreen.
"""
import os, shutil, subprocess, sys, tempfile, time, zipfile

problems = []


def check(ok, what):
    if not ok:
        problems.append(what)
    return ok


def run(argv, **kw):
    return subprocess.run(argv, capture_output=True, text=True, stdin=subprocess.DEVNULL, **kw)


def check_layout(prefix, with_ui):
    programs = ["tomewright-cli"] + (["tomewright"] if with_ui else [])
    for name in programs:
        program = os.path.join(prefix, "lib/tomewright", name)
        link = os.path.join(prefix, "bin", name)
        check(os.access(program, os.X_OK), f"{program} is not an executable")
        check(os.path.islink(link) and not os.path.isabs(os.readlink(link)),
              f"{link} is not a relative link")
        check(os.path.realpath(link) == os.path.realpath(program), f"{link} does not lead to {program}")
        check(os.path.isfile(os.path.join(prefix, "share/man/man1", name + ".1.gz")), f"no manual page for {name}")
    guard = os.path.join(prefix, "lib/tomewright/tomewright-guard")
    check(os.access(guard, os.X_OK), f"{guard} is not an executable")
    for tool in ["mobi2html", "wkhtmltopdf", "Pdf2Epub"]:
        path = os.path.join(prefix, "lib/tomewright/core", tool)
        check(os.access(path, os.X_OK), f"{path} is not an executable")
    if not with_ui:
        return
    # Everything of the desktop is named after the AppStream id.
    app = "org.tomewright.tomewright"
    desktop = os.path.join(prefix, f"share/applications/{app}.desktop")
    if check(os.path.isfile(desktop), "no desktop entry"):
        lines = open(desktop, encoding="utf-8").read().splitlines()
        check("Exec=tomewright %F" in lines, "the desktop entry does not pass its files")
        check(f"Icon={app}" in lines, "the desktop entry names another icon")
        check("MimeType=application/x-mobipocket-ebook;application/vnd.amazon.mobi8-ebook;" in lines,
              "the desktop entry does not open .mobi, .prc, .azw and .azw3 books")
        result = run(["desktop-file-validate", desktop])
        check(result.returncode == 0 and not (result.stdout + result.stderr).strip(),
              "desktop-file-validate: " + result.stdout + result.stderr)
    metainfo = os.path.join(prefix, f"share/metainfo/{app}.metainfo.xml")
    if check(os.path.isfile(metainfo), "no AppStream data"):
        text = open(metainfo, encoding="utf-8").read()
        check(f'<launchable type="desktop-id">{app}.desktop</launchable>' in text,
              "the AppStream data launches another desktop entry")
        for media in ["application/x-mobipocket-ebook", "application/vnd.amazon.mobi8-ebook"]:
            check(f"<mediatype>{media}</mediatype>" in text, f"the AppStream data does not provide {media}")
        # With no message at all: errors, warnings, infos and pedantic notes alike.
        result = run(["appstreamcli", "validate", "--pedantic", "--no-net", "--no-color", metainfo])
        messages = [l for l in result.stdout.splitlines() if l.strip() and "Validation was successful" not in l]
        check(result.returncode == 0 and not messages, "appstreamcli validate --pedantic: " + result.stdout)
    mime = os.path.join(prefix, f"share/mime/packages/{app}.xml")
    if check(os.path.isfile(mime), "no MIME glob for .azw"):
        check('<glob pattern="*.azw"/>' in open(mime, encoding="utf-8").read(), "the MIME package has no .azw glob")
    for size in [16, 32, 48, 64, 128, 256]:
        icon = os.path.join(prefix, f"share/icons/hicolor/{size}x{size}/apps/{app}.png")
        check(os.path.isfile(icon), f"no {size} pixel icon")
    check(os.path.isfile(os.path.join(prefix, f"share/icons/hicolor/scalable/apps/{app}.svg")), "no scalable icon")


def check_conversion(prefix, make_book, work, env):
    books = os.path.join(work, "books")
    out = os.path.join(work, "out")
    os.makedirs(books)
    os.makedirs(out)
    book = os.path.join(books, "A small book.mobi")
    if not check(run([make_book, book]).returncode == 0, "cannot write the test book"):
        return
    # Started through the link, from another folder, as from a user's shell.
    result = run([os.path.join(prefix, "bin/tomewright-cli"), "-o", out, book], cwd=work, env=env, timeout=300)
    check(result.returncode == 0, f"tomewright-cli ended with {result.returncode}: {result.stdout} {result.stderr}")
    epub = os.path.join(out, "A small book.epub")
    if not check(os.path.isfile(epub), "no EPUB written"):
        return
    with zipfile.ZipFile(epub) as z:
        check(z.namelist()[0] == "mimetype", "mimetype is not the first entry")
        text = "".join(z.read(n).decode("utf-8", "replace") for n in z.namelist() if n.endswith(".xhtml"))
        check("Chapter Two" in text and "goodbye to the reader" in text, "the book's text is not in the EPUB")
        check(any(n.lower().endswith((".jpg", ".jpeg")) for n in z.namelist()), "the book's image is not in the EPUB")


def check_window_starts(prefix, work, env):
    """The installed window starts and stays up: it listens on its one-window channel (in a
    runtime folder of its own, so that no other window takes its start over)."""
    runtime = env["XDG_RUNTIME_DIR"]
    socket = os.path.join(runtime, "tomewright/instance")
    window = subprocess.Popen([os.path.join(prefix, "bin/tomewright")], cwd=work, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              env=dict(env, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime))
    deadline = time.monotonic() + 120
    while window.poll() is None and not os.path.exists(socket) and time.monotonic() < deadline:
        time.sleep(0.05)
    code = window.poll()
    if code is None:
        check(os.path.exists(socket), "the window did not open its channel within two minutes")
        window.terminate()
        window.wait(timeout=30)
    else:
        check(False, f"the window program ended at once with {code}: {window.stdout.read()}")


def check_no_build_paths(prefix, build, work):
    """No installed program holds a path of the build tree (its debug information aside,
    which the package strips): it must work wherever it is installed."""
    folder = os.path.join(prefix, "lib/tomewright")
    programs = [os.path.join(root, name) for root, _, names in os.walk(folder) for name in names]
    needle = os.path.realpath(build).encode()
    for program in programs:
        stripped = os.path.join(work, "stripped")
        if run(["strip", "--strip-debug", "-o", stripped, program]).returncode != 0:
            continue  # not a binary
        with open(stripped, "rb") as f:
            check(needle not in f.read(), f"{program} holds the build folder's path {needle.decode()}")
        os.remove(stripped)


def main(cmake, build, make_book, with_ui):
    with_ui = with_ui == "1"
    work = tempfile.mkdtemp(prefix="tomewright-install-")
    try:
        prefix = os.path.join(work, "prefix")
        result = run([cmake, "--install", build, "--prefix", prefix])
        if result.returncode != 0:
            print("cmake --install failed:", result.stdout, result.stderr)
            return 1
        # The installed programs find their guard on their own.
        env = {k: v for k, v in os.environ.items() if k != "TOMEWRIGHT_GUARD"}
        # A runtime folder of its own: a window of another test or user of the machine would
        # otherwise take the installed window's second start.
        runtime = os.path.join(work, "runtime")
        os.makedirs(runtime, mode=0o700)
        env.update(HOME=work, XDG_DATA_HOME=os.path.join(work, "data"), XDG_CONFIG_HOME=os.path.join(work, "config"),
                   XDG_RUNTIME_DIR=runtime)
        check_layout(prefix, with_ui)
        check_no_build_paths(prefix, build, work)
        check_conversion(prefix, make_book, work, env)
        if with_ui:
            check_window_starts(prefix, work, env)
        # The scratch folder is empty again.
        scratch = os.path.join(work, "data", "Tomewright")
        check(not os.path.isdir(scratch) or not os.listdir(scratch), "scratch files left behind")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for p in problems:
        print("FAIL:", p)
    if not problems:
        print("ok")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
