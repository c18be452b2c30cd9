#!/usr/bin/python3
"""`lyrevane ls -r --json` over 10,000, 100,000 and 1,000,000 files of a tree made by make_million.py, beside the
I/O floor (io_floor.cpp: each file's first 64 KiB and last 4 KiB, one after another, and with --jobs 32). Prints
for each size and contender the median wall time, processor time, peak resident memory, the time per file and
the ratios to the smallest size (flat memory and a flat time per file mean linear) and to the floor.

    /usr/bin/python3 bench/make_million.py --out /tmp/million --files 1000000
    /usr/bin/python3 bench/million_listing.py --tree /tmp/million --build build/release --runs 3
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PART = 10000


def compile_floor(build):
    out = os.path.join(build, "bench-bin", "io_floor")
    source = os.path.join(HERE, "io_floor.cpp")
    if not os.path.exists(out) or os.path.getmtime(out) < os.path.getmtime(source):
        os.makedirs(os.path.dirname(out), exist_ok=True)
        subprocess.run(["g++", "-O2", "-std=c++17", source, "-o", out, "-pthread"], check=True)
    return out


def run(cmd):
    """Wall seconds, processor seconds and peak resident MB of one run; its output is thrown away."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    error = proc.stderr.read()
    proc.stderr.close()
    if status != 0:
        sys.exit("%s failed: %s" % (cmd[0], error.decode(errors="replace")[:500]))
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tree", required=True, help="a tree made by make_million.py")
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--sizes", default="10000,100000,1000000")
    args = parser.parse_args()
    floor = compile_floor(args.build)
    lyrevane = os.path.join(args.build, "bin", "lyrevane")
    contenders = [("lyrevane ls -r --json", lambda roots: [lyrevane, "ls", "-r", "--json"] + roots),
                  ("I/O floor", lambda roots: [floor] + roots),
                  ("I/O floor --jobs 32", lambda roots: [floor, "--jobs", "32"] + roots)]
    sizes = [int(s) for s in args.sizes.split(",")]
    for size in sizes:
        if size % PART or not os.path.isdir(os.path.join(args.tree, "part%03d" % (size // PART - 1))):
            sys.exit("the tree has no %d files: make it with make_million.py --files %d" % (size, size))
    print("load before: %s" % open("/proc/loadavg").read().strip())
    results = {}
    for size in sizes:
        roots = [os.path.join(args.tree, "part%03d" % p) for p in range(size // PART)]
        run(contenders[1][1](roots))   # warms the cache of the folders
        runs = {name: [] for name, _ in contenders}
        for _ in range(args.runs):
            for name, cmd in contenders:
                runs[name].append(run(cmd(roots)))
        for name, _ in contenders:
            results[(name, size)] = tuple(statistics.median(r[i] for r in runs[name]) for i in range(3))
    print("load after: %s" % open("/proc/loadavg").read().strip())
    print("\nmedians of %d runs, warm cache" % args.runs)
    print("%-24s %9s %9s %9s %8s %10s %8s %8s" % ("", "files", "wall s", "cpu s", "peak MB", "us/file",
                                                 "per file", "memory"))
    print("%-24s %9s %9s %9s %8s %10s %8s %8s" % ("", "", "", "", "", "", "x first", "x first"))
    for name, _ in contenders:
        wall0, _, mem0 = results[(name, sizes[0])]
        for size in sizes:
            wall, cpu, mem = results[(name, size)]
            print("%-24s %9d %9.3f %9.3f %8.1f %10.2f %8.2f %8.2f"
                  % (name, size, wall, cpu, mem, wall / size * 1e6, (wall / size) / (wall0 / sizes[0]), mem / mem0))
    print()
    for size in sizes:
        ours = results[(contenders[0][0], size)][0]
        print("%9d files: lyrevane / floor %.2f, lyrevane / floor --jobs 32 %.2f"
              % (size, ours / results[(contenders[1][0], size)][0], ours / results[(contenders[2][0], size)][0]))


if __name__ == "__main__":
    main()
