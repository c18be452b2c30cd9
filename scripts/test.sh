#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite twice: once as shipped (then the
# installation and the Debian package, then clang-tidy on the files of the last commit), once with
# AddressSanitizer + UndefinedBehaviorSanitizer (non-UI code) including a short run of every fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test
jobs=$(nproc)
# Another clone of the same tree hits the same compiler cache entries.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j"$jobs"
ctest --test-dir build/release -j"$jobs" --output-on-failure --timeout 600
# Installed as users get it (a temporary root and the Debian package), run from elsewhere, and validated.
bash packaging/check-install.sh build/release
# clang-tidy over the sources the last commit changed (scripts/tidy.sh --all checks the whole tree).
# Its findings fail the run at the end, after the sanitizer build has had its say too.
tidy_status=0
TIDY_JOBS="$jobs" bash scripts/tidy.sh -p build/release || tidy_status=$?

CC=clang CXX=clang++ cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLYREVANE_BUILD_UI=OFF -DLYREVANE_SANITIZE=ON -DLYREVANE_FUZZ=ON
cmake --build build/sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$PWD/tests/lsan-suppressions.txt" \
  ctest --test-dir build/sanitize -j"$jobs" --output-on-failure --timeout 900
exit $tidy_status
