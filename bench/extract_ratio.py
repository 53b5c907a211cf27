#!/usr/bin/env python3
"""Taking the seal off a 300-dpi A4 JPEG scan with bench/extract_scan, against
Pillow's plain colour threshold of the same page (pil_threshold.py), timed in
turns in one run; reported as the ratio of the medians of wall time (goal 0.5
at most).

    bench/extract_ratio.py EXTRACT_SCAN [PIL_THRESHOLD] [RUNS]

The scan is made by EXTRACT_SCAN --make-scan in a temporary folder.
PIL_THRESHOLD defaults to ../shared/bench/pil_threshold.py beside the repository.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
PEER = os.path.join(REPO, "..", "shared", "bench", "pil_threshold.py")


def timed(args, cwd):
    start = time.perf_counter()
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    # Drawing the scan and reading it need Qt's GUI, which needs no display offscreen.
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    peer = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2] else os.path.abspath(PEER)
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 9
    with tempfile.TemporaryDirectory() as folder:
        scan = os.path.join(folder, "scan.jpg")
        subprocess.run([program, "--make-scan", scan], check=True, stderr=subprocess.DEVNULL)
        ours = [program, scan, "ours.png"]
        theirs = ["/usr/bin/python3", peer, scan, "theirs.png"]
        timed(ours, folder)
        timed(theirs, folder)
        our_times, their_times = [], []
        for _ in range(runs):
            our_times.append(timed(ours, folder))
            their_times.append(timed(theirs, folder))
        mine, peers = statistics.median(our_times), statistics.median(their_times)
    print(f"taking a seal off an A4 scan at 300 dpi, {runs} runs each, in turns with Pillow's threshold")
    print(f"extracting a seal: {mine * 1000:.1f} ms against Pillow's {peers * 1000:.1f} ms, "
          f"ratio {mine / peers:.2f} (goal <= 0.5)")


if __name__ == "__main__":
    main()
