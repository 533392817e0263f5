/*
 * Reports no metadata for any source, so writing with metadata comes down to a plain save of the
 * picture.
 */
#include "ExifReader.h"

#include "JpegPicture.h"

// Placeholder until the metadata carry-over lands: finds nothing.
struct ExifReader::Data {};

ExifReader::ExifReader() : d_(std::make_unique<Data>()) {}
ExifReader::~ExifReader() = default;
bool ExifReader::ReadSourceMetadata(const std::string&) noexcept { return false; }
bool ExifReader::HasExifBlock() const { return false; }
// A JpegError from the save passes through to the caller.
void ExifReader::WriteJpegWithMetadata(const JpegPicture& picture, const std::string& path, bool) {
    picture.saveToFile(path);
}
