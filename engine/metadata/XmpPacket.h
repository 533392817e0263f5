#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/codecs/PictureSize.h"
#include "engine/metadata/JpegSegments.h"

namespace pixtrimmo {

// The XMP packet carried with the picture, edited as text so that every byte
// the edit does not concern stays as the source has it.

/// What the written picture changes against its source.
struct XmpChanges {
    std::optional<PictureSize> size; // tiff:ImageWidth/ImageLength, exif:PixelX/YDimension
    bool orientationNormal = false;  // tiff:Orientation becomes 1
    bool withoutGps = false;         // the exif:GPS* properties go
};

/// The packet with the properties of `changes` set or left out where it has
/// them, as attributes or as elements; the same bytes when none is there.
std::string EditXmpPacket(std::string_view packet, const XmpChanges& changes);

/// The APP1 data to write for a source's XMP segments (`main`, and the parts
/// of an extended packet in file order): the main packet edited; the parts as
/// they are, unless the edit changes the extended packet (then it is cut anew
/// under a new digest, which the main packet names). None when there is no
/// main packet or it no longer fits into a segment.
std::vector<ByteVector> CarriedXmpSegments(const ByteVector& main,
                                           const std::vector<ByteVector>& extended,
                                           const XmpChanges& changes);

} // namespace pixtrimmo
