#!/usr/bin/env python3
"""Refusing a long list of names, every one of them a mistake, against awk
printing the same messages: each a process, in turns, reported as the ratio
of the medians of wall time (goal: 2 at most).

    bench/invalid_names_ratio.py CHOPMARK_RENDER [NAMES] [RUNS]

Both write their messages to a file standing in for the terminal's error
stream; the list holds the window's two kinds of mistake (a text too short,
a text that is not all hanzi) and is made in a temporary folder.
"""

import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

AWK_PROGRAM = ('{ printf "chopmark-render: %s:%d: “%s”：%s\\n", FILENAME, NR, $0, '
               '(index($0, " ") ? "不是有效的汉字！" : "请输入2-18个之内的汉字！") }')


def timed(args, cwd, messages):
    with open(messages, "wb") as err:
        start = time.perf_counter()
        done = subprocess.run(args, cwd=cwd, stdout=err if args[0] == "awk" else subprocess.DEVNULL, stderr=err)
        elapsed = time.perf_counter() - start
    return elapsed, done.returncode


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 200_000
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 9
    with tempfile.TemporaryDirectory() as work:
        random.seed(7)
        mistakes = ["张", "李", "王 五", "赵 六", "张三 丰"]
        with open(os.path.join(work, "names.txt"), "w", encoding="utf-8") as names:
            for _ in range(count):
                names.write(random.choice(mistakes) + "\n")
        ours_messages = os.path.join(work, "ours.txt")
        awk_messages = os.path.join(work, "awk.txt")
        ours_args = [program, "--list", "names.txt", "-o", "out"]
        awk_args = ["awk", AWK_PROGRAM, "names.txt"]
        # Once each, to check that both print the same and to warm the caches.
        _, status = timed(ours_args, work, ours_messages)
        timed(awk_args, work, awk_messages)
        with open(ours_messages, "rb") as a, open(awk_messages, "rb") as b:
            if status != 1 or a.read() != b.read():
                sys.exit("chopmark-render and awk do not print the same messages")
        ours, theirs = [], []
        for _ in range(runs):
            ours.append(timed(ours_args, work, ours_messages)[0])
            theirs.append(timed(awk_args, work, awk_messages)[0])
    a, b = statistics.median(ours), statistics.median(theirs)
    print(f"{count} refused names: chopmark-render {a * 1000:.0f} ms, awk {b * 1000:.0f} ms, ratio {a / b:.2f}")


if __name__ == "__main__":
    main()
