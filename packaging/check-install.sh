#!/usr/bin/env bash
# Checks the build as users get it: installs it into a temporary root and runs the installed programs from
# another folder, builds the Debian package and runs the programs unpacked from it, and validates the desktop
# entry, the metainfo, the manual pages and the shell completions.
# Usage: packaging/check-install.sh [BUILD_FOLDER]   (default build/release, already built)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$source_dir/build/release}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=offscreen
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
app_id=org.lyrevane.tagger

fail() {
  echo "check-install: $*" >&2
  exit 1
}

# Fixtures made by the real encoders: an MP3 with a title, a FLAC for the analyser, an Ogg for the Ogg check.
mkdir -p "$work/songs" "$work/elsewhere"
ffmpeg -v error -f lavfi -i sine=frequency=440:duration=1 -metadata title=Fixture "$work/songs/song.mp3"
ffmpeg -v error -f lavfi -i sine=frequency=440:duration=1 -c:a flac "$work/songs/song.flac"
ffmpeg -v error -f lavfi -i sine=frequency=440:duration=1 -c:a libvorbis "$work/songs/song.ogg"

# Runs the programs of BIN from another folder, with nothing of the build folder in reach.
run_programs() {
  local bin=$1
  cd "$work/elsewhere"
  [ "$("$bin/lyrevane" --version)" = "lyrevane $version" ] || fail "$bin/lyrevane --version"
  [ "$("$bin/lyrevane-tagger" --version)" = "lyrevane-tagger $version" ] || fail "$bin/lyrevane-tagger --version"
  "$bin/lyrevane" ls "$work/songs" | grep -q Fixture || fail "$bin/lyrevane ls"
  # The analyser and the Ogg check are found where the installation put them.
  "$bin/lyrevane" check "$work/songs/song.flac" >/dev/null || fail "$bin/lyrevane check (the analyser)"
  "$bin/lyrevane" set --no-journal "$work/songs/song.ogg" --title Ogg || fail "$bin/lyrevane set (the Ogg check)"
  # The first run copied the shipped default settings.
  [ -f "$XDG_CONFIG_HOME/Lyrevane Tagger/Reports.ini" ] || fail "default settings not found by $bin/lyrevane"
  # The window keeps running until it is stopped.
  local status=0
  timeout 5 "$bin/lyrevane-tagger" "$work/songs" || status=$?
  [ $status -eq 124 ] || fail "$bin/lyrevane-tagger ended with $status"
  rm -rf "$XDG_CONFIG_HOME"
  cd - >/dev/null
}

echo "== install into a temporary root"
DESTDIR="$work/root" cmake --install "$build" --prefix /usr/local >/dev/null
prefix="$work/root/usr/local"
run_programs "$prefix/bin"
for f in "libexec/lyrevane/lyrevane-analyze" "libexec/lyrevane/lyrevane-oggcheck" \
         "share/applications/$app_id.desktop" "share/metainfo/$app_id.metainfo.xml" \
         "share/icons/hicolor/scalable/apps/$app_id.svg" "share/icons/hicolor/48x48/apps/$app_id.png" \
         "share/man/man1/lyrevane.1.gz" "share/man/man1/lyrevane-tagger.1.gz" \
         "share/bash-completion/completions/lyrevane" "share/zsh/site-functions/_lyrevane" \
         "share/fish/vendor_completions.d/lyrevane.fish" "share/fish/vendor_completions.d/lyrevane-tagger.fish" \
         "share/lyrevane/default-settings/lyrevane-tagger.ini"; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done

echo "== desktop entry and metainfo"
desktop-file-validate "$prefix/share/applications/$app_id.desktop"
report=$(appstreamcli validate --pedantic --no-net "$prefix/share/metainfo/$app_id.metainfo.xml") ||
  fail "appstreamcli: $report"
if grep -E '^[EWIP]:' <<<"$report"; then fail "appstreamcli has remarks"; fi

echo "== manual pages and completions"
generated="$build/packaging/generated"
python3 "$source_dir/packaging/generate.py" --check --lyrevane "$build/bin/lyrevane" --out "$generated" \
  --sources "$source_dir/src"
for page in lyrevane lyrevane-tagger; do
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
             man --warnings -E UTF-8 -l -Tutf8 -Z "$prefix/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man $page: $warnings"
done
bash -n "$generated/lyrevane.bash"
if command -v zsh >/dev/null; then zsh -n "$generated/_lyrevane"; fi
if command -v fish >/dev/null; then fish -n "$generated/lyrevane.fish" "$generated/lyrevane-tagger.fish"; fi

echo "== Debian package"
(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null)
deb=$(ls "$work"/deb/lyrevane-tagger_"$version"_*.deb)
lint=$(lintian --fail-on error,warning "$deb" 2>&1) || fail "lintian: $lint"
dpkg-deb -x "$deb" "$work/debroot"
run_programs "$work/debroot/usr/bin"
[ -e "$work/debroot/usr/share/zsh/vendor-completions/_lyrevane" ] || fail "the package misses the zsh completion"
echo "check-install: all good"
