#!/usr/bin/python3
"""Builds a music library for the benchmarks: album folders of MP3, FLAC and/or M4A files (with --kind every also
Ogg Vorbis, Opus, WMA, WAV and AIFF) with full tags and a cover, made by the real encoders (lame, flac, ffmpeg,
oggenc, opusenc, sox) and tagged by mutagen.

    /usr/bin/python3 bench/make_library.py --kind mixed --count 3000 --albums 100 --out /tmp/lib

One file per kind is encoded; the rest are copies tagged one by one, so 3,000 files take seconds, not minutes.
"""
import argparse
import base64
import os
import shutil
import struct
import subprocess
import sys
import tempfile

from mutagen.aiff import AIFF
from mutagen.asf import ASF, ASFByteArrayAttribute
from mutagen.flac import FLAC, Picture
from mutagen.id3 import APIC, COMM, ID3, TALB, TCON, TDRC, TIT2, TPE1, TRCK, USLT
from mutagen.mp4 import MP4, MP4Cover
from mutagen.oggopus import OggOpus
from mutagen.oggvorbis import OggVorbis
from mutagen.wave import WAVE

KINDS = ["mp3", "flac", "m4a", "ogg", "opus", "wma", "wav", "aiff"]


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_cover(path, size):
    # A noisy picture compresses badly, so its size can be steered by its dimensions.
    side = 160
    while True:
        run("ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", f"nullsrc=s={side}x{side},geq=random(1)*255:128:128",
            "-frames:v", "1", "-q:v", "3", path)
        if os.path.getsize(path) >= size or side > 2000:
            return
        side += 40


def make_sources(work, seconds, kinds):
    wav = os.path.join(work, "sine.wav")
    run("sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", str(seconds), "sine", "440", "vol", "0.5")
    sources = {kind: os.path.join(work, "src." + kind) for kind in kinds}
    encoders = {
        "mp3": lambda out: run("lame", "--quiet", "-b", "192", wav, out),
        "flac": lambda out: run("flac", "--silent", "-f", "-o", out, wav),
        "m4a": lambda out: run("ffmpeg", "-y", "-v", "error", "-i", wav, "-c:a", "aac", "-b:a", "192k", out),
        "ogg": lambda out: run("oggenc", "--quiet", "-q", "5", "-o", out, wav),
        "opus": lambda out: run("opusenc", "--quiet", "--bitrate", "128", wav, out),
        "wma": lambda out: run("ffmpeg", "-y", "-v", "error", "-i", wav, "-c:a", "wmav2", "-b:a", "192k", out),
        "wav": lambda out: shutil.copyfile(wav, out),
        "aiff": lambda out: run("sox", wav, out),
    }
    for kind in kinds:
        encoders[kind](sources[kind])
    return sources


def tag(path, kind, n, album, cover):
    title, artist, album_name = f"Song {n}", f"Artist {album % 37}", f"Album {album}"
    track, year, genre = str(n % 12 + 1), str(1970 + album % 50), ["Rock", "Jazz", "Pop", "Ambient"][album % 4]
    frames = (TIT2(encoding=1, text=title), TPE1(encoding=1, text=artist), TALB(encoding=1, text=album_name),
              TRCK(encoding=1, text=track), TDRC(encoding=1, text=year), TCON(encoding=1, text=genre),
              COMM(encoding=1, lang="eng", desc="", text="bench"),
              USLT(encoding=1, lang="eng", desc="", text="la la la"),
              APIC(encoding=0, mime="image/jpeg", type=3, desc="", data=cover))
    comments = {"TITLE": title, "ARTIST": artist, "ALBUM": album_name, "TRACKNUMBER": track, "DATE": year,
                "GENRE": genre, "COMMENT": "bench", "LYRICS": "la la la"}
    pic = Picture()
    pic.type, pic.mime, pic.data = 3, "image/jpeg", cover
    if kind == "mp3":
        tags = ID3()
        for frame in frames:
            tags.add(frame)
        tags.save(path, v2_version=3)
    elif kind in ("wav", "aiff"):
        f = WAVE(path) if kind == "wav" else AIFF(path)
        f.add_tags()
        for frame in frames:
            f.tags.add(frame)
        f.save(v2_version=3)
    elif kind == "flac":
        f = FLAC(path)
        f.update(comments)
        f.add_picture(pic)
        f.save()
    elif kind in ("ogg", "opus"):
        f = OggVorbis(path) if kind == "ogg" else OggOpus(path)
        f.update(comments)
        f["METADATA_BLOCK_PICTURE"] = [base64.b64encode(pic.write()).decode("ascii")]
        f.save()
    elif kind == "wma":
        f = ASF(path)
        f.update({"Title": title, "Author": artist, "WM/AlbumTitle": album_name, "WM/TrackNumber": track,
                  "WM/Year": year, "WM/Genre": genre, "Description": "bench", "WM/Lyrics": "la la la"})
        # WM/Picture: type, data length, MIME and description (UTF-16, ended by a zero), then the data.
        f["WM/Picture"] = [ASFByteArrayAttribute(
            struct.pack("<bI", 3, len(cover)) + "image/jpeg".encode("utf-16-le") + b"\0\0" + b"\0\0" + cover)]
        f.save()
    else:
        f = MP4(path)
        f.update({"\xa9nam": title, "\xa9ART": artist, "\xa9alb": album_name, "trkn": [(int(track), 12)],
                  "\xa9day": year, "\xa9gen": genre, "\xa9cmt": "bench", "\xa9lyr": "la la la",
                  "covr": [MP4Cover(cover, imageformat=MP4Cover.FORMAT_JPEG)]})
        f.save()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--kind", choices=KINDS + ["mixed", "every"], default="mixed",
                        help="mixed: MP3, FLAC and M4A; every: all of " + ", ".join(KINDS))
    parser.add_argument("--count", type=int, default=3000, help="files in all")
    parser.add_argument("--albums", type=int, default=100, help="album folders")
    parser.add_argument("--seconds", type=float, default=20, help="length of each song")
    parser.add_argument("--cover-kb", type=int, default=30)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    kinds = {"mixed": ["mp3", "flac", "m4a"], "every": KINDS}.get(args.kind, [args.kind])
    os.makedirs(args.out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        sources = make_sources(work, args.seconds, kinds)
        cover_path = os.path.join(work, "cover.jpg")
        make_cover(cover_path, args.cover_kb * 1024)
        with open(cover_path, "rb") as f:
            cover = f.read()
        for n in range(args.count):
            kind = kinds[n % len(kinds)]
            album = n * args.albums // args.count
            folder = os.path.join(args.out, f"Album {album:03d}")
            os.makedirs(folder, exist_ok=True)
            path = os.path.join(folder, f"{n % 100:02d} Song {n}.{kind}")
            shutil.copyfile(sources[kind], path)
            tag(path, kind, n, album, cover)
    print(f"{args.count} files ({'/'.join(kinds)}) in {args.albums} folders under {args.out}; cover {len(cover)} bytes")


if __name__ == "__main__":
    sys.exit(main())
