#!/usr/bin/env bash
# Installs the Debian 12 packages that building ("build"), building and testing ("test") or the benchmarks
# ("bench") need.
# Asks apt only when something is missing.
set -euo pipefail

build_packages=(cmake ninja-build g++ ccache pkg-config qt6-base-dev qt6-image-formats-plugins qt6-translations-l10n
                libgl-dev zlib1g-dev libjpeg62-turbo-dev libpng-dev libgumbo-dev qtkeychain-qt6-dev libfftw3-dev
                libcdio-dev libcdio-paranoia-dev libgpod-dev libudev-dev libsndfile1-dev python3)
# The encoders and decoders the converter and the checker start (sox draws the spectrograms): a fresh machine
# converts and checks right after the run command.
converter_packages=(lame flac vorbis-tools opus-tools ffmpeg faad libjmac-java default-jre-headless sox
                    libchromaprint-tools)
# The test command also runs the real encoders and taggers that make and judge the test files, and the
# clang toolchain of the sanitizer and fuzzing build with clang-tidy and clang-format, and the validators of
# the installed files and the Debian package (packaging/check-install.sh).
test_packages=(libgtest-dev clang libclang-rt-14-dev clang-tidy clang-format xvfb xauth
               lame flac vorbis-tools opus-tools ffmpeg sox python3 python3-mutagen
               eyed3 id3v2 atomicparsley libtag1-dev libjmac-java default-jre-headless shntool strace
               libchromaprint-tools desktop-file-utils appstream lintian dpkg-dev man-db zsh fish)
# The benchmarks ("bench") mount a library through a FUSE file system that adds latency (bench/latency_fs.c)
# and a btrfs image for edits that share blocks; the checker's bench renders band arrangements through a
# General MIDI soundfont.
bench_packages=(fuse3 libfuse3-dev btrfs-progs libtag1-dev python3-mutagen strace fluidsynth fluid-soundfont-gm)

wanted=("${build_packages[@]}" "${converter_packages[@]}")
if [ "${1:-build}" = "test" ]; then
  wanted+=("${test_packages[@]}")
elif [ "${1:-build}" = "bench" ]; then
  wanted+=("${bench_packages[@]}")
fi

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
