#!/usr/bin/env bash
# Builds the benchmark corpus: camera-sized JPEGs (12 to 24 megapixels, with
# the camera's EXIF block), a few PNG and TIFF pictures, and one 50-megapixel
# JPEG for the memory measurement. Real camera pictures are scaled up and
# given sensor-like noise, so the files compress like photographs.
# Usage: bench/make-corpus.sh OUT_DIR
set -euo pipefail
out=${1:?usage: make-corpus.sh OUT_DIR}
here=$(cd "$(dirname "$0")" && pwd)
camera=$here/../tests/fixtures

# The camera JPEGs the corpus is made from, named so that a fixture added
# later does not change the corpus.
sources=(
    canon_eos_rebel_t3i_motorola_jfif_thumb.jpg canon_powershot_s330_motorola_com.jpg
    casio_ex_s1_motorola_thumb.jpg casio_qv7000sx_app1_qvci_not_exif.jpg
    fujifilm_finepix40i_motorola.jpg fujifilm_s2pro_intel_gps_iptc_xmp_icc.jpg
    nikon_d1x_intel_iptc_no_thumb.jpg olympus_e420_motorola_icc.jpg
    samsung_gt_i9000_intel_gps_orient6.jpg sony_dcr_pc110_oldstyle_thumbnail.jpg
    sony_dsc_hx5v_bad_ifd0_entry.jpg
)
pick() { # the n-th camera JPEG (wrapping)
    echo "$camera/${sources[$(($1 % ${#sources[@]}))]}"
}

make_one() { # source size output [options]
    local src=$1 size=$2 dest=$3
    shift 3
    [ -s "$dest" ] && return 0
    mkdir -p "$(dirname "$dest")"
    # The format by the name, not by the ".part" of the file being made.
    convert "$src" -filter Triangle -resize "$size!" -attenuate 0.5 +noise Gaussian "$@" \
        "${dest##*.}:$dest.part"
    mv "$dest.part" "$dest"
}

# name              size        (megapixels)
jpegs=(
    "DCIM/100/IMG_0001.jpg 4000x3000"  # 12
    "DCIM/100/IMG_0002.jpg 3000x4000"  # 12, portrait
    "DCIM/100/IMG_0003.jpg 4608x3456"  # 16
    "DCIM/100/IMG_0004.jpg 4608x3072"  # 14
    "DCIM/101/IMG_0005.jpg 5184x3456"  # 18
    "DCIM/101/IMG_0006.jpg 5472x3648"  # 20
    "DCIM/101/IMG_0007.jpg 6000x4000"  # 24
    "DCIM/101/IMG_0008.jpg 4000x6000"  # 24, portrait
)
others=(
    "scans/scan_01.png 4000x3000"
    "scans/scan_02.png 3000x4000"
    "scans/scan_03.tif 4000x3000"
    "scans/scan_04.tif 4608x3456"
)

pids=()
n=0
for entry in "${jpegs[@]}" "${others[@]}"; do
    set -- $entry
    case $1 in
        *.jpg) make_one "$(pick $n)" "$2" "$out/photos/$1" -quality 92 & ;;
        *.tif) make_one "$(pick $n)" "$2" "$out/photos/$1" -strip -compress LZW & ;;
        *) make_one "$(pick $n)" "$2" "$out/photos/$1" -strip & ;;
    esac
    pids+=($!)
    n=$((n + 1))
    # two at a time: the machine has two cores
    if [ ${#pids[@]} -ge 2 ]; then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
done
wait
make_one "$(pick 3)" 8200x6150 "$out/big/IMG_50MP.jpg" -quality 92
echo "corpus in $out:" >&2
du -sh "$out/photos" "$out/big" >&2
