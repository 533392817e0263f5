#!/usr/bin/env bash
# Header bombs: the tests' GIF, PNG, BMP, TIFF, WebP and JPEG of under 100
# bytes each, claiming 60000 x 60000 pixels. Each goes through pixtrimmo-batch
# alone (one worker); prints the time it took and the peak memory of the
# largest process.
# Usage: bench/header-bombs.sh BUILD_DIR
set -euo pipefail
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
