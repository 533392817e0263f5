#pragma once

#include <string>

#include "engine/metadata/JpegSegments.h"

namespace pixtrimmo {

/// The metadata of a HEIF or AVIF source in the shape of a JPEG source's
/// leading segments, ready to be carried: the EXIF block as APP1 data with
/// Orientation set to normal (the decoder has already turned the pixels),
/// the ICC profile as APP2 "ICC_PROFILE" chunks, the XMP packet as APP1 data
/// with tiff:Orientation set to normal. Nothing for a file that is
/// no readable HEIF file.
SourceSegments HeifSourceSegments(const std::string& path);

/// An ICC profile cut into the data of APP2 "ICC_PROFILE" segments (id,
/// 1-based sequence number, count, part of the profile); none when the
/// profile is empty or needs more than 255 segments.
std::vector<ByteVector> IccProfileSegments(const ByteVector& profile);

} // namespace pixtrimmo
