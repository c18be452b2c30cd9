#!/usr/bin/python3
"""Times reading every tag and the audio properties of a library, side by side and alternating:
`lyrevane ls -r --json`, a TagLib loop, mutagen in one process, and the I/O floor (first 64 KiB and last 4 KiB
of each file). Prints medians of the wall and processor time, peak memory, the ratios and the load average.
--against names another lyrevane binary (a build before a change) timed alternating with the others;
--skip leaves contenders out (taglib, mutagen).

    /usr/bin/python3 bench/read_compare.py --library /tmp/lib --build build/release [--runs 5] [--cold]
        [--against /tmp/lyrevane-before] [--skip taglib,mutagen]
"""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def compile_helper(build, name, extra):
    out = os.path.join(build, "bench-bin", name)
    source = os.path.join(HERE, name + ".cpp")
    if not os.path.exists(out) or os.path.getmtime(out) < os.path.getmtime(source):
        os.makedirs(os.path.dirname(out), exist_ok=True)
        subprocess.run(["g++", "-O2", "-std=c++17", source, "-o", out] + extra, check=True)
    return out


def drop_caches():
    subprocess.run(["sync"])
    try:
        with open("/proc/sys/vm/drop_caches", "w") as f:
            f.write("3\n")
        return True
    except OSError:
        return False


def timed(cmd):
    """Wall seconds of one run."""
    return timed_with_processor(cmd)[0]


def timed_with_processor(cmd):
    """Wall and processor (user + system) seconds of one run."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    proc = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if proc.returncode != 0:
        sys.exit(f"{cmd[0]} failed: {proc.stderr.decode(errors='replace')[:500]}")
    return seconds, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def peak_rss(cmd):
    """Peak resident kilobytes of one run."""
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    return usage.ru_maxrss


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--library", required=True)
    parser.add_argument("--build", required=True, help="build folder holding bin/lyrevane")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cold", action="store_true", help="drop the page cache before every run")
    parser.add_argument("--against", help="another lyrevane binary, timed alternating as \"against\"")
    parser.add_argument("--skip", default="", help="contenders left out, comma-separated (taglib, mutagen)")
    args = parser.parse_args()
    skip = set(filter(None, args.skip.split(",")))

    lyrevane = os.path.join(args.build, "bin", "lyrevane")
    contenders = {"lyrevane": [lyrevane, "ls", "-r", "--json", args.library]}
    if args.against:
        contenders["against"] = [args.against, "ls", "-r", "--json", args.library]
    if "taglib" not in skip:
        contenders["taglib"] = [compile_helper(args.build, "taglib_read", ["-ltag"]), args.library]
    if "mutagen" not in skip:
        contenders["mutagen"] = ["/usr/bin/python3", os.path.join(HERE, "mutagen_read.py"), args.library]
    contenders["floor"] = [compile_helper(args.build, "io_floor", []), args.library]
    if args.cold and not drop_caches():
        sys.exit("cannot drop the page cache here (needs root and a writable /proc/sys/vm/drop_caches)")
    load_before = os.getloadavg()[0]
    for cmd in contenders.values():   # warm-up round, also checks that everything runs
        timed(cmd)
    times = {name: [] for name in contenders}
    cpu = {name: [] for name in contenders}
    for _ in range(args.runs):
        for name, cmd in contenders.items():
            if args.cold:
                drop_caches()
            wall, processor = timed_with_processor(cmd)
            times[name].append(wall)
            cpu[name].append(processor)
    files = sum(len(names) for _, _, names in os.walk(args.library))
    med = {name: statistics.median(values) for name, values in times.items()}
    print(f"library: {args.library} ({files} files), {args.runs} runs each, {'cold' if args.cold else 'warm'} cache; "
          f"load before: {load_before:.2f}, after: {os.getloadavg()[0]:.2f}")
    for name in contenders:
        print(f"  {name:9s} median {med[name]:7.3f} s   processor {statistics.median(cpu[name]):7.3f} s   "
              f"{files / med[name]:9.0f} files/s   runs: {' '.join(f'{t:.3f}' for t in times[name])}")
    for name in ("lyrevane", "against"):
        if name in contenders:
            print(f"  {name} peak resident memory: {peak_rss(contenders[name]) / 1024:.1f} MB")
    if "taglib" in med:
        print(f"  ratio lyrevane / taglib:  {med['lyrevane'] / med['taglib']:.2f}  (goal <= 0.67)")
    print(f"  ratio lyrevane / floor:   {med['lyrevane'] / med['floor']:.2f}  (goal <= 1.3 warm, 1.2 cold)")
    if "against" in med:
        print(f"  ratio against / floor:    {med['against'] / med['floor']:.2f}")
    if "mutagen" in med:
        print(f"  ratio lyrevane / mutagen: {med['lyrevane'] / med['mutagen']:.2f}")


if __name__ == "__main__":
    main()
