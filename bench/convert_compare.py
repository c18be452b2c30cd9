#!/usr/bin/python3
"""Times `lyrevane convert` (FLAC to MP3 with lame -V2) with its default number of jobs against one job at a time,
and against the same flac and lame commands run straight from a shell loop with the same parallelism (xargs -P),
and that loop one at a time, which shows how much two at a time can give on the machine at that moment.
The sources are FLAC files of a tone with a little noise, made once by sox and flac.

    /usr/bin/python3 bench/convert_compare.py --build build/release [--files 40] [--seconds 30] [--runs 1]
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SHELL_STEP = r'''
set -e
src="$1"; out="$2/$(basename "${src%.flac}").mp3"; wav="$3/$(basename "${src%.flac}").wav"
flac -d -F -f --silent --output-name="$wav" "$src"
lame --quiet -V2 "$wav" "$out"
rm -f "$wav"
'''


def make_sources(folder, count, seconds):
    os.makedirs(folder, exist_ok=True)
    wav = os.path.join(folder, "tone.wav")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", str(seconds),
                    "sine", "220-880", "whitenoise", "vol", "0.3"], check=True)
    for i in range(count):
        subprocess.run(["flac", "--silent", "-f", "-5", "-T", "TITLE=Track %d" % (i + 1), "-T", "ARTIST=Bench",
                        "-o", os.path.join(folder, "%03d.flac" % (i + 1)), wav], check=True)
    os.remove(wav)
    return sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".flac"))


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)


def timed(command, env=None):
    """Wall time, and the processor time of the command and everything it started (steadier than the wall time
    on a machine others use at the same time)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, env=env)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="build folder holding bin/lyrevane")
    parser.add_argument("--files", type=int, default=40)
    parser.add_argument("--seconds", type=int, default=30)
    parser.add_argument("--runs", type=int, default=1, help="runs of each way; the median is shown")
    args = parser.parse_args()
    cli = os.path.abspath(os.path.join(args.build, "bin", "lyrevane"))
    cores = os.cpu_count() or 1

    work = tempfile.mkdtemp(prefix="convert-bench-")
    try:
        sources = make_sources(os.path.join(work, "src"), args.files, args.seconds)
        out = os.path.join(work, "out")
        scratch = os.path.join(work, "wav")
        # The settings of whoever runs this must not choose the jobs.
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"))

        def shell_loop(parallel):
            script = 'printf "%s\\0" "$@" | xargs -0 -P {0} -I{{}} sh -c \'{1}\' step {{}} {2} {3}'.format(
                parallel, SHELL_STEP.replace("'", "'\\''"), out, scratch)
            return timed(["sh", "-c", script, "loop"] + sources)

        ways = {
            "lyrevane convert, default jobs (%d)" % cores:
                lambda: timed([cli, "convert", "--to", "mp3", "--options", "-V2", "--dir", out] + sources, env),
            "lyrevane convert --jobs 1":
                lambda: timed([cli, "convert", "--to", "mp3", "--options", "-V2", "--jobs", "1", "--dir", out] + sources,
                              env),
            "shell loop, flac | lame, xargs -P %d" % cores: lambda: shell_loop(cores),
            # What the machine itself gives from running two at a time: on a shared machine, less than the cores.
            "shell loop, flac | lame, xargs -P 1": lambda: shell_loop(1),
        }
        times = {name: [] for name in ways}
        for _ in range(args.runs):
            for name, run in ways.items():
                fresh(out)
                fresh(scratch)
                times[name].append(run())
                made = [f for f in os.listdir(out) if f.endswith(".mp3")]
                if len(made) != len(sources):
                    sys.exit("%s made %d files of %d" % (name, len(made), len(sources)))
        medians = {name: statistics.median(v[0] for v in values) for name, values in times.items()}
        cpu = {name: statistics.median(v[1] for v in values) for name, values in times.items()}
        names = list(ways)
        print("%d FLAC files of %d s to MP3 (lame -V2), %d cores, median of %d run(s)" %
              (len(sources), args.seconds, cores, args.runs))
        print("  %-42s %9s %9s" % ("", "wall", "cpu"))
        for name in names:
            print("  %-42s %7.2f s %7.2f s" % (name, medians[name], cpu[name]))
        print("  speed-up of the default jobs over one job:     %.2fx" % (medians[names[1]] / medians[names[0]]))
        print("  default jobs against the shell loop:           %.2fx" % (medians[names[0]] / medians[names[2]]))
        print("  the shell loop's own speed-up (-P %d / -P 1):   %.2fx" % (cores, medians[names[3]] / medians[names[2]]))
        print("  processor time of lyrevane against the loop:   %.2fx" % (cpu[names[0]] / cpu[names[2]]))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
