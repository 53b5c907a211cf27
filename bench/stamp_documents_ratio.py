#!/usr/bin/env python3
"""Stamping real documents one call each, against qpdf rewriting the same
documents: each a process, in turns, summed over the documents, reported as
the ratio of the medians of those sums (goal: 1.3 at most).

    bench/stamp_documents_ratio.py CHOPMARK_RENDER [DOCUMENTS] [RUNS]

The documents are the PDF manuals that Debian's texlive-latex-base-doc
package ships: fetched once with apt-get download (no install), unpacked
with dpkg-deb and kept under ~/.cache/chopmark-bench (safe to delete).
DOCUMENTS of them (36 by default) of 1 to 400 pages are taken, evenly
spaced by name, so every run measures the same set.
"""

import glob
import os
import statistics
import subprocess
import sys
import tempfile
import time

PACKAGE = "texlive-latex-base-doc"
MOST_PAGES = 400


def cache_folder():
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "chopmark-bench", PACKAGE)


def documents():
    folder = cache_folder()
    unpacked = os.path.join(folder, "unpacked")
    if not os.path.isdir(unpacked):
        os.makedirs(folder, exist_ok=True)
        with tempfile.TemporaryDirectory(dir=folder) as download:
            subprocess.run(["apt-get", "download", PACKAGE], cwd=download, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            package = glob.glob(os.path.join(download, PACKAGE + "_*.deb"))[0]
            subprocess.run(["dpkg-deb", "-x", package, unpacked + ".partial"], check=True)
        os.rename(unpacked + ".partial", unpacked)
    found = []
    for path in sorted(glob.glob(os.path.join(unpacked, "**", "*.pdf"), recursive=True)):
        info = subprocess.run(["pdfinfo", path], capture_output=True, text=True, errors="replace")
        if info.returncode != 0 or "Encrypted:      yes" in info.stdout:
            continue
        pages = [int(line.split()[1]) for line in info.stdout.splitlines() if line.startswith("Pages:")]
        if pages and 1 <= pages[0] <= MOST_PAGES:
            found.append((path, pages[0]))
    return found


def timed(args):
    start = time.perf_counter()
    done = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    # qpdf gives 3 for warnings about a damaged file it still wrote.
    if not (done.returncode == 0 or (args[0] == "qpdf" and done.returncode == 3)):
        sys.exit("failed: " + " ".join(args) + "\n" + done.stderr.decode(errors="replace"))
    return elapsed


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 36
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    every = documents()
    if len(every) < count:
        sys.exit(f"only {len(every)} documents of 1 to {MOST_PAGES} pages in {PACKAGE}")
    chosen = [every[i * len(every) // count] for i in range(count)]
    pages = sum(p for _, p in chosen)
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "out.pdf")
        ours_args = lambda path: [program, "--preset", "公章", "--text", "北京星辰科技有限公司", "--stamp", path,
                                  "--page", "1", "--at", "100,120", "-o", out]
        qpdf_args = lambda path: ["qpdf", path, out]
        for path, _ in chosen:  # once each, to fill the caches and to see that both take every document
            timed(ours_args(path))
            timed(qpdf_args(path))
        ours, theirs = [], []
        for run in range(runs):
            a = b = 0.0
            for path, _ in chosen:
                if run % 2 == 0:
                    a += timed(ours_args(path))
                    b += timed(qpdf_args(path))
                else:
                    b += timed(qpdf_args(path))
                    a += timed(ours_args(path))
            ours.append(a)
            theirs.append(b)
    a, b = statistics.median(ours), statistics.median(theirs)
    print(f"{count} documents ({pages} pages), one call each: chopmark-render --stamp {a * 1000:.0f} ms, "
          f"qpdf {b * 1000:.0f} ms, ratio {a / b:.2f} (goal <= 1.3)")


if __name__ == "__main__":
    main()
