#!/usr/bin/python3
"""Reading a library over a slow share: mounts the library through `latency_fs` (a FUSE pass-through that waits
--delay-ms in every file-system call, as a network share answers each request after a round trip), then times
side by side and alternating: `lyrevane ls -r --json`, `lyrevane show --json` of every file, `lyrevane set
--comment` of every file (an edit that fits the tag's room, so written in place; the library is changed), the
window listing
the whole tree (bench_ui_listing --tree, as "Искать в подпапках" does), the parallel floor (every file's first
64 KiB and last 4 KiB read with 32 files in flight), the sequential floor (the same reads one file after another)
and a TagLib loop. Prints medians, the time to the first song or row, and the ratios. Needs /dev/fuse, fuse3 and
libfuse3-dev, and the targets lyrevane and bench_ui_listing built (--skip window leaves the window out).

    /usr/bin/python3 bench/latency_compare.py --library /tmp/lib --build build/release [--delay-ms 2] [--runs 3]
        [--skip taglib,floor1] [--no-warmup]   (the slow sequential contenders and the warm-up round cost
        minutes on big libraries) [--against /tmp/old/bin/lyrevane]   (another build's `ls`, `show` and `set`
        in the same rounds, alternating, as "...-against": on a loaded machine only that compares two builds)
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from read_compare import compile_helper  # noqa: E402


def with_comment(cmd, run):
    """The command with a comment of the same length for each run, so that every run changes every file."""
    return [f"latency bench {run:04d}" if part == "COMMENT" else part for part in cmd]


def timed(cmd):
    """(wall seconds, peak resident MB) of one run; the peak of this run alone, not of all children so far."""
    with tempfile.TemporaryFile() as errors:
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=errors)
        _, status, usage = os.wait4(proc.pid, 0)
        seconds = time.perf_counter() - start
        if os.waitstatus_to_exitcode(status) != 0:
            errors.seek(0)
            sys.exit(f"{cmd[0]} failed: {errors.read(500).decode(errors='replace')}")
    return seconds, usage.ru_maxrss // 1024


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


def window_listing(tool, tree):
    """(seconds of the listing, seconds to its first row, songs, peak MB) of the window listing Tree."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    out = subprocess.run([tool, "--tree", tree], check=True, capture_output=True, text=True, env=env).stdout
    listed = re.search(r"listed (\d+) songs recursively in (\d+) ms; first row after (-?\d+) ms", out)
    peak = re.findall(r"VmHWM:\s+(\d+) kB", out)
    return (int(listed.group(2)) / 1000.0, int(listed.group(3)) / 1000.0, int(listed.group(1)),
            int(peak[-1]) // 1024)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--library", required=True)
    parser.add_argument("--build", required=True, help="build folder holding bin/lyrevane")
    parser.add_argument("--delay-ms", type=int, default=2)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--jobs", type=int, default=32, help="files in flight for the parallel floor")
    parser.add_argument("--skip", default="", help="contenders left out, comma-separated (show, set, window, "
                        "floor1, taglib)")
    parser.add_argument("--no-warmup", action="store_true", help="no warm-up round (the library is in the cache)")
    parser.add_argument("--against", help="another lyrevane binary: its ls, show and set run in the same rounds")
    args = parser.parse_args()
    skip = set(filter(None, args.skip.split(",")))

    if not os.path.exists("/dev/fuse") or not shutil.which("fusermount3"):
        sys.exit("needs /dev/fuse and fusermount3 (Debian: fuse3)")
    lyrevane = os.path.join(args.build, "bin", "lyrevane")
    window_tool = os.path.join(args.build, "bin", "bench_ui_listing")
    load_before = f"{os.getloadavg()[0]:.2f}"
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
        files = sorted(os.path.join(mount, os.path.relpath(os.path.join(top, name), args.library))
                       for top, _, names in os.walk(args.library) for name in names)
        contenders = {
            "lyrevane": [lyrevane, "ls", "-r", "--json", mount],
            "show": [lyrevane, "show", "--json"] + files,
            "set": [lyrevane, "set", "--comment", "COMMENT"] + files,
            "floor32": [floor, "--jobs", str(args.jobs), mount],
            "floor1": [floor, mount],
            "taglib": [taglib, mount],
        }
        contenders = {name: cmd for name, cmd in contenders.items() if name not in skip}
        if args.against:
            for name in ("lyrevane", "show", "set"):
                if name in contenders:
                    contenders[name + "-against"] = [args.against] + contenders[name][1:]
        if not args.no_warmup:
            for name, cmd in contenders.items():   # warm-up round, also checks that everything runs
                timed(with_comment(cmd, 0))
            if "window" not in skip:
                window_listing(window_tool, mount)
        times = {name: [] for name in contenders}
        peaks = {name: 0 for name in contenders}
        firsts, windows = [], []
        for run in range(args.runs):
            # Each round in the other order, so that neither build always runs right after the other.
            order = list(contenders.items())
            for name, cmd in (order if run % 2 == 0 else order[::-1]):
                seconds, peak = timed(with_comment(cmd, run + 1))
                times[name].append(seconds)
                peaks[name] = max(peaks[name], peak)
            if "window" not in skip:
                windows.append(window_listing(window_tool, mount))
            firsts.append(first_song_seconds(contenders["lyrevane"]))
        med = {name: statistics.median(values) for name, values in times.items()}
        if windows:
            med["window"] = statistics.median(w[0] for w in windows)
        print(f"library: {args.library} ({len(files)} files) through latency_fs, {args.delay_ms} ms a call, "
              f"{args.runs} runs each; load before: {load_before}, after: {os.getloadavg()[0]:.2f}")
        for name in contenders:
            print(f"  {name:9s} median {med[name]:7.3f} s   {len(files) / med[name]:9.0f} files/s   "
                  f"runs: {' '.join(f'{t:.3f}' for t in times[name])}   peak {peaks[name]} MB")
        if windows:
            print(f"  window    median {med['window']:7.3f} s   {len(files) / med['window']:9.0f} files/s   "
                  f"runs: {' '.join(f'{w[0]:.3f}' for w in windows)}   ({windows[-1][2]} songs, "
                  f"peak {max(w[3] for w in windows)} MB)")
        print(f"  lyrevane first song after {statistics.median(firsts):.3f} s (goal <= 0.5)")
        if windows:
            print(f"  window first rows after {statistics.median(w[1] for w in windows):.3f} s (goal <= 0.5)")
        print(f"  ratio lyrevane / parallel floor: {med['lyrevane'] / med['floor32']:.2f}  (goal <= 1.3)")
        if "show" in med:
            print(f"  ratio show / parallel floor:     {med['show'] / med['floor32']:.2f}")
        if "set" in med:
            print(f"  ratio set / parallel floor:      {med['set'] / med['floor32']:.2f}")
        for name in ("lyrevane", "show", "set"):
            if name + "-against" in med:
                print(f"  ratio {name} / floor, against:  {med[name + '-against'] / med['floor32']:.2f}  "
                      f"(this build / against: {med[name] / med[name + '-against']:.2f})")
        if windows:
            print(f"  ratio window / lyrevane ls:      {med['window'] / med['lyrevane']:.2f}  (goal <= 1.5)")
        if "taglib" in med:
            print(f"  ratio taglib / lyrevane:         {med['taglib'] / med['lyrevane']:.2f}  (goal >= 3)")
        if "floor1" in med:
            print(f"  ratio sequential / parallel floor: {med['floor1'] / med['floor32']:.2f}")
    finally:
        subprocess.run(["fusermount3", "-u", mount])
        os.rmdir(mount)


if __name__ == "__main__":
    main()
