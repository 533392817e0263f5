#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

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
/// columns, then along the rows, each pass rounding to 8 bits. Both planes
/// hold their rows from the top; `countFromBottom`: the filter counts the
/// rows from the bottom up (its rounding is not symmetric). False when the
/// sizes or channels do not fit together or memory runs out.
bool ResampleLanczos3(const PixelPlane& source, const PixelPlane& target,
                      bool countFromBottom = false);

/// The Lanczos-3 reduction of rows that come one at a time from the top, as
/// a decoder gives them, into `target`: the same pixels as ResampleLanczos3
/// over the whole picture, with only a filter's height of source rows held.
class RowsReducedLanczos3 {
public:
    RowsReducedLanczos3();
    ~RowsReducedLanczos3();
    RowsReducedLanczos3(const RowsReducedLanczos3&) = delete;
    RowsReducedLanczos3& operator=(const RowsReducedLanczos3&) = delete;

    /// Source rows of `width` x `channels` bytes, `height` of them, into
    /// the target's rows from the top. `countFromBottom`: the filter counts
    /// the rows from the bottom up, as ResampleLanczos3 does with it. False
    /// when the sizes do not fit together or memory runs out.
    bool start(int width, int height, int channels, const PixelPlane& target, bool countFromBottom);
    /// Where source row `y` goes; every row above it is complete.
    std::uint8_t* row(int y);
    /// Makes the output rows still missing once every source row is in.
    void finish();
    /// The source rows held at a time when `sourceHeight` rows are reduced
    /// to `targetHeight` (at least 1 each).
    static int heldRows(int sourceHeight, int targetHeight);

private:
    struct State;
    std::uint8_t* heldRow(int y) const;
    void makeUpTo(int lastSourceRow);

    std::unique_ptr<State> state_;
    PixelPlane target_;
    int sourceHeight_ = 0;
    int made_ = 0;
};

/// Halves `source` into `target` (half the width and height, rounded down):
/// each pixel the rounded mean of a 2 x 2 block. `countFromBottom`: the
/// blocks are counted from the bottom row, so an odd height leaves out the
/// top row instead of the bottom one. False when the sizes or channels do
/// not fit together.
bool HalvePlane(const PixelPlane& source, const PixelPlane& target, bool countFromBottom = false);

} // namespace pixtrimmo
