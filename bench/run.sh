#!/usr/bin/env bash
# Times pixtrimmo-batch --edge 1024 (one and two workers) against vipsthumbnail -s 1024 (with its
# default threads and with one) and ImageMagick's mogrify -resize 1024x1024
# -quality 75 on copies of the same files, in one run (best of ROUNDS, default 2); compares each tool's
# pictures with a lossless Lanczos reduction (SSIM); measures peak memory on a 50-megapixel
# JPEG; then runs the file-size bench (target_size.sh) on the same corpus.
# Usage: bench/run.sh BUILD_DIR   (the corpus is kept in BUILD_DIR/bench-corpus)
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
batch=$build/cli/pixtrimmo-batch
[ -x "$batch" ] || { echo "no $batch: build first" >&2; exit 2; }
for tool in vipsthumbnail mogrify /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing $tool: scripts/install-deps.sh --bench" >&2; exit 2; }
done

corpus=$build/bench-corpus
"$here/make-corpus.sh" "$corpus"
work=$(mktemp -d "${TMPDIR:-/tmp}/pixbench.XXXXXX")
trap 'rm -rf "$work"' EXIT

count=$(find "$corpus/photos" -type f | wc -l)
pixels=$(find "$corpus/photos" -type f -exec identify -format '%w %h\n' {} + 2>/dev/null |
         awk '{ s += $1 * $2 } END { printf "%.0f", s / 1e6 }')
echo "corpus: $count pictures, $pixels megapixels, $(du -sh "$corpus/photos" | cut -f1)"

for t in pix pix2 pixbox vips vips1 magick; do cp -r "$corpus/photos" "$work/$t"; done
# The camera JPEGs alone, for the two-core floor and pixtrimmo on the same files.
for t in floor pixjpeg; do mkdir -p "$work/$t" && cp -r "$corpus/photos/DCIM" "$work/$t/"; done
sync

# shellcheck source=bench/timing.sh
. "$here/timing.sh"

run_pix() { "$batch" --jobs 1 --edge 1024 --overwrite --dest "$work/pix-out" "$work/pix"; }
run_pix2() { "$batch" --jobs 2 --edge 1024 --overwrite --dest "$work/pix2-out" "$work/pix2"; }
# The box filter after a full decode: the exact pixels of the plain reduction.
run_pixbox() { "$batch" --jobs 2 --edge 1024 --full-decode --overwrite --dest "$work/pixbox-out" "$work/pixbox"; }

# The two-core floor: every camera JPEG decoded at the smallest DCT scale that
# still covers 1024 pixels and encoded at quality 75, as djpeg and cjpeg do
# it, two files at a time, without any further scaling.
find "$work/floor" -type f | while read -r f; do
    read -r w h < <(identify -format '%w %h\n' "$f[0]")
    long=$((w > h ? w : h))
    m=$(((1024 * 8 + long - 1) / long))
    printf '%s\t%d\n' "$f" $((m > 8 ? 8 : m))
done > "$work/floor.list"
floor_one() { djpeg -scale "$2/8" "$1" | cjpeg -quality 75 > "$1.out.jpg"; } # file scale
export -f floor_one
run_floor() { tr '\t' '\n' < "$work/floor.list" | xargs -d '\n' -n 2 -P 2 bash -c 'floor_one "$0" "$1"'; }
run_vips() {
    mkdir -p "$work/vips-out"
    find "$work/vips" -type f -print0 |
        xargs -0 vipsthumbnail -s 1024 -o "$work/vips-out/%s.jpg[Q=75]"
}
run_vips1() {
    mkdir -p "$work/vips1-out"
    find "$work/vips1" -type f -print0 |
        VIPS_CONCURRENCY=1 xargs -0 vipsthumbnail -s 1024 -o "$work/vips1-out/%s.jpg[Q=75]"
}
run_magick() {
    mkdir -p "$work/magick-out"
    find "$work/magick" -type f -print0 |
        xargs -0 mogrify -resize 1024x1024 -quality 75 -format jpg -path "$work/magick-out"
}

run_pixjpeg() { "$batch" --jobs 2 --edge 1024 --overwrite --dest "$work/pixjpeg-out" "$work/pixjpeg"; }

# Each tool's seconds: the best of ROUNDS runs (default 2), the tools taking
# turns, so that a slow moment of the machine does not decide a ratio.
rounds=${ROUNDS:-2}
tools=(pix pix2 pixbox floor pixjpeg vips vips1 magick)
declare -A took
for ((round = 0; round < rounds; round++)); do
    for tool in "${tools[@]}"; do
        took[$tool]=$(best "${took[$tool]:-}" "$(seconds "run_$tool")")
    done
done
t_pix=${took[pix]} t_pix2=${took[pix2]} t_pixbox=${took[pixbox]} t_floor=${took[floor]}
t_pixjpeg=${took[pixjpeg]} t_vips=${took[vips]} t_vips1=${took[vips1]} t_magick=${took[magick]}

written() { find "$1" -type f -name '*.jpg' | wc -l; }
printf '\n%-34s %8s %8s\n' "tool (longer edge 1024)" "seconds" "files"
printf '%-34s %8.2f %8d\n' "pixtrimmo-batch --jobs 1" "$t_pix" "$(written "$work/pix-out")"
printf '%-34s %8.2f %8d\n' "pixtrimmo-batch --jobs 2" "$t_pix2" "$(written "$work/pix2-out")"
printf '%-34s %8.2f %8d\n' "pixtrimmo --jobs 2 --full-decode" "$t_pixbox" "$(written "$work/pixbox-out")"
printf '%-34s %8.2f %8d\n' "vipsthumbnail -s 1024" "$t_vips" "$(written "$work/vips-out")"
printf '%-34s %8.2f %8d\n' "VIPS_CONCURRENCY=1 vipsthumbnail" "$t_vips1" "$(written "$work/vips1-out")"
printf '%-34s %8.2f %8d\n' "mogrify -resize 1024x1024 -q 75" "$t_magick" "$(written "$work/magick-out")"
printf '%-34s %8.2f %8d\n' "camera JPEGs: pixtrimmo --jobs 2" "$t_pixjpeg" "$(written "$work/pixjpeg-out")"
printf '%-34s %8.2f %8d\n' "camera JPEGs: two-core floor" "$t_floor" "$(find "$work/floor" -name '*.out.jpg' | wc -l)"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '\nImageMagick / pixtrimmo: %s  (above 1: pixtrimmo is faster)\n' "$(ratio "$t_magick" "$t_pix")"
printf 'pixtrimmo / libvips:     %s  (target on one core: 0.80 or below)\n' "$(ratio "$t_pix" "$t_vips1")"
printf 'pixtrimmo 2 workers / libvips on one core:  %s  (target: 0.35 or below)\n' "$(ratio "$t_pix2" "$t_vips1")"
printf 'pixtrimmo 2 workers / libvips with threads: %s  (target: 1.00 or below)\n' "$(ratio "$t_pix2" "$t_vips")"
printf 'pixtrimmo 2 workers / two-core floor:       %s  (camera JPEGs; djpeg -scale | cjpeg)\n' "$(ratio "$t_pixjpeg" "$t_floor")"

# Sharpness: each tool's pictures against a lossless Lanczos reduction of
# the whole source (ImageMagick, to a PNG) at that tool's own output size;
# SSIM on luma. Sources with alpha are left out.
ssim=$build/bench/pixtrimmo-ssim
mkdir -p "$work/ref"
reference() { # source W H: the reference's path, made once per size
    local ref=$work/ref/$(basename "${1%.*}")_$2x$3.png
    [ -s "$ref" ] || convert "$1" -filter Lanczos -resize "$2x$3!" -depth 8 "$ref"
    echo "$ref"
}
find "$corpus/photos" -type f | sort | while read -r src; do
    case $(identify -format '%A' "$src[0]" 2>/dev/null) in True | Blend) continue ;; esac
    name=$(basename "${src%.*}")
    for tool in pix pixbox vips magick; do
        out=$(find "$work/$tool-out" -type f -name "$name.jpg" | head -n 1)
        [ -n "$out" ] || continue
        read -r w h < <(identify -format '%w %h\n' "$out")
        printf '%s %s %s\n' "$tool" "$("$ssim" "$out" "$(reference "$src" "$w" "$h")" || echo nan)" "$name"
    done
done > "$work/ssim.txt"
printf '\n%-34s %8s %8s %6s\n' "SSIM against Lanczos (edge 1024)" min mean files
for row in "pix pixtrimmo-batch" "pixbox pixtrimmo-batch(box,full-decode)" "vips vipsthumbnail" "magick mogrify"; do
    set -- $row
    awk -v t="$1" -v label="$2" '$1 == t && $2 != "nan" { n++; s += $2; if (n == 1 || $2 < m) m = $2 }
        END { printf "%-34s %8.4f %8.4f %6d\n", label, m, n ? s / n : 0, n }' "$work/ssim.txt"
done
awk '$2 != "nan" { n[$1]++; s[$1] += $2; if (!($1 in m) || $2 < m[$1]) m[$1] = $2 } END {
        printf "pixtrimmo mean - vipsthumbnail mean: %+.4f  (target: 0 or above)\n",
            s["pix"] / n["pix"] - s["vips"] / n["vips"]
        printf "pixtrimmo min - box filter min:      %+.4f  (target: 0 or above)\n", m["pix"] - m["pixbox"] }' "$work/ssim.txt"
# The fast decode against the full one, picture by picture.
awk '$2 != "nan" && ($1 == "pix" || $1 == "pixbox") { v[$1, $3] = $2; names[$3] = 1 } END {
        worst = 1; for (n in names) if ((("pix", n) in v) && (("pixbox", n) in v)) {
            d = v["pix", n] - v["pixbox", n]; if (d < worst) { worst = d; at = n } }
        printf "pixtrimmo - full decode, worst picture: %+.4f %s  (target: -0.005 or above)\n", worst, at }' "$work/ssim.txt"

# Peak memory on one 50-megapixel JPEG.
big=$corpus/big/IMG_50MP.jpg
read -r w h < <(identify -format '%w %h\n' "$big")
decoded=$((w * h * 3))
mkdir -p "$work/mem/src" && cp "$big" "$work/mem/src/"
peak_kb() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }'; }
pix_kb=$(run_peak_kb "$batch" --jobs 2 --edge 1024 --dest "$work/mem/pix" "$work/mem/src")
vips_kb=$(peak_kb vipsthumbnail -s 1024 -o "$work/mem/v.jpg[Q=75]" "$big")
mkdir -p "$work/mem/m"
magick_kb=$(peak_kb mogrify -resize 1024x1024 -quality 75 -format jpg -path "$work/mem/m" "$big")
echo
echo "peak memory on ${w}x${h} ($((w * h / 1000000)) MP, decoded 24-bit: $((decoded / 1048576)) MiB):"
for row in "pixtrimmo-batch(all) $pix_kb" "vipsthumbnail $vips_kb" "mogrify $magick_kb"; do
    set -- $row
    printf '  %-20s %6d MiB  (%s x the decoded picture)\n' "$1" $(($2 / 1024)) "$(ratio "$(($2 * 1024))" "$decoded")"
done

echo
"$here/header-bombs.sh" "$build"

echo
"$here/target_size.sh" "$build"
