#include "TextStamp.h"

// Placeholder until the stamp lands.
void DrawTextStamp(QImage&, const std::string&, std::uint8_t) {}
void StampJpegFile(JpegPicture&, const std::string&, const std::string&, std::uint8_t) {}
