#pragma once

#include <cstdint>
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

} // namespace pixtrimmo
