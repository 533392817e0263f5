/*
 * Exchanges pixels with QImage as 24-bit RGB, while loading and saving in either form throw
 * JpegError, which callers have to catch.
 */
#include "JpegPicture.h"

// Placeholder until the libjpeg-turbo codec lands.
void JpegPicture::loadFromFile(const std::string& path) { throw JpegError("not built: " + path); }
void JpegPicture::loadFromMemory(const std::uint8_t*, std::size_t) { throw JpegError("not built"); }
void JpegPicture::saveToFile(const std::string& path) const { throw JpegError("not built: " + path); }
std::vector<std::uint8_t> JpegPicture::saveToMemory() const { throw JpegError("not built"); }
// RGB888 has no alpha channel, so transparency is lost here.
void JpegPicture::assign(const QImage& bitmap) { pixels_ = bitmap.convertToFormat(QImage::Format_RGB888); }
QImage JpegPicture::toBitmap() const { return pixels_.convertToFormat(QImage::Format_RGB888); }
