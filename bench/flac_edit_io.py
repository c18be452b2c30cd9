#!/usr/bin/python3
"""Checks that a tag edit which fits the padding rewrites only the metadata of a FLAC file: copies some files
of a library, changes one title with `lyrevane set` under strace, and reports the bytes written against the
file size and whether the audio bytes stayed where they were.

    /usr/bin/python3 bench/flac_edit_io.py --library /tmp/lib --build build/release [--files 20]
"""
import argparse
import glob
import hashlib
import os
import re
import shutil
import subprocess
import tempfile


def audio_offset(path):
    """Offset after the last metadata block (no ID3v2 prefix expected in a generated library)."""
    with open(path, "rb") as f:
        assert f.read(4) == b"fLaC"
        while True:
            header = f.read(4)
            length = int.from_bytes(header[1:4], "big")
            f.seek(length, 1)
            if header[0] & 0x80:
                return f.tell()


def sha_from(path, offset):
    with open(path, "rb") as f:
        f.seek(offset)
        return hashlib.sha256(f.read()).hexdigest()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--library", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--files", type=int, default=20)
    args = parser.parse_args()
    lyrevane = os.path.join(args.build, "bin", "lyrevane")
    sources = sorted(glob.glob(os.path.join(args.library, "**", "*.flac"), recursive=True))[: args.files]
    work = tempfile.mkdtemp()
    total_written = total_size = 0
    moved = 0
    for n, source in enumerate(sources):
        path = os.path.join(work, f"{n}.flac")
        shutil.copyfile(source, path)
        offset, audio = audio_offset(path), sha_from(path, audio_offset(path))
        trace = os.path.join(work, "trace")
        subprocess.run(["strace", "-f", "-qq", "-e", "trace=openat,write,pwrite64", "-o", trace, lyrevane, "set", path,
                        "--title", f"Edited title {n}"], check=True, stdout=subprocess.DEVNULL)
        fds, written = set(), 0
        for line in open(trace):
            m = re.search(r'openat\(.*"' + re.escape(path) + r'.*= (\d+)$', line)
            if m:
                fds.add(m.group(1))
            m = re.search(r"(?:write|pwrite64)\((\d+),.*= (\d+)$", line)
            if m and m.group(1) in fds:
                written += int(m.group(2))
        total_written += written
        total_size += os.path.getsize(path)
        moved += audio_offset(path) != offset or sha_from(path, offset) != audio
    print(f"{len(sources)} files: {total_written} bytes written of {total_size} "
          f"({100.0 * total_written / max(total_size, 1):.2f} %); audio moved or changed in {moved} files")
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
