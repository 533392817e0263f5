#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test the program.
# Idempotent: does nothing when everything is present.
set -euo pipefail

packages=(
    # build
    cmake ninja-build g++ lld pkg-config ccache scdoc mandoc
    # the Debian package (`make package`)
    dpkg-dev file
    # libraries
    qt6-base-dev libfreeimage-dev libfreeimageplus-dev libjpeg62-turbo-dev
    libexiv2-dev libsimpleini-dev libgtest-dev libgmock-dev libheif-dev libtiff-dev
    libpng-dev libwebp-dev liblcms2-dev
    # runtime
    fonts-dejavu-core fonts-dejavu-extra libqt6svg6 qt6-image-formats-plugins xdg-utils
    # test tools
    libjpeg-turbo-progs jpeginfo libimage-exiftool-perl exiv2 imagemagick xvfb xauth
    desktop-file-utils appstream lintian libheif-examples python3 python3-jsonschema
)
if [ "${1:-}" = "--bench" ]; then
    packages+=(libvips-tools time)
fi
if [ "${1:-}" = "--fuzz" ]; then
    packages+=(clang libclang-rt-14-dev zzuf)
fi
if [ "${1:-}" = "--screenshots" ]; then
    # a plain window manager, so that the windows get real frames under Xvfb
    packages+=(openbox)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
