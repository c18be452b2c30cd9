#!/usr/bin/env python3
"""The window listing a whole tree ("Искать в подпапках") against `lyrevane ls -r` on the same tree.

The tree is COPIES hard-linked copies of a generated library (make_library.py), so 30,000 files cost the disk
of 3,000, or any tree given by --tree that exists already (make_million.py --files 100000 makes one of 100,000
songs). Both sides run warm, alternating; prints medians, the ratio, the window's peak memory and whether
rows appeared while the listing ran. With --pauses the last run also sorts by each column (both ways) and
scrolls from the top to the bottom a page at a time, and the longest pause of each is printed.

    /usr/bin/python3 bench/make_million.py --out /tmp/songs100k --files 100000
    /usr/bin/python3 bench/window_listing.py --tree /tmp/songs100k --build build/release --runs 3 --pauses
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import time


def make_tree(library, copies, out):
    if os.path.isdir(out):
        return
    os.makedirs(out)
    for i in range(copies):
        subprocess.run(["cp", "-al", library, os.path.join(out, "copy%02d" % i)], check=True)


def cli_seconds(build, tree):
    start = time.perf_counter()
    subprocess.run([os.path.join(build, "bin", "lyrevane"), "ls", "-r", tree], check=True,
                   stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def window_run(build, tree, pauses=False):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    out = subprocess.run([os.path.join(build, "bin", "bench_ui_listing"), "--tree", tree]
                         + (["--pauses"] if pauses else []), check=True, capture_output=True, text=True,
                         env=env).stdout
    if pauses:
        print("".join(line + "\n" for line in out.splitlines() if line.startswith(("sort by", "longest"))), end="")
    listed = re.search(r"listed (\d+) songs recursively in (\d+) ms; first row after (-?\d+) ms; .* with rows "
                       r"(\d+) times", out)
    peak = re.findall(r"VmHWM:\s+(\d+) kB", out)
    return (int(listed.group(1)), int(listed.group(2)) / 1000.0, int(listed.group(3)), int(listed.group(4)),
            int(peak[-1]) // 1024)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--library", help="a library made by make_library.py (not needed when --tree exists)")
    parser.add_argument("--copies", type=int, default=10)
    parser.add_argument("--tree", default="/tmp/lyrevane-window-tree")
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--pauses", action="store_true", help="measure sorting and scrolling in the last run")
    args = parser.parse_args()
    if not shutil.which("cp"):
        raise SystemExit("cp is needed")
    if not os.path.isdir(args.tree) and not args.library:
        raise SystemExit("--library is needed to make the tree " + args.tree)
    make_tree(args.library, args.copies, args.tree)
    print("load before: %s" % open("/proc/loadavg").read().strip())
    cli_seconds(args.build, args.tree)   # warms the cache
    cli, window = [], []
    for run in range(args.runs):
        cli.append(cli_seconds(args.build, args.tree))
        window.append(window_run(args.build, args.tree, args.pauses and run + 1 == args.runs))
    songs = window[-1][0]
    cli_median = statistics.median(cli)
    window_median = statistics.median(w[1] for w in window)
    print("songs: %d" % songs)
    print("lyrevane ls -r: %.2f s (median of %d)" % (cli_median, args.runs))
    print("window listing: %.2f s, %.2fx the command line" % (window_median, window_median / cli_median))
    print("window peak memory: %d MB (largest run)" % max(w[4] for w in window))
    print("first row after %d ms; the list was painted with rows %d times while listing (median run)"
          % (statistics.median(w[2] for w in window), statistics.median(w[3] for w in window)))
    print("load after: %s" % open("/proc/loadavg").read().strip())


if __name__ == "__main__":
    main()
