#!/usr/bin/env bash
# Screenshots of the windows as a user sees them: under Xvfb with the xcb
# platform and a plain window manager (openbox), at 100 % and 200 % display
# scaling. Writes into docs/: main-window.png (page 1), file-size-page.png
# (page 2), progress-panel.png (during a run, with thumbnails) and
# log-window.png (the run log), each also as @2x.
# Usage: scripts/screenshots.sh [BUILD_FOLDER]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}

"$root/scripts/install-deps.sh" --screenshots
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target pixtrimmo_screenshots
mkdir -p "$root/docs"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for scale in 1 2; do
    suffix=""
    [ "$scale" = 2 ] && suffix="@2x"
    rm -rf "$work/home" "$work/Fotos" "$work/Fotos_"*
    mkdir -p "$work/home" "$work/Fotos"
    # English captions, preview on, the picture folder as the source folder.
    printf '[Settings]\nLanguageCode=1\nLanguage=English\nPreViewCheckBox=1\n[Path]\nPath=%s/Fotos/\n' "$work" \
        >"$work/home/pixtrimmo.ini"
    PIXTRIMMO_HOME="$work/home" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" \
        xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
            openbox >/dev/null 2>&1 &
            wm=$!
            sleep 1
            "$0" "$@"
            status=$?
            kill "$wm"
            exit "$status"' \
        "$build/tests/app/pixtrimmo_screenshots" "$work/Fotos" "$root/docs" "$suffix"
done
rm -f "$root/docs/"page[0-9]*.png
echo "written: docs/main-window.png docs/file-size-page.png docs/progress-panel.png" \
    "docs/log-window.png (and @2x)"
