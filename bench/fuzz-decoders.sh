#!/usr/bin/env bash
# Mutates the picture fixtures with zzuf and converts every mutant with the
# sanitizer build (make sanitize): any ASan or UBSan report fails the run.
# Usage: bench/fuzz-decoders.sh [mutants per fixture] [build folder] [zzuf ratio]
# A low ratio (0.0005) lets most mutants get past their headers into their
# pixels; a high one (0.004) breaks mostly headers.
# Needs zzuf (scripts/install-deps.sh --fuzz).
set -euo pipefail

per=${1:-60}
build=${2:-build-asan}
ratio=${3:-0.004}
root=$(cd "$(dirname "$0")/.." && pwd)
batch="$root/$build/cli/pixtrimmo-batch"
[ -x "$batch" ] || { echo "no $batch: run make sanitize first" >&2; exit 2; }
command -v zzuf >/dev/null || { echo "zzuf missing: scripts/install-deps.sh --fuzz" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src"
fixtures=()
for f in "$root"/tests/fixtures/*.jpg "$root"/tests/fixtures/*.tif "$root"/tests/fixtures/formats/* \
         /work/shared/fixtures/camera/* /work/shared/fixtures/faults/*; do
    [ -f "$f" ] || continue
    case "$f" in *.md|*.txt) continue ;; esac
    fixtures+=("$f")
done
# PNG and TIFF kinds the fixtures lack, made from a camera picture, larger
# than the edge so that their rows are reduced as they are decoded.
if command -v convert >/dev/null; then
    mkdir -p "$work/made"
    camera=$root/tests/fixtures/olympus_e420_motorola_icc.jpg
    while read -r name options; do
        # shellcheck disable=SC2086 # the options are words
        convert "$camera" -resize 480x360! $options "$work/made/$name" 2>/dev/null &&
            fixtures+=("$work/made/$name")
    done <<'KINDS'
plain.png
interlaced.png -interlace PNG
grey.png -colorspace Gray -type Grayscale
palette.png -colors 64
deep.png -depth 16
alpha.png -alpha set -channel A -evaluate set 60% +channel
lzw.tif -compress LZW -define tiff:predictor=2 -define tiff:rows-per-strip=16
deflate.tif -compress Zip -define tiff:rows-per-strip=360
plain.tif -compress None
tiled.tif -define tiff:tile-geometry=64x64
planes.tif -interlace Plane -compress LZW
KINDS
fi
n=0
for f in "${fixtures[@]}"; do
    name=$(basename "$f")
    ext=${name##*.}
    for ((i = 0; i < per; ++i)); do
        zzuf -s "$i" -r "$ratio" < "$f" > "$work/src/m$(printf %05d $n)_${name%.*}.$ext"
        n=$((n + 1))
    done
done
echo "mutants: $n from ${#fixtures[@]} fixtures, zzuf ratio $ratio"

# The workers' standard error goes nowhere: every process writes its
# sanitizer reports into files of its own.
mkdir -p "$work/reports"
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=0:log_path=$work/reports/asan
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:log_path=$work/reports/ubsan
status=0
"$batch" --edge 320 --time-limit 60 --dest "$work/out" "$work/src" > "$work/log.txt" 2> "$work/err.txt" || status=$?
cat "$work"/reports/* >> "$work/err.txt" 2>/dev/null || true
reports=$(grep -c -E "ERROR: AddressSanitizer|runtime error:" "$work/err.txt" || true)
echo "exit status: $status (1 = some files had problems)"
echo "sanitizer reports: $reports"
echo "outputs written: $(find "$work/out" -name '*.jpg' 2>/dev/null | wc -l)"
echo "problem lines: $(grep -c . "$work/log.txt" || true)"
echo "decoders stopped: $(grep -c "the decoder stopped" "$work/log.txt" || true)"
grep -E "ERROR: AddressSanitizer|runtime error:" "$work/err.txt" | sort | uniq -c | head -20 || true
[ "$reports" -eq 0 ] && [ "$status" -le 1 ]
