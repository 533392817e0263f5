#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/codecs/PictureSize.h"

namespace pixtrimmo {

// The EXIF orientations (1 to 8) say how the stored rows are to be turned to
// stand upright: 2 mirrored, 3 half a turn, 4 flipped, 5 transposed, 6 a
// quarter turn clockwise, 7 transverse, 8 a quarter turn anticlockwise.

/// True for the orientations 5 to 8, whose upright picture swaps width and height.
constexpr bool SwapsSides(int orientation) {
    return orientation >= 5 && orientation <= 8;
}

/// The size of a stored picture once it stands upright.
constexpr PictureSize UprightSize(PictureSize stored, int orientation) {
    return SwapsSides(orientation) ? PictureSize{stored.height, stored.width} : stored;
}

/// Rows of pixels of `pixelBytes` bytes each, the top row first.
struct PixelGrid {
    std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
};

/// Copies the stored pixels into `upright`, whose size is UprightSize of
/// theirs; any other orientation than 2 to 8 copies them as they are.
void CopyUpright(const PixelGrid& stored, const PixelGrid& upright, int pixelBytes,
                 int orientation);

} // namespace pixtrimmo
