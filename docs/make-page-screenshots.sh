#!/bin/sh
# Remakes docs/page-tags-from-names.png and docs/page-rename.png: the window over a folder of MP3 files
# made by lame whose facts are in their names, on the page that fills tags from names and on the renaming
# page, on a virtual display. Needs xvfb-run (apt-get install xvfb xauth), lame and ffmpeg.
# Usage: docs/make-page-screenshots.sh BUILD_FOLDER
set -e
build=${1:-build/release}
here=$(cd "$(dirname "$0")" && pwd)
cmake --build "$build" --target ui_page_screenshots
xvfb-run -a -s "-screen 0 1280x800x24" env QT_QPA_PLATFORM=xcb "$build/bin/ui_page_screenshots" "$here"
