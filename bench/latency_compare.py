#!/usr/bin/python3
"""Reading a library over a slow share: mounts the library through `latency_fs` (a FUSE pass-through that waits
--delay-ms in every file-system call, as a network share answers each request after a round trip), then times
side by side and alternating: `lyrevane ls -r --json`, the parallel floor (every file's first 64 KiB and last
4 KiB read with 32 files in flight), the sequential floor (the same reads one file after another) and a TagLib
loop. Prints medians, the time to lyrevane's first song, and the ratios. Needs /dev/fuse, fuse3 and
libfuse3-dev.

    /usr/bin/python3 bench/latency_compare.py --library /tmp/lib --build build/release [--delay-ms 2] [--runs 3]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from read_compare import compile_helper, timed  # noqa: E402


def compile_fs(build):
    out = os.path.join(build, "bench-bin", "latency_fs")
    source = os.path.join(HERE, "latency_fs.c")
    if not os.path.exists(out) or os.path.getmtime(out) < os.path.getmtime(source):
        os.makedirs(os.path.dirname(out), exist_ok=True)
        flags = subprocess.run(["pkg-config", "fuse3", "--cflags", "--libs"], check=True, capture_output=True,
                               text=True).stdout.split()
        subprocess.run(["gcc", "-O2", source, "-o", out] + flags, check=True)
    return out


def first_song_seconds(cmd):
    """Seconds until the first song's line reaches standard output."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    first = None
    for line in proc.stdout:
        if b"FileName" in line:
            first = time.perf_counter() - start
            break
    proc.stdout.read()
    proc.wait()
    return first


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--library", required=True)
    parser.add_argument("--build", required=True, help="build folder holding bin/lyrevane")
    parser.add_argument("--delay-ms", type=int, default=2)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--jobs", type=int, default=32, help="files in flight for the parallel floor")
    args = parser.parse_args()

    if not os.path.exists("/dev/fuse") or not shutil.which("fusermount3"):
        sys.exit("needs /dev/fuse and fusermount3 (Debian: fuse3)")
    lyrevane = os.path.join(args.build, "bin", "lyrevane")
    fs = compile_fs(args.build)
    floor = compile_helper(args.build, "io_floor", [])
    taglib = compile_helper(args.build, "taglib_read", ["-ltag"])
    mount = tempfile.mkdtemp(prefix="latency-mount-")
    subprocess.run([fs, os.path.abspath(args.library), mount, f"--delay-ms={args.delay_ms}"], check=True)
    try:
        for _ in range(100):
            if os.path.ismount(mount):
                break
            time.sleep(0.05)
        contenders = {
            "lyrevane": [lyrevane, "ls", "-r", "--json", mount],
            "floor32": [floor, "--jobs", str(args.jobs), mount],
            "floor1": [floor, mount],
            "taglib": [taglib, mount],
        }
        for cmd in contenders.values():   # warm-up round, also checks that everything runs
            timed(cmd)
        times = {name: [] for name in contenders}
        firsts = []
        for _ in range(args.runs):
            for name, cmd in contenders.items():
                times[name].append(timed(cmd))
            firsts.append(first_song_seconds(contenders["lyrevane"]))
        files = sum(len(names) for _, _, names in os.walk(args.library))
        med = {name: statistics.median(values) for name, values in times.items()}
        print(f"library: {args.library} ({files} files) through latency_fs, {args.delay_ms} ms a call, "
              f"{args.runs} runs each")
        for name in contenders:
            print(f"  {name:9s} median {med[name]:7.3f} s   {files / med[name]:9.0f} files/s   "
                  f"runs: {' '.join(f'{t:.3f}' for t in times[name])}")
        print(f"  lyrevane first song after {statistics.median(firsts):.3f} s (goal <= 0.5)")
        print(f"  ratio lyrevane / parallel floor: {med['lyrevane'] / med['floor32']:.2f}  (goal <= 1.3)")
        print(f"  ratio taglib / lyrevane:         {med['taglib'] / med['lyrevane']:.2f}  (goal >= 3)")
        print(f"  ratio sequential / parallel floor: {med['floor1'] / med['floor32']:.2f}")
    finally:
        subprocess.run(["fusermount3", "-u", mount])
        os.rmdir(mount)


if __name__ == "__main__":
    main()
