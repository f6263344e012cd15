#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Stand-in for Pdf2Epub: runs the real one, then damages the EPUB in the one way that
# TW_DAMAGE names (none when unset), as a faulty converter might:
#   chapter   the largest text document removed, with its manifest and spine entries
#   fragment  one internal link of the text pointed at a fragment that does not exist
#   image     one image file removed from the archive (its manifest entry stays)
#   mimetype  the mimetype entry written last instead of first
#   illformed one text document made ill-formed XML (a paragraph left unclosed)
#   linebreaks every line break of the text removed
#   emptycells every empty table cell of the text removed
import os
import re
import subprocess
import sys
import zipfile

REAL = "@REAL_PDF2EPUB@"


def rewrite(path, entries, mimetype_last=False):
    names = [n for n in entries if n != "mimetype"]
    order = names + ["mimetype"] if mimetype_last else ["mimetype"] + names
    with zipfile.ZipFile(path + ".part", "w") as out:
        for name in order:
            kind = zipfile.ZIP_STORED if name == "mimetype" else zipfile.ZIP_DEFLATED
            out.writestr(zipfile.ZipInfo(name), entries[name], compress_type=kind)
    os.replace(path + ".part", path)


def main():
    status = subprocess.call([REAL] + sys.argv[1:])
    damage = os.environ.get("TW_DAMAGE", "")
    if status != 0 or not damage:
        return status
    epub = sys.argv[2]
    with zipfile.ZipFile(epub) as archive:
        entries = {info.filename: archive.read(info) for info in archive.infolist()}
    opf_name = next(n for n in entries if n.endswith(".opf"))
    folder = opf_name.rsplit("/", 1)[0] + "/" if "/" in opf_name else ""
    opf = entries[opf_name].decode()
    items = dict(re.findall(r'<item id="([^"]+)" href="([^"]+)"', opf))
    chapters = [n for n in entries if re.search(r"/ch\d+\.xhtml$", n)]
    largest = max(chapters, key=lambda n: len(entries[n]))
    if damage == "chapter":
        item = next(i for i, h in items.items() if folder + h == largest)
        del entries[largest]
        opf = re.sub(r'<item id="%s" [^>]*/>\n?' % item, "", opf)
        opf = re.sub(r'<itemref idref="%s"[^>]*/>\n?' % item, "", opf)
        entries[opf_name] = opf.encode()
    elif damage == "fragment":
        # In the chapter with the most internal links (the notes): one of the book's own.
        name = max(chapters, key=lambda n: len(re.findall(rb'<a [^>]*href="[^":]*#', entries[n])))
        entries[name] = re.sub(rb'(<a [^>]*href="[^":]*#)[^"]+"', rb'\1no-such-place"', entries[name], count=1)
    elif damage == "image":
        del entries[next(n for n in entries if re.search(r"\.(jpe?g|png|gif)$", n))]
    elif damage == "illformed":
        entries[largest] = entries[largest].replace(b"</p>", b"", 1)
    elif damage == "linebreaks":
        for name in chapters:
            entries[name] = re.sub(rb"<br\s*/?>(\s*</br>)?", b" ", entries[name])
    elif damage == "emptycells":
        for name in chapters:
            # An empty cell, also one whose only content is an empty block (the page wraps
            # each cell's content in one).
            entries[name] = re.sub(rb"<t([dh])(\s[^>]*)?(/>|>\s*(<div[^>]*/>\s*)?</t\1>)", b"", entries[name])
    elif damage != "mimetype":
        print("Pdf2Epub: unknown damage " + damage, file=sys.stderr)
        return 1
    rewrite(epub, entries, mimetype_last=damage == "mimetype")
    return 0


sys.exit(main())
