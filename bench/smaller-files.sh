#!/usr/bin/env bash
# Compares the files two builds write in the same run over the same pictures:
# their total bytes and the saving, and every file's decoded pixels (djpeg),
# which must be the same (a grey picture written in one component by one
# build and in three by the other: the same grey). Also the run's seconds
# with each build (best of ROUNDS, default 2).
# Usage: bench/smaller-files.sh BUILD_BEFORE BUILD_AFTER [PICTURES_DIR [OPTION...]]
#   PICTURES_DIR defaults to BUILD_AFTER/bench-corpus/photos (bench/make-corpus.sh),
#   the options to --jobs 1 --edge 1024.
# Exit 0 when the pixels are the same; 1 with the files that differ listed.
set -euo pipefail
before=$(cd "${1:?usage: smaller-files.sh BUILD_BEFORE BUILD_AFTER [DIR [OPTION...]]}" && pwd)
after=$(cd "${2:?usage: smaller-files.sh BUILD_BEFORE BUILD_AFTER [DIR [OPTION...]]}" && pwd)
pictures=${3:-$after/bench-corpus/photos}
shift $(($# < 3 ? $# : 3))
options=("$@")
[ ${#options[@]} -gt 0 ] || options=(--jobs 1 --edge 1024)
here=$(cd "$(dirname "$0")" && pwd)
for b in "$before" "$after"; do
    [ -x "$b/cli/pixtrimmo-batch" ] || { echo "no $b/cli/pixtrimmo-batch: build first" >&2; exit 2; }
done
[ -d "$pictures" ] || { echo "no pictures in $pictures" >&2; exit 2; }
command -v djpeg >/dev/null || { echo "missing djpeg: scripts/install-deps.sh" >&2; exit 2; }

# shellcheck source=bench/timing.sh
. "$here/timing.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/pixsmaller.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -r "$pictures" "$work/src"

run() { "$1/cli/pixtrimmo-batch" "${options[@]}" --overwrite --quiet --dest "$work/$2" "$work/src"; }
declare -A took
for ((round = 0; round < ${ROUNDS:-2}; round++)); do
    took[before]=$(best "${took[before]:-}" "$(seconds run "$before" before)")
    took[after]=$(best "${took[after]:-}" "$(seconds run "$after" after)")
done

total() { find "$work/$1" -type f -name '*.jpg' -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }
# The bytes of the coded pictures: the files without the metadata segments
# (APP1 to APP15 and comments before the first scan), which both builds carry alike.
coded() {
    find "$work/$1" -type f -name '*.jpg' -print0 | python3 -c '
import sys
total = 0
for name in sys.stdin.read().split("\0"):
    if not name:
        continue
    data = open(name, "rb").read()
    size, at = len(data), 2
    while at + 4 <= len(data) and data[at] == 0xFF and data[at + 1] != 0xDA:
        length = int.from_bytes(data[at + 2:at + 4], "big")
        if 0xE1 <= data[at + 1] <= 0xEF or data[at + 1] == 0xFE:
            size -= 2 + length
        at += 2 + length
    total += size
print(total)'
}
bytes_before=$(total before)
bytes_after=$(total after)
coded_before=$(coded before)
coded_after=$(coded after)
differ=0
files=0
while IFS= read -r -d '' file; do
    name=${file#"$work/before/"}
    files=$((files + 1))
    if [ ! -f "$work/after/$name" ]; then
        echo "missing after: $name"
        differ=$((differ + 1))
        continue
    fi
    cmp -s <(djpeg -pnm "$file") <(djpeg -pnm "$work/after/$name") && continue
    # Grey in one component against grey in three: the same luma.
    cmp -s <(djpeg -grayscale -pnm "$file") <(djpeg -pnm "$work/after/$name") && continue
    echo "pixels differ: $name"
    differ=$((differ + 1))
done < <(find "$work/before" -type f -name '*.jpg' -print0)

awk -v n="$files" -v a="$bytes_before" -v b="$bytes_after" -v ca="$coded_before" \
    -v cb="$coded_after" -v ta="${took[before]}" -v tb="${took[after]}" -v opts="${options[*]}" 'BEGIN {
    printf "%s: %d files, %d bytes before, %d after: %.2f %% smaller\n", opts, n, a, b, 100 * (a - b) / a
    printf "coded pictures (without the carried metadata): %d bytes before, %d after: %.2f %% smaller\n",
        ca, cb, 100 * (ca - cb) / ca
    printf "seconds: %.2f before, %.2f after (%+.1f %%)\n", ta, tb, 100 * (tb - ta) / ta
}'
[ "$differ" -eq 0 ] && echo "decoded pixels: the same" || echo "decoded pixels: $differ files differ"
[ "$differ" -eq 0 ]
