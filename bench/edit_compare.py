#!/usr/bin/python3
"""Times tag edits side by side: `lyrevane set` (one process for all files) against mutagen doing the same edits
(one Python process), on copies of a library made by make_library.py. Two kinds of edit: one that fits the
tag's padding (a new comment) and one that grows the tag past it (20 KB of lyrics). `lyrevane` runs twice: as
users run it (recording the undo journal) and with --no-journal, which shows what the journal costs. Also counts,
with strace, the bytes each tool writes per edit into the files and into the undo journal.

    /usr/bin/python3 bench/edit_compare.py --library /tmp/lib --build build/release [--count 1000] [--runs 3]

--before OLD_BUILD times an older `lyrevane` in the same runs, so that a change is compared under the same load;
the processor time (user and system, of all threads) is printed beside the wall time.

A third kind, "grows again", grows the tags of files whose tags already grew once (by lyrics of the same size)
and times only that second growth. --btrfs GB runs everything on a btrfs image of that size made and mounted
for the run (needs root, a loop device and btrfs-progs), where a rewrite shares the audio instead of copying it.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import resource
import sys
import tempfile
import time

KINDS = (".mp3", ".flac", ".m4a")
LYRICS = "la la la, " * 2000
LYRICS_AGAIN = "lo lo lo, " * 2000

MUTAGEN_EDIT = r'''
import sys
from mutagen.flac import FLAC
from mutagen.id3 import COMM, ID3, USLT
from mutagen.mp4 import MP4
field, value = sys.argv[1], sys.argv[2]
for path in sys.argv[3:]:
    if path.endswith(".mp3"):
        tags = ID3(path)
        if field == "comment":
            tags.setall("COMM", [COMM(encoding=1, lang="eng", desc="", text=value)])
        else:
            tags.setall("USLT", [USLT(encoding=1, lang="eng", desc="", text=value)])
        tags.save(path, v2_version=3)
    elif path.endswith(".flac"):
        f = FLAC(path)
        f["COMMENT" if field == "comment" else "LYRICS"] = value
        f.save()
    else:
        f = MP4(path)
        f["\xa9cmt" if field == "comment" else "\xa9lyr"] = value
        f.save()
'''


def pick_files(library, count):
    files = {k: [] for k in KINDS}
    for folder, _, names in sorted(os.walk(library)):
        for name in sorted(names):
            ext = os.path.splitext(name)[1].lower()
            if ext in files:
                files[ext].append(os.path.join(folder, name))
    per_kind = max(1, count // len(KINDS))
    return [f for k in KINDS for f in files[k][:per_kind]]


def copy_set(files, target):
    shutil.rmtree(target, ignore_errors=True)
    os.makedirs(target)
    out = []
    for i, f in enumerate(files):
        dst = os.path.join(target, f"{i:05d}{os.path.splitext(f)[1]}")
        shutil.copyfile(f, dst)
        out.append(dst)
    return out


def command(tool, build, field, value, files):
    if tool.startswith("lyrevane"):
        extra = ["--no-journal"] if tool == "lyrevane-nojournal" else []
        return [os.path.join(build, "bin", "lyrevane"), "set", *extra, *files, f"--{field}", value]
    if tool == "before":
        return [os.path.join(build, "bin", "lyrevane"), "set", *files, f"--{field}", value]
    return ["/usr/bin/python3", "-c", MUTAGEN_EDIT, "lyrics" if field == "lyrics" else "comment", value, *files]


def written_bytes(cmd, folder, journal=None):
    """Bytes written into files of Folder (the targets and temporary files beside them), from strace. One trace
    file per thread (-ff), so that no call is split into "unfinished" and "resumed" halves."""
    with tempfile.TemporaryDirectory() as traces:
        prefix = os.path.join(traces, "trace")
        subprocess.run(["strace", "-ff", "-y", "-e", "trace=write,pwrite64,writev,pwritev,copy_file_range,sendfile",
                        "-o", prefix, *cmd], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        total = 0
        logged = 0
        for name in os.listdir(traces):
            for line in open(os.path.join(traces, name), errors="replace"):
                m = re.search(r"(\w+)\(\d+<([^>]*)>.*\)\s+=\s+(\d+)", line)
                if not m:
                    continue
                target = m.group(2)
                if m.group(1) == "copy_file_range":   # (source, offset, target, ...): the target is written
                    paths = re.findall(r"\d+<([^>]*)>", line)
                    target = paths[1] if len(paths) > 1 else ""
                if target.startswith(folder):
                    total += int(m.group(3))
                elif journal and target.startswith(journal):
                    logged += int(m.group(3))
        return total, logged


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--library", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--count", type=int, default=1000, help="files edited per run, split over mp3/flac/m4a")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--sample", type=int, default=30, help="files whose written bytes are counted")
    parser.add_argument("--btrfs", type=int, default=0, metavar="GB", help="work on a btrfs image of this size")
    parser.add_argument("--before", metavar="BUILD",
                        help="another build (an older binary in BUILD/bin) timed in the same runs, as \"before\"")
    args = parser.parse_args()

    files = pick_files(args.library, args.count)
    if not files:
        sys.exit("no mp3/flac/m4a files in the library")
    average_size = statistics.mean(os.path.getsize(f) for f in files)
    image = mount = None
    if args.btrfs:
        mount = tempfile.mkdtemp(prefix="lyrevane-btrfs-")
        image = mount + ".img"
        with open(image, "wb") as f:
            f.truncate(args.btrfs << 30)
        subprocess.run(["mkfs.btrfs", "-q", "-f", image], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["mount", "-o", "loop", image, mount], check=True)
    work = tempfile.mkdtemp(prefix="lyrevane-edits-", dir=mount)
    # A configuration of its own, so that the runs' undo journal stays out of the user's.
    os.environ["XDG_CONFIG_HOME"] = os.path.join(work, "config")
    journal = os.path.join(work, "config")
    try:
        print(f"{len(files)} files ({', '.join(KINDS)}), average size {average_size / 1024:.0f} KiB, {args.runs} runs")
        print(f"working in {work}" + (" (btrfs image)" if args.btrfs else ""))
        # The goals: an edit that grows the tag is bound by copying the audio where blocks cannot be shared.
        for label, field, value, goal in (("fits the padding", "comment", "edited in place", 0.5),
                                          ("grows the tag", "lyrics", LYRICS, 0.2 if args.btrfs else 0.8),
                                          ("grows again", "lyrics", LYRICS_AGAIN, 0.3)):
            times = {"lyrevane": [], "lyrevane-nojournal": [], "mutagen": []}
            if args.before:
                times["before"] = []
            cpu = {tool: [] for tool in times}
            for _ in range(args.runs):
                for tool in times:
                    build = args.before if tool == "before" else args.build
                    target = copy_set(files, os.path.join(work, tool))
                    if label == "grows again":   # the first growth, by the same tool, untimed
                        subprocess.run(command(tool, build, field, LYRICS, target), check=True,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    subprocess.run(["sync"])
                    used = resource.getrusage(resource.RUSAGE_CHILDREN)
                    start = time.perf_counter()
                    proc = subprocess.run(command(tool, build, field, value, target),
                                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                    times[tool].append(time.perf_counter() - start)
                    after = resource.getrusage(resource.RUSAGE_CHILDREN)
                    cpu[tool].append(after.ru_utime + after.ru_stime - used.ru_utime - used.ru_stime)
                    if proc.returncode != 0:
                        sys.exit(f"{tool} failed: {proc.stderr.decode(errors='replace')[:500]}")
            med = {tool: statistics.median(t) for tool, t in times.items()}
            print(f"edit that {label}:")
            for tool in times:
                build = args.before if tool == "before" else args.build
                sample = copy_set(files[:: max(1, len(files) // args.sample)][: args.sample],
                                  os.path.join(work, tool + "-trace"))
                if label == "grows again":
                    subprocess.run(command(tool, build, field, LYRICS, sample), check=True,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                written, logged = written_bytes(command(tool, build, field, value, sample),
                                                os.path.join(work, tool + "-trace"), journal)
                print(f"  {tool:18s} median {med[tool]:7.3f} s  processor {statistics.median(cpu[tool]):6.3f} s  "
                      f"{len(files) / med[tool]:8.0f} edits/s  "
                      f"{written / len(sample) / 1024:8.1f} KiB written per edit"
                      + (f", {logged / len(sample) / 1024:.1f} KiB to the journals" if logged else ""))
            print(f"  ratio lyrevane / mutagen: {med['lyrevane'] / med['mutagen']:.2f}  (goal <= {goal})")
            print(f"  cost of the undo journal: {med['lyrevane'] / med['lyrevane-nojournal'] - 1:+.1%}  (goal < 10%)")
            if args.before:
                print(f"  lyrevane / before: {med['lyrevane'] / med['before']:.2f} in time, "
                      f"{statistics.median(cpu['lyrevane']) / statistics.median(cpu['before']):.2f} in processor time")
    finally:
        shutil.rmtree(work, ignore_errors=True)
        if mount:
            subprocess.run(["umount", mount])
            os.rmdir(mount)
            os.remove(image)


if __name__ == "__main__":
    main()
