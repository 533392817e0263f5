#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace pixtrimmo {

/// What a walk over the codes of a BMP's RLE8 or RLE4 data finds.
struct BmpRunLengthWalk {
    enum class End {
        Whole,       // the end-of-picture code, every pixel inside the picture
        CutShort,    // the data ends before its end-of-picture code
        PastPicture, // a run or literal draws past the last column or row
    };
    End end = End::CutShort;
    /// Where the code drawing past the picture starts (PastPicture).
    std::size_t at = 0;
};

/// The reason given for run-length data that draws past its picture.
inline const std::string RunPastPictureText = "its run-length data goes past the picture";

/// Walks the codes from `offset` on, following the position they draw at
/// from the bottom row up: a run or literal that reaches past `width` or
/// starts above the last of `height` rows goes past the picture. A delta
/// or end of line leaving the picture is harmless until something is drawn
/// there. `rle4` counts two pixels a literal byte.
BmpRunLengthWalk WalkBmpRunLength(std::span<const std::uint8_t> bytes, std::size_t offset,
                                  std::int64_t width, std::int64_t height, bool rle4);

} // namespace pixtrimmo
