#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The batch report as a person sees it in a browser (headless Chromium from Debian): each
column sorts as its values do (numbers as numbers with empty cells last, links by links
kept, books by name), and at 1400 px the table fits the window with every figure on one
line. Skipped (77) when Chromium is not installed.

Usage: report_in_browser.py WRITE_TEST_REPORT"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77

# Appended to a copy of the report: clicks the headings as a reader would, measures the
# layout, and leaves what it found in the page for --dump-dom.
PROBE = r"""<script>
(function () {
  var headers = Array.from(document.querySelectorAll("th"));
  function column(name) { return headers.findIndex(function (th) { return th.textContent === name; }); }
  function texts(index) {
    return Array.from(document.querySelector("tbody").rows).map(function (row) { return row.cells[index].textContent; });
  }
  function sortBy(name) { var index = column(name); headers[index].click(); return texts(index); }
  function lines(cell) {
    var range = document.createRange();
    range.selectNodeContents(cell);
    return new Set(Array.from(range.getClientRects()).map(function (r) { return Math.round(r.top); })).size;
  }
  var result = {};
  result.textUp = sortBy("Text %");
  result.textDown = sortBy("Text %");
  result.linksUp = sortBy("Links kept");
  result.secondsUp = sortBy("Seconds");
  result.booksUp = sortBy("Book");
  result.statusUp = sortBy("Status");
  result.windowWidth = window.innerWidth;
  result.pageWidth = document.documentElement.scrollWidth;
  result.lastHeadingRight = headers[headers.length - 1].getBoundingClientRect().right;
  result.figureLines = Array.from(document.querySelectorAll("td.figure, td.number, td.status"))
    .filter(function (cell) { return cell.textContent !== ""; })
    .map(function (cell) { return lines(cell); });
  var out = document.createElement("pre");
  out.id = "probe";
  out.textContent = JSON.stringify(result);
  document.body.appendChild(out);
})();
</script>
"""


def main():
    browser = shutil.which("chromium")
    if browser is None:
        print("skip: chromium is not installed")
        return SKIP
    with tempfile.TemporaryDirectory(prefix="tw-report-browser.") as root:
        report = os.path.join(root, "report.html")
        subprocess.run([sys.argv[1], report], check=True)
        page = open(report, encoding="utf-8").read()
        probed = os.path.join(root, "probed.html")
        with open(probed, "w", encoding="utf-8") as out:
            out.write(page.replace("</body>", PROBE + "</body>"))
        profile = os.path.join(root, "profile")
        os.mkdir(profile)
        command = [browser, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                   "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
                   "--window-size=1400,900", "--dump-dom", "file://" + probed]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")
        dom = subprocess.run(command, capture_output=True, text=True, timeout=120).stdout
        found = re.search(r'<pre id="probe">(.*?)</pre>', dom, re.S)
        if not found:
            print("the probe left no result:\n" + dom[:2000])
            return 1
        result = json.loads(found.group(1).replace("&quot;", '"').replace("&amp;", "&").replace("&lt;", "<")
                            .replace("&gt;", ">"))

    long_name = "w" * 120 + ".mobi"
    expected = {
        "textUp": ["3.0", "45.5", "99.9", "100.0", ""],
        "textDown": ["100.0", "99.9", "45.5", "3.0", ""],
        "linksUp": ["0 of 0", "9 of 9", "10 of 12", "100 of 100", ""],
        "secondsUp": ["2.5", "9.0", "61.0", "100.0", ""],
        "booksUp": ["apple.mobi", "Book 2.mobi", "book 10.mobi", "cherry.mobi", long_name],
    }
    problems = []
    for key, values in expected.items():
        if result[key] != values:
            problems.append(f"{key}: {result[key]} (expected {values})")
    # The warnings first, then the failure, then the books that finished clean.
    if result["statusUp"] != ["Finished (warning)"] * 3 + ["Failed", "Finished"]:
        problems.append(f"statusUp: {result['statusUp']}")
    if result["pageWidth"] > result["windowWidth"] or result["lastHeadingRight"] > result["windowWidth"]:
        problems.append(f"wider than the window: page {result['pageWidth']} px, last column ends at "
                        f"{result['lastHeadingRight']} px, window {result['windowWidth']} px")
    if any(count != 1 for count in result["figureLines"]):
        problems.append(f"a figure over more than one line: {result['figureLines']}")
    print(json.dumps(result, indent=1))
    for problem in problems:
        print("FAIL: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
