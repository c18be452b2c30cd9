#!/usr/bin/python3
"""Bytes that one `lyrevane set` writes into an MP3 file: an edit that fits into the old tag's space must write
only the tag (the ID3v2 tag in place and the 128-byte ID3v1 tag), never the audio. Counts the write system
calls on the file's descriptors with strace, and hashes the audio before and after.

    /usr/bin/python3 bench/mp3_write_bytes.py --build build/release --file SOME.mp3
"""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile


def audio_hash(path):
    """SHA-256 of the bytes between the ID3v2 tag and the ID3v1 tag."""
    data = open(path, "rb").read()
    start = 0
    if data[:3] == b"ID3":
        size = data[6] << 21 | data[7] << 14 | data[8] << 7 | data[9]
        start = 10 + size
    end = len(data) - (128 if data[-128:-125] == b"TAG" else 0)
    return hashlib.sha256(data[start:end]).hexdigest()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--file", required=True)
    args = parser.parse_args()
    lyrevane = os.path.join(args.build, "bin", "lyrevane")
    with tempfile.TemporaryDirectory() as tmp:
        target = os.path.join(tmp, "song.mp3")
        shutil.copy(args.file, target)
        size = os.path.getsize(target)
        before = audio_hash(target)
        trace = os.path.join(tmp, "trace")
        subprocess.run(["strace", "-f", "-y", "-e", "trace=write,pwrite64,writev,pwritev,copy_file_range,sendfile",
                        "-o", trace, lyrevane, "set", target, "--title", "Edited title", "--year", "2024"],
                       check=True, stdout=subprocess.DEVNULL)
        written = 0
        calls = []
        for line in open(trace):
            m = re.search(r"(\w+)\((\d+)<([^>]*)>.*\)\s+=\s+(\d+)", line)
            if m and m.group(3).endswith(".mp3") or (m and ".song.mp3." in m.group(3)):
                written += int(m.group(4))
                calls.append(f"{m.group(1)} {m.group(4)} bytes to {os.path.basename(m.group(3))}")
        after = audio_hash(target)
        print(f"file: {size} bytes, after: {os.path.getsize(target)} bytes")
        print(f"bytes written into the file: {written}")
        for c in calls:
            print("  " + c)
        print(f"audio unchanged: {before == after}")
        if before != after:
            sys.exit(1)


if __name__ == "__main__":
    main()
