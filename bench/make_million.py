#!/usr/bin/python3
"""Builds a tree of up to a million audio files cheaply: hard links to a small library made by make_library.py
(every kind it makes), laid out as parts of 10,000 files, each of artist folders holding albums of 12 songs.

    /usr/bin/python3 bench/make_million.py --out /tmp/million --files 1000000

The first part alone is the 10,000-file tree, the first ten parts the 100,000-file one (million_listing.py passes
them as several roots). The links cost directory entries only: about 94,000 folders and 420 MB of disk for a
million files. Delete the tree after use (rm -rf OUT).
"""
import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
PART = 10000
ALBUM = 12
ALBUMS_PER_ARTIST = 8


def sources(library):
    files = []
    for folder, _, names in os.walk(library):
        files += [os.path.join(folder, name) for name in sorted(names)]
    return sorted(files)


def make_part(out, part, files):
    root = os.path.join(out, "part%03d" % part)
    if os.path.isdir(root):
        return 0
    made = 0
    for n in range(PART):
        album = n // ALBUM
        folder = os.path.join(root, "Artist %03d" % (album // ALBUMS_PER_ARTIST), "Album %03d" % album)
        if n % ALBUM == 0:
            os.makedirs(folder)
        source = files[(part * PART + n) % len(files)]
        os.link(source, os.path.join(folder, "%02d Song %d%s" % (n % ALBUM + 1, n, os.path.splitext(source)[1])))
        made += 1
    return made


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", required=True)
    parser.add_argument("--files", type=int, default=1000000, help="a multiple of 10,000")
    parser.add_argument("--library", help="the library to link to (default: OUT.sources, made here)")
    args = parser.parse_args()
    if args.files % PART:
        sys.exit("--files must be a multiple of %d" % PART)
    library = args.library or args.out.rstrip("/") + ".sources"
    if not os.path.isdir(library):
        subprocess.run([sys.executable, os.path.join(HERE, "make_library.py"), "--kind", "every", "--count", "400",
                        "--albums", "40", "--seconds", "2", "--cover-kb", "8", "--out", library], check=True)
    files = sources(library)
    os.makedirs(args.out, exist_ok=True)
    made = sum(make_part(args.out, part, files) for part in range(args.files // PART))
    print("%d files in %d parts under %s (%d new), linked to the %d files of %s"
          % (args.files, args.files // PART, args.out, made, len(files), library))


if __name__ == "__main__":
    sys.exit(main())
