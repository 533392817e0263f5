#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/codecs/PictureSize.h"
#include "platform/FileSystem.h"

class QImage;

namespace pixtrimmo {

// Picture rules shared by the runs.

/// The new size for an edge-length run (signed 32-bit, truncating division).
PictureSize ComputeTargetSize(std::uint32_t maxWidth, std::uint32_t maxHeight, int w, int h);

/// Writes a bitmap as a JPEG of quality 90 scaled to pixelSize, with the
/// modification time `date` (none: the time of writing). Throws
/// FileWriteError when the file cannot be written (nothing is left).
bool SaveBitmapAsJpeg(QImage& bitmap, std::string destination, int pixelSize,
                      const std::optional<FileTime>& date);

/// Scales the bitmap to exactly the new size (area-averaging when shrinking).
bool ScaleBitmap(QImage& bitmap, int newWidth, int newHeight);

} // namespace pixtrimmo
