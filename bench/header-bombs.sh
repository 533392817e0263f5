#!/usr/bin/env bash
# Header bombs: a GIF, PNG, BMP, TIFF, WebP and JPEG of under 100 bytes each,
# claiming 60000 x 60000 pixels. Each goes through pixtrimmo-batch alone (one
# worker); prints the time it took and the peak memory of the largest process.
# Usage: bench/header-bombs.sh BUILD_DIR
set -euo pipefail
batch="$1/cli/pixtrimmo-batch"
[ -x "$batch" ] || { echo "no $batch" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import struct, sys, zlib
claim, out = 60000, sys.argv[1]
def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
def tiff():
    entry = lambda tag, value: struct.pack("<HHII", tag, 4, 1, value)
    return b"II*\0" + struct.pack("<IH", 8, 3) + entry(256, claim) + entry(257, claim) + entry(273, 8) + b"\0" * 4
v = (claim - 1).to_bytes(3, "little")
bombs = {
    "gif": b"GIF89a" + struct.pack("<HH", claim, claim) + bytes([0, 0, 0, 0x2C, 0, 0, 0, 0])
           + struct.pack("<HH", claim, claim) + bytes([0, 8, 2, 0x4C, 1, 0, 0x3B]),
    "png": b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">II", claim, claim) + bytes([8, 2, 0, 0, 0]))
           + png_chunk(b"IDAT", bytes([0x78, 0x9C, 3, 0, 0, 0, 0, 1])) + png_chunk(b"IEND", b""),
    "bmp": b"BM" + struct.pack("<IIIIiiHH", 58, 0, 54, 40, claim, claim, 1, 24) + b"\0" * 28,
    "tif": tiff(),
    "webp": b"RIFF" + struct.pack("<I", 22) + b"WEBPVP8X" + struct.pack("<I", 10) + bytes([2, 0, 0, 0]) + v + v,
    "jpg": bytes([0xFF, 0xD8, 0x07, 0xFF, 0xC0]) + struct.pack(">HBHH", 11, 8, claim, claim)
           + bytes([1, 1, 0x11, 0, 0xFF, 0xDA]) + struct.pack(">H", 8) + bytes([1, 1, 0, 0, 63, 0, 0xFF, 0xD9]),
}
for ext, data in bombs.items():
    assert len(data) < 100, ext
    with open(f"{out}/bomb.{ext}", "wb") as f:
        f.write(data)
PY

echo "header bombs (60000 x 60000 claimed), one worker each:"
printf '  %-6s %6s %9s %8s  %s\n' format bytes seconds "peak MiB" "line"
for ext in gif png bmp tif webp jpg; do
    mkdir -p "$work/$ext"
    mv "$work/bomb.$ext" "$work/$ext/"
    start=$(date +%s%N)
    peak=$( { /usr/bin/time -f '%M' "$batch" --jobs 1 --edge 640 --dest "$work/out-$ext" "$work/$ext" \
                > "$work/$ext.log"; } 2>&1 | tail -1 ) || true
    end=$(date +%s%N)
    printf '  %-6s %6d %9s %8d  %s\n' "$ext" "$(stat -c %s "$work/$ext/bomb.$ext")" \
        "$(awk -v ns=$((end - start)) 'BEGIN { printf "%.2f", ns / 1e9 }')" $((peak / 1024)) \
        "$(sed -n '1s/^File .* could not/could not/p' "$work/$ext.log")"
done
