#pragma once

#include <cstdint>
#include <vector>

namespace pixtrimmo {

/// Sets the Orientation tag (0112 hexadecimal) of IFD0 in a TIFF structure
/// (an EXIF block from its "II"/"MM" header on) to 1, "normal", in the
/// structure's byte order; for pictures whose pixels already stand upright.
/// False, and nothing changed, when the structure has no such entry or
/// cannot be read.
bool SetOrientationNormal(std::vector<std::uint8_t>& tiff);

} // namespace pixtrimmo
