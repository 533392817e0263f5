#pragma once

#include <cstdint>
#include <functional>
#include <string>

class FreeImagePicture;

// JPEG sources are decoded here with libjpeg-turbo, never by FreeImage's
// loader: at the smallest DCT scale that still covers the size a run needs,
// into a FreeImage picture for the box rescale.

struct PictureSize {
    int width = 0;
    int height = 0;
};

struct JpegDecodeResult {
    bool ok = false;
    std::string reason; // why not, when not ok
    int fullWidth = 0;  // the frame size of the file
    int fullHeight = 0;
};

/// The most pixels a source frame may have; larger ones are refused before
/// anything is allocated.
constexpr std::uint64_t MaxSourcePixels = std::uint64_t{1} << 29;

/// True when the file starts like a JPEG stream.
bool LooksLikeJpeg(const std::string& path);

/// The frame size in a JPEG file's header, read by libjpeg alone; 0 x 0
/// when it cannot be read.
PictureSize JpegFrameSize(const std::string& path);

/// "the picture has W x H pixels, more than the limit of N megapixels".
std::string TooLargeText(int w, int h, std::uint64_t limit);

/// Decodes `path` into `picture` (24 bits, or 8-bit grey). `needed` gets the
/// frame size and answers the size the run needs (0 x 0 or anything not
/// smaller: full size); the decoded picture then covers it. The colour
/// profile and resolution are kept with the picture.
JpegDecodeResult DecodeJpegSource(const std::string& path, FreeImagePicture& picture,
                                  const std::function<PictureSize(int, int)>& needed,
                                  std::uint64_t pixelLimit = MaxSourcePixels);

/// The smallest n of n/8 whose scaled frame still covers `needed` (1 to 8).
int DctScaleEighths(int width, int height, PictureSize needed);
