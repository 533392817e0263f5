#!/usr/bin/env bash
# Builds the metadata fuzzer with clang (scripts/install-deps.sh --fuzz) and
# runs it for SECONDS (default 60).
# Seeds are the JPEG fixtures and their EXIF blocks (with exiftool); findings
# go to build-fuzz/artifacts/ and must be kept as regression fixtures in
# tests/fixtures/.
set -euo pipefail
seconds="${1:-60}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build-fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIXTRIMMO_FUZZ=ON >/dev/null
cmake --build "$build" --target exif_fuzzer

mkdir -p "$build/corpus" "$build/artifacts"
cp -n "$root"/tests/fixtures/*.jpg "$build/corpus/" 2>/dev/null || true
if command -v exiftool >/dev/null; then
    for jpg in "$root"/tests/fixtures/*.jpg; do
        seed="$build/corpus/$(basename "${jpg%.jpg}").tiff"
        [ -e "$seed" ] || exiftool -b -EXIF "$jpg" >"$seed" 2>/dev/null || true
        [ -s "$seed" ] || rm -f "$seed"
    done
fi
"$build/tests/fuzz/exif_fuzzer" -max_total_time="$seconds" -max_len=32768 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/" "$build/corpus"
