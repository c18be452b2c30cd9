#!/usr/bin/python3
"""How well and how fast lyrevane-analyze tells lossy transcodes from genuine lossless files.

Genuine material is made by sox only (Debian package): noise under envelopes, chords over noise, percussive noise
bursts, sweeps over noise; stereo and mono; 44.1, 48 and 96 kHz; 16 and 24 bit; every second source also through a
steep 20 kHz master low-pass. Material with nothing to judge (a pure tone, telephone-band noise, silence) is made
too and counted apart: it must come out undecided, never with a verdict. With --rendered N, N band arrangements
rendered through a General MIDI soundfont (midi_material.py: fluidsynth) are added, every second one through the
master low-pass, and transcoded the same way.

Each 44.1 and 48 kHz source is transcoded: lame (CBR 128-320, VBR V0-V5), ffmpeg's AAC (128, 256), oggenc (q3, q6,
q9) and opusenc (64, 128, 192), decoded again at the source's rate, and the analyser's verdict on the WAV counted.
Prints the table per setting: caught (called lossy), called lossless, undecided, and how often the codec was named
right.

Speed: the analyser on a 4-minute stereo WAV (decode excluded), best of a few runs, as multiples of real time.

    /usr/bin/python3 bench/checker_accuracy.py --build build/release [--sources 16] [--rendered 10] [--jobs 2]
                                                [--seed 1]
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

import midi_material

TRANSCODES = [("mp3-cbr128", "mp3", ["-b", "128"]), ("mp3-cbr192", "mp3", ["-b", "192"]),
              ("mp3-cbr256", "mp3", ["-b", "256"]), ("mp3-cbr320", "mp3", ["-b", "320"]),
              ("mp3-V0", "mp3", ["-V", "0"]), ("mp3-V2", "mp3", ["-V", "2"]), ("mp3-V5", "mp3", ["-V", "5"]),
              ("aac-128", "aac", ["128k"]), ("aac-256", "aac", ["256k"]),
              ("vorbis-q3", "vorbis", ["3"]), ("vorbis-q6", "vorbis", ["6"]), ("vorbis-q9", "vorbis", ["9"]),
              ("opus-64", "opus", ["64"]), ("opus-128", "opus", ["128"]), ("opus-192", "opus", ["192"])]
CODEC_WORD = {"mp3": "MP3", "aac": "AAC", "vorbis": "Vorbis", "opus": "Opus"}
GENUINE = ["genuine", "genuine-lp20k", "genuine-rendered", "genuine-rendered-lp20k"]
CLASSES = GENUINE + [name for name, _, _ in TRANSCODES]


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def sox_new(out, rate, seconds, channels, *effects):
    run("sox", "-n", "-r", str(rate), "-c", str(channels), "-b", "24", out, "synth", str(seconds), *effects)


def make_source(folder, index, seconds, rng):
    """One broadband WAV; kind, rate, depth, channels and master low-pass turn with the index."""
    rate = [44100, 48000, 44100, 48000, 96000][index % 5]
    bits = 16 if index % 4 < 3 else 24
    channels = 1 if index % 7 == 6 else 2
    lowpass = index % 2 == 1 and rate < 96000
    kind = (index // 2) % 4
    stem = os.path.join(folder, "src%02d" % index)
    noise = stem + "-n.wav"
    colour = rng.choice(["pinknoise", "whitenoise", "pinknoise", "brownnoise"])
    if kind == 2:   # percussive bursts
        sox_new(noise, rate, seconds, 2, colour, "tremolo", "%.1f" % rng.uniform(2, 6), "100",
                "fade", "0.5", str(seconds), "0.5")
    else:
        sox_new(noise, rate, seconds, 2, colour, "tremolo", "%.2f" % rng.uniform(0.2, 3), str(rng.randint(20, 80)),
                "fade", "1", str(seconds), "1")
    mixed = stem + "-m.wav"
    if kind in (0, 2):
        os.replace(noise, mixed)
    else:
        tone = stem + "-t.wav"
        if kind == 1:
            root = rng.uniform(80, 300)
            sox_new(tone, rate, seconds, 2, "sine", "%.1f" % root, "synth", str(seconds), "sine", "mix",
                    "%.1f" % (root * 1.26), "synth", str(seconds), "square", "mix", "%.1f" % (root * 1.5),
                    "synth", str(seconds), "sawtooth", "mix", "%.1f" % (root * 2), "vol", "0.5")
        else:
            sox_new(tone, rate, seconds, 2, "sine", "20:%d" % (rate // 2 - 50), "vol", "0.5")
        run("sox", "-m", "-v", "0.7", tone, "-v", "%.2f" % rng.uniform(0.3, 0.7), noise, mixed)
        os.remove(tone)
        os.remove(noise)
    out = stem + ".wav"
    effects = ["sinc", "-20000"] if lowpass else []
    run("sox", mixed, "-b", str(bits), "-c", str(channels), out, *effects, "gain", "-n", "-1", "dither")
    os.remove(mixed)
    return out, rate, ("genuine-lp20k" if lowpass else "genuine")


def make_rendered(folder, index, seconds, rng):
    """One band arrangement; rate, depth and master low-pass turn with the index."""
    rate = [44100, 48000][index % 2]
    bits = 16 if index % 3 else 24
    lowpass = (index // 2) % 2 == 1
    out = os.path.join(folder, "midi%02d.wav" % index)
    midi_material.render(out, seconds, rate, rng, bits=bits, effects=["sinc", "-20000"] if lowpass else [])
    return out, rate, "genuine-rendered-lp20k" if lowpass else "genuine-rendered"


def make_blank(folder, index, seconds):
    """Material with nothing to judge: a pure tone, telephone-band noise, silence."""
    out = os.path.join(folder, "blank%02d.wav" % index)
    kind = index % 3
    if kind == 0:
        sox_new(out, 44100, seconds, 2, "sine", "440", "vol", "0.5")
    elif kind == 1:
        sox_new(out, 44100, seconds, 1, "pinknoise", "sinc", "300-3400", "tremolo", "4", "70")
    else:
        sox_new(out, 48000, seconds, 2, "sine", "440", "vol", "0")
    return out


def transcode(source, rate, name, codec, options, folder):
    stem = os.path.join(folder, os.path.basename(source)[:-4] + "-" + name)
    decoded = stem + ".wav"
    if codec == "mp3":
        run("lame", "--silent", *options, source, stem + ".mp3")
        run("lame", "--silent", "--decode", stem + ".mp3", decoded)
        os.remove(stem + ".mp3")
    elif codec == "aac":
        run("ffmpeg", "-v", "error", "-y", "-i", source, "-c:a", "aac", "-b:a", options[0], stem + ".m4a")
        run("ffmpeg", "-v", "error", "-y", "-i", stem + ".m4a", "-c:a", "pcm_s16le", decoded)
        os.remove(stem + ".m4a")
    elif codec == "vorbis":
        run("oggenc", "-Q", "-q", options[0], source, "-o", stem + ".ogg")
        run("oggdec", "-Q", stem + ".ogg", "-o", decoded)
        os.remove(stem + ".ogg")
    else:
        run("opusenc", "--quiet", "--bitrate", options[0], source, stem + ".opus")
        run("opusdec", "--quiet", "--rate", str(rate), stem + ".opus", decoded)
        os.remove(stem + ".opus")
    got = subprocess.run(["soxi", "-r", decoded], check=True, capture_output=True, text=True).stdout.strip()
    if got != str(rate):   # a fake lossless file is stored at its source's rate again
        run("sox", decoded, "-r", str(rate), stem + "-r.wav")
        os.replace(stem + "-r.wav", decoded)
    return decoded


def judge(analyser, wav):
    out = subprocess.run([analyser, "--json", wav], check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def prepare(args):
    analyser, index, seconds, seed, folder, rendered = args
    rng = random.Random(seed * 1000 + index)
    make = make_rendered if rendered else make_source
    source, rate, kind = make(folder, index, seconds, rng)
    results = [(kind, rate, None, rendered, judge(analyser, source))]
    if rate <= 48000:
        for name, codec, options in TRANSCODES:
            wav = transcode(source, rate, name, codec, options, folder)
            results.append((name, rate, codec, rendered, judge(analyser, wav)))
            os.remove(wav)
    os.remove(source)
    return results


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
    parser.add_argument("--sources", type=int, default=16)
    parser.add_argument("--min-seconds", type=int, default=8)
    parser.add_argument("--max-seconds", type=int, default=20)
    parser.add_argument("--rendered", type=int, default=0, help="band arrangements rendered by fluidsynth")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--speed-runs", type=int, default=3)
    parser.add_argument("--verbose", action="store_true", help="list every wrong verdict")
    args = parser.parse_args()
    analyser = os.path.join(args.build, "bin", "lyrevane-analyze")
    if not os.access(analyser, os.X_OK):
        sys.exit("no analyser at " + analyser)
    rng = random.Random(args.seed)
    with tempfile.TemporaryDirectory(prefix="checker-bench-") as folder:
        jobs = [(analyser, i, rng.randint(args.min_seconds, args.max_seconds), args.seed, folder, False)
                for i in range(args.sources)]
        jobs += [(analyser, i, rng.randint(args.min_seconds, args.max_seconds), args.seed, folder, True)
                 for i in range(args.rendered)]
        counts = {c: {"lossless": 0, "lossy": 0, "unknown": 0, "named": 0} for c in CLASSES}
        by_rate = {}
        of_rendered = [0, 0]
        misses = []
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for rows in pool.map(prepare, jobs):
                for kind, rate, codec, rendered, result in rows:
                    counts[kind][result["Kind"]] += 1
                    if codec and result["Kind"] == "lossy" and result.get("Codec") == CODEC_WORD[codec]:
                        counts[kind]["named"] += 1
                    if codec:
                        caught = by_rate.setdefault(rate, [0, 0])
                        caught[0] += result["Kind"] == "lossy"
                        caught[1] += 1
                        if rendered:
                            of_rendered[0] += result["Kind"] == "lossy"
                            of_rendered[1] += 1
                    wrong = result["Kind"] == "lossy" if not codec else result["Kind"] != "lossy"
                    if wrong:
                        misses.append("%s %d Hz: %s" % (kind, rate, result["Verdict"]))
            blanks = list(pool.map(lambda i: judge(analyser, make_blank(folder, i, 6)), range(3)))

        print("Accuracy: %d sources and %d rendered, %d-%d s each, seed %d"
              % (args.sources, args.rendered, args.min_seconds, args.max_seconds, args.seed))
        print()
        print("| material | files | called lossy | called lossless | undecided | codec named |")
        print("|---|---|---|---|---|---|")
        for c in CLASSES:
            row = counts[c]
            n = row["lossless"] + row["lossy"] + row["unknown"]
            if n == 0:
                continue
            named = "" if c.startswith("genuine") else "%d" % row["named"]
            print("| %s | %d | %d (%.0f%%) | %d | %d | %s |" % (c, n, row["lossy"], 100.0 * row["lossy"] / n,
                                                               row["lossless"], row["unknown"], named))
        made = CLASSES[len(GENUINE):]
        lossy = sum(counts[c]["lossy"] for c in made)
        transcodes = sum(counts[c]["lossy"] + counts[c]["lossless"] + counts[c]["unknown"] for c in made)
        genuine = sum(counts[c]["lossy"] + counts[c]["lossless"] + counts[c]["unknown"] for c in GENUINE)
        false = sum(counts[c]["lossy"] for c in GENUINE)
        print()
        print("Transcodes called lossy: %d of %d (%.1f%%)" % (lossy, transcodes, 100.0 * lossy / max(1, transcodes)))
        for rate in sorted(by_rate):
            print("  at %d Hz: %d of %d" % (rate, by_rate[rate][0], by_rate[rate][1]))
        if of_rendered[1]:
            print("  of rendered band arrangements: %d of %d" % tuple(of_rendered))
        print("Genuine called lossy: %d of %d" % (false, genuine))
        print("Nothing to judge (tone, telephone band, silence): " +
              "; ".join("%s: %s" % (r["Kind"], r["Verdict"]) for r in blanks))
        if args.verbose:
            for miss in misses:
                print("  not as made: " + miss)

        long_wav = os.path.join(folder, "long.wav")
        sox_new(long_wav, 44100, 240, 2, "pinknoise", "tremolo", "1", "40")
        analyse = best_time([analyser, long_wav], args.speed_runs)
        print()
        print("Speed on a 240 s stereo 44.1 kHz WAV, one core (best of %d): lyrevane-analyze %.3f s (%.0fx real time)"
              % (args.speed_runs, analyse, 240 / analyse))


if __name__ == "__main__":
    main()
