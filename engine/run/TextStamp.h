#pragma once

#include <cstdint>
#include <string>

class QImage;
namespace pixtrimmo {

class JpegPicture;

/// Stamp position bits.
constexpr std::uint8_t StampTopLeft = 1;
constexpr std::uint8_t StampBottomLeft = 2;

/// Draws `text` in black with a light grey halo onto the bitmap, in the
/// default font, at the top left (bit 0) and/or bottom left (bit 1).
void DrawTextStamp(QImage& bitmap, const std::string& text, std::uint8_t position);

/// With a non-empty text: stamps the picture and encodes it into `path`.
void StampJpegFile(JpegPicture& picture, const std::string& text, const std::string& path,
                   std::uint8_t position);

} // namespace pixtrimmo
