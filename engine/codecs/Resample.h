#pragma once

#include <cstddef>
#include <cstdint>

namespace pixtrimmo {

// Scaling of 8-bit pixel rows with a separable windowed-sinc filter.

/// How a picture is scaled to its new size.
enum class ScaleFilter {
    Lanczos3, // windowed sinc over three lobes: sharp, for the default runs
    Box,      // FreeImage's box filter, for its exact pixels
};

/// Pixel rows in memory: `height` rows, `stride` bytes apart, each of
/// `width` pixels of `channels` bytes (1 to 4, each channel filtered alone).
struct PixelPlane {
    std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int channels = 0;
    std::size_t stride = 0;
};

/// Scales `source` into `target` (both of the same channels) with Lanczos-3:
/// the filter is widened by the reduction factor when shrinking, so every
/// source pixel counts; edges repeat their last pixel. First down the
/// columns, then along the rows, each pass rounding to 8 bits. False when
/// the sizes or channels do not fit together or memory runs out.
bool ResampleLanczos3(const PixelPlane& source, const PixelPlane& target);

/// Halves `source` into `target` (half the width and height, rounded down):
/// each pixel the rounded mean of a 2 x 2 block. False when the sizes or
/// channels do not fit together.
bool HalvePlane(const PixelPlane& source, const PixelPlane& target);

} // namespace pixtrimmo
