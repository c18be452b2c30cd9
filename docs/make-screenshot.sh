#!/bin/sh
# Remakes docs/screenshot.png: the window listing a folder of MP3 files made by lame, three songs selected
# in the editor, whose cover page shows a new cover, on a virtual display. Needs xvfb-run (apt-get install
# xvfb xauth), lame and ffmpeg.
# Usage: docs/make-screenshot.sh BUILD_FOLDER
set -e
build=${1:-build/release}
here=$(cd "$(dirname "$0")" && pwd)
cmake --build "$build" --target ui_screenshot
xvfb-run -a -s "-screen 0 1280x800x24" env QT_QPA_PLATFORM=xcb "$build/bin/ui_screenshot" "$here/screenshot.png"
