#!/usr/bin/python3
"""Ripping speed: a BIN/CUE disc image of generated audio ripped by `lyrevane cd rip`, as tracks and as one
image with its cue sheet, timed against the audio's play time; each WAV is checked against the image."""
import argparse
import hashlib
import os
import random
import shutil
import statistics
import subprocess
import tempfile
import time

SECTOR = 2352


def make_image(folder, minutes, tracks):
    total = int(minutes * 60 * 75)
    rnd = random.Random(7)
    cuts = sorted(rnd.sample(range(75, total - 75), tracks - 1))
    starts = [0] + cuts
    bin_path = os.path.join(folder, 'disc.bin')
    block = bytes(rnd.getrandbits(8) for _ in range(SECTOR * 75))
    with open(bin_path, 'wb') as f:
        for s in range(0, total, 75):
            # Every second differs, so a repeated or skipped chunk shows in the check.
            f.write(s.to_bytes(4, 'little') + block[4:SECTOR * min(75, total - s)])
    lines = ['TITLE "Bench"', 'FILE "disc.bin" BINARY']
    for i, s in enumerate(starts):
        lines += ['  TRACK %02d AUDIO' % (i + 1), '    INDEX 01 %02d:%02d:%02d' % (s // 4500, s // 75 % 60, s % 75)]
    with open(os.path.join(folder, 'disc.cue'), 'w') as f:
        f.write('\n'.join(lines) + '\n')
    return bin_path, starts, total


def digest(path, offset=0, length=None):
    h = hashlib.sha256()
    with open(path, 'rb') as f:
        f.seek(offset)
        left = length
        while True:
            chunk = f.read(1 << 20 if left is None else min(1 << 20, left))
            if not chunk:
                break
            h.update(chunk)
            if left is not None:
                left -= len(chunk)
    return h.hexdigest()


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument('--build', default='build/release')
    ap.add_argument('--minutes', type=float, default=20)
    ap.add_argument('--tracks', type=int, default=12)
    ap.add_argument('--runs', type=int, default=3)
    ap.add_argument('--tmp', default=tempfile.gettempdir())
    args = ap.parse_args()
    lyrevane = os.path.join(args.build, 'bin', 'lyrevane')
    work = tempfile.mkdtemp(prefix='cd-rip-bench-', dir=args.tmp)
    try:
        bin_path, starts, total = make_image(work, args.minutes, args.tracks)
        cue = os.path.join(work, 'disc.cue')
        play = total / 75
        for label, extra in (('tracks', []), ('image + cue', ['--image'])):
            times = []
            for _ in range(args.runs):
                out = os.path.join(work, 'out')
                shutil.rmtree(out, ignore_errors=True)
                t0 = time.monotonic()
                subprocess.run([lyrevane, 'cd', 'rip', cue, '--dir', out] + extra, check=True,
                               stdout=subprocess.DEVNULL)
                times.append(time.monotonic() - t0)
            if extra:
                assert digest(os.path.join(out, 'CDImage.wav'), 44) == digest(bin_path), 'image differs'
            else:
                ends = starts[1:] + [total]
                for i, (s, e) in enumerate(zip(starts, ends)):
                    wav = os.path.join(out, 'Track%02d.wav' % (i + 1))
                    assert digest(wav, 44) == digest(bin_path, s * SECTOR, (e - s) * SECTOR), wav
            median = statistics.median(times)
            print('%-12s %6.1f min of audio in %6.2f s (median of %d): %6.0fx real time'
                  % (label, play / 60, median, args.runs, play / median))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
