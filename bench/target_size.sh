#!/usr/bin/env bash
# The file-size run on the edge-length benchmark's corpus: for the targets
# 500, 200, 50 and 20 kB, pixtrimmo-batch --target-kb (which shrinks the
# width) against ImageMagick's convert -define jpeg:extent (which lowers the
# quality at full size), in one run. The target is a limit: reports the
# share of files at or below it, the share of those also within the
# tolerance below it (1 % of the file, at least 1024 bytes), the mean
# number of trials and the seconds (best of ROUNDS, default 2), both tools
# on one core.
# Usage: bench/target_size.sh BUILD_DIR   (the corpus is kept in BUILD_DIR/bench-corpus)
set -euo pipefail
build=$(cd "${1:?usage: target_size.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
batch=$build/cli/pixtrimmo-batch
[ -x "$batch" ] || { echo "no $batch: build first" >&2; exit 2; }
command -v convert >/dev/null || { echo "missing convert: scripts/install-deps.sh --bench" >&2; exit 2; }

corpus=$build/bench-corpus
"$here/make-corpus.sh" "$corpus"
work=$(mktemp -d "${TMPDIR:-/tmp}/pixbench-size.XXXXXX")
trap 'rm -rf "$work"' EXIT

count=$(find "$corpus/photos" -type f | wc -l)
echo "corpus: $count pictures, $(du -sh "$corpus/photos" | cut -f1)"

# shellcheck source=bench/timing.sh
. "$here/timing.sh"

# within KB DIR: "files at-or-below within-below mean-kB" of the JPEGs in DIR.
within() {
    find "$2" -type f \( -name '*.jpg' -o -name '*.jpeg' \) -printf '%s\n' |
        awk -v t=$(($1 * 1024)) '{
            tol = int($1 / 100); if (tol <= 1024) tol = 1024
            n++; sum += $1
            if ($1 <= t) { below++; if (t - $1 < tol) ok++ }
        } END { printf "%d %d %d %.1f\n", n, below, ok, n ? sum / n / 1024 : 0 }'
}

magick_extent() { # KB OUT: every corpus picture at full size, quality searched
    mkdir -p "$2"
    find "$corpus/photos" -type f -print0 |
        while IFS= read -r -d '' f; do
            name=$(basename "${f%.*}")
            MAGICK_THREAD_LIMIT=1 convert "$f" -define jpeg:extent="$1"kb "$2/$name.jpg"
        done
}

printf '\n%-7s %-30s %7s %7s %7s %9s %8s %8s\n' target tool files "<=target" within "mean kB" trials seconds
# Each tool's seconds: the best of ROUNDS runs, the tools taking turns, so
# that a busy moment of the machine does not fall on one tool alone.
rounds=${ROUNDS:-2}
for kb in 500 200 50 20; do
    out=$work/pix-$kb
    t_pix=
    t_magick=
    for ((round = 0; round < rounds; round++)); do
        rm -rf "$out" "$work/magick-$kb"
        start=$(now)
        "$batch" --jobs 1 --target-kb "$kb" --verbose --dest "$out" "$corpus/photos" 2>"$work/pix-$kb.txt" >/dev/null || true
        t_pix=$(best "$t_pix" "$(elapsed "$start" "$(now)")")
        start=$(now)
        magick_extent "$kb" "$work/magick-$kb"
        t_magick=$(best "$t_magick" "$(elapsed "$start" "$(now)")")
    done
    trials=$(grep -cE -- ': trial [0-9]+ at [0-9]+ x [0-9]+$' "$work/pix-$kb.txt" || true)
    read -r n below ok mean < <(within "$kb" "$out")
    printf '%-7s %-30s %7d %7d%% %6d%% %9s %8.1f %8.2f\n' "$kb kB" "pixtrimmo-batch --target-kb" "$n" \
        $((n ? 100 * below / n : 0)) $((n ? 100 * ok / n : 0)) "$mean" \
        "$(awk -v t="$trials" -v n="$n" 'BEGIN { print n ? t / n : 0 }')" "$t_pix"
    read -r n below ok mean < <(within "$kb" "$work/magick-$kb")
    printf '%-7s %-30s %7d %7d%% %6d%% %9s %8s %8.2f\n' "" "convert -define jpeg:extent" "$n" \
        $((n ? 100 * below / n : 0)) $((n ? 100 * ok / n : 0)) "$mean" "-" "$t_magick"
    printf '%-7s ImageMagick / pixtrimmo: %s  (above 1: pixtrimmo is faster; target: 3.00 or above)\n' "" \
        "$(awk -v a="$t_magick" -v b="$t_pix" 'BEGIN { printf "%.2f", a / b }')"
done
