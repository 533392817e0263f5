#!/usr/bin/env bash
# Runs the batch programs of two builds over the same pictures (the shared
# camera and fault pictures, the test fixtures and a few rarer formats made
# here) in edge, file-size, stamped and full-decode runs, in the run's own
# process and with one and two workers, and compares every output file byte
# for byte, its date, the exit codes and the printed lines (the work folder's
# path taken out).
# Usage: bench/compare-builds.sh BUILD_BEFORE BUILD_AFTER [PICTURES_DIR...]
# Exit 0 when both builds did the same; 1 with the differences listed.
set -euo pipefail
before=$(cd "${1:?usage: compare-builds.sh BUILD_BEFORE BUILD_AFTER [DIR...]}" && pwd)
after=$(cd "${2:?usage: compare-builds.sh BUILD_BEFORE BUILD_AFTER [DIR...]}" && pwd)
shift 2
here=$(cd "$(dirname "$0")" && pwd)
for b in "$before" "$after"; do
    [ -x "$b/cli/pixtrimmo-batch" ] || { echo "no $b/cli/pixtrimmo-batch: build first" >&2; exit 2; }
done
command -v convert >/dev/null || { echo "missing convert: scripts/install-deps.sh" >&2; exit 2; }

dirs=("$@")
if [ ${#dirs[@]} -eq 0 ]; then
    shared=$here/../../shared/fixtures
    for d in "$shared/camera" "$shared/faults" "$here/../tests/fixtures"; do
        [ -d "$d" ] && dirs+=("$d")
    done
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/pixcompare.XXXXXX")
trap 'rm -rf "$work"' EXIT
src=$work/src
mkdir -p "$src"
i=0
for d in "${dirs[@]}"; do
    i=$((i + 1))
    mkdir -p "$src/set$i"
    find "$d" -type f \( -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.tif' -o -iname '*.tiff' \
        -o -iname '*.png' -o -iname '*.bmp' -o -iname '*.heic' -o -iname '*.avif' -o -iname '*.webp' \
        -o -iname '*.gif' \) -exec cp -t "$src/set$i" {} +
done
# Rarer kinds, the same pixels every time: 16-bit, palette, grey, CMYK, alpha.
seed=$(find "${dirs[@]}" -iname '*.jpg' -size +20k | sort | head -1)
made=$src/made
mkdir -p "$made"
convert "$seed" -resize 300x300 -depth 16 "$made/deep16.png"
convert "$seed" -resize 300x300 -depth 16 -compress lzw "$made/deep16.tif"
convert "$seed" -resize 280x200 -colors 64 "$made/palette.png"
convert "$seed" -resize 280x200 -colorspace Gray "$made/grey.jpg"
convert "$seed" -resize 280x200 -colorspace CMYK "$made/cmyk.jpg"
convert "$seed" -resize 260x260 -alpha set -channel A -evaluate set 50% +channel "$made/alpha.png"
convert "$seed" -resize 200x150 "$made/rare.tga"
convert "$seed" -resize 200x150 "$made/rare.pcx"
convert "$seed" -resize 200x150 "$made/rare.ppm"
convert "$seed" -resize 240x180 -quality 80 "$made/lossy.webp"
convert "$seed" -resize 240x180 "$made/anim.gif"

runs=(
    "edge0:--jobs 0 --edge 640"
    "edge1:--jobs 1 --edge 640"
    "edge2:--jobs 2 --edge 640"
    "size0:--jobs 0 --target-kb 40"
    "size1:--jobs 1 --target-kb 40"
    "size2:--jobs 2 --target-kb 40"
    "stamp0:--jobs 0 --edge 800 --stamp Pixtrimmo_2026"
    "stamp2:--jobs 2 --target-kb 60 --stamp Pixtrimmo_2026"
    "box2:--jobs 2 --edge 500 --full-decode"
    "wide1:--jobs 1 --width 300 --no-enlarge"
)
status=0
for run in "${runs[@]}"; do
    name=${run%%:*}
    read -r -a args <<< "${run#*:}"
    for side in before after; do
        build=$before
        [ $side = after ] && build=$after
        out=$work/$side/$name
        mkdir -p "$out"
        set +e
        "$build/cli/pixtrimmo-batch" "${args[@]}" --dest "$out/tree" "$src" > "$out/printed" 2>&1
        echo "exit $?" >> "$out/printed"
        set -e
        sed -i "s|$work/$side/$name|OUT|g; s|$work|WORK|g" "$out/printed"
        # Each output's modification time, carried over from its source.
        (cd "$out" && find tree -type f -printf '%P %T@\n' 2>/dev/null | sort) > "$out/dates"
        # The printed lines in their order as one worker gives them; with two
        # workers files finish in any order.
        case $name in *2) sort -o "$out/printed" "$out/printed" ;; esac
    done
    if ! diff -r -q "$work/before/$name/tree" "$work/after/$name/tree" > "$work/$name.files" 2>&1; then
        echo "== $name: outputs differ"; cat "$work/$name.files"; status=1
    fi
    if ! diff "$work/before/$name/printed" "$work/after/$name/printed" > "$work/$name.lines"; then
        echo "== $name: printed lines differ"; cat "$work/$name.lines"; status=1
    fi
    if ! diff "$work/before/$name/dates" "$work/after/$name/dates" > "$work/$name.dates"; then
        echo "== $name: file dates differ"; cat "$work/$name.dates"; status=1
    fi
    files=$(find "$work/after/$name/tree" -type f 2>/dev/null | wc -l)
    echo "$name: $files outputs compared"
done
[ $status -eq 0 ] && echo "same outputs and lines in every run"
exit $status
