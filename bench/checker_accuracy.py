#!/usr/bin/python3
"""How well and how fast lyrevane-analyze tells lossy transcodes from genuine lossless files.

Accuracy: broadband sources made by sox (noise under envelopes, chords over noise, sweeps over noise; stereo
44.1 kHz, 20-60 s), each stored as FLAC as it is and as transcodes: lame at 96, 128, 160, 192 and 256 kbit/s,
oggenc -q3 and opusenc 96k, decoded again (back to 44.1 kHz where the encoder resampled) and stored as FLAC.
Each FLAC is decoded to WAV and the analyser's verdict counted; prints the confusion table.

Speed: the analyser on a 4-minute stereo WAV against `sox IN -n stat` on the same file (decode excluded), best
of a few runs, as multiples of real time.

    /usr/bin/python3 bench/checker_accuracy.py --build build/release [--sources 12] [--jobs 2] [--seed 1]
"""
import argparse
import concurrent.futures
import json
import os
import random
import subprocess
import sys
import tempfile
import time

TRANSCODES = [("mp3-96", "lame", 96), ("mp3-128", "lame", 128), ("mp3-160", "lame", 160),
              ("mp3-192", "lame", 192), ("mp3-256", "lame", 256), ("ogg-q3", "ogg", 3), ("opus-96", "opus", 96)]
CLASSES = ["genuine"] + [name for name, _, _ in TRANSCODES]


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def sox_new(out, seconds, channels, *effects):
    run("sox", "-n", "-r", "44100", "-c", str(channels), "-b", "16", out, "synth", str(seconds), *effects)


def make_source(folder, index, seconds, rng):
    """One broadband stereo WAV; the kind turns with the index."""
    out = os.path.join(folder, "src%02d.wav" % index)
    kind = index % 3
    noise = rng.choice(["pinknoise", "whitenoise", "brownnoise"]) if kind else rng.choice(["pinknoise", "whitenoise"])
    noise_wav = os.path.join(folder, "n%02d.wav" % index)
    sox_new(noise_wav, seconds, 2, noise, "tremolo", "%.2f" % rng.uniform(0.2, 3), str(rng.randint(20, 80)),
            "fade", "1", str(seconds), "1")
    if kind == 0:
        os.replace(noise_wav, out)
        return out
    tone_wav = os.path.join(folder, "t%02d.wav" % index)
    if kind == 1:
        root = rng.uniform(80, 300)
        sox_new(tone_wav, seconds, 1, "sine", "%.1f" % root, "synth", str(seconds), "sine", "mix", "%.1f" % (root * 1.26),
                "synth", str(seconds), "square", "mix", "%.1f" % (root * 1.5), "synth", str(seconds), "sawtooth",
                "mix", "%.1f" % (root * 2), "vol", "0.5")
    else:
        sox_new(tone_wav, seconds, 1, "sine", "20:22000", "vol", "0.5")
    stereo_tone = os.path.join(folder, "s%02d.wav" % index)
    run("sox", tone_wav, "-c", "2", stereo_tone)
    run("sox", "-m", "-v", "0.7", stereo_tone, "-v", "%.2f" % rng.uniform(0.3, 0.7), noise_wav, out)
    os.remove(stereo_tone)
    os.remove(tone_wav)
    os.remove(noise_wav)
    return out


def flac_of(wav, out):
    run("flac", "--silent", "-f", "-o", out, wav)


def transcode(source, name, tool, value, folder):
    stem = os.path.join(folder, os.path.basename(source)[:-4] + "-" + name)
    decoded = stem + ".wav"
    if tool == "lame":
        run("lame", "--silent", "-b", str(value), source, stem + ".mp3")
        run("lame", "--silent", "--decode", stem + ".mp3", decoded)
        os.remove(stem + ".mp3")
    elif tool == "ogg":
        run("oggenc", "-Q", "-q", str(value), source, "-o", stem + ".ogg")
        run("oggdec", "-Q", stem + ".ogg", "-o", decoded)
        os.remove(stem + ".ogg")
    else:
        run("opusenc", "--quiet", "--bitrate", str(value), source, stem + ".opus")
        run("opusdec", "--quiet", "--rate", "44100", stem + ".opus", decoded)
        os.remove(stem + ".opus")
    rate = subprocess.run(["soxi", "-r", decoded], check=True, capture_output=True, text=True).stdout.strip()
    if rate != "44100":   # lame resamples the low rates; a fake CD is stored at the CD rate again
        run("sox", decoded, "-r", "44100", stem + "-cd.wav")
        os.replace(stem + "-cd.wav", decoded)
    flac_of(decoded, stem + ".flac")
    os.remove(decoded)
    return stem + ".flac"


def judge(analyser, flac):
    wav = flac[:-5] + "-check.wav"
    run("flac", "-d", "--silent", "-f", "-o", wav, flac)
    out = subprocess.run([analyser, "--json", wav], check=True, capture_output=True, text=True).stdout
    os.remove(wav)
    return json.loads(out)


def prepare(args):
    index, seconds, seed, folder = args
    rng = random.Random(seed * 1000 + index)
    source = make_source(folder, index, seconds, rng)
    files = [("genuine", os.path.join(folder, "src%02d.flac" % index))]
    flac_of(source, files[0][1])
    for name, tool, value in TRANSCODES:
        files.append((name, transcode(source, name, tool, value, folder)))
    os.remove(source)
    return files


def best_time(command, runs):
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="build folder holding bin/lyrevane-analyze")
    parser.add_argument("--sources", type=int, default=12)
    parser.add_argument("--min-seconds", type=int, default=20)
    parser.add_argument("--max-seconds", type=int, default=60)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--speed-runs", type=int, default=5)
    args = parser.parse_args()
    analyser = os.path.join(args.build, "bin", "lyrevane-analyze")
    if not os.access(analyser, os.X_OK):
        sys.exit("no analyser at " + analyser)
    rng = random.Random(args.seed)
    with tempfile.TemporaryDirectory(prefix="checker-bench-") as folder:
        jobs = [(i, rng.randint(args.min_seconds, args.max_seconds), args.seed, folder) for i in range(args.sources)]
        counts = {c: {"lossless": 0, "lossy": 0, "unknown": 0} for c in CLASSES}
        cutoffs = {c: [] for c in CLASSES}
        misses = []
        total_seconds = sum(j[1] for j in jobs)
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for files in pool.map(prepare, jobs):
                for kind, flac in files:
                    result = judge(analyser, flac)
                    counts[kind][result["Kind"]] += 1
                    cutoffs[kind].append(result["CutoffHz"])
                    # Genuine files left undecided are listed too: they are not errors, but worth a look.
                    wrong = result["Kind"] != "lossless" if kind == "genuine" else result["Kind"] != "lossy"
                    if wrong:
                        misses.append("%s %s: %s" % (kind, os.path.basename(flac), result["Verdict"]))
                    os.remove(flac)

        print("Accuracy: %d sources, %d-%d s each (%d s in all), seed %d" %
              (args.sources, args.min_seconds, args.max_seconds, total_seconds, args.seed))
        print()
        print("| fixture | called lossless | called lossy | undecided | median cut-off, Hz |")
        print("|---|---|---|---|---|")
        for c in CLASSES:
            row = counts[c]
            values = sorted(cutoffs[c])
            print("| %s | %d | %d | %d | %.0f |" % (c, row["lossless"], row["lossy"], row["unknown"],
                                                   values[len(values) // 2]))
        lossy_total = sum(counts[c]["lossy"] for c in CLASSES[1:])
        transcodes = args.sources * len(TRANSCODES)
        print()
        print("Transcodes called lossy: %d of %d (%.1f%%); genuine called lossy: %d of %d" %
              (lossy_total, transcodes, 100.0 * lossy_total / transcodes, counts["genuine"]["lossy"], args.sources))
        for miss in misses:
            print("  not as made: " + miss)

        # Speed: a 4-minute stereo file of the same kind of material.
        long_wav = os.path.join(folder, "long.wav")
        sox_new(long_wav, 240, 2, "pinknoise", "tremolo", "1", "40")
        analyse = best_time([analyser, long_wav], args.speed_runs)
        stat = best_time(["sox", long_wav, "-n", "stat"], args.speed_runs)
        print()
        print("Speed on a 240 s stereo 44.1 kHz WAV (best of %d):" % args.speed_runs)
        print("  lyrevane-analyze  %.3f s  (%.0fx real time)" % (analyse, 240 / analyse))
        print("  sox IN -n stat    %.3f s  (%.0fx real time)" % (stat, 240 / stat))


if __name__ == "__main__":
    main()
