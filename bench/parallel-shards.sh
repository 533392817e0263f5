#!/usr/bin/env bash
# Runs side by side into one destination: each round starts SHARDS
# pixtrimmo-batch runs at once, each on its own share of the pictures
# (--files-from), all with --overwrite into the same folder tree, as a job
# split over parallel processes does. Every run sweeps the tree's stale
# temporary files when it starts, while the others write theirs.
# Run by CTest (ParallelShards) on every test run.
# A round fails when a run ends with a problem, a picture is missing or
# a temporary file is left.
# Usage: bench/parallel-shards.sh PIXTRIMMO_BATCH [ROUNDS [SHARDS]]
set -euo pipefail
batch=${1:?usage: parallel-shards.sh PIXTRIMMO_BATCH [ROUNDS [SHARDS]]}
rounds=${2:-30}
shards=${3:-8}
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$here/../tests/fixtures

work=$(mktemp -d "${TMPDIR:-/tmp}/pixshards.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Four camera pictures per shard, in two folders.
cameras=(canon_eos_rebel_t3i_motorola_jfif_thumb canon_powershot_s330_motorola_com
         casio_ex_s1_motorola_thumb fujifilm_finepix40i_motorola
         fujifilm_s2pro_intel_gps_iptc_xmp_icc nikon_d1x_intel_iptc_no_thumb
         olympus_e420_motorola_icc samsung_gt_i9000_intel_gps_orient6)
mkdir -p "$work/src/a" "$work/src/b"
pictures=$((shards * 4))
for ((i = 0; i < pictures; i++)); do
    name=${cameras[i % ${#cameras[@]}]}
    folder=$([ $((i % 2)) -eq 0 ] && echo a || echo b)
    cp "$fixtures/$name.jpg" "$work/src/$folder/$i-$name.jpg"
    echo "$folder/$i-$name.jpg" >> "$work/shard$((i % shards))"
done

failedRuns=0
failedRounds=0
start=$(date +%s)
for ((round = 1; round <= rounds; round++)); do
    pids=()
    for ((s = 0; s < shards; s++)); do
        # Started one after the other, so that each run's sweep meets the
        # temporary files of the runs before it.
        sleep 0.0$((RANDOM % 8))
        "$batch" --edge 96 --overwrite --jobs 2 --dest "$work/out" \
            --files-from "$work/shard$s" "$work/src" > "$work/log$s" 2>&1 &
        pids+=($!)
    done
    bad=0
    for ((s = 0; s < shards; s++)); do
        if ! wait "${pids[s]}"; then
            bad=$((bad + 1))
            echo "round $round, shard $s:" >&2
            cat "$work/log$s" >&2
        fi
    done
    written=$(find "$work/out" -name '*.jpg' | wc -l)
    left=$(find "$work/out" -name '.pxt-*' | wc -l)
    if [ "$bad" -ne 0 ] || [ "$written" -ne "$pictures" ] || [ "$left" -ne 0 ]; then
        failedRounds=$((failedRounds + 1))
        echo "round $round: $bad failed runs, $written of $pictures pictures, $left temporary files left" >&2
    fi
    failedRuns=$((failedRuns + bad))
done
seconds=$(($(date +%s) - start))
echo "$rounds rounds of $shards parallel shards ($pictures pictures, --overwrite, one destination)" \
     "in $seconds s: $failedRounds failed rounds, $failedRuns failed runs"
[ "$failedRounds" -eq 0 ]
