/*
 * Owns a fipImage that stays empty: loading, converting, scaling and saving report failure, and
 * isValid is false. Both tree conversions therefore drop an entry at their validity check, before
 * any size is used.
 */
#include "FreeImagePicture.h"

#include <FreeImagePlus.h>

// Placeholder until the FreeImage operations land.
FreeImagePicture::FreeImagePicture() : image_(std::make_unique<fipImage>()) {}
FreeImagePicture::~FreeImagePicture() = default;
// A moved-from picture has no image object left, so it can just be assigned to or destroyed.
FreeImagePicture::FreeImagePicture(FreeImagePicture&&) noexcept = default;
FreeImagePicture& FreeImagePicture::operator=(FreeImagePicture&&) noexcept = default;
bool FreeImagePicture::load(const std::string&) { return false; }
bool FreeImagePicture::isValid() const { return false; }
unsigned FreeImagePicture::width() const { return 0; }
unsigned FreeImagePicture::height() const { return 0; }
unsigned FreeImagePicture::bpp() const { return 0; }
unsigned FreeImagePicture::colorsUsed() const { return 0; }
int FreeImagePicture::imageType() const { return 0; }
bool FreeImagePicture::convertTo24Bits() { return false; }
bool FreeImagePicture::rescale(unsigned, unsigned) { return false; }
bool FreeImagePicture::save(const std::string&) const { return false; }
bool FreeImagePicture::convertToStandardType() { return false; }
void FreeImagePicture::release() {}
// Returns a new, empty picture with an image object of its own.
FreeImagePicture FreeImagePicture::clone() const { return {}; }
std::vector<std::uint8_t> FreeImagePicture::saveToMemoryBmp() const { return {}; }
