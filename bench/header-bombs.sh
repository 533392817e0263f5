#!/usr/bin/env bash
# Header bombs: the tests' GIF, PNG, BMP, TIFF, WebP and JPEG of under 100
# bytes each, claiming 60000 x 60000 pixels. Each goes through pixtrimmo-batch
# alone (one worker); prints the time it took and the peak memory of the
# largest process. Then the pixel bombs: a PNG and a Deflate-tiled TIFF of
# 23000 x 23000 real pixels in a few MB each, both in one run with the
# default workers and memory limit, in an edge-length run and in file-size
# runs: the peak of the whole run (the program and its workers) against the
# budget of its workers (README, "Memory").
# Usage: bench/header-bombs.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/timing.sh
. "$here/timing.sh"
batch="$1/cli/pixtrimmo-batch"
bombs="$1/tests/header-bombs"
for tool in "$batch" "$bombs"; do
    [ -x "$tool" ] || { echo "no $tool" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/made"
"$bombs" "$work/made"

echo "header bombs (60000 x 60000 claimed), one worker each:"
printf '  %-6s %6s %9s %8s  %s\n' format bytes seconds "peak MiB" "line"
for made in "$work"/made/*; do
    name=$(basename "$made")
    ext=${name##*.}
    mkdir -p "$work/$ext"
    mv "$made" "$work/$ext/"
    start=$(date +%s%N)
    peak=$( { /usr/bin/time -f '%M' "$batch" --jobs 1 --edge 640 --dest "$work/out-$ext" "$work/$ext" \
                > "$work/$ext.log"; } 2>&1 | tail -1 ) || true
    end=$(date +%s%N)
    printf '  %-6s %6d %9s %8d  %s\n' "$ext" "$(stat -c %s "$work/$ext/$name")" \
        "$(awk -v ns=$((end - start)) 'BEGIN { printf "%.2f", ns / 1e9 }')" $((peak / 1024)) \
        "$(sed -n '1s/^File .* could not/could not/p' "$work/$ext.log")"
done

side=23000
mkdir -p "$work/pixels"
"$bombs" --pixels "$side" "$work/pixels"
echo
echo "pixel bombs ($side x $side): $(cd "$work/pixels" && stat -c '%n %s bytes' -- * | paste -sd ',' | sed 's/,/, /g')"
echo "both in one run, default workers ($(nproc)) and memory limit; peak of the whole run:"
# The budget of one worker on one bomb, in MiB: 8 bytes per pixel of the
# picture it works on (OUT x OUT, reduced as the rows arrive), the rows in
# reach of the Lanczos-3 filter (2 x ceil(3 x reduction) + 3, 4 bytes a
# pixel), the decoder's own rows (libpng's two; a row of 256 x 256 tiles),
# and 64 MiB for the program itself; the run adds 64 MiB for its own process.
budget_mib() { # OUT KIND
    awk -v out="$1" -v kind="$2" -v side="$side" 'BEGIN {
        f = 3 * side / out; held = 2 * (f == int(f) ? f : int(f) + 1) + 3
        if (held > side) held = side
        own = kind == "png" ? side * 16 : 256 * side * 3 + 256 * 256 * 3
        printf "%d", (8 * out * out + held * side * 4 + own) / 1048576 + 64 }'
}
printf '  %-16s %9s %11s %s\n' run "peak MiB" "budget MiB" output
for run in "--edge 1024" "--target-kb 20" "--target-kb 200" "--target-kb 500"; do
    set -- $run
    if [ "$1" = --edge ]; then
        out=$2
    else # the widest useful trial: 256 pixels of colour in 12 bits within the tolerance
        out=$(awk -v t=$(($2 * 1024)) 'BEGIN { tol = int(t / 99) + 1; if (tol < 1024) tol = 1024
                                               printf "%d", sqrt(8 * 256 / 12 * (t + tol)) }')
    fi
    dest=$work/pixels-out-$2
    peak=$(run_peak_kb "$batch" "$@" --dest "$dest" "$work/pixels")
    budget=$(($(budget_mib "$out" png) + $(budget_mib "$out" tif) + 64))
    sizes=$(cd "$dest" 2>/dev/null && identify -format '%wx%h\n' -- * 2>/dev/null | paste -sd ' ')
    printf '  %-16s %9d %11d %s\n' "$run" $((peak / 1024)) "$budget" "${sizes:-none written}"
done
