#pragma once

#include <functional>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/codecs/PictureSize.h"
#include "engine/codecs/PixelRows.h"

namespace pixtrimmo {

// The one libjpeg-turbo reader of the engine, for sources and for JPEG
// pictures alike: bytes in memory, read at a DCT scale, rows handed to the
// caller's target. CMYK streams arrive as colour: through their own CMYK
// profile as sRGB, which then stands in the profile's place, else plainly.

/// The most scans a stream may have. Each scan is a pass over every block of
/// the picture while a scan of nothing but end-of-band runs takes a few bytes,
/// so a small file of thousands of scans keeps the decoder busy for minutes.
/// Encoders write about ten (libjpeg's standard progression: 10 for colour,
/// 6 for grey) and hand-made scripts a few dozen; 500 leaves a wide margin
/// and is the limit libjpeg-turbo's TurboJPEG API sets for the same guard.
constexpr int MaxJpegScans = 500;

struct JpegReadOptions {
    int eighths = 8;   // DCT scale n/8
    bool bgr = false;  // colour bytes as blue, green, red (else red, green, blue)
    bool fast = false; // the fast integer DCT without fancy upsampling
    std::uint64_t pixelLimit = MaxSourcePixels;
    /// Told now and then how far into the stream the decoder has read.
    std::function<void(std::size_t)> readUpTo = {};
};

struct JpegStreamInfo {
    bool ok = false;
    std::string reason;     // why not, when not ok
    std::string incomplete; // the stream ended early: the missing part is grey
    PictureSize full;       // the frame size
    bool progressive = false;
    bool grey = false;
    /// The chroma is subsampled more in one direction than in the other.
    bool unevenChroma = false;
    /// What the decoder holds of a stream of several scans: every
    /// coefficient of the frame, whatever the scale it is read at.
    std::uint64_t coefficientBytes = 0;
    std::vector<std::uint8_t> icc;
    unsigned dotsPerMeterX = 0;
    unsigned dotsPerMeterY = 0;
};

/// Reads the header (`target` null) or the whole picture, 1 (grey) or 3
/// (colour) bytes per pixel.
JpegStreamInfo ReadJpeg(std::span<const std::uint8_t> bytes, const JpegReadOptions& options,
                        RowTarget* target);

/// The smallest n of n/8 whose scaled frame still covers `needed`, of 1, 2,
/// 3, 4 and 8. libjpeg-turbo's 5/8 to 7/8 IDCTs, left as the last step before
/// a slight reduction, lose fine detail that a reduction of the whole picture
/// keeps; so does 3/8 where the chroma is subsampled in one direction only
/// (4:2:2, 4:4:0, 4:1:1): the library cannot read it at twice the scale as
/// it does for 4:2:0, and its pixels are repeated to the luma's width.
int DctScaleEighths(int width, int height, PictureSize needed, bool unevenChroma = false);

} // namespace pixtrimmo
