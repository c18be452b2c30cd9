#!/usr/bin/python3
"""Band arrangements rendered through a General MIDI soundfont: genuine material closer to music than noise mixes.

Each song is written as a MIDI file here (a chord progression with bass, a melody, a pad and a drum kit with
cymbals, instruments and tempo drawn from the seed) and rendered by fluidsynth with reverb and chorus, then
normalised by sox. Debian packages: fluidsynth and a soundfont (fluid-soundfont-gm or timgm6mb-soundfont).

    /usr/bin/python3 bench/midi_material.py OUT.wav [--seed 1] [--seconds 10] [--rate 44100]
"""
import argparse
import os
import random
import struct
import subprocess
import tempfile

SOUNDFONTS = ["/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2",
              "/usr/share/sounds/sf2/default-GM.sf2"]
# General MIDI programs that sound like a band: pianos, organ, guitars, strings, brass, reeds, leads, pads
CHORD_PROGRAMS = [0, 1, 4, 16, 24, 25, 27, 29, 48, 49, 61, 88, 89]
MELODY_PROGRAMS = [0, 11, 40, 56, 65, 66, 71, 73, 80, 81]
BASS_PROGRAMS = [32, 33, 34, 35, 38]
DRUM_CHANNEL = 9
KICK, SNARE, CLOSED_HAT, OPEN_HAT, CRASH, RIDE = 36, 38, 42, 46, 49, 51


def soundfont():
    for path in SOUNDFONTS:
        if os.path.exists(path):
            return path
    raise SystemExit("no General MIDI soundfont: apt-get install fluid-soundfont-gm")


def variable_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(out)


def song_events(seconds, rng):
    """(tick, status bytes) of one song; 480 ticks a beat."""
    beat = 480
    bpm = rng.randint(80, 150)
    beats = max(4, int(seconds * bpm / 60) + 1)
    key = rng.randint(40, 52)
    major = [0, 2, 4, 5, 7, 9, 11]
    progression = rng.choice([[0, 4, 5, 3], [0, 5, 3, 4], [5, 3, 0, 4], [0, 3, 4, 4]])
    events = [(0, bytes([0xFF, 0x51, 3]) + struct.pack(">I", 60000000 // bpm)[1:])]
    programs = [rng.choice(CHORD_PROGRAMS), rng.choice(MELODY_PROGRAMS), rng.choice(BASS_PROGRAMS),
                rng.choice(CHORD_PROGRAMS)]
    for channel, program in enumerate(programs):
        events.append((0, bytes([0xC0 | channel, program])))
        events.append((0, bytes([0xB0 | channel, 10, rng.randint(20, 107)])))   # pan
    events.append((0, bytes([0xB0 | DRUM_CHANNEL, 91, 60])))                     # drum reverb

    def note(channel, tick, length, pitch, velocity):
        events.append((tick, bytes([0x90 | channel, pitch, velocity])))
        events.append((tick + length, bytes([0x80 | channel, pitch, 0])))

    for bar in range(0, beats, 4):
        degree = progression[(bar // 4) % len(progression)]
        root = key + major[degree]
        chord = [root + 12, root + 12 + (4 if degree in (0, 3, 4) else 3), root + 19]
        for pitch in chord:
            note(0, bar * beat, 4 * beat - 20, pitch, rng.randint(60, 90))
            note(3, bar * beat, 4 * beat, pitch + 12, 45)
        for b in range(4):
            note(2, (bar + b) * beat, beat - 30, root - 12 + (7 if b == 2 else 0), rng.randint(80, 110))
        tick = bar * beat
        while tick < (bar + 4) * beat:
            length = rng.choice([beat // 2, beat // 2, beat, beat // 4])
            if rng.random() < 0.8:
                note(1, tick, length - 10, key + 24 + rng.choice(major) + rng.choice([0, 12]), rng.randint(70, 115))
            tick += length
        for b in range(4):
            at = (bar + b) * beat
            note(DRUM_CHANNEL, at, 100, KICK if b % 2 == 0 else SNARE, rng.randint(90, 120))
            hat = RIDE if bar % 8 == 4 else CLOSED_HAT
            note(DRUM_CHANNEL, at, 60, hat, rng.randint(60, 100))
            note(DRUM_CHANNEL, at + beat // 2, 60, OPEN_HAT if rng.random() < 0.2 else hat, rng.randint(50, 90))
        if bar % 8 == 0:
            note(DRUM_CHANNEL, bar * beat, 400, CRASH, 110)
    events.sort(key=lambda e: (e[0], e[1][0] & 0xF0 != 0x80))
    return events


def write_midi(path, events):
    track = bytearray()
    last = 0
    for tick, data in events:
        track += variable_length(tick - last) + data
        last = tick
    track += variable_length(0) + bytes([0xFF, 0x2F, 0])
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)


def render(out, seconds, rate, rng, channels=2, bits=16, effects=()):
    """Renders one song of SECONDS into OUT (WAV) at RATE; EFFECTS are sox effects applied after normalising."""
    with tempfile.TemporaryDirectory() as folder:
        midi = os.path.join(folder, "song.mid")
        raw = os.path.join(folder, "song.wav")
        write_midi(midi, song_events(seconds, rng))
        subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.6", "-r", str(rate), "-F", raw, "-T", "wav",
                        "-o", "synth.reverb.active=1", "-o", "synth.chorus.active=1", soundfont(), midi],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["sox", raw, "-b", str(bits), "-c", str(channels), out, "trim", "0", str(seconds),
                        *effects, "gain", "-n", "-1", "dither"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--rate", type=int, default=44100)
    args = parser.parse_args()
    render(args.out, args.seconds, args.rate, random.Random(args.seed))


if __name__ == "__main__":
    main()
