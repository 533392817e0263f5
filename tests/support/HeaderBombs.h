#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pixtrimmo {

/// A file of a few dozen bytes whose header claims 60000 x 60000 pixels.
struct HeaderBomb {
    std::string name; // with the extension of its format
    std::vector<std::uint8_t> bytes;
};

/// One bomb each as GIF, PNG, BMP, TIFF, WebP and JPEG (FF D8 and then a
/// stray byte where a marker should be).
std::vector<HeaderBomb> HeaderBombs();

/// Files of a few megabytes that hold every pixel they claim: a `side` x
/// `side` PNG and TIFF (Deflate in 256 x 256 tiles), every row the same
/// colour ramp. Made without ever holding the picture.
std::vector<HeaderBomb> PixelBombs(int side);

/// Bytes as zlib's Deflate stream.
std::vector<std::uint8_t> Deflated(const std::vector<std::uint8_t>& bytes);

/// A TIFF of 8-bit RGB pixels in tiles, Deflate-compressed: `tile(column,
/// row)` gives the stored bytes of each tile, the tiles row by row.
std::vector<std::uint8_t>
DeflateTiledTiff(int width, int height, int tileWidth, int tileHeight,
                 const std::function<std::vector<std::uint8_t>(int column, int row)>& tile);

} // namespace pixtrimmo
