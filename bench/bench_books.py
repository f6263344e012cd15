# SPDX-License-Identifier: GPL-3.0-or-later
"""The good test books of ../shared/corpus beside the source tree, for the benchmarks."""
import json
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]


def good_corpus_books():
    corpus = ROOT.parent / "shared" / "corpus"
    if not corpus.is_dir():
        sys.exit(f"no books given and no corpus at {corpus}")
    books = []
    for sidecar in sorted(corpus.glob("*.expected.json")):
        if json.loads(sidecar.read_text()).get("valid"):
            name = sidecar.name[: -len(".expected.json")]
            books += [p for p in corpus.iterdir() if p.stem == name and p.suffix.lower() == ".mobi"]
    return books
